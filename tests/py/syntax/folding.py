# Constant folding and const(): folded results equal what evaluation gives.
"""A lonely doc string compiles to nothing."""
_X = const(5)
Y = const(_X * 2)
print(_X, Y, "_X" in globals(), "Y" in globals())

def f():
    return _X + Y
print(f())

print(1 + 2 * 3, 2 ** 10, -2 ** 2, ~5, 7 // 2, -7 // 2, 7 % -3, 1 << 4, 256 >> 3, 6 & 3, 6 | 3, 6 ^ 3)
print(2 ** 31, 2 ** 64, -(2 ** 40), (1 << 62) >> 61, 2 ** -1)
print(2 ** 0.5 > 1.41, 1 - 1.0, 10 / 4)
for expr in ("1 / 0", "1 // 0", "1 % 0", "1 << -1", "1.5 << 1", "~1.5"):
    try:
        eval(expr)
        print(expr, "no error")
    except (ZeroDivisionError, ValueError, TypeError) as e:
        print(expr, type(e).__name__)

x = 3
print(x or True or undefined_name, False or x, not False, not 0, x and 0 and undefined_name)
print((1, 2) == tuple([1, 2]), () == tuple(), (1,) + (2,), (1, 2, 3)[1:])
t = 1, 2
print(t, [t[0], t[1]], {1: (2, 3)}[1])

import errno
print(errno.ENOENT == 2)
