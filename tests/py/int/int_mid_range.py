# Arithmetic on ints just past the small-int range (up to and beyond 48 bits), where
# results must match exact big-int arithmetic, including signs and floor rules.
vals = [0, 1, -1, 7, -7, 2**30 - 1, -2**30, 2**30, -2**30 - 1, 2**31, -2**31, 2**32 + 5,
        1103515245, -1103515245, 2**47 - 1, -2**47, 2**48 - 1, -(2**48 - 1), 2**48, -2**48,
        2**63 - 1, -2**63, 2**64 + 3, 12345678901234, -98765432109876]
acc = 0
lines = 0
for a in vals:
    for b in vals:
        r = [a + b, a - b, a * b, a & b, a | b, a ^ b, a < b, a <= b, a == b, a != b, a > b, a >= b]
        if b != 0:
            r += [a // b, a % b, divmod(a, b)]
        for x in r:
            if isinstance(x, tuple):
                x = x[0] * 7 + x[1]
            acc = (acc * 31 + int(x)) % 1000000007
        lines += 1
print(lines, acc)
print(1103515245 * 12345 + 12345, (2**40 + 3) * (2**20 - 1), -(2**47) // 3, -(2**47) % 3, (2**47) % -5)
seed = 12345
for i in range(1000):
    seed = (seed * 1103515245 + 12345) & 0x7fffffff
print(seed)
try:
    (2**40) // 0
except ZeroDivisionError as e:
    print("ZeroDivisionError")
try:
    (2**40) % 0
except ZeroDivisionError as e:
    print("ZeroDivisionError")
print(type(2**40 - 2**40 + 5) is int, (2**40 - 2**40 + 5) == 5)
