# Small-int fast paths and their hand-over to big integers.
cases = [
    ("neg min", lambda: -(-1073741824)),
    ("mul min", lambda: -1073741824 * -1),
    ("lshift 29", lambda: 1 << 29),
    ("lshift 30", lambda: 1 << 30),
    ("lshift 40", lambda: 3 << 40),
    ("neg lshift", lambda: -1 << 30),
    ("neg lshift 31", lambda: -1 << 31),
    ("lshift 31", lambda: 1 << 31),
    ("rshift big", lambda: -1 >> 100),
    ("rshift pos", lambda: 1000 >> 3),
    ("floordiv", lambda: 7 // -2),
    ("mod", lambda: 7 % -2),
    ("mod neg", lambda: -7 % 2),
    ("pow neg", lambda: 2 ** -1),
    ("pow zero", lambda: 5 ** 0),
    ("pow big", lambda: 3 ** 40),
    ("pow fits", lambda: 3 ** 19),
    ("add over", lambda: 1073741823 + 1),
    ("sub over", lambda: -1073741824 - 1),
    ("mul over", lambda: 65536 * 65536),
    ("divmod", lambda: divmod(-7, 2)),
    ("truediv", lambda: 6 / 4),
    ("invert", lambda: ~5),
    ("abs min", lambda: abs(-1073741824)),
    ("bitops", lambda: (12 & 10, 12 | 3, 12 ^ 5)),
    ("compare", lambda: (1 < 2, 2 <= 2, 3 > 4, 4 >= 5, 1 == 1, 1 != 1)),
]
for name, f in cases:
    print(name, f())

for name, f in [("div0", lambda: 1 // 0), ("mod0", lambda: 1 % 0), ("tdiv0", lambda: 1 / 0),
                ("divmod0", lambda: divmod(1, 0)), ("shift", lambda: 1 << -1), ("rshift", lambda: 1 >> -1)]:
    try:
        f()
    except (ZeroDivisionError, ValueError) as e:
        print(name, type(e).__name__)

x = 5
x += 3
x -= 1
x *= 2
x //= 3
x <<= 2
print(x)
print(1 == 1.0, 2 < 2.5, 3 + 0.5)
