# Argument binding of Python functions and argument checks of native ones.
def err(fn):
    try:
        return fn()
    except TypeError as e:
        return "TypeError: %s" % e

def f(a, b=2):
    return a, b
def g(a, *args):
    return a, args
def h(a, b):
    return a, b
def kwonly(*, k):
    return k
def kwdef(*, k=3):
    return k
def kw(**kw):
    return sorted(kw.items())
def one(a):
    return a

cases = [
    ("f(1)", lambda: f(1)),
    ("f()", lambda: f()),
    ("f(1, 2, 3)", lambda: f(1, 2, 3)),
    ("f(b=5, a=4)", lambda: f(b=5, a=4)),
    ("g(1, 2, 3)", lambda: g(1, 2, 3)),
    ("g(1)", lambda: g(1)),
    ("h(1, a=2)", lambda: h(1, a=2)),
    ("h(b=1)", lambda: h(b=1)),
    ("h(1)", lambda: h(1)),
    ("kwonly()", lambda: kwonly()),
    ("kwonly(k=1)", lambda: kwonly(k=1)),
    ("kwonly(1)", lambda: kwonly(1)),
    ("kwdef()", lambda: kwdef()),
    ("kw(x=1, y=2)", lambda: kw(x=1, y=2)),
    ("one(z=1)", lambda: one(z=1)),
    ("one(1, z=1)", lambda: one(1, z=1)),
    # native functions: next takes 1 to 2, divmod exactly 2
    ("next()", lambda: next()),
    ("next(it, 1, 2)", lambda: next(iter([]), 1, 2)),
    ("next(it, x=1)", lambda: next(iter([]), x=1)),
    ("next(iter([]), 7)", lambda: next(iter([]), 7)),
    ("divmod(1)", lambda: divmod(1)),
    ("divmod(7, 2)", lambda: divmod(7, 2)),
]
for text, fn in cases:
    print(text, "->", err(fn))

# A captured parameter holds the argument passed.
def capture(a):
    def inner():
        return a
    a = a * 2
    return inner
print(capture(21)())

# Closures called with more and fewer arguments.
def make():
    p, q, r = 1, 2, 3
    def inner(x, y, z=0):
        return p + q + r + x + y + z
    return inner
c = make()
print(c(10, 20, 30), c(10, 20))

# Bound methods of one function on one object are equal and hash alike.
class C:
    def m(self):
        return self
o = C()
m1, m2 = o.m, o.m
print(m1 == m2, hash(m1) == hash(m2), m1 == C().m, m1() is o)
