# Tokens and parse trees, observed through compiled programs.
def outcome(src, mode="exec"):
    try:
        ns = {}
        exec(compile(src, "t", mode), ns)
        return "ok"
    except BaseException as e:
        return "%s: %s" % (type(e).__name__, e)

# Source texts and what compiling and running them gives.
table = [
    "",
    "x = 1",
    "if 1:\n    y = 1\nz = 2\n",
    "if 1:\n  if 1:\n      a = 1\n b = 2\n",
    "if 1:\n\ta = 1\n        b = 2\n",
    "  x = 1\n",
    "x = (1 +\n  2)\n",
    "x = 1 + \\\n 2\n",
    "x = \"a\" b\"b\"\n",
    "x = f'{y!a}'\n",
    "x = R'x'\n",
    "x = B'x'\n",
    "x = '\\N{DASH}'\n",
    "x = 'abc\n",
    "x = 1 $ 2\n",
    "_X = const(y)\n",
    "X = const(y)\n",
    "global a,\n",
    "import gc,\n",
    "from gc import (collect,)\n",
    "def f(a, b,): pass\nf(1, 2,)\n",
    "x = [1, 2,]\n",
    "x = (1 / 0)\n",
    "x = 1 << -1\n",
    "'only a doc string'\n",
]
for src in table:
    print(repr(src), "->", outcome(src))

# Adjacent literals join; prefixes; escapes.
print("a" 'b' """c""", b"x" b'y')
print(len(b'\u1234'), b'\u1234', len('\u1234'), len(b'\xff'), ord('\777'), '\x41\101\u0041\U00000041')
print(r'\n' "\n" == '\\n\n', br'\x00', rb'\'')
print('a\
b', b'\a\b\f\v\t\r\n' == bytes([7, 8, 12, 11, 9, 13, 10]), '\q')
print(1_000, 0x1e5, 0b1_0, 0o17, 1e-5, 5j, .5, 1_0.5)

# Identifiers may hold UTF-8 letters.
café = "cafe"
print(café, len("café"))

# f-strings: conversions and specs stay in the format text, = shows the text.
x, w, a, b = 5, 6, 1, 2
print(f'{x!r:>{w}}|', f'{a=}', f'{a != b}', f'{{}}{x}', f'{x:3}' f'{a}', f"{'q'!s}")

# __debug__ at optimisation level 0.
print(__debug__)

# Constant folding.
_K = const(5)
K2 = const(_K * 2)
print(_K, K2, "_K" in globals(), "K2" in globals())
print(1 + 2 * 3, 2 ** 0.5 > 1.41, 1j * 2, -(-1073741824), ~5, 7 // -2)
import errno
print(errno.ENOENT)
print(eval("(1, 2)"), eval("()"), eval("(1)"), eval("1, 2"), eval("(1,)"))
print(a or True or b, False or x, not False, x and 0 and y if False else x and 0)

# A lone expression is printed at the interactive prompt only.
exec(compile('"abc"', "s", "single"))
exec(compile('"abc"', "s", "exec"))
