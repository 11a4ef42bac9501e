# Special methods: operators (plain, reflected, in-place), comparisons, hashing,
# containers, attribute hooks, printing and context managers.
class V:
    def __init__(self, x, y):
        self.x, self.y = x, y
    def __repr__(self):
        return "V(%r, %r)" % (self.x, self.y)
    def __add__(self, o):
        return V(self.x + o.x, self.y + o.y)
    def __sub__(self, o):
        return V(self.x - o.x, self.y - o.y)
    def __mul__(self, k):
        if not isinstance(k, int):
            return NotImplemented
        return V(self.x * k, self.y * k)
    def __rmul__(self, k):
        return self * k
    def __neg__(self):
        return V(-self.x, -self.y)
    def __abs__(self):
        return self.x * self.x + self.y * self.y
    def __eq__(self, o):
        return isinstance(o, V) and self.x == o.x and self.y == o.y
    def __lt__(self, o):
        return abs(self) < abs(o)
    def __bool__(self):
        return self.x != 0 or self.y != 0
    def __len__(self):
        return 2
    def __getitem__(self, i):
        return (self.x, self.y)[i]
    def __iadd__(self, o):
        self.x += o.x
        self.y += o.y
        return self

a, b = V(1, 2), V(3, 4)
print(a + b, b - a, a * 3, 3 * a, -a, abs(b))
print(a == V(1, 2), a != b, a == 5, a < b, b > a, sorted([b, a]))
print(bool(V(0, 0)), bool(a), len(a), list(a), a[1])
c = a
c += b
print(c is a, a)
try:
    a * "s"
except TypeError:
    print("mul str unsupported")
try:
    a / 2
except TypeError:
    print("div unsupported")

class OnlyAdd:
    def __init__(self, v):
        self.v = v
    def __add__(self, o):
        return OnlyAdd(self.v + o)

t = OnlyAdd(1)
t += 5
print(t.v)

class Key:
    def __init__(self, k):
        self.k = k
    def __hash__(self):
        return hash(self.k)
    def __eq__(self, o):
        return self.k == o.k

d = {Key("a"): 1}
print(d[Key("a")], hash(Key(7)) == hash(7))

class EqOnly:
    def __eq__(self, o):
        return True
try:
    hash(EqOnly())
    print("hashable")
except TypeError:
    print("unhashable")

class Plain:
    pass
p = Plain()
print(hash(p) == hash(p), p == p, p != Plain())

class Store:
    def __init__(self):
        self.data = {}
    def __setitem__(self, k, v):
        self.data[k] = v
    def __getitem__(self, k):
        return self.data[k]
    def __delitem__(self, k):
        del self.data[k]
    def __contains__(self, k):
        return k in self.data

s = Store()
s["a"] = 1
s["b"] = 2
del s["a"]
print("a" in s, "b" in s, s["b"])

class Dyn:
    def __getattr__(self, name):
        return "dyn_" + name

dy = Dyn()
dy.real = 1
print(dy.real, dy.virtual)

class Guard:
    def __init__(self):
        object.__setattr__(self, "log", [])
    def __setattr__(self, name, value):
        self.log.append(name)
        object.__setattr__(self, name, value * 10)
    def __delattr__(self, name):
        self.log.append("del " + name)
        object.__delattr__(self, name)

g = Guard()
g.a = 1
g.b = 2
del g.a
print(g.b, g.log, hasattr(g, "a"))

class Shown:
    def __str__(self):
        return "str-form"
    def __repr__(self):
        return "repr-form"
class ReprOnly:
    def __repr__(self):
        return "only-repr"
print(Shown(), repr(Shown()), str(ReprOnly()), [Shown()], "%s" % ReprOnly())

class Ctx:
    def __enter__(self):
        print("enter")
        return 42
    def __exit__(self, *args):
        print("exit", args[0] is None)

with Ctx() as v:
    print("inside", v)

class Temp:
    def __init__(self, c):
        self.c = c
    def __int__(self):
        return 7
    def __float__(self):
        return 0.5
print(int(Temp(1)), float(Temp(1)))

class Seq:
    def __iter__(self):
        return iter([3, 1, 2])
print(sorted(Seq()), sum(Seq()), max(Seq()), 2 in Seq())

class Call:
    def __call__(self, *a, **k):
        return a, sorted(k)
print(Call()(1, 2, z=3))
