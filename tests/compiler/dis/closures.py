def outer(p):
    x = 1
    def mid():
        def inner(q):
            nonlocal x
            x += q
            return x + p
        return inner
    return mid()
def sig(a, *args, b, **kw):
    return a, b, args, kw
def defaults(a, b=2, *, c, d=4):
    return a, b, c, d
print(outer(10)(5), sig(1, 2, b=3, k=4), defaults(1, c=3))
