# Assignment targets with several trailers, augmented assignment to attributes and items, every in-place operator.
class O: pass
a = O(); a.b = O(); a.b.c = 1
a.b.c = 5
m = [[0, 1], [2, 3]]
m[1][0] = 9
def f(): return a
f().x = 7
a.lst = [O()]
a.lst[0].d = 1
a.lst[0].d += 10
m[0][1] += 5
print(a.b.c, m, a.x, a.lst[0].d)
del a.lst[0].d
print(hasattr(a.lst[0], 'd'))
s = "x"
s += "y" * 2
print(s)
n = 2
n **= 3; n //= 3; n <<= 2; n |= 1; n ^= 3; n &= 0xff; n %= 7; n >>= 1; n -= 1; n *= -3; n /= 2
print(n)
