# Comparing, hashing or printing a very deeply nested container must either complete or
# end in RuntimeError (recursion depth), never crash; shallow ones work normally.


def nest(depth, wrap):
    v = wrap(())
    for _ in range(depth):
        v = wrap(v)
    return v


for name, wrap in (("tuple", lambda x: (x,)), ("list", lambda x: [x])):
    a = nest(300000, wrap)
    b = nest(300000, wrap)
    ops = (
        ("==", lambda: a == b),
        ("!=", lambda: a != b),
        ("<", lambda: a < b),
        ("in", lambda: a in [b]),
        ("count", lambda: [b].count(a)),
        ("repr", lambda: repr(a)),
    )
    if name == "tuple":
        ops += (("hash", lambda: hash(a)), ("dict key", lambda: {a: 1}))
    for label, op in ops:
        try:
            op()
        except RuntimeError:
            pass
        print(name, label, "survived")

small_a = nest(50, lambda x: (x,))
small_b = nest(50, lambda x: (x,))
print(small_a == small_b, hash(small_a) == hash(small_b), {small_a: 1}[small_b])
print(nest(30, lambda x: [x]) == nest(31, lambda x: [x]), len(repr(nest(40, lambda x: [x]))))
print([[1, [2]]] < [[1, [3]]], ((1, (2,)),) < ((1, (2, 0)),))
