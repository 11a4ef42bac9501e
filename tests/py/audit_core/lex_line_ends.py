# Line ends, comments, continuation lines and number forms as the lexer reads them.
exec("x = 1\r\ny = 2\rprint(x, y)\r\nif x:\r    print('in')\r\n")
exec("s = '''a\r\nb\rc'''\nprint(repr(s))")
exec("print(0xfor)") if False else None
exec("x = 1 # comment\\\nprint(x)")
exec("x = [1,\n# c\n 2]\nprint(x)")
exec("if 1:\n    x = 1\n\n    \n  # comment\n    print('blank lines ok')\n")
exec("print(1.e2, 1.j, 0e0, 1E5, 0X1F, 0B11, 0O7)")
exec("print(..., ...)" )
exec("x=1;print(x);")
exec("a = 3\na -= 1; a **= 2; a //= 3; a <<= 2; a >>= 1; print(a)")
exec("print(3 -> 4)") if False else None
exec("print(\"\\'\", '\\\"', '\\\\')")
exec("def f() -> int: return 5\nprint(f())")
exec("x = 5\nprint(x if x else (y := 3), x != 3, not x == 3, x <> 3 if False else 1)") if False else None
exec("print('\\1\\12\\123\\1234')")
