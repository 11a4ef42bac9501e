# Key functions of list.sort, sorted, min and max: each key is computed once per item,
# in item order; errors from the key function or from comparing keys propagate; the
# list looks empty to a key function, and changing it ends in ValueError.

data = [(i * 7919) % 101 for i in range(60)]

def counting(f):
    seen = []
    def key(v):
        seen.append(v)
        return f(v)
    return key, seen

for name, run in (
        ("sorted", lambda k: sorted(data, key=k)),
        ("sorted reverse", lambda k: sorted(data, key=k, reverse=True)),
        ("list.sort", lambda k: data[:].sort(key=k)),
        ("min", lambda k: min(data, key=k)),
        ("max", lambda k: max(data, key=k)),
        ("min args", lambda k: min(3, 1, 2, key=k)),
        ("max default", lambda k: max([], key=k, default="none"))):
    key, seen = counting(lambda v: (v % 7, -v))
    result = run(key)
    expect = [3, 1, 2] if name == "min args" else [] if name == "max default" else data
    print(name, result, seen == expect)

# Keys that are costly objects: tuples of strs, and methods.
class Rec:
    def __init__(self, i):
        self.i = i
        self.name = "n%03d" % ((i * 37) % 50)
    def k(self):
        return (self.name, self.i)
recs = [Rec(i) for i in range(50)]
print([r.i for r in sorted(recs, key=Rec.k)][:10])
print([r.i for r in sorted(recs, key=lambda r: r.name, reverse=True)][:10])

# A key function that raises at the fifth item: nothing is left reordered.
def bad_key(v):
    if len(calls) == 4:
        raise KeyError("k%d" % v)
    calls.append(v)
    return v
lst = [9, 4, 7, 1, 8, 2]
calls = []
try:
    lst.sort(key=bad_key)
except KeyError as e:
    print("KeyError", e, calls, lst)

# Keys that cannot be compared: TypeError, and the list keeps all its items.
lst = [3, "a", 1, 2.5, None]
try:
    lst.sort(key=lambda v: v)
except TypeError:
    print("TypeError", sorted(map(repr, lst)))
try:
    sorted([1, 2, 3], key=lambda v: [v] if v != 2 else "x")
except TypeError:
    print("TypeError")

# During the sort the list is empty to the key function; a change is reported after.
lst = [3, 1, 2]
lens = []
lst.sort(key=lambda v: lens.append(len(lst)) or v)
print(lst, lens)
for change in (lambda l: l.append(0), lambda l: l.clear(), lambda l: l.extend([5, 6])):
    lst = [3, 1, 2]
    def mutate(v, change=change):
        change(lst)
        return v
    try:
        lst.sort(key=mutate)
        print("no error", lst)
    except ValueError as e:
        print("ValueError", e, lst)

# A key that is not callable, and key=None meaning none.
try:
    sorted([2, 1], key=3)
except TypeError:
    print("TypeError not callable")
print(sorted([2, 1, 3], key=None), min([2, 1], key=None), max(5, 9, key=None))
