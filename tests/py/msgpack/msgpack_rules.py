# Integer forms, extension types, option checks and errors of the packer and unpacker.
import msgpack, io
def packed(v, **kw):
    s = io.BytesIO()
    msgpack.pack(v, s, **kw)
    return s.getvalue().hex()
print([packed(v) for v in (127, -31, -32, 200, 70000, 32767)])
print(packed("a" * 31)[:2], packed("a" * 32)[:4], packed(msgpack.ExtType(5, b"abc")), packed(msgpack.ExtType(5, b"abcd")))
for bad in [2**40, {1, 2}]:
    try:
        packed(bad)
    except ValueError as e:
        print("ValueError", e)
print(packed(2**40, default=lambda v: str(v)))
def unpacked(h, **kw):
    return msgpack.unpack(io.BytesIO(bytes.fromhex(h)), **kw)
e = unpacked("d4ff01")
print(type(e).__name__, e.code, e.data, unpacked("920102"), unpacked("920102", use_list=False))
print(unpacked("d40561", ext_hook=lambda c, d: (c, d)))
for h in ["c1", "", "92", "a5616263"]:
    try:
        print(unpacked(h))
    except (ValueError, EOFError) as err:
        print(type(err).__name__, err)
def make_closure():
    k = 1
    def inner(v):
        return k
    return inner
try:
    packed(2**40, default=make_closure())
except ValueError as err:
    print("ValueError", err)
try:
    msgpack.ExtType(200, b"")
except ValueError as err:
    print("ValueError", err)
x = msgpack.ExtType(1, b"")
try:
    x.code = 300
except AttributeError as err:
    print("AttributeError", err)
