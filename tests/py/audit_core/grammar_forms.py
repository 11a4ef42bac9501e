# A broad sample of grammar forms, each producing the same result as CPython.
a = [1, 2, 3]
print(*a, sep='-')
print({k: v for k, v in zip('ab', a)}, {x % 2 for x in a}, list(x for x in a if x > 1))
f = lambda x, *y, z=3, **k: (x, y, z, k)
print(f(1, 2, z=4, w=5))
print(1 not in a, 4 not in a, a is not None, not a is None)
print(a[::-1], a[1:], a[:-1], a[::2], a[-1:-3:-1])
c = [[1, 2], [3, 4]]
print([y for x in c for y in x], [[y * 2 for y in x] for x in c])
class K:
    x = 1
    def m(self, q=1): return q
print(K().m(q=2), K.x)
def deco(fn): return lambda *a: ('deco', fn(*a))
@deco
def g(x): return x
print(g(3))
@deco
class Q: pass
print(Q()[0])
x = 5 if a else 6
print(x, (lambda: 7)(), [i for i in range(5) if i if i > 1])
try:
    pass
except (ValueError, TypeError) as e:
    pass
else:
    print('else ran')
finally:
    print('finally ran')
class Ctx:
    def __init__(self, n): self.n = n
    def __enter__(self): return self.n
    def __exit__(self, *a): print('exit', self.n)
with Ctx(1) as c1, Ctx(2) as c2:
    print(c1 + c2)
def gen():
    x = yield
    y = yield x
    return (yield from range(2))
print(list(gen()))
assert True, "msg"
try:
    assert False, "boom"
except AssertionError as e:
    print(e)
i = 0
while i < 3:
    i += 1
    if i == 2: continue
    print('w', i)
else:
    print('while done')
print(0 or [] or {} or 'last', 1 and 2 and 3)
print(-2 ** 2, (-2) ** 2, 2 ** -1, ~-1, +-1, 10 - -1)
print(1 if 0 else 2 if 0 else 3)
print(a[1], a[-1], 'abc'[1:2], (1, 2)[0])
n = 0
n += 1; n -= 2; n *= 3; n |= 8; n &= 12; n ^= 1; n %= 7; n <<= 2; n >>= 1; n //= 1
print(n)
def kwo(a, *, b): return a, b
print(kwo(1, b=2))
global_var = 1
def gg():
    global global_var
    global_var += 1
gg(); print(global_var)
print(r'raw\n', b'bytes', 'uni\u00e9')
if (n := 10) > 5: print('walrus', n)
print([(i, j) for i in range(2) for j in range(2) if i != j])
