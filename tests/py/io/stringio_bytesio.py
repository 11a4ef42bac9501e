# io.StringIO and io.BytesIO: reading, writing, seeking, lines, sharing and closing.
import io
s = io.StringIO()
print(s.write("hello\n"), s.write("wörld\n"), s.tell())
print(repr(s.getvalue()))
s.seek(0)
print(repr(s.readline()), repr(s.read()), repr(s.read()))
s.seek(0)
print([line for line in s])
print(s.seek(-1, 2) >= 0, s.seek(-100, 1))
print(repr(io.StringIO('hé').read(2)))
t = io.StringIO("a\nb\nc")
print(t.readlines())
t.close()
for op in (t.read, t.getvalue, lambda: t.write("x")):
    try:
        op()
    except ValueError as e:
        print("ValueError", e)

b = io.BytesIO(b'abc')
b.seek(5)
b.write(b'x')
print(b.getvalue(), b.tell())
b.seek(1)
print(b.read(2), b.read(100), b.read())
e = io.BytesIO()
print(e.seek(-1, 2), e.read())
try:
    e.seek(-1)
except OSError as err:
    print("OSError", err.errno)
src = b'shared'
c = io.BytesIO(src)
c.write(b'S')
print(c.getvalue(), src)
buf = bytearray(4)
d = io.BytesIO(b'12345678')
print(d.readinto(buf), buf, d.read(1))
with io.BytesIO(b'x') as f:
    print(f.read())
print(f.__class__.__name__)
try:
    io.StringIO(b'x')
except TypeError:
    print("TypeError")
print(io.BytesIO(bytearray(b'ab')).read(), io.BytesIO(10).getvalue())
