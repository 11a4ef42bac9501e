"""Speed of the array module: element-wise arithmetic, functions and reductions over
10,000 floats and a 1,024-point FFT, each beside the same work as a plain Python loop.

    build/zarnik bench/ulab_speed.py
    PYTHONPATH=tests/ulab/shim /usr/bin/python3 bench/ulab_speed.py    (numpy's times)

Prints microseconds per operation (median of several runs)."""
import math
import time

from ulab import numpy as np

N = 10000


def timed(fn, repeat=5):
    # enough calls per sample that a coarse clock does not matter (about 20 ms)
    k = 1
    while True:
        t0 = time.monotonic_ns()
        for _ in range(k):
            fn()
        if time.monotonic_ns() - t0 > 20000000:
            break
        k *= 2
    times = []
    for _ in range(repeat):
        t0 = time.monotonic_ns()
        for _ in range(k):
            fn()
        times.append((time.monotonic_ns() - t0) / k)
    times.sort()
    return times[len(times) // 2] / 1000.0


a = np.linspace(0, 1, N, dtype=np.float)
b = np.linspace(1, 2, N, dtype=np.float)
la = a.tolist()
lb = b.tolist()


def loop_add():
    out = [0.0] * N
    for i in range(N):
        out[i] = la[i] + lb[i]
    return out


def loop_mul_add():
    out = [0.0] * N
    for i in range(N):
        out[i] = la[i] * 2.5 + lb[i]
    return out


def loop_sin():
    sin = math.sin
    out = [0.0] * N
    for i in range(N):
        out[i] = sin(la[i])
    return out


def loop_sum():
    s = 0.0
    for x in la:
        s += x
    return s


def loop_max():
    m = la[0]
    for x in la:
        if x > m:
            m = x
    return m


def loop_std():
    m = sum(la) / N
    s = 0.0
    for x in la:
        s += (x - m) * (x - m)
    return math.sqrt(s / N)


def loop_dft_1024():
    # a radix-2 FFT written in Python, the alternative a program without the module has
    n = 1024
    re = la[:n]
    im = [0.0] * n
    j = 0
    for i in range(1, n):
        bit = n >> 1
        while j & bit:
            j ^= bit
            bit >>= 1
        j ^= bit
        if i < j:
            re[i], re[j] = re[j], re[i]
    size = 2
    while size <= n:
        half = size // 2
        for k in range(half):
            ang = -2 * math.pi * k / size
            wr, wi = math.cos(ang), math.sin(ang)
            for s in range(k, n, size):
                t = s + half
                xr = re[t] * wr - im[t] * wi
                xi = re[t] * wi + im[t] * wr
                re[t], im[t] = re[s] - xr, im[s] - xi
                re[s] += xr
                im[s] += xi
        size *= 2
    return re


x1024 = a[:1024] * 1.0

cases = [
    ("a + b", lambda: a + b, loop_add),
    ("a * 2.5 + b", lambda: a * 2.5 + b, loop_mul_add),
    ("sin(a)", lambda: np.sin(a), loop_sin),
    ("sum(a)", lambda: np.sum(a), loop_sum),
    ("max(a)", lambda: np.max(a), loop_max),
    ("std(a)", lambda: np.std(a), loop_std),
    ("fft 1024", lambda: np.fft.fft(x1024), loop_dft_1024),
]
print("%-12s %12s %12s %8s" % ("operation", "array us", "loop us", "ratio"))
for name, vec, loop in cases:
    tv = timed(vec)
    tl = timed(loop, 3)
    print("%-12s %12.1f %12.1f %8.1f" % (name, tv, tl, tl / tv if tv else 0))
