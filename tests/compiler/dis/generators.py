def gen(n):
    i = 0
    while i < n:
        got = yield i
        if got:
            print("got", got)
        i += 1
    return "end"
def deleg():
    r = yield from gen(2)
    yield r
lam = lambda: (yield)
print(list(deleg()), list(x * 2 for x in gen(3)), list(lam()))
