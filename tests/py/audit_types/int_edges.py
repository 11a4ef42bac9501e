# Integer edge cases: small/big boundaries, floor semantics, shifts and bitwise ops on
# negatives, int() parsing rules and bases, bytes conversion, bit_length, pow, formatting.
def t(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__, e)

print(2**30, 2**30 - 1, (2**30) - 1, type((2**30) - 1))
print(-7 // 2, -7 % 2, 7 // -2, 7 % -2)
print(-(2**40 + 1) // 2 == -(2**39 + 1), -(2**40 + 1) % 2, (2**40 + 1) // -2, (2**40 + 1) % -2)
print(-1 >> 100, -(2**40) >> 41, (2**40) >> 41)
print(~0, -(2**40) & 0xFF, (-(2**40) | 1) == -(2**40) + 1, (2**40) ^ -1 == -(2**40) - 1)
for s, base in [("0x1F", 16), ("0x1F", 0), ("0b1", 16), ("0x1", 8), ("012", 0), ("00", 0),
                ("0o17", 0), ("0b101", 0), ("zz", 36), ("1", 1), ("1", 37), ("10", 2**40), ("9", 8), ("0x", 16)]:
    t(lambda: int(s, base))
for s in ["012", "1_000", " 42 ", "", "1_0000_0000_0000", "+5", "- 5", "12a", "-0", "123456789012345678901234567890"]:
    t(lambda: int(s))
t(lambda: int(b"12")); t(lambda: int(bytearray(b"7"))); t(lambda: int(2.9)); t(lambda: int(-2.9))
t(lambda: int(float("nan"))); t(lambda: int(float("inf"))); t(lambda: int(None)); t(lambda: int(x=1)); t(lambda: int(5, 10))
t(lambda: (255).to_bytes(1, "big")); t(lambda: (256).to_bytes(1, "big")); t(lambda: (-1).to_bytes(2, "little", signed=True))
t(lambda: (-1).to_bytes(1, "big")); t(lambda: (128).to_bytes(1, "big", signed=True)); t(lambda: (-129).to_bytes(1, "big", signed=True))
t(lambda: (5).to_bytes(-1, "big")); t(lambda: (-5).to_bytes(6, "big", signed=True)); t(lambda: (2**70).to_bytes(10, "big")); t(lambda: (2**70).to_bytes(8, "big"))
t(lambda: int.from_bytes(b"\x01\x00", "little")); t(lambda: int.from_bytes(b"\x01\x00", "middle")); t(lambda: int.from_bytes(b"\x01", "big", signed=True))
t(lambda: int.from_bytes(b"\xff" * 10, "big"))
t(lambda: (-2**29 * 2).bit_length()); t(lambda: (-(2**30)).bit_length()); t(lambda: (0).bit_length()); t(lambda: (2**100).bit_length())
t(lambda: pow(3, 4, 5)); t(lambda: pow(3, 4, -5)); t(lambda: pow(3, 4, 0)); t(lambda: pow(2, -1, 5)); t(lambda: pow(5, 3, 1)); t(lambda: pow(2, 3, 1.0))
t(lambda: hex(255)); t(lambda: oct(8)); t(lambda: bin(5)); t(lambda: hex(-(2**40))); t(lambda: bin(-5))
t(lambda: 1 << -1); t(lambda: 1 // 0); t(lambda: 1 % 0); t(lambda: 1 / 0); t(lambda: (2**40) // 0); t(lambda: 1 << 2**40)
t(lambda: 2 ** -1); t(lambda: divmod(-7, 2)); t(lambda: divmod(2**40, -3)); t(lambda: 3 * "ab"); t(lambda: (2**40) + True)
t(lambda: "{:,}".format(2**70)); t(lambda: "%x" % -2**70); t(lambda: "%030d" % -2**70)
