# Every integer operator over a table of operands that straddle the small-int and
# machine-word limits, with bools mixed in; results must equal Python's exact ones.
vals = [0, 1, -1, 7, -7, 255, 65535, -65536, 2 ** 30 - 1, -(2 ** 30), 2 ** 30, -(2 ** 30) - 1,
        2 ** 31, 2 ** 32 + 3, -(2 ** 40) - 5, 2 ** 64, -(2 ** 65) + 1, 3 ** 50, True, False]
for a in vals:
    row = []
    for b in vals:
        r = [a + b, a - b, a * b, a & b, a | b, a ^ b, a < b, a == b, a >= b]
        if b:
            r += [a // b, a % b, divmod(a, b)]
        if 0 <= b <= 70:
            r += [a << b, a >> b]
        if 0 <= b <= 7:
            r.append(a ** b)
        row.append(r)
    print(a, -a, +a, ~a, abs(a), bool(a), a.bit_length() if type(a) is int else 0)
    print(" ", row)
# in-place forms give the same results
for a in vals[:12]:
    x = a
    x += 3
    x -= 2 ** 35
    x *= -3
    x //= 7
    x %= 2 ** 40
    x <<= 3
    x >>= 1
    x &= -4
    x |= 1
    x ^= 0x5555
    x **= 2
    print(a, x)
