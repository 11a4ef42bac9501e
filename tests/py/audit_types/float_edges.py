# Float, complex and math edge cases: repr forms, %-formatting of floats, parsing,
# floor division and modulo signs, powers, hashing, complex parsing/printing and math errors.
import math
def t(f):
    try: r = f(); print(repr(r))
    except Exception as e: print(type(e).__name__, e)
for v in [1.0, 0.1, -0.0, 1e16, float("inf"), float("-inf"), float("nan"), 0.0001, 0.00001]:
    print(repr(v))
t(lambda: "%e" % 0); t(lambda: "%.0g" % 10); t(lambda: "%g" % 100000); t(lambda: "%g" % 1000000); t(lambda: "%.3f" % 1); t(lambda: "%f" % 1e-10); t(lambda: "%+f" % float("nan"))
t(lambda: "%f" % 1e30)
t(lambda: float(" 1.5 ")); t(lambda: float(b"2")); t(lambda: float("1_0")); t(lambda: float(True)); t(lambda: float("abc")); t(lambda: float(None))
t(lambda: 7.5 // 2); t(lambda: 7.5 % 2); t(lambda: -7.5 // 2); t(lambda: -7.5 % 2); t(lambda: 7.5 % -2); t(lambda: divmod(-7.5, 2)); t(lambda: 0.0 % -1.0)
t(lambda: 1.0 / 0); t(lambda: 0.0 ** -1); t(lambda: 0.0 ** float("-inf")); t(lambda: type((-8.0) ** (1/3))); t(lambda: (-8.0) ** 2.0)
t(lambda: hash(2.0) == hash(2) == 2); t(lambda: hash(2.7)); t(lambda: hash(float("nan")))
t(lambda: 1 == 1.0); t(lambda: 1.0 == 1 + 0j); t(lambda: float("nan") == float("nan"))
t(lambda: complex()); t(lambda: complex("1+2j")); t(lambda: complex(1, 2j)); t(lambda: complex(b"1")); t(lambda: complex("1", 2))
t(lambda: repr(1j)); t(lambda: repr(complex(1, -2))); t(lambda: repr(complex(0, 0))); t(lambda: repr(complex(-0.0, 1)))
t(lambda: (1+2j) / 0); t(lambda: (1+2j) // 1); t(lambda: 0j ** 0); t(lambda: 0j ** 2); t(lambda: 0j ** -1); t(lambda: 0j ** 1j); t(lambda: (1+2j) < (2+0j))
t(lambda: abs(3+4j)); t(lambda: (1.5).real); t(lambda: (1+2j).imag)
t(lambda: math.sqrt(-1)); t(lambda: math.log(0)); t(lambda: math.log(2, 1)); t(lambda: math.log(1)); t(lambda: math.floor(-0.5)); t(lambda: math.ceil(float("inf"))); t(lambda: math.ldexp(1.0, 2.7)); t(lambda: math.copysign(1, -0.0)); t(lambda: math.frexp(8.0))
