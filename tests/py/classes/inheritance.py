# Single and multiple inheritance: lookup order, super(), isinstance/issubclass.
class A:
    def who(self):
        return "A"
    def hello(self):
        return "hello from " + self.who()

class B(A):
    def who(self):
        return "B"

class C(A):
    def who(self):
        return "C"
    def only_c(self):
        return "c!"

class D(B, C):
    pass

d = D()
print(d.who(), d.hello(), d.only_c())
print(isinstance(d, A), isinstance(d, C), isinstance(d, (int, B)), isinstance(5, A))
print(issubclass(D, A), issubclass(D, (int, str)), issubclass(A, D), issubclass(D, object))
print(D.__name__, [b.__name__ for b in D.__bases__], A.__bases__ == (object,), type(d) is D)

class Base:
    def __init__(self, x):
        self.x = x
    def describe(self):
        return "Base(%d)" % self.x

class Derived(Base):
    def __init__(self, x, y):
        super().__init__(x)
        self.y = y
    def describe(self):
        return "Derived:" + super().describe() + ":" + str(self.y)

print(Derived(1, 2).describe())

# diamond: super() follows the bases in order and reaches object last
log = []
class Root:
    def __init__(self):
        log.append("Root")
        super().__init__()
class Left(Root):
    def __init__(self):
        log.append("Left")
        super().__init__()
class Leaf(Left):
    def __init__(self):
        log.append("Leaf")
        super().__init__()
Leaf()
print(log)

class Counter:
    count = 0
    def __init__(self):
        Counter.count += 1
    @classmethod
    def make(cls):
        return cls()
    @staticmethod
    def double(v):
        return v * 2

Counter(); Counter.make(); Counter().make()
print(Counter.count, Counter.double(4), Counter().double(5))

class Sub(Counter):
    pass
print(type(Sub.make()).__name__)

X = type("X", (), {"v": 3, "get": lambda self: self.v})
print(X.__name__, X().get(), type(1) is int, type("s") is str)
try:
    type("Y", 1, {})
except TypeError:
    print("bad bases")

o = Base(4)
o.extra = 5
snap = o.__dict__
print(sorted(snap.items()))
del o.extra
print(hasattr(o, "extra"), getattr(o, "x"), getattr(o, "nope", "dflt"))
setattr(o, "z", 9)
print(o.z)
try:
    del o.missing
except AttributeError:
    print("delete missing")
try:
    o.nothing
except AttributeError:
    print("load missing")

class WithNew:
    def __new__(cls, v):
        if v < 0:
            return "negative"
        inst = super().__new__(cls)
        inst.made = True
        return inst
    def __init__(self, v):
        self.v = v

w = WithNew(3)
print(w.v, w.made, WithNew(-1))

class BadInit:
    def __init__(self):
        return 1
try:
    BadInit()
except TypeError:
    print("init returned non-None")
