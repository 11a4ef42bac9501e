# __del__ runs for objects that die, with the heap locked (so it must not allocate);
# live objects are not finalised.
import gc

slots = [None] * 40
count = [0]

class Tracked:
    def __init__(self, n):
        self.n = n
    def __del__(self):
        slots[self.n] = self.n     # no allocation: the heap is locked during collection
        count[0] += 1

def make():
    for i in range(30):
        Tracked(i)

make()
for i in range(3):
    gc.collect()
# The collector is conservative: a stale word on the C stack may keep one or two alive.
print(count[0] >= 25, count[0] <= 30)

keep = Tracked(35)
gc.collect()
print(slots[35])
