# Float printing: repr/str give the shortest text (6 to 9 digits) that reads back to
# the same single-precision float word; %-formats use the same formatter.
for x in [1.0, 0.1, -0.0, 0.0, 1e16, 1e15, float("inf"), float("-inf"), float("nan"), 0.0001, 0.00001,
          0.5, 2.5, 100.0, 1e10, 1e-38, 0.2, 0.3, 7.0, -1.5, 1e-5, 1.5e-7, 3.0e8, 123456.0, 0.001]:
    print(repr(x), str(x))
print([1.5, -2.25], (0.5,), {"k": 0.75})

# text round trip: repr reads back to the same value, with at most 9 digits
bad = 0
longest = 0
for i in range(1, 2000):
    for x in (i * 0.37, 1 / i, i / 7.0, 2.0 ** (i % 120) / 3, -i * 1e-7, i * 1e30 / 7):
        s = repr(x)
        if float(s) != x:
            bad += 1
            print("no round trip", s)
        digits = len(s.split("e")[0].replace("-", "").replace(".", "").lstrip("0").rstrip("0"))
        longest = max(longest, digits)
print("bad", bad, "within 9 digits", longest <= 9)

print("%e" % 0, "%.0g" % 10, "%g" % 100000, "%g" % 1000000, "%.3f" % 1, "%f" % 1e-10, "%+f" % float("nan"))
print("%f" % 1e30, "%.2f" % 3.25, "%10.3f|" % -2.5, "%E" % 1.5, "%G" % 1e-10, "%.1e" % 12345.0, "%-8g|" % 0.5)
print("%f" % 0.5, "%f" % 123.0, "%.0f" % 5.0, "%g" % 0.0001234, "%e" % -1e-5, "%.4g" % 1234.0)
