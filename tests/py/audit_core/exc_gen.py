# Exception printing and chaining, and generator protocol edges.
import traceback, sys

for e in (ValueError(), ValueError("x"), ValueError("x", 1), OSError(2), OSError(2, "f"), OSError(999), KeyError("k")):
    print(repr(str(e)), repr(e), e.args)
print(OSError(2).strerror, OSError(2).errno, OSError(999).strerror)

def level3():
    raise ValueError("deep")
def level2():
    level3()
def level1():
    level2()
try:
    level1()
except ValueError as e:
    deep = e
for limit in (None, 1, 2, -1, -2, 10):
    print(limit, repr(traceback.format_exception(deep, limit=limit)))
traceback.print_exception(deep, limit=-1)
print(repr(traceback.format_exception(deep, tb=None)))
try:
    traceback.format_exception(deep, file=sys.stdout)
except TypeError as e:
    print(e)

try:
    try:
        raise KeyError("A")
    except KeyError as a:
        raise ValueError("B") from a
except ValueError as b:
    print(repr(traceback.format_exception(b)[0]))
    print(b.__suppress_context__, repr(b.__cause__))
try:
    try:
        raise KeyError("A")
    except KeyError:
        raise ValueError("B")
except ValueError as b:
    print(repr(traceback.format_exception(b)[0]))
    print(b.__suppress_context__, repr(b.__context__))

e = ValueError()
try:
    e.__cause__ = 5
except TypeError as t:
    print(t)
print(e.__suppress_context__)
e.__cause__ = KeyError()
print(e.__suppress_context__, repr(e.__cause__))
e.__cause__ = None
print(e.__cause__)

# Generators.
def gen():
    got = yield 1
    yield got
g = gen()
try:
    g.send(1)
except TypeError as t:
    print(t)
g = gen()
print(g.send(None), g.send("sent"))

def raises_stop():
    raise StopIteration
    yield
try:
    next(raises_stop())
except RuntimeError as r:
    print(r)

print(gen().close())
g = gen()
list(g)
print(g.close())
def with_finally():
    try:
        yield 1
    finally:
        print("finally body")
g = with_finally()
next(g)
print(g.close())

def catcher():
    try:
        yield 1
    except ValueError as v:
        print("inside got", repr(v))
        yield 2
g = catcher()
next(g)
first = ValueError("first")
print(g.pend_throw(first))
print(g.pend_throw(ValueError("second")) is first)
print(next(g))

def returns():
    yield 1
    return 5
g = returns()
next(g)
try:
    next(g)
except StopIteration as s:
    print("next:", s.args, s.value)
g = returns()
next(g)
try:
    g.send(None)
except StopIteration as s:
    print("send:", s.args, s.value)
def delegator():
    x = yield from returns()
    print("x =", x)
print(list(delegator()))

def sub():
    try:
        yield 1
    except GeneratorExit:
        print("sub saw GeneratorExit")
        return 3
def outer():
    try:
        yield from sub()
        print("not reached")
    except GeneratorExit:
        print("outer saw GeneratorExit")
        raise
g = outer()
next(g)
print(g.close())
