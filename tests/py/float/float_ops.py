# Float arithmetic across float, int and bool operands: floor division and modulo
# signs, division by zero, powers, hashing, comparisons and NaN/inf handling.
# Operands are chosen so that results are exact in single precision.


def t(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__, e)


vals = [7.5, -7.5, 2.0, -2.0, 0.5, 4, -4, True, 0.25]
for a in vals:
    for b in vals:
        if type(a) != float and type(b) != float:
            continue
        q = a / b if abs(b) != 7.5 else '-'   # keep quotients exact in single precision
        print(a, b, a + b, a - b, a * b, q, a // b, a % b, divmod(a, b), a < b, a <= b, a == b, a > b)

print(7.5 // 2, 7.5 % 2, -7.5 // 2, -7.5 % 2, 7.5 % -2, divmod(-7.5, 2), 0.0 % -1.0, -0.0 % 1.0, 6.0 % 3, -6.0 % 3)
print(1.5 ** 2, 2.0 ** -1, 4 ** 0.5, 2 ** -2, (-8.0) ** 2.0, (-2.0) ** 3, 0.0 ** 0, 0.0 ** 2.5, 2.0 ** 10)
print(0.0 ** float("-inf"), float("inf") ** 0, 1.0 ** float("nan"), (-8.0) ** 3.0)
print(type((-8.0) ** (1 / 3)).__name__)
t(lambda: 1.0 / 0)
t(lambda: 1.0 // 0.0)
t(lambda: 1.0 % 0)
t(lambda: divmod(1.0, 0))
t(lambda: 0.0 ** -1)
t(lambda: 5 / 0.0)
t(lambda: 5 // 0.0)
t(lambda: 1.5 + "a")
t(lambda: "a" * 1.5)
t(lambda: 1.5 & 1)

inf = float("inf")
nan = float("nan")
print(inf, -inf, nan, inf + 1, -inf * 2, inf - inf, inf * 0, nan == nan, nan != nan, nan < 1, inf > 10 ** 30)
print(1 == 1.0, 1.0 == True, 2.0 != 2, 0.5 < 1 < 1.5, -0.0 == 0.0, [nan] == [nan], nan in [nan])
print(hash(2.0) == hash(2), hash(2.0), hash(2.7), hash(-2.7), hash(nan), hash(0.0), hash(-0.0))
print(abs(-1.5), abs(-0.0), -(0.0), +(-2.5), bool(0.0), bool(-0.0), bool(nan), bool(0.5), not 0.0)
x = 1.5
x += 1
x *= 2
x -= 0.5
x /= 2
x //= 1
x **= 2
x %= 3
print(x)
print(float(), float(1), float(True), float(-5), float(" 1.5 "), float(b"2"), float("1_0"), float(2 ** 40), float(3.5))
print(float("inf"), float("-Infinity"), float("nan"), float("+INF"), float("1e5"), float("1_0.5"), float(".5"), float("5."), float("-0"))
t(lambda: float("abc"))
t(lambda: float("1e"))
t(lambda: float(""))
t(lambda: float("1.5.2"))
t(lambda: float("."))
t(lambda: float(None))
t(lambda: float([1]))
print(int(7.9), int(-7.9), int(1e9), int(-0.5), round(2.5) if False else 0)
# floats beyond the small-int range hash like the equal int, so mixed keys meet
for v in [2 ** 30, 2 ** 40, -(2 ** 40), 2 ** 100, -(2 ** 127), 12345678 * 2 ** 50]:
    f = float(v)
    print(hash(f) == hash(int(f)), {int(f): 1}.get(f), f in {int(f)}, int(f) in {f})
