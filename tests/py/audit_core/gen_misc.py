# Generator throw, re-entry, ignored GeneratorExit, reprs and raising non-exceptions.
def e(fn):
    try:
        return repr(fn())
    except BaseException as x:
        return "%s: %s" % (type(x).__name__, x)
def gen():
    yield 1
    yield 2
g = gen(); next(g)
print(e(lambda: g.throw(ValueError, ValueError("v"), None)))
print(e(lambda: next(g)))
def reent():
    yield next(g2)
g2 = reent()
print(e(lambda: next(g2)))
def ignores():
    while True:
        try:
            yield 1
        except GeneratorExit:
            pass
g3 = ignores(); next(g3)
print(e(g3.close))
print(repr(gen())[:27])
async def co(): pass
c = co()
print(repr(c)[:25])
c.close() if hasattr(c, "close") else None
print(e(lambda: (_ for _ in ()).throw(5)))
print(e(lambda: exec("raise 5")))
class NotExc: pass
print(e(lambda: exec("raise NotExc")))
