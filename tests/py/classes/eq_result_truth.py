# Containers, membership, count, index, remove and dict lookups take the truth of whatever
# a user __eq__ returns, not only the True object.
class E:
    def __init__(self, v): self.v = v
    def __eq__(self, o): return self.v if isinstance(o, int) else NotImplemented
    def __hash__(self): return 1
items = [E(0), E(1), E("yes"), E([])]
print([1 in [e] for e in items], [[e].count(1) for e in items], [(e,) == (1,) for e in items])
print([[e] != [1] for e in items], [1 in (e,) for e in items], [[[e]] == [[1]] for e in items])
l = [E(0), E(2)]
print(l.index(1))
l.remove(1)
print(len(l), l[0].v)
d = {E("x"): "found"}
print(d.get(1), 1 in d)
