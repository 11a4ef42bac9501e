from collections import OrderedDict
def f(*a, **k):
    return a, sorted(k.items())
class B:
    def m(self, v):
        return v + 1
class D(B):
    def m(self, v):
        return super().m(v) * 2
    def n(self):
        return super()
print(f(1, *[2, 3], x=4, **{"y": 5}), f(*(1,), *[2]), D().m(1), B().m(v=0))
print(list(OrderedDict({"b": 1, "a": 2}).items()), OrderedDict({1, 2}) if False else 0)
