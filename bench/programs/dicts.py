# Dictionary inserts, lookups and deletes with str and int keys.
d = {}
for i in range(50000):
    d["k%d" % i] = i
total = 0
for i in range(0, 50000, 3):
    total += d["k%d" % i]
n = {}
for i in range(100000):
    n[i % 1000] = n.get(i % 1000, 0) + i
for i in range(0, 1000, 2):
    del n[i]
print(total, len(n), sum(n.values()))
