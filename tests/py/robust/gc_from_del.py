# gc.collect() called by a finaliser while the collector runs returns without effect;
# random.randrange/randint with spans beyond the signed 32-bit range.
import gc
import random

ran = 0


class A:
    def __del__(self):
        global ran
        gc.collect()
        ran += 1


for i in range(50):
    A()
gc.collect()
gc.collect()
print("finalisers ran", ran > 0)

M = 2**31 - 1
print(sorted(set(random.randrange(0, M, 2**30) for i in range(300))))
print(sorted(set(random.randrange(M, -M, -2**30) for i in range(300))))
print(all(-M <= random.randrange(-M, M) < M for i in range(100)), all(-M <= random.randint(-M, M) <= M for i in range(100)))
