# deque as ordinary code uses it: unbounded by default, optional iterable and maxlen,
# both ends, rotation, search, printing; plus namedtuple's _fields on the class.
from collections import deque, namedtuple

d = deque()
print(d, len(d), bool(d), d.maxlen)
for i in range(20):
    d.append(i)
    d.appendleft(-i)
print(len(d), d[0], d[-1], d[19], list(d)[:5], 7 in d, 100 in d)
print(d.pop(), d.popleft(), len(d))
d.clear()
print(d, len(d))

d = deque([1, 2, 3])
d.extend([4, 5])
d.extendleft("ab")
print(d, d.count(1), d.count("a"))
d.rotate()
print(d)
d.rotate(-3)
print(d)
d.rotate(12)
print(d)
d.remove("a")
print(d)
try:
    d.remove("zz")
except ValueError:
    print("ValueError")

bounded = deque(range(10), 3)
print(bounded, bounded.maxlen)
bounded.append(10)
bounded.appendleft(-1)
print(bounded, len(bounded))
kw = deque("xyz", maxlen=2)
print(kw, list(kw))
c = kw.copy()
c.append("q")
print(c, kw, c == kw, deque([1]) == deque([1]), deque([1]) == [1])

for bad in (-1, -5):
    try:
        deque([], bad)
    except ValueError:
        print("ValueError maxlen", bad)

empty = deque()
for op in (empty.pop, empty.popleft):
    try:
        op()
    except IndexError:
        print("IndexError")

# queue use: breadth-first search over a small graph
graph = {"a": ["b", "c"], "b": ["d"], "c": ["d", "e"], "d": ["f"], "e": ["f"], "f": []}
seen = {"a": 0}
q = deque(["a"])
while q:
    node = q.popleft()
    for nxt in graph[node]:
        if nxt not in seen:
            seen[nxt] = seen[node] + 1
            q.append(nxt)
print(sorted(seen.items()))

# sliding window of the last 3 values
window = deque(maxlen=3)
sums = []
for v in [5, 1, 4, 2, 8, 3]:
    window.append(v)
    sums.append(sum(window))
print(sums, list(window))

Point = namedtuple("Point", "x y")
print(Point._fields, Point(1, 2)._fields)
nothing = deque([1, 2], 0)
nothing.append(3)
nothing.appendleft(4)
print(nothing, len(nothing))
big = deque(maxlen=10**8)
for i in range(50):
    big.append(i)
    big.appendleft(-i)
print(len(big), big[0], big[-1], big.maxlen)
small = deque(range(3), 5)
for i in range(3, 12):
    small.append(i)
    print(list(small), end=" ")
print()
for i in range(4):
    small.appendleft(-i)
print(small)

# A search whose __eq__ changes the deque must not read outside it.
class Mutator:
    def __init__(self, action):
        self.action = action

    def __eq__(self, other):
        self.action()
        return False


target = deque(range(40))
for label, action in (("clear", target.clear), ("grow", lambda: target.extend(range(100)))):
    for op in ("count", "in", "remove"):
        target.clear()
        target.extend(range(40))
        m = Mutator(action)
        try:
            if op == "count":
                r = target.count(m)
            elif op == "in":
                r = m in target
            else:
                r = target.remove(m)
        except (RuntimeError, IndexError) as e:
            r = type(e).__name__ + ": " + str(e)
        print(label, op, r)

dd = deque([1, 2, 3])
dd.extend(dd)
dd.extendleft(dd)
print(dd)
for op in ("append", "popleft", "rotate"):
    dd = deque(range(5))
    try:
        for x in dd:
            if op == "append":
                dd.append(x)
            elif op == "popleft":
                dd.popleft()
            else:
                dd.rotate()
        print(op, "finished", dd)
    except RuntimeError as e:
        print(op, "RuntimeError:", e)
dd = deque(range(5))
for x in dd:
    dd[0] = x
print(dd, list(reversed(dd)) if hasattr(dd, "__reversed__") else list(dd)[::-1])
