# Instances of native subclasses whose __init__ has not called super().__init__():
# every use of the native part raises the NotImplementedError; afterwards the native
# part is built from the constructor arguments.
def t(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__, e)
class L(list):
    def __init__(s, *a):
        for f in [lambda: s.append(1), lambda: len(s), lambda: s[0], lambda: list(s), lambda: iter(s),
                  lambda: s + [1], lambda: 1 in s, lambda: str(s), lambda: bool(s), lambda: -s]:
            t(f)
        def store(): s[0] = 1
        t(store)
l = L([5, 6])
print(l, len(l), list(l))
class B(bytearray):
    def __init__(s, *a):
        t(lambda: memoryview(s)); t(lambda: bytes(s)); t(lambda: s.decode())
b = B(b"ab")
print(b, bytes(b), memoryview(b)[0])
class D(dict):
    def __init__(s):
        def store(): s['a'] = 1
        t(store)
print(D())
class Ok(list):
    def __init__(s, *a):
        super().__init__(*a)
        s.append(9)
print(Ok([1]))
