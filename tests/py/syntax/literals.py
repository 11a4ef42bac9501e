# Literal forms of the lexer: strings, bytes, escapes, f-strings, numbers, joins.
print("a" 'b' """c""" '''d''', "x" "y")
print('\a\b\f\n\r\t\v\\\'\"' == "\x07\x08\x0c\x0a\x0d\x09\x0b\x5c\x27\x22")
print(len('\u1234'), ord('\u1234'), ord('\U0001F600'), ord('\777'), ord('\0'), len('\18'))
print(b'\u1234', len(b'\u1234'), b'\xff'[0], b'\101\x41')
print(r'\n\'', rb'\x00', br'\\', len(r'\n'))
print('\q', 'a\
b')
print("""line1
line2""")
s = ('abc'
     # comment between parts
     'def')
print(s)
x, w, p = 3.25, 8, 2
name = "zk"
print(f'{x!r:>{w}}|', f"{name!s}-{name!r}", f'{{literal}} {name}')
print(f'{x:{w}.{p}f}', f'{1 + 2 = }'.replace(" ", ""), f'{x=}')
print(f'{name != "zk"}', f'{ {"k": 1}["k"] }', f'{[1, 2][1]}')
print("plain {braces}" f" {name}" " {more}")
print(f'a' 'b{}' f'{name}')
print(1_000, 0x1e5, 0o17, 0b101, 0XFF, 1_0.5e1_0 > 1e10, .5, 5., 1e3, -(-1))
print(0, 00, 0_0, 123456789012345678901234567890, -2**31, 2**62 // 2**60)
print(__debug__)

café = 3
print(café)
if True:
	t = "tab"
	print(t)
print(1 if True else 2, (lambda: 7)(), [i * 2 for i in range(3) if i], {k: k for k in "ab"})
