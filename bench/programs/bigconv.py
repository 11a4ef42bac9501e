# Conversions of very large integers to and from text.
import sys
if hasattr(sys, "set_int_max_str_digits"):
    sys.set_int_max_str_digits(0)
x = int('f' * 1000000, 16)
y = 10 ** 1000000
z = int('1' * 150000)
s = str(7 ** 100000)
h = hex(3 ** 300000)
print(x.bit_length(), y.bit_length(), z % 1000003, len(s), s[-10:], len(h), h[-8:],
      int(h, 16) == 3 ** 300000, int(s) == 7 ** 100000)
