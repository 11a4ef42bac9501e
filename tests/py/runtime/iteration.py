# Iteration protocols: __iter__/__next__, __getitem__ fallback, containment, unpacking.
class Countdown:
    def __init__(self, n):
        self.n = n
    def __iter__(self):
        return self
    def __next__(self):
        if self.n == 0:
            raise StopIteration
        self.n -= 1
        return self.n

print(list(Countdown(4)))

class Squares:
    def __getitem__(self, i):
        if i >= 5:
            raise IndexError(i)
        return i * i

print(list(Squares()), 9 in Squares(), 10 in Squares())

class MyIndexError(IndexError):
    pass

class Bad:
    def __getitem__(self, i):
        if i == 2:
            raise MyIndexError("stop?")
        return i

try:
    for v in Bad():
        print("item", v)
except MyIndexError as e:
    print("propagated", type(e).__name__)

print(3 in [1, 2, 3], 4 in (1, 2), "b" in "abc", 2 in {2: 0})

class Box:
    def __contains__(self, x):
        return x == 42

print(42 in Box(), 41 in Box(), 41 not in Box())

a, b, c = range(3)
print(a, b, c)
a, *b, c = [1, 2, 3, 4, 5]
print(a, b, c)
*a, b = (1,)
print(a, b)
a, *b = iter([7, 8, 9])
print(a, b)
first, *mid, last = "hello"
print(first, mid, last)
for bad in ([1, 2, 3], iter([1, 2, 3])):
    try:
        x, y = bad
    except ValueError as e:
        print("ValueError")

def gen():
    yield 1
    yield 2
    return 3

def delegate():
    r = yield from gen()
    print("returned", r)
    yield from Countdown(2)

print(list(delegate()))

try:
    iter(5)
except TypeError:
    print("not iterable")
try:
    next([1])
except TypeError:
    print("not an iterator")
