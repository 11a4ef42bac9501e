# Generator protocols: next/send/throw/close/pend_throw, yield from, return values.
def gen():
    x = yield 1
    print('got', x)
    y = yield 2
    print('got', y)
    return 'done'

g = gen()
print(next(g))
print(g.send('a'))
try:
    g.send('b')
except StopIteration as e:
    print('StopIteration', e.args)
print(list(g))
try:
    next(g)
except StopIteration as e:
    print('finished', e.args)

g = gen()
try:
    g.send(1)
except TypeError as e:
    print('TypeError', e.args[0])
print(g.send(None))

def raises_stop():
    yield 1
    raise StopIteration
try:
    list(raises_stop())
except RuntimeError as e:
    print('RuntimeError', e.args[0])

def with_finally():
    try:
        yield 1
        yield 2
    finally:
        print('finally ran')
g = with_finally()
next(g)
print(g.close())
print(g.close())
print(with_finally().close())

def ignores_exit():
    while True:
        try:
            yield
        except GeneratorExit:
            pass
g = ignores_exit()
next(g)
try:
    g.close()
except RuntimeError as e:
    print('RuntimeError', e.args[0])

def catcher():
    while True:
        try:
            yield 'ready'
        except ValueError as e:
            print('caught', e.args)
g = catcher()
next(g)
print(g.throw(ValueError('v1')))
print(g.throw(ValueError))
try:
    g.throw(KeyError('k'))
except KeyError as e:
    print('propagated', e.args)

def sub():
    a = yield 'sub1'
    b = yield 'sub2'
    return (a, b)
def outer():
    r = yield from sub()
    print('sub returned', r)
    yield from [10, 20]
    return 'outer done'
g = outer()
print(next(g), g.send('A'), g.send('B'), next(g))
try:
    next(g)
except StopIteration as e:
    print('stop', e.args)

# close() of a generator suspended in yield from closes the sub-generator too.
def sub2():
    try:
        yield 1
    finally:
        print('sub2 closed')
def outer2():
    try:
        yield from sub2()
    finally:
        print('outer2 closed')
g = outer2()
next(g)
g.close()

# A sub-generator that returns on GeneratorExit still closes the outer one.
def sub3():
    try:
        yield 1
    except GeneratorExit:
        return 'swallowed'
def outer3():
    try:
        r = yield from sub3()
        print('not reached', r)
    except GeneratorExit:
        print('outer3 got GeneratorExit')
        raise
g = outer3()
next(g)
print(g.close())

# throw() is forwarded through yield from.
def sub4():
    try:
        yield 1
    except ValueError:
        yield 'sub4 handled'
def outer4():
    yield from sub4()
g = outer4()
next(g)
print(g.throw(ValueError))

# A generator resuming itself.
def selfish():
    yield next(me)
me = selfish()
try:
    next(me)
except ValueError as e:
    print('ValueError', e.args[0])

# Generator expressions and iteration helpers.
print(sum(x * x for x in range(10)), list(zip(gen(), 'ab')))
print(type(gen()).__name__, type(gen).__name__)

# Generators keep the globals of their module and their own locals across yields.
def counter(n):
    i = 0
    while i < n:
        yield i
        i += 1
print(list(counter(5)), max(counter(3)))

# return inside try/finally in a generator.
def ret_in_finally():
    try:
        yield 1
        return 'r'
    finally:
        print('gen finally')
print(list(ret_in_finally()))
