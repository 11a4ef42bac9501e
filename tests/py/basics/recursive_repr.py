# Containers that hold themselves print "[...]", "(...)" or "{...}" at the inner place;
# JSON refuses them; a failed print leaves no trace for the next one.
import json
l = [1]
l.append(l)
print(l, repr(l), str([l]), [l, l])
d = {}
d["self"] = d
print(d, [d])
t = ([],)
t[0].append(t)
print(t)
a = []
b = [a]
a.append(b)
print(a, b)
shared = [1, 2]
print([shared, shared], {1: shared}, (shared, [shared]))
for obj in (l, d, t):
    try:
        json.dumps(obj)
    except ValueError:
        print("ValueError")
print(json.dumps([shared, shared]))

class Bad:
    def __repr__(self):
        raise KeyError("repr")
x = [Bad()]
x.append(x)
try:
    repr(x)
except KeyError:
    print("KeyError")
x[0] = 0
print(x, repr(x))
e = {"k": Bad()}
try:
    repr([e])
except KeyError:
    print("KeyError")
e["k"] = e
print(e)
from collections import deque
q = deque((), 5)
q.append(1)
q.append(q)
print(q, [q])
