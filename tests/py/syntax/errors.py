# Syntax errors found by the lexer and parser: exception type and message for each case.
cases = [
    ("unexpected indent", "x = 1\n    y = 2\n"),
    ("indented first line", "  x = 1\n"),
    ("dedent mismatch", "if 1:\n    x = 1\n  y = 2\n"),
    ("missing block", "if 1:\nx = 1\n"),
    ("unterminated string", "x = 'abc\n"),
    ("unterminated triple string", "x = '''abc\n\n"),
    ("newline in string", "x = 'ab\ncd'\n"),
    ("invalid character", "x = $\n"),
    ("lone bang", "x = !y\n"),
    ("question mark", "x ? y\n"),
    ("bad hex escape", "x = '\\xZZ'\n"),
    ("short unicode escape", "x = '\\u12'\n"),
    ("code point too big", "x = '\\U00110000'\n"),
    ("bytes escape too big", "x = b'\\777'\n"),
    ("str then bytes", "x = 'a' b'b'\n"),
    ("f-string bad conversion", "x = f'{y!a}'\n"),
    ("nested f-string", "x = f'{f\"{y}\"}'\n"),
    ("trailing operator", "x = 1 +\n"),
    ("unclosed paren", "x = (1,\n2\n"),
    ("extra close", "x = 1)\n"),
    ("global trailing comma", "global a,\n"),
    ("dotted import trailing comma", "import a, \n"),
    ("bad def", "def f(:\n    pass\n"),
    ("const of a name", "X = const(y)\n"),
    ("const of a call", "X = const(f())\n"),
    ("keyword as name", "class = 1\n"),
    ("upper-case prefix", "x = R'a' B'b'\n"),
    ("name escape", "x = '\\N{DASH}'\n"),
]
for desc, src in cases:
    try:
        compile(src, "case", "exec")
        print(desc, "-> compiled")
    except Exception as e:
        print(desc, "->", type(e).__name__ + ":", e)

# A name of 255 bytes is fine, 256 is too long.
for n in (255, 256):
    try:
        compile("a" * n + " = 1\n", "case", "exec")
        print(n, "ok")
    except Exception as e:
        print(n, type(e).__name__ + ":", e)

# Tabs indent to the next multiple of 8, so a tab and eight spaces match.
exec("if 1:\n\tx = 'tab'\n        print(x)\n")
