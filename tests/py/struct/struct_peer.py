# Every format code and byte order, compared with CPython's struct.
import struct
cases = [
    ("<b", -128), ("<B", 255), ("<h", -2), (">h", -1), ("<H", 65535), (">H", 258),
    ("<i", -123456), (">I", 4000000000), ("<l", 7), (">L", 1), ("<q", -2), (">Q", 2**63 + 5),
    ("<q", 2**40), (">q", -2**40), ("<f", 1.5), (">f", -0.25), ("<d", 2.5), (">d", 0.125),
    ("<e", 1.0), ("<e", 65504.0), ("<e", 1e-10), (">e", -2.0), ("<e", 2**-15),
    ("!h", 513), ("@i", 9),
]
for fmt, v in cases:
    b = struct.pack(fmt, v)
    print(fmt, v if not isinstance(v, float) else "float", b.hex(), struct.unpack(fmt, b)[0] == v or struct.unpack(fmt, b))
print(struct.calcsize("bi"), struct.calcsize("<bi"), struct.calcsize("<2s3xq"), struct.calcsize("@bhq"))
print(struct.pack("<2s", b"abc"), struct.pack("<2s", b"a"), struct.pack("<h3xh", 1, 2))
print(struct.pack("@bi", 1, 2).hex(), struct.unpack("<hH", b"\xff\xff\x01\x00"))
buf = bytearray(8)
struct.pack_into("<hh", buf, 2, 5, -6)
print(buf, struct.unpack_from("<h", buf, -6), struct.unpack_from("<hh", buf, 2))
print(struct.unpack("<3B2s", b"\x01\x02\x03hi"))
