# Assorted language details checked against CPython: a bare raise in a function called
# from an except clause, truth tested once in and/or chains, deleting unbound names,
# print with None separators, StopIteration from map/filter functions, str(KeyError).


def reraise():
    raise


def handle_then_reraise():
    try:
        raise KeyError("inner")
    except KeyError:
        pass
    raise


def gen_reraise():
    yield 1
    raise


for body in (reraise, handle_then_reraise, lambda: list(gen_reraise())):
    try:
        try:
            raise ValueError("outer")
        except ValueError:
            body()
    except Exception as e:
        print("re-raised", type(e).__name__, e)
try:
    reraise()
except RuntimeError:
    print("RuntimeError with nothing to re-raise")


class B:
    def __init__(self, name, v):
        self.name, self.v = name, v

    def __bool__(self):
        print("  bool", self.name)
        return self.v

    def __repr__(self):
        return self.name


for a in (True, False):
    for b in (True, False):
        for c in (True, False):
            x, y, z = B("a", a), B("b", b), B("c", c)
            print(a, b, c)
            print((x and y) or z)
            print((x or y) and z)
            print(x and (y or z))
            print(((x and y) or z) or 5)
            print((x and y and z) or (y or z))
            if (x and y) or z:
                print("  if")

g = 1
del g


def del_global():
    global g
    del g


class K:
    try:
        del never_bound
    except NameError as e:
        print("class body", type(e).__name__)


for f in (del_global, lambda: exec("del g")):
    try:
        f()
    except NameError as e:
        print(type(e).__name__)

print(1, 2, sep=None, end=None)
print(3, 4, sep=None, end="!\n")
print(5, 6, sep="-", end=None)


def stop_at_3(x):
    if x >= 3:
        raise StopIteration
    return x


print(list(map(stop_at_3, [1, 2, 3, 4])), list(filter(stop_at_3, [1, 2, 3, 1])))
print(sorted(map(stop_at_3, [2, 1, 5])), sum(map(stop_at_3, [1, 2, 3])), tuple(map(lambda a, b: stop_at_3(a + b), [1, 1], [0, 5])))
for v in map(stop_at_3, [1, 2, 7, 1]):
    print("loop", v)


class MyKey(KeyError):
    pass


for e in [KeyError("foo"), KeyError(1), KeyError(""), KeyError(), KeyError("a", "b"), MyKey("x"), KeyError(("t",))]:
    print(repr(str(e)))
try:
    {}["missing"]
except KeyError as e:
    print(e)
