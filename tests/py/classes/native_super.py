# Subclasses of native types: super() reaching the native slots (__repr__, __getitem__...),
# reflected operators falling back to the native part, class decorators and __class__.
def deco(cls):
    cls.tag = "decorated"
    return cls
@deco
class A:
    class Inner:
        v = 1
    def m(self):
        return __class__.__name__
    def n(self):
        return super().__class__.__name__
print(A.tag, A.Inner.v, A().m())
class B(A):
    def m(self):
        return "B>" + super().m()
print(B().m())
class Vec(list):
    def __repr__(self):
        return "Vec" + super().__repr__()
v = Vec([1, 2])
v.append(3)
print(repr(v), str(v), len(v), v + [4], v == [1, 2, 3])
class Str(str):
    pass
s = Str("ab")
print(s + "c", s.upper(), s * 2, s == "ab", "a" in s, {s: 1}["ab"])
class Num(int):
    def __add__(self, o):
        return Num(int(self) + int(o) + 100)
print(Num(1) + 2, 2 + Num(1), Num(5) * 2)
class T(tuple):
    pass
t = T((1, 2))
print(t, len(t), t[0], isinstance(t, tuple))
class Meta(type):
    pass
try:
    class WithMeta(metaclass=Meta):
        pass
    print("metaclass ok")
except Exception as e:
    print("metaclass", type(e).__name__)
class K:
    x = 1
    def get(self):
        return self.x
k = K()
K.x = 5
print(k.get())
k.x = 7
print(k.get(), K.x)
del k.x
print(k.get())
