# Mixed int/float arithmetic done exactly: true division of ints rounds once, int/float
# comparisons are exact, an int beyond the float range raises OverflowError, and pow with
# a negative exponent and a modulus uses the modular inverse. Values are chosen so that
# CPython's doubles and single-precision floats print the same.
def t(f):
    try:
        print(f())
    except Exception as e:
        print(type(e).__name__, e)


for a, b in [(10**40, 10**39), (2**200, 2**199), (3 * 2**100, 2**102), (-(2**90), 2**88),
             (2**30 + 1, 2**30 + 1), (7, 2), (-7, 2), (3 * 2**40, 2**20), (0, -5), (0, 10**30),
             (5 * 2**100, 10 * 2**98), (10**30, 5**30 * 2**28)]:
    t(lambda: a / b)
t(lambda: 10**400 / 3)
t(lambda: 10**40 / 0)
t(lambda: 1.5 + 10**1000)
t(lambda: 10**1000 * 1.0)
t(lambda: float(-(10**400)))

# exact comparisons, both operand orders
cases = [(2**24 + 1, 2.0**24), (2**54 - 1, 2.0**54), (2**54, 2.0**54), (2**54 + 1, 2.0**54),
         (-(2**60) - 1, -(2.0**60)), (10**1000, 1e38), (-10**1000, -1e38), (3, 3.5), (4, 3.5),
         (-3, -3.5), (2**31, 2.0**31), (True, 1.0), (0, -0.0), (10**1000, float("inf")),
         (-10**1000, float("-inf")), (1, float("nan"))]
for i, f in cases:
    print(i == f, i != f, i < f, i <= f, i > f, i >= f, f == i, f < i, f <= i, f > i, f >= i)
print(2**60 in {2.0**60: 1}, (2**60 + 1) == 2.0**60)

for args in [(2, -1, 5), (2, -1, 4), (3, -2, 7), (2, -1, -5), (-3, -1, 7), (0, -1, 5), (2, -1, 1),
             (10**20 + 1, -3, 10**15 + 7), (0, 0, 7), (0, 0, 1), (5, 0, -7), (0, 3, 7), (3, 4, -5)]:
    t(lambda: pow(*args))
