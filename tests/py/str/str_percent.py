# %-formatting: a table of (format, arguments) pairs whose results match CPython.
def attempt(fmt, args):
    try:
        return repr(fmt % args)
    except Exception as e:
        return type(e).__name__

cases = [
    ("%5.1f|%-4d|%04x|%#o|%c|%s", (3.14159, 7, 255, 8, 65, None)),
    ("%d %i %u", (42, -42, 7)), ("%5d|%-5d|%05d|%+d|% d|%+05d", (-42, -42, -42, 0, 5, 3)),
    ("%x %X %#x %#X %o %#o", (255, 255, 255, 255, 8, 0)), ("%.3d|%5.3d|%-6.2x|", (5, 7, 10)),
    ("%d", (3.99,)), ("%d", (-3.99,)), ("%i", (True,)), ("%d", (2 ** 40,)), ("%x", (2 ** 40,)),
    ("%e", (0,)), ("%.0g", (10,)), ("%g", (100000,)), ("%g", (1000000,)), ("%.3f", (1,)),
    ("%f", (1e-10,)), ("%+f", (float("nan"),)), ("%f %f", (float("inf"), float("-inf"))),
    ("%8.2f|%-8.2f|%08.2f|%+.1e", (2.5, 2.5, -2.5, 1500.0)), ("%G %E", (1e-10, 12345.0)),
    ("%s|%r|%5s|%-5s|%.2s|%5.1r", ("ab", "ab", "ab", "ab", "abc", "xyz")),
    ("%s %s", ([1, 2], (3,))), ("%s", ((1, 2),)), ("%s", 5), ("%r", "x'y"),
    ("%c%c%c", ("a", 98, "é")), ("%3c|%-3c|", (65, "b")),
    ("%*d|%-*d|%.*f", (5, 1, 4, 2, 2, 3.14159)),
    ("%%|%d%%", (50,)), ("no directives", ()), ("%(a)s-%(b)d", {"a": "x", "b": 3}),
    ("%(a)s %(a)r", {"a": "q"}), ("%s", {"k": 1}),
    ("%d %d", (1, 2, 3)), ("%d %d", (1,)), ("%d", ()), ("%(a)s", {"b": 1}), ("%(a)s", (1,)),
    ("%d", ("x",)), ("%c", ("ab",)), ("%c", (1.5,)), ("%z", (1,)), ("abc%", (1,)), ("%(a", {"a": 1}),
    ("%5", (1,)),
    # precision and the 0 flag together: the precision gives the digits, zeros fill the width
    ("%06.3X|%+0#.3i|%#+011.3x|%08.3d|%-8.3d|", (42, 42, -1, -5, 7)),
]
for fmt, args in cases:
    print(repr(fmt), attempt(fmt, args))
x = "%s=%d"
x %= ("n", 3)
print(x)
print(b"%s|%d|%c|%5s" % (b"ab", 3, 65, b"x"), b"%x" % 255)
