# The virtual machine and the operator, call and name dispatch of the run time.
def err(fn):
    try:
        return fn()
    except Exception as e:
        return "%s: %s" % (type(e).__name__, e)

def uses_before_assign():
    x
    x = 1
print(err(uses_before_assign))

def finally_wins():
    try:
        return 1
    finally:
        return 2
print(finally_wins())

seq = [1, 2, 3]
it_count = 0
for v in seq:
    try:
        break
    finally:
        print("f", v)
print("after loop", v)

# Exception context: explicit raise gets it, an operation's error does not.
def ctx(kind):
    try:
        try:
            raise KeyError("A")
        except KeyError:
            if kind == "raise":
                raise ValueError("B")
            return 1 // 0
    except Exception as e:
        return type(e).__name__, repr(e.__context__)
print(ctx("raise"))
print(ctx("op"))

class CM:
    def __init__(self, result):
        self.result = result
    def __enter__(self):
        return self
    def __exit__(self, t, v, tb):
        print("exit", t.__name__ if t else None)
        return self.result
with CM(True):
    raise ValueError("swallowed")
print("continued")
try:
    with CM(0):
        raise ValueError("propagates")
except ValueError as e:
    import traceback
    print("caught", e, repr(traceback.format_exception(e)[0]))

class Stops:
    def __iter__(self):
        return self
    def __next__(self):
        raise StopIteration
for v in Stops():
    print("never")
print("for over StopIteration ended")

# Integer edges.
print(-1073741824 * -1, -(-1073741824), abs(-1073741824), -1073741824 // -1)
print(type(1 << 30).__name__, 1 << 30, 1 << 29, -1 >> 100, 5 >> 100, 1 << 0)
print(err(lambda: 1 << -1), err(lambda: 1 >> -1))
print(7 // -2, 7 % -2, -7 // 2, -7 % 2, 2 ** -1, 2 ** 0, 0 ** 0)
print(err(lambda: 1 / 0), err(lambda: 1 // 0), err(lambda: 1 % 0))

class OnlyAdd:
    def __init__(self, v):
        self.v = v
    def __add__(self, other):
        return OnlyAdd(self.v + other)
o = OnlyAdd(1)
o += 2
print(o.v)
print(err(lambda: 1 + "a"))
print(err(lambda: "a" + 1))
print(err(lambda: [] - 1))
print(err(lambda: 3 in 5))
print(3 in [1, 2, 3], 4 in (1, 2), "b" in "abc", 2 in {2: 0})
class IterOnly:
    def __iter__(self):
        return iter([1, 2, 3])
print(2 in IterOnly(), 5 in IterOnly())

# Unpacking errors.
def unpack2():
    a, b = [1, 2, 3]
def unpack_short():
    a, b, c = [1, 2]
def unpack_star():
    a, *b, c = (1,)
print(err(unpack2))
print(err(unpack_short))
print(err(unpack_star))

# __getitem__-only iteration.
class Seq:
    def __getitem__(self, i):
        if i >= 3:
            raise IndexError
        return i * 10
print(list(Seq()), [x for x in Seq()], 20 in Seq())

# Star arguments and ** mappings.
def collect(*args, **kw):
    return args, sorted(kw.items())
print(collect(*range(5), **{'a': 1}))
class Mapping:
    def keys(self):
        return ["p", "q"]
    def __getitem__(self, k):
        return k.upper()
print(collect(1, **Mapping()))
print(collect(*"ab", *[1], 2, **{'z': 0}, y=1))

# Names.
def delete_missing():
    global never_defined
    del never_defined
print(err(delete_missing))
print(err(lambda: never_defined_either))
print(err(lambda: str.upper(1)))
print(str.upper("abc"), "abc".upper())
