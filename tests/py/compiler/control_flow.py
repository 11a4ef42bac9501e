# Control flow through finally/with/except blocks, generators, unpacking, nested scopes.
def g1():
    try:
        yield 1
        yield 2
    finally:
        print("g1 finally")
for v in g1():
    print(v)
def g2():
    for i in range(3):
        try:
            yield i
        except ValueError:
            print("caught in gen")
gen = g2()
print(next(gen))
print(gen.throw(ValueError))
print(next(gen))
def f3():
    for i in range(5):
        for j in range(5):
            if j == 2:
                break
            if i == 3:
                return (i, j)
    return None
print(f3())
def f4():
    x = 0
    while True:
        try:
            x += 1
            if x < 3:
                continue
            break
        finally:
            print("fin", x)
    return x
print(f4())
def f5():
    try:
        try:
            raise ValueError("inner")
        finally:
            print("cleanup")
    except ValueError as e:
        return str(e)
print(f5())
def f6():
    try:
        return "try"
    finally:
        return "finally"
print(f6())
def f7(n):
    res = []
    for i in range(n):
        with_ = i
        try:
            if i % 2:
                raise KeyError(i)
            res.append(i)
        except KeyError as k:
            res.append(-i)
            continue
        else:
            res.append(100)
        finally:
            res.append("f")
    return res
print(f7(4))
class Ctx:
    def __enter__(self): return self
    def __exit__(self, *a): print("exit", a[0].__name__ if a[0] else None); return False
def f8():
    for i in range(2):
        with Ctx():
            if i == 0:
                continue
            return "ret"
print(f8())
def f9():
    try:
        with Ctx():
            raise RuntimeError("x")
    except RuntimeError:
        return "handled"
print(f9())
x = [1, 2, 3]
x[1:2] = [7, 8]
print(x)
del x[0:1]
print(x)
x[0:2] = [0, 0]
print(x)
d = {}
d[1, 2] = 3
print(d)
a = b = c = 5
print(a, b, c)
i = 0
lst = [0, 0, 0]
lst[i], i = 9, 1
print(lst, i)
def kw(**k): return sorted(k)
print(kw(**{'a': 1}, b=2))
print((lambda *a: a)(*range(3), 9))
def nest():
    def a():
        def b():
            return v
        return b
    v = 42
    return a()()
print(nest())
print([[j for j in range(i)] for i in range(3)])
print({k: [v for v in range(k)] for k in range(3)})
class P:
    items = [1, 2]
    doubled = [i * 2 for i in items]
print(P.doubled)
def star_unpack():
    first, *middle, last = range(6)
    *init, tail = "abc"
    return first, middle, last, init, tail
print(star_unpack())
print(not (1 < 2 < 3 < 2), 1 < 2 > 0 != 5)
val = 5
print(0 < val < 10 and "in" or "out")
print(1 if 0 else 2 if 0 else 3)
