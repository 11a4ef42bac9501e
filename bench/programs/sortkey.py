# Sorting with key functions and lambdas, comprehensions feeding sorted, min/max with keys.
# Keys are distinct, so the result does not depend on the sort being stable.
class Rec:
    def __init__(self, i):
        self.i = i
        self.name = "n%d" % (i * 7919 % 20011)
        self.score = (i * 104729) % 20011

    def key(self):
        return self.score

recs = [Rec(i) for i in range(20000)]
total = 0
for rep in range(16):
    a = sorted(recs, key=lambda r: r.score)
    b = sorted(recs, key=lambda r: (r.score, r.name))
    c = sorted(recs, key=Rec.key, reverse=True)
    d = sorted([r.name for r in recs if r.i % 3])
    e = sorted((r.score * 3 + rep for r in recs), reverse=True)
    total += a[0].i + b[-1].i + c[0].score + len(d) + e[0]
    total += max(recs, key=lambda r: r.name).i + min(recs, key=lambda r: (r.score, -r.i)).i
    words = sorted(d, key=lambda w: (len(w), w))
    total += len(words[0]) + len(words[-1]) + len(words[5000])
    pairs = sorted(zip([r.score for r in recs], [r.i for r in recs]))
    total += pairs[100][1]
print(total)
