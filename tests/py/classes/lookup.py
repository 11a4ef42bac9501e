# Attribute lookup details: super() in class methods and properties, class versus
# instance attributes, equality hooks, reflected operators and printing in containers.
class A:
    @classmethod
    def make(cls):
        return cls.__name__
    @property
    def p(self):
        return "A.p"
    def m(self):
        return "A.m"
class B(A):
    @classmethod
    def make(cls):
        return "B+" + super().make()
    @property
    def p(self):
        return "B+" + super().p
    def m(self):
        return "B+" + super().m()
print(B.make(), B().p, B().m(), B().__class__.__name__, A.m(B()))
print(sorted(k for k in A.__dict__ if not k.startswith("__")))
class C:
    attr = 1
c = C()
print(c.attr, C.attr)
c.attr = 2
print(c.attr, C.attr)
print(type(C), type(type), isinstance(C, type), isinstance(type, type))
class E(Exception):
    def __str__(self):
        return "custom str"
try:
    raise E(1)
except E as e:
    print(e, e.args)
print(super(B, B()).m())
class M:
    def __eq__(self, o): return "eq"
    def __ne__(self, o): return "ne"
print(M() == 1, M() != 1)
class N:
    def __radd__(self, o): return "radd"
    def __rsub__(self, o): return "rsub"
print(1 + N(), 2 - N(), [1] + [2])
class O:
    def __len__(self): return 0
print(bool(O()), not O())
class Q(object):
    pass
print(Q.__bases__[0].__name__)
def f(): pass
class R:
    g = f
print(R.g() is None)
class S:
    __slots_dummy = 1
    def __repr__(self): return "S!"
print([S(), S()], (S(),), {1: S()})
x = object()
try:
    x.foo = 1
except AttributeError:
    print("object() attrs fail")
class T:
    def __init__(self):
        self.items = []
    def __iter__(self):
        yield from self.items
t = T(); t.items = [1, 2]
print(list(t), list(zip(t, t)))
print(getattr(int, "__name__"), int.__name__, B.__name__)
