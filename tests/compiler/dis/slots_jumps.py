def many(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16):
    return a15 + a16

def loops(n):
    while n:
        n = n - 1 + 0 - 0 + 0 - 0 + 0 - 0 + 0 - 0 + 0 - 0 + 0 - 0 + 0 - 0 + 0 - 0 + 0 - 0 + 0 - 0 + 0 - 0 + 0 - 0 + 0 - 0 + 0 - 0 + 0 - 0 + 0 - 0 + 0 - 0 + 0 - 0 + 0 - 0 + 0 - 0
    while n:
        n = n - 1 + 0 - 0 + 0 - 0 + 0 - 0 + 0 - 0 + 0 - 0
    return n

print(many(*range(17)), loops(3))
