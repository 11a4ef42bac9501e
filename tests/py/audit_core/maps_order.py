# Ordered maps keep insertion order across removals; hash maps survive heavy deletion.
from collections import OrderedDict
d = OrderedDict()
for k in "qwertyuiop":
    d[k] = ord(k)
del d["e"]
d.pop("q")
print(list(d.keys()))
d["e"] = 1
print(list(d.items())[-2:])
s = set(range(-20, 20))
for i in range(-20, 20, 2): s.discard(i)
print(sorted(s) == list(range(-19, 20, 2)))
d = {}
for i in range(1000): d[i] = i
for i in range(0, 1000, 3): del d[i]
print(len(d), sum(d.values()), all(d[i] == i for i in range(1000) if i % 3))
