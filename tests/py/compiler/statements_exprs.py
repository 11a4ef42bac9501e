# Statements and expressions end to end: the output must match CPython exactly.
def f(a, b=2, *args, c, d=4, **kw):
    return a, b, args, c, d, sorted(kw.items())
print(f(1, c=3))
print(f(1, 5, 6, 7, c=3, e=9, d=0))
def g():
    x = 1
    def h():
        nonlocal x
        x += 1
        return x
    return h
k = g()
print(k(), k())
def outer():
    v = 10
    def mid():
        def inner():
            return v
        return inner
    return mid()()
print(outer())
print([i * i for i in range(5) if i % 2 == 0])
print({i: i + 1 for i in range(3)})
print(sorted({i % 3 for i in range(10)}))
print(list(x + y for x in range(3) for y in range(2)))
a, b = 1, 2
a, b = b, a
print(a, b)
x, *y, z = [1, 2, 3, 4, 5]
print(x, y, z)
t = (1, 2)
p, = [7]
print(p)
print(1 < 2 < 3, 1 < 3 < 2, 3 > 2 == 2)
print(not 1, 1 and 0, 0 or 5, None or [])
print(5 if a > b else 6)
s = [1, 2, 3]
print(s[1:], s[:2], s[::-1], s[0:3:2])
d = {'a': 1, 'b': 2}
d['c'] = 3
del d['a']
print(sorted(d.items()))
class A:
    x = 5
    def __init__(self, v):
        self.v = v
    def get(self):
        return self.v + A.x
class B(A):
    def get(self):
        return super().get() * 2
print(B(1).get())
try:
    1 / 0
except ZeroDivisionError as e:
    print("caught", type(e).__name__)
try:
    e
except NameError:
    print("e unbound")
def gen(n):
    for i in range(n):
        yield i
    return 99
print(list(gen(4)))
def gen2():
    r = yield from gen(2)
    yield r
print(list(gen2()))
for i in range(10, 0, -3):
    print(i, end=' ')
print()
for i in range(3):
    if i == 1:
        continue
    print(i)
else:
    print("else")
while True:
    break
else:
    print("no")
n = 0
while n < 3:
    n += 1
print(n)
lst = [1, 2, 3]
lst[1] += 10
print(lst)
class C: pass
c = C()
c.q = 1
c.q += 5
print(c.q)
del c.q
print(hasattr(c, 'q'))
def fin():
    try:
        return 1
    finally:
        print("finally")
print(fin())
for i in [1, 2]:
    try:
        break
    finally:
        print("f", i)
print((lambda x, y=3: x * y)(2))
print(f(*[1, 2], **{'c': 8}))
import sys
from sys import path as pp
print(type(pp).__name__)
global_var = 3
def gv():
    global global_var
    global_var = 4
gv()
print(global_var)
assert True
try:
    assert False, "msg"
except AssertionError as e:
    print("assert", e.args)
class CM:
    def __enter__(self):
        print("enter")
        return 7
    def __exit__(self, a, b, c):
        print("exit", a is None)
        return True
with CM() as v:
    print("body", v)
with CM():
    raise ValueError
print("after")
print([y := 5, y ** 2])
print(-5 // 2, 2 ** 10, 7 % 3, ~5, 1 << 4, 0xff & 0x0f, 3 | 4, 5 ^ 1)
print("x" in "xyz", 3 not in [1, 2], None is None, a is not None)
