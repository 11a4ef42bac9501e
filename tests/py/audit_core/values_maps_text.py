# Value words, interned names, the heap and maps as seen from Python.
import gc, json

# Equality: NaN is not reflexive, a list is; str and bytes never equal; int/float do.
nan = float('nan')
cases = [
    ("nan == nan", lambda: nan == nan),
    ("[1] == [1]", lambda: [1] == [1]),
    ("'a' == b'a'", lambda: 'a' == b'a'),
    ("b'a' == 'a'", lambda: b'a' == 'a'),
    ("1 == 1.0", lambda: 1 == 1.0),
    ("1.0 == 1", lambda: 1.0 == 1),
    ("inf == inf", lambda: float('inf') == float('inf')),
    ("-0.0 == 0.0", lambda: -0.0 == 0.0),
]
for text, fn in cases:
    print(text, fn())

# Truth: no bool and no len means true; a zero length means false.
class Plain: pass
class Empty:
    def __len__(self): return 0
class Full:
    def __len__(self): return 3
print(bool(Plain()), bool(Empty()), bool(Full()))

# len of a bool, and values without JSON support.
try:
    len(True)
except TypeError as e:
    print(e)
for v in (Plain(), {1, 2}):
    try:
        json.dumps(v)
    except TypeError as e:
        print(e)

# id of a non-pointer value is its word; small ints at the edge of the range.
print(id(None), id(False), id(True), id(0), id(1), id(-5) == id(-5), id(True) != id(False))
# Floats are words too: their id is the encoded word.
print([hex(id(f)) for f in (float('inf'), 1.0, 0.0, -0.0, float('-inf'), float('nan'), -float('nan'))])
print(float('inf') > 1e38, float('nan') != float('nan'), 1.0 + 2.0 == 3.0)
print(1073741823 + 1, -1073741824 - 1, type(1073741823 + 1).__name__)

# Interned names: 255 bytes is the longest.
ns = {}
exec("n" * 255 + " = 1", ns)
print(len([k for k in ns if k.startswith("n")]))
for length in (256, 300):
    for how in ("source", "setattr"):
        try:
            if how == "source":
                exec("n" * length + " = 1", {})
            else:
                setattr(Plain, "n" * length, 1)
            print(length, how, "accepted")
        except RuntimeError as e:
            print(length, how, type(e).__name__, e)
# A prefix of a built-in name is a different name.
le = "not len"
print(le, len("ab"))

# Many distinct run-time names stay distinct (several run-time pools).
names = ["rt_name_%d" % i for i in range(70)]
obj = Plain()
for i, n in enumerate(names):
    setattr(obj, n, i)
print(all(getattr(obj, n) == i for i, n in enumerate(names)))

# The collector keeps every child of a big list alive.
keep = [[i] for i in range(200)]
gc.collect()
print(sum(x[0] for x in keep), len(keep))
gc.disable()
big = [bytearray(100) for i in range(100)]
gc.collect()
gc.enable()
print(len(big), gc.isenabled())
print(gc.mem_alloc() % 16, gc.mem_free() > 0)
del big, keep

# Maps: numeric keys compare by value, the first key stays.
d = {1: 'int'}
print(d[1.0], d[True])
d[True] = 'bool'
d[1.0] = 'float'
print(d, len(d))
neg = {}
for k in range(-50, 0):
    neg[k] = -k
print(all(neg[k] == -k for k in range(-50, 0)), len(neg))
for k in range(-50, -10):
    del neg[k]
print(sorted(neg.items())[:3], len(neg))
# A non-interned string finds an interned key.
s = ''.join(['ke', 'y'])
print({'key': 1}[s], s in {'key'})
st = {1, 2, 3}
st ^= {3, 4}
print(sorted(st))

# Zero padding with grouping separators.
print('{:08,}'.format(1), '{:08_}'.format(1234), '{:010_x}'.format(0x1234))
print('%5d|%-5d|%05d' % (-42, -42, -42), '%+d' % 0, '%x' % 255, '%X' % 255, '%.3s' % 'abcdef')
