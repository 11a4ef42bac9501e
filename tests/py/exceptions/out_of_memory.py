# zarnik-args: -X pystack=64K -X portheap=300K
# Running out of memory, also while exceptions are being made, gives MemoryError.
import gc

def grow():
    l = []
    try:
        while True:
            l.append([1] * 100)
    except MemoryError as e:
        l = None
        return type(e).__name__

def fail(i):
    raise ValueError("x" * 50, i)

def keep_raising():
    kept = []
    try:
        while True:
            try:
                fail(len(kept))
            except ValueError as e:
                kept.append(e)
    except MemoryError as e:
        kept = None
        return type(e).__name__

print("caught growth", grow())
gc.collect()
print("MemoryError while raising", keep_raising())
gc.collect()
print("still running")
