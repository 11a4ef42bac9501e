# Many tuple keys whose item-hash sums collide still make a fast dict and set.
d = {}
for i in range(300000):
    k = (i % 100, i % 7)
    d[k] = d.get(k, 0) + 1
s = set()
for i in range(20000):
    s.add((i, i % 3))
print(len(d), sum(d.values()), len(s), (5, 1) in s, (5, 2) in s)
