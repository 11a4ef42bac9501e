def f(a, b, c):
    print(a + b * c - a // b % c ** 2, -a, ~b, +c, not a)
    print(a < b < c, a == b, a is not b, a not in [b], a & b | c ^ a, a << 1 >> b)
    print(a and b or c, b if a else c)
f(1, 2, 3)
