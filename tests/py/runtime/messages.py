# The run time's own error texts (these differ from CPython's wording on purpose).
def show(f):
    try:
        f()
    except Exception as e:
        print(type(e).__name__ + ":", e)

show(lambda: 1 + "a")
show(lambda: 3 in 5)
show(lambda: -"a")
show(lambda: undefined_name)
show(lambda: (1).nope)
show(lambda: int.nope)
show(lambda: len(True))
show(lambda: 5[0])
show(lambda: str.upper(1))
show(lambda: iter(5))
show(lambda: next([]))
show(lambda: 5())

def unpack2(seq):
    a, b = seq

def unpack_star(seq):
    a, *b, c = seq

show(lambda: unpack2([1, 2, 3]))
show(lambda: unpack2([1]))
show(lambda: unpack2(iter([1])))
show(lambda: unpack_star((1,)))

def delete():
    global never_defined
    del never_defined

try:
    delete()
except NameError:
    print("NameError on delete")

class A:
    pass

def setattr_on_int():
    x = 1
    x.y = 2

show(setattr_on_int)
show(lambda: object(1))
show(lambda: type("X", 1, {}))
show(lambda: type(1, 2))
show(lambda: isinstance(1, 2))
show(lambda: issubclass(1, int))
