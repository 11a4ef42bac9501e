# MessagePack edge cases: integer width choice (signed forms only), string headers,
# fixext/ext choice, the default packer rules, invalid lead byte, negative ext codes,
# use_list, ExtType code checks, short reads and end of stream.
import msgpack
from io import BytesIO
def t(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__, e)
def pk(v, **kw):
    b = BytesIO()
    msgpack.pack(v, b, **kw)
    return b.getvalue().hex(' ')
def up(h, **kw):
    return msgpack.unpack(BytesIO(bytes.fromhex(h)), **kw)

for v in [127, -31, -32, 200, 70000, 255, -128, -129, -32769, 0]:
    t(lambda: pk(v))
t(lambda: pk("a" * 31)[:5]); t(lambda: pk("a" * 32)[:8]); t(lambda: pk(b"ab")); t(lambda: pk((1, [2])))
t(lambda: pk(msgpack.ExtType(5, b'abc'))); t(lambda: pk(msgpack.ExtType(5, b'abcd')))
t(lambda: pk(2**40)); t(lambda: pk(2**40, default=lambda o: 5))
def closure_default():
    x = 1
    def d(o): return x
    return pk(2**40, default=d)
t(closure_default)
t(lambda: pk(2**40, default=int))
class D(dict): pass
t(lambda: pk(D()))
t(lambda: up("c1")); t(lambda: up("d4ff01").code); t(lambda: up("d4ff01").data)
t(lambda: up("920102")); t(lambda: up("920102", use_list=False)); t(lambda: up("91920102", use_list=False))
t(lambda: up("cd0100")); t(lambda: up("d0e0")); t(lambda: up("c403616263")); t(lambda: up("81a16101")); t(lambda: up("ca3fc00000"))
t(lambda: up("")); t(lambda: up("a361")); t(lambda: up("d40561", ext_hook=lambda c, d: (c, d))); t(lambda: up("d40561", ext_hook=5))
t(lambda: msgpack.ExtType(200, b'x'))
def set_code():
    e = msgpack.ExtType(1, b'x'); e.code = 200
t(set_code)
def set_ok():
    e = msgpack.ExtType(1, b'x'); e.code = 7; e.data = b'yy'; return e.code, e.data
t(set_ok)
