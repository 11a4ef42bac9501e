# Products, squares and text conversions of big integers at sizes around the points where
# the algorithms change (schoolbook, splitting, slices of an unbalanced operand),
# checked against identities and printed as residues.
import sys
if hasattr(sys, "set_int_max_str_digits"):
    sys.set_int_max_str_digits(0)
P = (1 << 61) - 1

def num(bits, seed):
    # a deterministic number with exactly `bits` bits and irregular digits
    x = seed | 1
    r = 1
    while r.bit_length() < bits:
        x = (x * 6364136223846793005 + 1442695040888963407) & ((1 << 64) - 1)
        r = (r << 64) | x
    return r >> (r.bit_length() - bits)

def fold(v):
    return (v % P, v.bit_length())

sizes = [1, 15, 16, 17, 500, 639, 640, 641, 656, 1023, 1024, 1025, 1500, 2048, 3000, 5000, 9999, 40000]
for i, bits in enumerate(sizes):
    a = num(bits, i)
    row = []
    for j, bits2 in enumerate(sizes):
        b = num(bits2, 100 + j)
        p = a * b
        ok = p == b * a and p % (a or 1) == 0 and p // (a or 1) == b
        row.append(p % 1000003 if ok else "BAD")
    sq = a * a
    neg = (-a) * a
    print(bits, fold(sq), sq == neg * -1 == a ** 2, row)

# (x + 1)^2 - x^2 = 2x + 1 and a difference of squares, at splitting sizes
for bits in (700, 1100, 2600, 7000, 30000):
    x = num(bits, bits)
    y = num(bits - 3, bits + 1)
    print(bits, (x + 1) * (x + 1) - x * x == 2 * x + 1, (x + y) * (x - y) == x * x - y * y,
          fold((x << 1000) * y), fold(x ** 3))

# Text in every base 2 .. 36, both directions, with separators and signs
for bits in (1, 64, 333, 1000, 4000, 20000):
    v = num(bits, bits * 3)
    for base in (2, 3, 7, 8, 10, 16, 32, 36):
        digits = "0123456789abcdefghijklmnopqrstuvwxyz"
        t, w = [], v
        while w:
            w, d = divmod(w, base)
            t.append(digits[d])
        text = "".join(reversed(t)) or "0"
        back = int(text, base)
        upper = int(text.upper(), base)
        neg = int("-" + text, base)
        print(bits, base, back == v == upper == -neg, len(text), text[:12], text[-12:])
    print(bits, hex(v)[-16:], oct(v)[-16:], bin(v)[-16:], str(v)[-16:], int(str(v)) == v,
          int(hex(v), 16) == v, int("_".join(str(v)[k:k + 3] for k in range(0, len(str(v)), 3))) == v)
print(int("f" * 3000, 16) == 16 ** 3000 - 1, int("1" * 3000, 2) == 2 ** 3000 - 1, int("z" * 500, 36) == 36 ** 500 - 1)
print(int("0x" + "a" * 999, 16) % P, int("0o" + "7" * 999, 8) == 8 ** 999 - 1, int("0b" + "10" * 999, 2) % P)
# Sparse operands (digits that are zero) through every squaring and product path
for k in (100, 700, 1025, 5000, 24000):
    s = (1 << k) + (1 << (k // 3)) + 1
    t = s * s
    print(k, t == (1 << 2 * k) + (1 << (k + k // 3 + 1)) + (1 << (2 * (k // 3))) + (1 << (k + 1)) + (1 << (k // 3 + 1)) + 1,
          s * (s + 0) == t, fold(t * s))
# Floor division and remainder by divisors of one, two and more digits, all signs
for bits in (20, 33, 64, 500, 3001):
    n = num(bits, bits + 7)
    for d in (3, 65535, 65536, 65537, 1000003, 2 ** 32 - 1, 1234567890123, num(100, 5)):
        for sn, sd in ((1, 1), (-1, 1), (1, -1), (-1, -1)):
            q, r = divmod(sn * n, sd * d)
            ok = q * (sd * d) + r == sn * n and (r == 0 or (r < 0) == (sd < 0)) and abs(r) < d
            if not ok:
                print("BAD", bits, d, sn, sd)
    print(bits, [(n // d) % P for d in (65537, 1000003, 2 ** 32 - 1)], [n % d for d in (65535, 2 ** 32 - 1, 1234567890123)])
# Text of numbers whose halves have leading zeros
for e in (700, 3000, 9001):
    t = str(10 ** e)
    u = str(10 ** e - 1)
    w = str(7 * 10 ** e + 10 ** (e // 2) + 1)
    print(e, t == "1" + "0" * e, u == "9" * e, w == "7" + "0" * (e - e // 2 - 1) + "1" + "0" * (e // 2 - 1) + "1", str(-(10 ** e))[:3])
# Long division at many operand sizes, with divisors whose top digit is full or sparse
bad = 0
for ub in range(100, 3000, 173):
    for vb in range(120, ub, 211):
        u = num(ub, ub)
        v = num(vb, vb * 3)
        for uu, vv in ((u, v), ((v << (ub - vb)) - 1, v), (u, (1 << vb) - 1), (u, (1 << (vb - 1)) + 1)):
            q, r = divmod(uu, vv)
            if q * vv + r != uu or not (0 <= r < vv):
                bad += 1
print("long division faults", bad, fold(num(3000, 1) // num(1400, 2)), fold(num(3000, 1) % num(1400, 2)))
