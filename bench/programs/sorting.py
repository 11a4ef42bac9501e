# Sorting lists of ints, strings and tuples, with and without keys.
seed = 12345
def rnd():
    global seed
    seed = (seed * 1103515245 + 12345) & 0x7fffffff
    return seed
ints = [rnd() % 100000 for i in range(40000)]
a = sorted(ints)
b = sorted(ints, reverse=True)
strs = ["s%d" % (x % 5000) for x in ints[:20000]]
strs.sort()
pairs = [(x % 100, x) for x in ints[:20000]]
pairs.sort(key=lambda t: t[1])
print(a[0], a[-1], b[0], strs[0], strs[-1], pairs[0], pairs[-1][1])
