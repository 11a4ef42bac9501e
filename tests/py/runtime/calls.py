# Calls with every argument form, including * and ** expansion of any iterable and mapping.
def f(*args, **kwargs):
    return args, sorted(kwargs.items())

print(f(*range(5), **{'a': 1}))
print(f(1, *[2, 3], 4, *(5,), x=1, **{'y': 2}))
print(f(*"ab", *iter([9])))

class Mapping:
    def keys(self):
        return ['p', 'q']
    def __getitem__(self, k):
        return k * 2

print(f(**Mapping()))

def g(a, b=2, *, c=3):
    return a, b, c

print(g(1), g(1, 5), g(1, c=9), g(*[7, 8]), g(**{'a': 0, 'c': 1}))

class Adder:
    def __init__(self, n):
        self.n = n
    def __call__(self, x, y=0):
        return self.n + x + y

add = Adder(10)
print(add(1), add(1, y=2), add(*[3, 4]), callable(add), callable(Adder), callable(5))

class NotCallable:
    pass

try:
    NotCallable()()
except TypeError:
    print("instance not callable")
try:
    5()
except TypeError:
    print("int not callable")

m = [].append
lst = []
m2 = lst.append
m2(3)
print(lst)
