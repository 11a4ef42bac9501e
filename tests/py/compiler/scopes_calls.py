# nonlocal bound later in the parent, * arguments after keywords, starred class bases, read-before-bind.
def f():
    def g():
        nonlocal x
        x = 2
    x = 1
    g()
    return x
print(f())
def h(*a, **k):
    return a, sorted(k.items())
print(h(a=1, *[2, 3]))
print(h(1, b=2, *[3], **{'c': 4}))
class Base1: pass
class Base2:
    def hello(self): return "hi"
bases = (Base1, Base2)
class C(*bases):
    pass
print(C().hello(), C.__bases__ == bases)
def loc():
    try:
        print(y)
    except NameError as e:
        print("NameError")
    y = 1
loc()
