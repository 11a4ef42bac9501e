# Values stored on builtins read back; only exactly IndexError ends __getitem__ iteration.
import builtins
builtins.zz = 3
print(zz, builtins.zz)
def f(*a):
    return "mine"
builtins.hexx = f
print(getattr(builtins, "hexx")())
class MyIE(IndexError):
    pass
class S:
    def __getitem__(self, i):
        if i < 2:
            return i
        raise MyIE
try:
    list(S())
except MyIE:
    print("propagated")
class T:
    def __getitem__(self, i):
        if i < 3:
            return i
        raise IndexError
print(list(T()))
