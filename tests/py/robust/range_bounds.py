# range arithmetic near the 32-bit limits: lengths, iteration that must stop, indexing
# and slicing whose intermediate values leave the machine word.
M = 2**31 - 1


def t(f):
    try:
        print(f())
    except Exception as e:
        print(type(e).__name__)


cases = [range(-2147483643, 5, -1), range(5, -2147483643, -3), range(-M, M, 5), range(0, M, 2**30), range(-M, M, 2**30),
         range(M, -M, -2**30), range(M - 2, M), range(-5, 5, M), range(-M, M, M), range(10, 0, -3), range(0)]
for r in cases:
    t(lambda: len(r))
    print(bool(r), r[0] if r else None, r[-1] if r else None, len(r[1:]), r[len(r) // 2] if r else None)
for r in cases[3:]:
    print(list(r), list(reversed(r)), list(r[::2]), list(r[1:]), list(r[5:]))
print(sum(1 for _ in range(M - 3, M)), [x for x in range(-M + 2, -M, -1)], range(0, M, 2**30)[::2], range(-M, M, M)[1:])
