# Decorators, closures, star calls, comprehensions, generators and walrus end to end.
def deco(f):
    def w(*a, **k):
        print("call", f.__name__)
        return f(*a, **k)
    return w
@deco
def add(a, b):
    return a + b
print(add(1, b=2))
def dmaker(tag):
    def d(f):
        return lambda: (tag, f())
    return d
@dmaker("t")
def one():
    return 1
print(one())
class K:
    @staticmethod
    def s():
        return "s"
    @property
    def p(self):
        return 42
print(K.s(), K().p)
def counter():
    c = 0
    def inc():
        nonlocal c
        c += 1
        return c
    def get():
        return c
    return inc, get
i, g = counter()
i(); i()
print(g())
def cellparam(x):
    def r():
        return x * 2
    return r
print(cellparam(21)())
def f(*args, **kw):
    return args, sorted(kw)
print(f(1, *[2, 3], 4, *(5,), a=1, **{'b': 2}))
print(f(*range(3)))
def kwo(a, *, b=5, c):
    return a, b, c
print(kwo(1, c=2))
print(kwo(1, c=2, b=3))
from collections import OrderedDict
od = OrderedDict({'z': 1, 'a': 2, 'm': 3})
print(list(od.keys()))
print([ (x, y) for x in range(3) for y in range(x) if y])
mat = [[1, 2], [3, 4]]
print([v for row in mat for v in row])
def gen():
    x = yield 1
    print("got", x)
    yield 2
g2 = gen()
print(next(g2)); print(g2.send("hi"))
ge = (x * 2 for x in [1, 2, 3])
print(sum(ge))
print(sum(x for x in range(4)))
lam = lambda *a, **k: (a, k)
print(lam(1, x=2))
def nested_try():
    try:
        try:
            raise KeyError("k")
        except ValueError:
            print("no")
        finally:
            print("inner finally")
    except KeyError as e:
        print("outer", e.args)
nested_try()
def raise_from():
    try:
        raise ValueError("a") from KeyError("b")
    except ValueError as e:
        print(type(e.__cause__).__name__)
raise_from()
def loop_fin():
    for i in range(3):
        try:
            if i == 1:
                continue
            print("body", i)
        finally:
            print("fin", i)
loop_fin()
def ret_in_with():
    class M:
        def __enter__(self): return self
        def __exit__(self, *a): print("exit"); return False
    for x in [1]:
        with M():
            return "r"
print(ret_in_with())
x = 10
def readg():
    return x
print(readg())
def shadow():
    x = 5
    return [x + i for i in range(2)]
print(shadow())
class Outer:
    val = 3
    class Inner:
        pass
    lst = [1, 2]
print(Outer.val, Outer.Inner.__name__)
a = b = [1]
print(a is b)
t = 1, 2, 3
print(t)
print(())
print([], {}, [1,], (1,))
print({1, 2} == {2, 1})
e = ...
print(e)
print(1.5, -0.0)
print("%s-%d" % ("a", 3))
def defaults(a, b=[]):
    b.append(a)
    return b
print(defaults(1), defaults(2))
print(list((lambda: (yield))()))
def walrus():
    if (n := 10) > 5:
        return n
print(walrus())
print([yy := i for i in range(3)], yy)
