# Container edge cases: sorting, slicing and slice assignment, pop/insert bounds,
# comparisons, reprs, hashing, dict/OrderedDict/set behaviour, range and slice.indices.
from collections import OrderedDict
def t(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__, e)

calls = [0]
def klen(x):
    calls[0] += 1
    return len(x)
t(lambda: sorted([3, 1, 2])); t(lambda: sorted([3, 1, 2], reverse=True)); t(lambda: sorted(["aaa", "b", "cc"], key=klen))
print(calls[0])   # once per item
t(lambda: [1, 2, 3][::-1]); t(lambda: [1, 2, 3][-10:10]); t(lambda: [1, 2, 3, 4][3:0:-1])
a = [1, 2, 3]
a[1:2] = [7, 8, 9]
print(a)
def step_store(): a[::2] = [0, 0]
t(step_store)
def step_del(): del a[::2]
t(step_del)
t(lambda: (1, 2, 3)[::2])
t(lambda: [].pop()); t(lambda: [1].pop(5)); t(lambda: [1, 2, 3].pop(-4))
b = [1, 2, 3]
b.insert(-10, 0)
b.insert(10, 4)
print(b)
t(lambda: [1, 2] < [1, 2, 0]); t(lambda: (1, 2) == (1, 2)); t(lambda: [1] == (1,)); t(lambda: [1] < (1,))
t(lambda: repr((1,))); t(lambda: repr(())); t(lambda: repr(set())); t(lambda: repr(frozenset()))
t(lambda: hash((1, 2)) == hash((2, 1))); t(lambda: type(hash(frozenset([1, 2])))); t(lambda: hash(set())); t(lambda: hash(([],)))
t(lambda: {1: 2}.popitem()); t(lambda: {}.popitem()); t(lambda: sorted(dict([(1, 2), (3, 4)]).items())); t(lambda: dict([(1, 2, 3)]))
t(lambda: set().pop()); t(lambda: {1}.remove(2)); t(lambda: {}[5]); t(lambda: {}.pop(5)); t(lambda: {}.pop(5, 'd'))
t(lambda: {} == OrderedDict()); t(lambda: OrderedDict() == {})
t(lambda: OrderedDict([(1, 1), (2, 2)]) == OrderedDict([(2, 2), (1, 1)])); t(lambda: OrderedDict([(1, 1), (2, 2)]) == OrderedDict([(1, 1), (2, 2)]))
t(lambda: {1, 2} == frozenset([2, 1])); t(lambda: frozenset([2, 1]) == {1, 2})
o = OrderedDict([(1, 1), (2, 2), (3, 3)])
o.move_to_end(1)
print(list(o.items()))
o.move_to_end(3, last=False)
print(list(o.items()), o.popitem())
t(lambda: {}.move_to_end(1)); t(lambda: OrderedDict().move_to_end(1)); t(lambda: frozenset([1]).add(2))
t(lambda: len(range(0, 10, 3))); t(lambda: len(range(10, 0, -3))); t(lambda: list(range(10, 0, -3))); t(lambda: range(0, 10, 2)[1:3]); t(lambda: repr(range(3)))
t(lambda: range(0, 1, 0)); t(lambda: range(5)[10]); t(lambda: range(5)[-1]); t(lambda: range(10)[::-1])
t(lambda: slice(1, 10, -1).indices(5)); t(lambda: slice(None, None, -1).indices(5)); t(lambda: slice(1, 2, 0).indices(3)); t(lambda: slice(100, -100, -1).indices(5))
t(lambda: [0] * -1); t(lambda: [0] * 3); t(lambda: (0,) * 0 is ()); t(lambda: tuple([]) is ())
t(lambda: [1, 2].index(3)); t(lambda: [1]["a"]); t(lambda: (1,)["a"]); t(lambda: [1][2]); t(lambda: (1,)[2])
