# Mixed control flow: closures with defaults, yield inside with/except, async for/with,
# star-argument calls, comprehensions, nested finally on return, loop else clauses.
def outer(a, b, c):
    def inner(x, y, z, k=1):
        return a + b + c + x + y + z + k
    return inner
print(outer(1, 2, 3)(4, 5, 6), outer(1, 2, 3)(4, 5, 6, k=10))
def mk(n):
    def f(x=n * 2):
        return x + n
    return f
print(mk(3)(), mk(3)(1))
def gen_with():
    class CM:
        def __enter__(s): print('enter'); return s
        def __exit__(s, *a): print('exit', a[0]); return False
    with CM():
        yield 1
        yield 2
g = gen_with(); print(next(g)); g.close()
def gen_except():
    try:
        raise ValueError
    except ValueError:
        yield 'in except'
        yield 'still'
    yield 'after'
print(list(gen_except()))
class AIter:
    def __init__(self): self.i = 0
    def __aiter__(self): return self
    async def __anext__(self):
        self.i += 1
        if self.i > 3:
            raise StopAsyncIteration
        return self.i
class ACM:
    async def __aenter__(self): print('aenter'); return 'v'
    async def __aexit__(self, *a): print('aexit'); return False
async def run():
    out = []
    async for x in AIter():
        out.append(x)
    async with ACM() as v:
        out.append(v)
    return out
c = run()
try:
    c.send(None)
except StopIteration as e:
    print(e.args)
def star(*a, **k): return a, sorted(k.items())
print(star(*(x for x in range(3)), *[9], **{'a': 1}, **{'b': 2}))
x = [i for i in range(3) if i]
print(x, {i: i*i for i in range(3)}, [j for i in range(3) for j in range(i)])
print((lambda *a, **k: (a, k))(1, z=2))
def deep_finally():
    for i in range(3):
        try:
            try:
                if i == 1:
                    return 'ret%d' % i
            finally:
                print('inner', i)
        finally:
            print('outer', i)
print(deep_finally())
def while_else():
    n = 0
    while n < 3:
        n += 1
    else:
        return 'else', n
print(while_else())
for i in range(3):
    pass
else:
    print('for else', i)
