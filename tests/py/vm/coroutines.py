# async def / await driven by hand through the coroutine protocol.
class Future:
    def __init__(self, v):
        self.v = v
    def __await__(self):
        got = yield ('waiting', self.v)
        return got

async def add(a, b):
    x = await Future(a)
    y = await Future(b)
    return x + y

async def main():
    r = await add(1, 2)
    return r * 10

c = main()
print(type(c).__name__)
print(c.send(None))
print(c.send(5))
try:
    c.send(7)
except StopIteration as e:
    print('result', e.args[0])

async def fails():
    await Future(0)
    raise KeyError('k')
c = fails()
c.send(None)
try:
    c.send(None)
except KeyError as e:
    print('KeyError', e.args)

c = main()
c.send(None)
try:
    c.throw(ValueError('thrown'))
except ValueError as e:
    print('ValueError', e.args)
print(c.__await__() is c)
