# Sets and dicts that see many deletions.
s = set()
x = 12345
adds = 0
for i in range(1500000):
    x = (x * 1103515245 + 12345) & 0x7fffffff
    k = x % 20000
    if k in s:
        s.discard(k)
    else:
        s.add(k)
        adds += 1
d = {i: i * 2 for i in range(16384)}
for i in range(0, 16384, 3):
    del d[i]
hits = 0
for i in range(1500000):
    hits += d.get(i & 16383, 0)
ss = set("w%d" % i for i in range(5000))
for j in range(60):
    for i in range(0, 5000, 2):
        ss.discard("w%d" % i)
    for i in range(0, 5000, 2):
        ss.add("w%d" % i)
print(len(s), adds, len(d), hits, len(ss))
