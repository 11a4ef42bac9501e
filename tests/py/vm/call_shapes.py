# Argument binding across call shapes: exact positional calls with and without
# defaults, captured parameters, many locals, wrong counts, and small attribute maps.
def f0():
    return 'f0'
def f1(a):
    return a
def f3(a, b, c):
    return (a, b, c)
def f5(a, b, c, d, e):
    return a + b + c + d + e
def fdef(a, b=10):
    return a * b
def fmany(a, b, c, d, e, f, g, h):
    x1 = a + b; x2 = c + d; x3 = e + f; x4 = g + h
    y1 = x1 * x2; y2 = x3 * x4; y3 = y1 - y2
    return (x1, x2, x3, x4, y1, y2, y3)
def unbound(a):
    if a:
        z = 1
    return z
def captured(a, b):
    def inner():
        return a + b
    return inner()
def gen(a, b):
    yield a
    yield b
def varargs(a, *rest):
    return (a, rest)

print(f0(), f1(5), f3(1, 2, 3), f5(1, 2, 3, 4, 5))
print(fdef(3), fdef(3, 4), fdef(a=2), fdef(b=2, a=5))
print(fmany(1, 2, 3, 4, 5, 6, 7, 8))
print(captured(3, 4), list(gen(7, 8)), varargs(1), varargs(1, 2, 3))
print(list(map(lambda t: t[1], [(1, 'a'), (2, 'b')])))
print(sorted([(3, 'c'), (1, 'a'), (2, 'b')], key=lambda t: t[0]))
for fn, args in ((f0, (1,)), (f1, ()), (f1, (1, 2)), (f3, (1, 2)), (fdef, ()), (fdef, (1, 2, 3))):
    try:
        fn(*args)
    except TypeError:
        print('TypeError', len(args))
try:
    unbound(0)
except NameError:
    print('NameError')
print(unbound(1))
def rec(n):
    return 0 if n == 0 else 1 + rec(n - 1)
print(rec(200))

def counter():
    n = 0
    def inc(k=1):
        nonlocal n
        n += k
        return n
    return inc
c = counter()
print(c(), c(5), c(k=2))

class P:
    def __init__(self, x):
        self.x = x
    def get(self):
        return self.x
p = P(4)
print(p.get(), p.x)
p.get = lambda: 'shadowed'
print(p.get())
del p.get
print(p.get())
d = {}
for i in range(12):
    d['k%d' % i] = i
print(d.get('k3'), d.get('nope'), 'k11' in d, 'k12' in d)
del d['k3']
print(d.get('k3'), sorted(d)[:4], len(d))
g = {'a': 1, 'b': 2}
print('a' in g, 'c' in g, g.get('b'))
