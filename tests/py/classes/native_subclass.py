# Subclassing native types: the native part is built from the constructor arguments,
# by super().__init__ or, if the class's __init__ skips it, right after __init__.
class L(list):
    pass

l = L([1, 2])
l.append(3)
print(l, len(l), l[0], isinstance(l, list), type(l).__name__, sum(l))

class Tagged(list):
    def __init__(self, items, tag):
        super().__init__(items)
        self.tag = tag
    def total(self):
        return sum(self)

t = Tagged([4, 5], "t")
print(t, t.tag, t.total(), len(t))

class NoSuper(list):
    def __init__(self, items):
        self.seen = True

n = NoSuper([7, 8])
print(n, n.seen)

class D(dict):
    def __missing__(self, key):
        return 0

d = D(a=1)
d["b"] = 2
print(sorted(d.items()), d["a"], "b" in d)

class MyInt(int):
    def double(self):
        return self * 2

m = MyInt(21)
print(m.double(), m + 1, m == 21, m < 30)

class Loud(str):
    def shout(self):
        return self.upper() + "!"

s = Loud("hey")
print(s.shout(), len(s), s == "hey")

class WithProp:
    def __init__(self):
        self._v = 1
    @property
    def v(self):
        return self._v
    @v.setter
    def v(self, value):
        self._v = value * 2
    @v.deleter
    def v(self):
        self._v = None
    ro = property(lambda self: "read-only")

w = WithProp()
w.v = 5
print(w.v)
del w.v
print(w.v, w.ro)
try:
    w.ro = 1
except AttributeError:
    print("read-only property")

class Desc:
    def __get__(self, obj, owner):
        return ("get", owner.__name__)
    def __set__(self, obj, value):
        obj.stored = value

class UsesDesc:
    attr = Desc()

u = UsesDesc()
print(u.attr)
u.attr = 9
print(u.stored)

class Named:
    def __set_name__(self, owner, name):
        self.name = name
class Owner:
    first = Named()
    second = Named()
print(Owner.first.name, Owner.second.name)

class A:
    pass
class B(A):
    pass
A.method = lambda self: "added"
print(B().method())
try:
    A.p = property(lambda self: 1)
except AttributeError:
    print("special method on subclassed class refused")
