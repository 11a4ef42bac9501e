# zarnik-args: -X heapsize=65536
# An array costs its header plus n times the item size (in whole heap blocks); a view
# costs only its header. Running out of memory raises MemoryError and leaves the
# interpreter usable.
import gc
from ulab import numpy as np


def cost(make):
    gc.collect()
    before = gc.mem_alloc()
    obj = make()
    used = gc.mem_alloc() - before
    return obj, used


HEADER = 48   # the array header: three heap blocks of 16 bytes


def blocks(n):
    return (n + 15) // 16 * 16


a, c = cost(lambda: np.zeros(1000, dtype=np.uint8))
print("uint8 x1000", c, c == HEADER + blocks(1000))
f, c = cost(lambda: np.zeros(1000))
print("float x1000", c, c == HEADER + blocks(4000))
_, c = cost(lambda: np.zeros((10, 10, 10), dtype=np.int16))
print("int16 x1000", c, c == HEADER + blocks(2000))
_, c = cost(lambda: f[::3])
print("view (and its slice object)", c <= HEADER + 16)
_, c = cost(lambda: f.reshape((10, 100)).T)
print("two views", c <= 2 * HEADER)

for n in (10 ** 8, 10 ** 9):
    try:
        big = np.zeros(n)
        print("allocated", n)
    except MemoryError:
        print("MemoryError for", n)
b = np.arange(100)
print(np.sum(b * 2), b[-1])
