# Integer and float text through %-formatting, str.format and hex/oct/bin: signs, widths,
# precision, zero padding, prefixes and digit separators, for small and big ints.
print("%d %5d %-5d| %05d %+d % d %x %X %#x %#o %o" % (42, 42, 42, -42, 42, 42, 255, 255, 255, 8, 8))
print("%.5d %8.3d| %-8.3d| %d %x" % (42, -7, 7, 2 ** 70, -(2 ** 70)))
print("{:,} {:_} {:_x} {:_b} {:,}".format(1234567, 1234567, 0xdeadbeef, 37, -(10 ** 20)))
print("{:08d} {:+08d} {:>10} {:<10}| {:^10}| {:#010x} {:010,}".format(-42, 42, 42, 42, 42, 255, 1234567))
print(hex(-255), oct(-8), bin(-5), hex(2 ** 64), "{:x}".format(2 ** 70), "{:#o}".format(-(2 ** 70)))
print(str(True), repr(False), True + 0.5, "%s" % (2 ** 100), "%r" % (-(2 ** 100)))
print("%e %f %g %.3g %10.4f| %-10.2e| %G" % (1.5, 2.25, 1e-5, 3.14159, -1.5, 12345.0, 1e20))
print("{:.2f} {:e} {:g} {:%} {:.1%} {:10.3f}|".format(1.005, 0.5, 123456789.0, 0.25, 0.5, 2.5))
