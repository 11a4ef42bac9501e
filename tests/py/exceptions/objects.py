# Exception objects: args, str, attributes, matching, subclasses and handler flow.
e = ValueError("x", 1)
print(e.args, str(ValueError("m")), str(ValueError()), len(ValueError().args))
print(isinstance(e, Exception), isinstance(e, BaseException), issubclass(KeyError, LookupError))
for exc, base in [(ZeroDivisionError, ArithmeticError), (BrokenPipeError, OSError),
                  (NotImplementedError, RuntimeError), (IndentationError, SyntaxError),
                  (KeyboardInterrupt, Exception), (SystemExit, BaseException), (TimeoutError, OSError),
                  (UnicodeError, ValueError), (StopIteration, Exception), (GeneratorExit, Exception)]:
    print(exc.__name__, issubclass(exc, base))

s = StopIteration(42)
print(s.value, StopIteration().value)
o = OSError(2, "nofile")
print(o.errno, o.strerror, o.filename)
o3 = OSError(13, "denied", "path")
print(o3.errno, o3.filename)

class AppError(Exception):
    def __init__(self, code, text):
        super().__init__(text)
        self.code = code

class Plain(ValueError):
    pass

try:
    raise AppError(7, "broken")
except Exception as err:
    print(type(err).__name__, err.code, err.args, str(err), isinstance(err, AppError))

try:
    raise Plain("p")
except ValueError as err:
    print("caught Plain", err, err.args)

try:
    raise Plain
except (KeyError, Plain) as err:
    print("tuple match", type(err).__name__, err.args)

def order():
    out = []
    try:
        try:
            out.append("try")
            raise KeyError("k")
        finally:
            out.append("finally")
    except LookupError as err:
        out.append("except " + type(err).__name__)
    else:
        out.append("else")
    return out

print(order())

e1 = ValueError("a")
e2 = TypeError("b")
e2.__cause__ = e1
print(e2.__cause__ is e1, e2.__suppress_context__, e1.__cause__, e1.__context__)
e2.__cause__ = None
print(e2.__cause__, e2.__traceback__)
try:
    e2.__cause__ = 5
except TypeError:
    print("bad cause rejected")

try:
    raise 5
except TypeError:
    print("raise non-exception")

try:
    try:
        raise ValueError("inner")
    except ValueError:
        raise
except ValueError as err:
    print("reraised", err)

def gen():
    try:
        yield 1
    finally:
        print("gen closed")

g = gen()
next(g)
g.close()

class Resource:
    def __enter__(self):
        print("enter")
        return self
    def __exit__(self, t, v, tb):
        print("exit", t.__name__ if t else None, v)
        return True

with Resource() as r:
    raise ValueError("swallowed")
print("after with")
