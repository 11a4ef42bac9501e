def deco(c):
    c.tag = "t"
    return c
@deco
class A:
    n = 1
    def get(self):
        return __class__.n
class Bare:
    pass
class C(A, Bare):
    pass
print(A().get(), A.tag, A.__qualname__, C.n)
