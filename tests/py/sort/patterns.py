# Sorting inputs that defeat a naive pivot: each result must be right and take
# n log n comparisons (counted by the keys' __lt__).

class Key:
    __slots__ = ("k",)
    def __init__(self, k):
        self.k = k
    def __lt__(self, other):
        calls[0] += 1
        return self.k < other.k

def orders(n):
    base = list(range(n))
    yield "sorted", base[:]
    yield "reversed", base[::-1]
    yield "organ", base[0::2] + base[1::2][::-1]
    yield "sawtooth", [i % 17 * 1000 + i for i in base]
    yield "names", sorted("n%d" % (i * 7919 % 20011) for i in base)
    yield "rotated", base[n // 3:] + base[:n // 3]
    yield "random", [(i * 104729 + 7) % 100003 for i in base]

for n in (9, 70, 2000):
    for name, data in orders(n):
        calls = [0]
        def key(v):
            return Key((len(str(v)), v))
        for reverse in (False, True):
            calls[0] = 0
            got = sorted(data, key=key, reverse=reverse)
            want = sorted(data, key=lambda v: (len(str(v)), v), reverse=reverse)
            bound = 40 * n * n.bit_length()
            print(n, name, reverse, got == want, calls[0] <= bound)
dups = [i % 3 for i in range(3000)]
dups.sort()
print(dups[999:1001], dups[1999:2001], len(dups))
