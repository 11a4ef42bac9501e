# Name resolution: locals, globals, closures (cells), nonlocal, class bodies.
g = 1

def read_global():
    return g

def write_global():
    global g
    g = 2

print(read_global())
write_global()
print(g)

def counter():
    n = 0
    def inc():
        nonlocal n
        n += 1
        return n
    return inc

c = counter()
print(c(), c(), c())
c2 = counter()
print(c2(), c())

# A captured parameter starts as a cell holding the argument.
def adder(a):
    return lambda b: a + b
print(adder(10)(5))

# Closures capture variables, not values (late binding).
fs = [lambda: i for i in range(3)]
print([f() for f in fs])
fs = [(lambda i=i: i) for i in range(3)]
print([f() for f in fs])

# Nested closures over several levels.
def outer():
    x = 'x'
    def middle():
        y = 'y'
        def inner():
            return x + y
        return inner
    return middle()
print(outer()())

# The cell is shared between sibling closures.
def pair():
    v = [0]
    state = 0
    def get():
        return state
    def put(n):
        nonlocal state
        state = n
    return get, put
get, put = pair()
put(42)
print(get())

# Class bodies see globals but not the enclosing function's locals by plain name lookup
# only when they are not captured; captured names work through cells.
def make_class():
    val = 'captured'
    class K:
        attr = val
        def meth(self):
            return val
    return K
K = make_class()
print(K.attr, K().meth())

# Unbound locals.
def unbound():
    print(x)
    x = 1
try:
    unbound()
except NameError as e:
    print('NameError', e.args[0])

def deleted():
    y = 1
    del y
    return y
try:
    deleted()
except NameError as e:
    print('NameError', e.args[0])

def unbound_cell():
    def f():
        return z
    try:
        f()
    except NameError as e:
        print('NameError', e.args[0])
    z = 3
    return f()
print(unbound_cell())

# Comprehensions have their own scope.
x = 'module'
squares = [x * x for x in range(4)]
print(squares, x)
print({k: v for k, v in zip('ab', (1, 2))}, {n % 3 for n in range(10)})
print(sum(n for n in range(5)))

# Function attributes.
def named():
    pass
print(named.__name__, (lambda: 0).__name__, c.__name__)
print(named.__globals__ is globals())
