# In-memory file edge cases: writing past the end, character-counted text reads, seek
# rules and errno 22, closed-file errors, write/readinto offset forms, line reading.
import io
def t(f):
    try:
        print(repr(f()))
    except OSError as e:
        print("OSError", e.errno, e)
    except Exception as e:
        print(type(e).__name__, e)

def past_end():
    b = io.BytesIO(b'abc'); b.seek(5); b.write(b'x'); return b.getvalue()
t(past_end)
t(lambda: io.StringIO('hé').read(2)); t(lambda: io.StringIO('hé').read(1)); t(lambda: io.StringIO('héllo').readline(3))
t(lambda: io.BytesIO().seek(-1, 2)); t(lambda: io.BytesIO(b'ab').seek(-1)); t(lambda: io.StringIO('abc').seek(0, 3))
def seeks():
    b = io.BytesIO(b'abc'); b.seek(1); return b.seek(-5, 1), b.seek(2, 0), b.tell(), b.seek(-2, 2), b.seek(10), b.read()
t(seeks)
def closed_read():
    s = io.StringIO('x'); s.close(); return s.read()
t(closed_read)
def closed_write():
    s = io.BytesIO(); s.close(); return s.write(b'x')
t(closed_write)
def closed_getvalue():
    s = io.BytesIO(b'x'); s.close(); return s.getvalue()
t(closed_getvalue)
t(lambda: io.BytesIO(5).getvalue()); t(lambda: io.BytesIO(bytearray(b'xy')).getvalue()); t(lambda: io.StringIO(b'x')); t(lambda: io.BytesIO('x'))
def offsets():
    b = io.BytesIO(); n1 = b.write(b'abcdef', 2, 3); n2 = b.write(b'xy', 5); return n1, n2, b.getvalue()
t(offsets)
def readinto():
    b = io.BytesIO(b'abcdef'); buf = bytearray(4); n = b.readinto(buf, 2); return n, buf, b.read()
t(readinto)
t(lambda: (list(io.StringIO('a\nb')), io.StringIO('a\nb\n').readlines()))
def lines():
    s = io.BytesIO(b'a\nb\n'); return s.readline(), s.readline(), s.readline()
t(lines)
def ctx():
    with io.BytesIO(b'z') as b:
        r = b.read()
    return r, b.read() if False else None
t(ctx)
t(lambda: io.BytesIO(b'abc').read(-1)); t(lambda: io.BytesIO(b'abc').read(0))
t(lambda: str(io.BytesIO())[:13]); t(lambda: str(io.StringIO())[:14])
