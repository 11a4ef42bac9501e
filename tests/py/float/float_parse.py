# Number text to float: literals compiled from source and float() of str/bytes, in
# single precision (out-of-range exponents saturate to inf or 0).


def t(s):
    try:
        print(repr(s), repr(float(s)))
    except Exception as e:
        print(repr(s), type(e).__name__, e)


for s in ["1e5", "1_0.5", "0.1" + "0" * 30 + "1", "  -2.5  ", "+.5", "5.", "1E-3", "1e+2", "0e0",
          "000123.2500", "1" + "0" * 25, "0." + "0" * 40 + "1e41", "1e38", "1e39", "-1e39", "1e-46", "-1e-50",
          "1e1000", "-1e1000", "1e-1000", "1e107374190", "3.4028235e38", "1.17549435e-38", "1" * 50,
          "inf", "-Infinity", "nan", "-nan", "iNF", "infinity", "infinit", "NaN",
          "1e", "1e+", "e5", ".", "-", "", "  ", "1.5.2", "1e5.5", "0x10", "1 2", "1j", "abc", "1__0", "_1"]:
    t(s)
t(b"2.5")
t(b" -7 ")
t(bytearray(b"8"))

# literals in source
print(1e5, 1_0.5, 0.000_1, 1_000.0, 2e-3, 10.0e+2, .5, 5., 0e10, 1E1)
print(0x_ff, 0o1_7, 0b_1010, 1_000_000, 0, 00, 0_0)
print(123456789012345678901234567890, 0xFFFF_FFFF_FFFF_FFFF, 0o777_777_777_777_777, 0b1 << 100)
