# zarnik-args: -X portheap=300K
# Running out of memory, also while exceptions are being made, gives MemoryError.
l = []
try:
    while True:
        l.append([1] * 100)
except MemoryError as e:
    l = None
    print("caught growth", type(e).__name__)
def deep():
    try:
        raise ValueError("x" * 100)
    except ValueError as e:
        return e
big = []
try:
    while True:
        big.append(deep())
except MemoryError as e:
    big = None
    print("MemoryError while raising", type(e).__name__)
