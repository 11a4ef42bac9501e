# Big-integer arithmetic on fixed pseudo-random operands (a linear congruential
# generator, so every run and every interpreter sees the same numbers).
seed = 12345


def rnd(bits):
    global seed
    v = 0
    for _ in range((bits + 29) // 30):
        seed = (seed * 1103515245 + 12345) % 2147483648
        v = (v << 30) | (seed >> 1)
    v &= (1 << bits) - 1
    seed = (seed * 1103515245 + 12345) % 2147483648
    if seed & 0x100:
        v = -v
    return v



def digest(x):
    # leading digits, length and a residue: catch faults anywhere in a long result
    t = str(x)
    return t[:10] + "/" + str(len(t)) + "/" + str(x % 1000000007)


sizes = [1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 160, 700, 2000]
for sa in sizes:
    for sb in sizes:
        a = rnd(sa)
        b = rnd(sb)
        if sa <= 65 and sb <= 65:
            print(sa, sb, a + b, a - b, a * b)
        else:
            print(sa, sb, digest(a + b), digest(a - b), digest(a * b))
        if b != 0:
            q, r = divmod(a, b)
            print(" ", digest(q), digest(r), q == a // b and r == a % b, q * b + r == a, abs(r) < abs(b))
        print(" ", digest(a & b), digest(a | b), digest(a ^ b), digest(~a))
        print(" ", a < b, a <= b, a == b, a != b, a > b, a >= b)

# shifts with rounding toward minus infinity
for v in [1, -1, 2**40, -(2**40), 2**40 + 1, -(2**40 + 1), 12345678901234567890, -12345678901234567890]:
    print(v, [v >> n for n in (0, 1, 15, 16, 17, 31, 32, 33, 41, 64, 100)])
    print(v, [v << n for n in (0, 1, 15, 16, 17, 31, 32, 33, 64)])

# powers and long products
print(3 ** 200)
print((-7) ** 101)
print(2 ** 1000 - 1)
print((10 ** 50 + 7) * (10 ** 40 - 3))
print(12345678901234567890 ** 5)
f = 1
for i in range(1, 301):
    f *= i
print(f)
print(f // (2 ** 250), f % 1000000007, f % -(10 ** 20))

# division edge cases: divisor close to dividend, one-digit and multi-digit divisors
big = 2 ** 200 + 12345
for d in [1, -1, 3, 65535, 65536, 65537, 2 ** 32 - 1, 2 ** 64 + 1, 2 ** 199, big - 1, big, big + 1, -big]:
    print(d, big // d, big % d, (-big) // d, (-big) % d)

# three-argument pow
print(pow(3, 4, 5), pow(3, 4, -5), pow(2, 10 ** 20, 10 ** 9 + 7), pow(-3, 12345, 2 ** 64 + 13))
print(pow(12345678901234567890, 98765, 10 ** 30 + 57))

# text conversions in and out
n = 7 ** 500
s = str(n)
print(len(s), s[:20], s[-20:], int(s) == n, int("-" + s) == -n)
print(hex(n)[:30], oct(n)[:30], bin(n)[:40])
print(int(hex(n), 16) == n, int(oct(n), 8) == n, int(bin(n), 2) == n, int(hex(n), 0) == n)
print(int("z" * 40, 36), int("Zz_Zz" * 5, 36))
print(int("1_0000_0000_0000"), int(" -99999999999999999999 "), int("+0x_dead_beef_cafe", 16))
print(hex(-(2 ** 40)), oct(-(8 ** 20)), bin(-(2 ** 33 + 5)))
print(str(-(10 ** 30)), repr(10 ** 30), 10 ** 30 == int("1" + "0" * 30))

# conversions to float
print(float(2 ** 62) == 2.0 ** 62, float(-(2 ** 80)) == -(2.0 ** 80), 2 ** 62 == 2.0 ** 62)
print(2 ** 100 > 1.5, -(2 ** 100) < -1.5, 2 ** 30 == 1073741824.0)
# a float word keeps 30 bits: 1e10 is stored as 10000001024
print(int(1e10), int(-1e10), int(2.0 ** 70) == 2 ** 70)

# hashes agree between the small and big forms of one value
print(hash(2 ** 30) == hash(2 ** 31 // 2), hash(-(2 ** 30)) == hash(-(2 ** 30) - 1 + 1), hash(5) == 5)
print({2 ** 64: 'a'}[2 ** 64], {1073741823 + 1: 'b'}[2 ** 30])
