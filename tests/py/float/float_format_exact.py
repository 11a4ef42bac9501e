# Float text is the exact value correctly rounded (half to even) in every format. The
# values are exact in a float word, so CPython's doubles print the same text.
vals = [2**-10, 0.125, 0.375, 2.5, 1.5, -0.5, 1234.5, 3 * 2**-20, 2.0**-30, 2.0**60, 1.0625, 0.0, -0.0,
        2**24 * 3.0, 5 * 2**-12, 65535.75, 2.0**-126, 2.0**100]
for v in vals:
    print("%.10f" % v, "%.3f" % v, "%.0f" % v, "%e" % v, "%.2e" % v, "%.0e" % v, "%g" % v,
          "%.3g" % v, "%.12g" % v, "{:.2f}".format(v), "{:.1e}".format(v), "{:g}".format(v))
print("%.25f" % 2**-20, "%.30e" % 2**-30, "%.40f" % 2.0**-126)
print("%.20f" % 2.0**-20, "%.1f" % 0.25, "%.1f" % 0.75, "%.2f" % 0.625, "%.0f" % 0.5, "%.0f" % 3.5)
print("%f" % 2.0**100, "%.3f" % -2.0**70, "%10.4f|%-12.3e|%+.2g" % (2.5, 0.375, 1.5))
print(f"{2**-10:.10f} {0.125:.2f} {1.0625:.3} {2**-20:.6e}")
