# Class edge cases: the subclassed-class guard, depth-first lookup, hashing defaults,
# __init__/__new__ results, native bases, type(), __dict__ snapshots, super() and __getattr__.
def t(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__, e)

class A: pass
class B(A): pass
def set_prop():
    A.p = property(lambda s: 1)
t(set_prop)
A.f = lambda s: 5
print(B().f())

class A2:
    def m(self): return "A2"
class B2(A2): pass
class C2(A2):
    def m(self): return "C2"
class D2(B2, C2): pass
print(D2().m(), isinstance(D2(), A2))

class OnlyEq:
    def __eq__(s, o): return True
t(lambda: hash(OnlyEq()))
class Plain: pass
p = Plain()
print(hash(p) == hash(p), hash(Plain()) != hash(p))

class BadInit:
    def __init__(s): return 1
t(BadInit)

class OtherNew:
    def __new__(cls): return 5
    def __init__(s): print("init must not run")
t(OtherNew)

class L(list): pass
t(lambda: L([1, 2]))
class L2(list):
    def __init__(s, x): s.y = 1
l2 = L2([3, 4])
print(l2, l2.y, len(l2))

X = type('X', (), {})
print(X.__name__, type(1) is int, type(X()) is X)
t(lambda: type('X', 1, {}))

class O:
    def __init__(s): s.a = 1
o = O()
d = o.__dict__
def store(): d['b'] = 2
t(store)
print(hasattr(o, 'b'), d)

class Left: pass
class Right:
    def __str__(s): return "Right.str"
    def hello(s): return "Right.hello"
class Both(Left, Right):
    def __str__(s): return super().__str__()
    def hello(s): return super().hello()
print(str(Both()), Both().hello())

class G:
    def __getattr__(s, n):
        return "via getattr " + n
g = G()
print(g.anything)
for n in ['__setattr__', '__delattr__', '__get__', '__set__', '__delete__', '__set_name__']:
    try:
        getattr(g, n)
        print(n, "found")
    except AttributeError:
        print(n, "AttributeError")
