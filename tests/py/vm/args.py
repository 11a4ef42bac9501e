# Binding of positional, keyword, default, *args, **kwargs and keyword-only parameters.
def show(f, *a, **k):
    try:
        print(f(*a, **k))
    except TypeError as e:
        print('TypeError:', e.args[0])

def f1(a, b=2):
    return (a, b)
show(f1, 1)
show(f1, 1, 3)
show(f1, b=5, a=4)
show(f1)
show(f1, 1, 2, 3)

def f2(a, *args):
    return (a, args)
show(f2, 1, 2, 3)
show(f2, 1)

def f3(a, b):
    return (a, b)
show(f3, 1, a=2)
show(f3, b=1)
show(f3, 1, c=2)

def f4(*, k):
    return k
show(f4)
show(f4, k=1)

def f5(*, k=3):
    return k
show(f5)
show(f5, k=9)

def f6(**kw):
    return sorted(kw.items())
show(f6, x=1, y=2)
show(f6)

def f7(a, b=2, *args, c, d=4, **kw):
    return (a, b, args, c, d, sorted(kw.items()))
show(f7, 1, c=3)
show(f7, 1, 2, 3, 4, c=5, d=6, e=7)
show(f7, 1)

def f8(a, b, c=3, d=4):
    return (a, b, c, d)
show(f8, 1, d=9, b=2)
show(f8, c=1, d=2, a=3)
show(f8, 1, 2, 3, 4, 5)

# Star-arguments in calls, including non-tuple iterables and mappings.
show(f8, *range(4))
show(f8, *[1, 2], **{'d': 8})
show(f6, **{'a': 1}, b=2)
show(f3, *(1,), **{'b': 7})

# Defaults are evaluated once.
def f9(x, acc=[]):
    acc.append(x)
    return acc
print(f9(1), f9(2))

# Methods bind self as first positional argument.
class C:
    def m(self, a, b=10):
        return (a, b)
    def kw(self, *, z):
        return z
o = C()
show(o.m, 1)
show(o.m, 1, b=2)
show(o.m)
show(o.kw, z=5)
bm = o.m
print(bm == o.m, hash(bm) == hash(o.m), bm(3))
print(type(bm).__name__)
