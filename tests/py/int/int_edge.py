# Integer edge cases: small/big boundary, floor semantics, shifts, bit operations,
# parsing, bytes, bit_length, pow and their error messages.


def t(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__, e)


# small-int boundary and normal form
print(2 ** 30, 2 ** 30 - 1, (2 ** 30) - 1, -(2 ** 30), -(2 ** 30) - 1, 1073741823 + 1, -1073741824 - 1)
print(1073741823 * 2, -1073741824 * -1, (-1073741824) // -1, abs(-1073741824), -(-1073741824))
print(65536 * 65536, 46341 * 46341, 32768 << 15, 1 << 30, 1 << 62, -1 << 31, 3 ** 19, 3 ** 20, 7 ** 11)

# floor division and modulo for small and big operands
for a, b in [(-7, 2), (7, -2), (-7, -2), (7, 2), (0, -3), (-(2 ** 40 + 1), 2), (2 ** 40 + 1, -2), (-1, 2 ** 40), (1, -(2 ** 40))]:
    print(a, b, a // b, a % b, divmod(a, b))

# shifts
print(-1 >> 100, -(2 ** 40) >> 41, (2 ** 40) >> 41, 5 >> 31, -5 >> 31, 1 >> 1000, -1 >> 31, 12 >> 2)
t(lambda: 1 << -1)
t(lambda: 1 >> -1)
t(lambda: (2 ** 40) << -5)

# bitwise two's complement
print(~0, ~(2 ** 40), ~-(2 ** 40), -(2 ** 40) & 0xFF, -(2 ** 40) | 1, (2 ** 40) ^ -1, -(2 ** 70) & -(2 ** 35), -(2 ** 70) | (2 ** 35 - 1))
print((2 ** 64 - 1) & -(2 ** 32), -(2 ** 64) ^ (2 ** 64 - 1), 0x5555 ^ -0x3333, -123456789012 & 987654321098)

# division errors
t(lambda: 1 // 0)
t(lambda: 1 % 0)
t(lambda: divmod(2 ** 40, 0))
t(lambda: (2 ** 40) // 0)
t(lambda: 5 / 0)
print(7 / 2, -7 / 2, (2 ** 40) / (2 ** 38), 2 ** -1, 2 ** -2, (-2) ** -1)

# parsing
print(int("0x1F", 16), int("0x1F", 0), int("0b1", 16), int("012"), int("00", 0), int("1_000"), int(" 42 "))
print(int("1_0000_0000_0000"), int(b"12"), int(2.9), int(-2.9), int("-0"), int("+7"), int("z", 36), int("Z", 36))
print(int("0o17", 0), int("0o17", 8), int("0b101", 0), int("11", 2), int("\t 99\n"), int(True), int(False), int())
t(lambda: int("0x1", 8))
t(lambda: int("012", 0))
t(lambda: int(""))
t(lambda: int(" "))
t(lambda: int("12a"))
t(lambda: int("9", 8))
t(lambda: int("1", 1))
t(lambda: int("1", 37))
t(lambda: int(float("nan")))
t(lambda: int(float("inf")))
t(lambda: int(float("-inf")))
t(lambda: int(None))
t(lambda: int([1]))

# bit_length
print((0).bit_length(), (1).bit_length(), (-1).bit_length(), (255).bit_length(), (-2 ** 29 * 2).bit_length(), (-(2 ** 30)).bit_length(), (2 ** 100).bit_length())

# bytes
print((255).to_bytes(1, "big"), (1).to_bytes(2, "little"), (-1).to_bytes(2, "little", signed=True), (0).to_bytes(0, "big"))
print((2 ** 64 - 1).to_bytes(8, "big"), (-(2 ** 63)).to_bytes(8, "little", signed=True), (2 ** 40).to_bytes(6, "little"))
print((-128).to_bytes(1, "big", signed=True), (127).to_bytes(1, "big", signed=True), (65535).to_bytes(2, "big"), (-(2 ** 40)).to_bytes(6, "big", signed=True))
print(int.from_bytes(b"\x01\x00", "little"), int.from_bytes(b"\x01\x00", "big"), int.from_bytes(b"", "big"), int.from_bytes(b"\xff" * 9, "big"))
print(int.from_bytes(bytes(range(1, 20)), "little"), int.from_bytes(bytes(range(1, 20)), "big"), int.from_bytes(b"\x00\x00\x05", "big"))
print(int.from_bytes((2 ** 100 + 3).to_bytes(13, "big"), "big") == 2 ** 100 + 3)
t(lambda: (256).to_bytes(1, "big"))
t(lambda: (128).to_bytes(1, "big", signed=True))
t(lambda: (-129).to_bytes(1, "big", signed=True))
t(lambda: (2 ** 64).to_bytes(8, "big"))
t(lambda: (-1).to_bytes(1, "big"))
t(lambda: int.from_bytes(b"\x01", "middle"))

# pow
print(pow(3, 4, 5), pow(3, 4, -5), pow(2, 100, 7), pow(-2, 3, 5), pow(2, 0, 1), pow(0, 5, 7), pow(2 ** 70, 3, 2 ** 65 + 1))
t(lambda: pow(3, 4, 0))
t(lambda: pow(3, 4.0, 5))
print(0 ** 0, (-1) ** 1001, 10 ** 0, (2 ** 40) ** 2, (-3) ** 3)

# comparisons and equality across int, bool and float
print(1 == 1.0, 2 ** 40 == 2.0 ** 40, True == 1, False == 0, 2 < 2.5, 2 ** 40 > 1e12, -(2 ** 40) < True)
print(True + True, True * 10, 3 - True, True / 2, 10 // True, -True, ~True, 7 % True, True << 3)
print(hash(2 ** 30) == hash(2 ** 30 + 0), hash(-5), hash(True), hash(0))
print(abs(-(2 ** 40)), abs(2 ** 40), +(2 ** 40), -(2 ** 40), abs(-5), -(-5))
print([1, 2] * 2, 2 * [1], 3 * "ab", "x" * 0, 2 * (1,), True * "ab")
