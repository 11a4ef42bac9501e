# Lists, tuples, dicts, sets, ranges and slices: the operations and their errors.
a = [3, 1, 2]
a.sort()
print(a)
a.sort(reverse=True)
print(a)
print(sorted(["bb", "a", "ccc"], key=len))
b = [1, 2, 3]
print(b[::-1], b[-10:10], b[1:2])
b[1:2] = [7, 8, 9]
print(b)
c = [1, 2, 3]
c.insert(-10, 0)
print(c, [1, 2] < [1, 2, 0], (1, 2) == (1, 2), [1] == (1,))
print(repr((1,)), repr(()), [0] * -1, [0] * 3, (0,) * 0 == ())
print(hash((1, 2)) == hash((1, 2)))
d = {1: 2}
print(d.popitem())
print(dict([(1, 2), (3, 4)]) == {1: 2, 3: 4})
print(len(range(0, 10, 3)), len(range(10, 0, -3)), list(range(10, 0, -3)))
print(range(0, 10, 2)[1:3], repr(range(3)))
print(slice(1, 10, -1).indices(5), slice(None, None, -1).indices(5))
s = {1, 2, 3}
print(sorted(s | {4}), sorted(s & {2, 3, 9}), sorted(s - {1}), sorted(s ^ {3, 4}))
print({1, 2} < {1, 2, 3}, frozenset([1]) == {1}, repr(set()), repr(frozenset()))
print(list(enumerate("ab", 1)), list(zip([1, 2], "xyz")), list(map(lambda x: x * 2, [1, 2])))
print(list(filter(None, [0, 1, 2])), list(reversed([1, 2, 3])))
from collections import OrderedDict, namedtuple
od = OrderedDict([("z", 1), ("a", 2)])
od["m"] = 3
print(list(od.keys()), list(od.items()))
P = namedtuple("P", "x y")
p = P(1, y=2)
print(p, p.x + p.y, p[0], tuple(p))
