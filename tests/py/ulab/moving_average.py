# A moving average over a noisy sensor trace, two ways: convolution and running sums.
from ulab import numpy as np


def noise(n, seed=12345):
    # a small linear congruential generator, so both interpreters see the same trace
    out = []
    for _ in range(n):
        seed = (seed * 1103515245 + 12345) % 2147483648
        out.append((seed / 2147483648.0) - 0.5)
    return out


n = 200
t = np.arange(n, dtype=np.float) * 0.05
trace = 20.0 + 2.0 * np.sin(t) + np.array(noise(n), dtype=np.float)
w = 8
smooth = np.convolve(trace, np.ones(w) / w)[w - 1:n]
c = np.cumsum(trace)
running = (c[w - 1:] - np.concatenate((np.zeros(1), c[:n - w]))) / w
print(len(smooth), len(running))
print("max difference %.4f" % np.max(abs(smooth - running)))
for i in (0, 50, 100, 150, len(smooth) - 1):
    print("%3d %.3f %.3f" % (i, trace[i + w - 1], smooth[i]))
print("noise before %.3f after %.3f" % (np.std(trace[w - 1:] - 20.0 - 2.0 * np.sin(t[w - 1:])),
                                        np.std(smooth - 20.0 - 2.0 * np.sin(t[w - 1:] - 0.175))))
