# zarnik-args: -X portheap=2M
# Arrays that fill the memory end in MemoryError, raised cleanly each time; smaller
# array work still runs after it.
import gc
from ulab import numpy as np


def fill():
    kept = []
    try:
        for i in range(1000):
            kept.append(np.ones(4000) * i)
        return "no MemoryError"
    except MemoryError:
        return "MemoryError"


for round in range(3):
    print("round", round, fill())
    gc.collect()
    m = np.linalg.inv(np.eye(20) * 2.0)
    s = np.sort(np.arange(1000.0)[::-1])
    f = abs(np.fft.fft(np.ones(256)))
    print(s[0], s[-1], m[0, 0], f[0], f[1] < 1e-3)
