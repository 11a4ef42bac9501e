# Scopes, statements and expressions as the compiler lays them out.
def outcome(src):
    try:
        exec(src, {})
        return "ok"
    except BaseException as e:
        return "%s: %s" % (type(e).__name__, e)

table = [
    "def f():\n    x = 1\n    global x\n",
    "def f():\n    global x\n    x = 1\n",
    "del [a, b]\n",
    "del f()\n",
    "del (a + 1)\n",
    "f(**d, *a)\n",
    "f(a=1, b)\n",
    "import zarnik\n@zarnik.native\ndef f(): pass\n",
    "import zarnik\n@zarnik.bytecode\ndef f(): return 1\nassert f() == 1\n",
    "def f(*a, *b): pass\n",
    "nonlocal x\n",
    "def f():\n    nonlocal x\n",
    "break\n",
    "continue\n",
    "return 1\n",
    "yield 1\n",
]
for src in table:
    print(repr(src), "->", outcome(src))

# Module level reads names, functions read globals.
x = 1
def reads_global():
    return x
print(reads_global())

# Closures: a cell in the outer function, relayed through a middle one.
def outer():
    v = "cell"
    def middle():
        def inner():
            return v
        return inner
    return middle()()
print(outer())

# nonlocal finds a binding made later in the parent's body.
def parent():
    def child():
        nonlocal late
        late += 1
        return late
    late = 10
    return child(), late
print(parent())

# Parameter slot order.
def sig(a, *args, b, **kw):
    return a, args, b, kw
print(sig(1, 2, 3, b=4))
def defs(a, b=1, *, c, d=2):
    return a, b, c, d
print(defs(0, c=3), defs(0, 5, c=6, d=7))

# Dead branches.
while False:
    print("never")
else:
    print("while-else")
if True:
    print("if-true")
else:
    print("never")

# range loops, fast and general.
print([i for i in range(3)], [i for i in range(10, 0, -3)])
t = (0, 6, 2)
print([i for i in range(*t)])

# break inside try/finally inside a loop.
for i in range(3):
    try:
        break
    finally:
        print("finally", i)
print(i)

# The except-as name is unbound afterwards, also when the clause raised.
try:
    raise ValueError
except ValueError as err:
    pass
print("err" in globals())
try:
    try:
        raise ValueError
    except ValueError as err2:
        raise KeyError
except KeyError:
    pass
print("err2" in globals())

# del of tuples of names.
a, b = 1, 2
del (a, b)
print("a" in globals(), "b" in globals())
a, b = 1, 2
del a, b
print("a" in globals(), "b" in globals())

# Comprehensions keep their variable; := binds in the enclosing scope.
lst = [j for j in range(3)]
print("j" in globals())
lst = [y := j * 2 for j in range(3)]
print(y, lst)

# lambda with yield is a generator returning None.
g = (lambda: (yield))()
print(next(g))
try:
    g.send(9)
except StopIteration as s:
    print("StopIteration", s.value)

# Each operand is evaluated once.
calls = []
def f(v):
    calls.append(v)
    return v
print(1 < f(2) < 3, calls)
print(1 < 2 < 3, 3 > 2 > 2)
class Box:
    def __init__(self):
        self.b = 1
        self.items = [10, 20]
box = Box()
calls.clear()
f(box).b += 1
f(box.items)[f(1)] += 5
print(box.b, box.items, len(calls))
calls.clear()
p = q = f("once")
print(p, q, calls)

# Slices, unpacking.
class Sub:
    def __getitem__(self, k):
        return k
print(Sub()[1:2:3], Sub()[1:2], Sub()[::], Sub()[1, 2])
one, = (9,)
*first, last = (1, 2, 3)
head, *rest = [1]
print(one, first, last, head, rest)
a, b = 1, 2
a, b = b, a
print(a, b)

# Relative import levels.
for src in ("from . import x", "from .. import x", "from ... import x"):
    print(src, "->", outcome(src))
