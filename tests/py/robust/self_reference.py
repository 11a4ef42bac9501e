# An instance installed as its own special method recurses without end through native
# code; each path must end in RuntimeError (RecursionError in CPython), never a crash.
import sys

cases = [
    ("__call__", lambda c: c()),
    ("__eq__", lambda c: c == 1),
    ("__len__", lambda c: len(c)),
    ("__repr__", lambda c: repr(c)),
    ("__hash__", lambda c: hash(c)),
    ("__bool__", lambda c: bool(c)),
    ("__add__", lambda c: c + 1),
    ("__getitem__", lambda c: c[0]),
    ("__enter__", lambda c: c.__enter__()),
    ("__iter__", lambda c: iter(c)),
    ("__call__", lambda c: list(map(c, [1]))),
    ("__call__", lambda c: sorted([1, 2], key=c)),
]
for name, use in cases:
    class C:
        pass
    c = C()
    setattr(C, "__call__", c)
    setattr(C, name, c)
    try:
        use(c)
        print(name, "returned")
    except RuntimeError:
        print(name, "RuntimeError")


class W:
    def __enter__(self):
        return self
    def __exit__(self, *a):
        return False


W.__enter__ = W()
W.__call__ = W.__enter__
try:
    with W():
        pass
except RuntimeError:
    print("with RuntimeError")


# plain Python recursion through a native call (map) still works afterwards
def f(n):
    return 0 if n == 0 else list(map(f, [n - 1]))[0] + 1


print(f(20))
