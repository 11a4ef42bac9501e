# struct edge cases: native alignment vs packed sizes, range errors for small and big
# integers, 64-bit sign fill, half-precision rounding/overflow/underflow, byte strings,
# value-count errors and negative offsets.
import struct
def t(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__, e)

t(lambda: struct.calcsize("bi")); t(lambda: struct.calcsize("<bi")); t(lambda: struct.calcsize("@bhb")); t(lambda: struct.calcsize("3sx2h"))
t(lambda: struct.pack(">h", -1)); t(lambda: struct.pack("<H", -1)); t(lambda: struct.pack("<I", 2**32)); t(lambda: struct.pack(">i", 2**31))
t(lambda: struct.pack("<B", 256)); t(lambda: struct.pack("<b", -129)); t(lambda: struct.pack("<h", 32768)); t(lambda: struct.pack("<Q", 2**64 - 1))
t(lambda: struct.pack("<q", -2)); t(lambda: struct.pack(">q", -2)); t(lambda: struct.unpack("<q", b"\xfe" + b"\xff" * 7)); t(lambda: struct.unpack("<Q", b"\xff" * 8))
t(lambda: struct.pack("<e", 1.0)); t(lambda: struct.pack("<e", 65504.0)); t(lambda: struct.pack("<e", 1e6)); t(lambda: struct.pack("<e", 1e-10))
t(lambda: struct.pack("<e", -2.0)); t(lambda: struct.unpack("<e", b"\x00\x3c")); t(lambda: struct.unpack("<e", b"\x00\x7c"))
t(lambda: struct.pack("2s", b"abc")); t(lambda: struct.pack("2s", b"a")); t(lambda: struct.unpack("<3s", b"abc"))
t(lambda: struct.pack("<hh", 1)); t(lambda: struct.pack("<h", 1, 2)); t(lambda: struct.pack("z", 1)); t(lambda: struct.unpack("<h", b"\x01"))
buf = b"\x01\x02\x03\x04"
t(lambda: struct.unpack_from("<h", buf, -2)); t(lambda: struct.unpack_from("<h", buf, -4)); t(lambda: struct.unpack_from("<h", buf, -5)); t(lambda: struct.unpack_from("<h", buf, 3))
b = bytearray(6)
t(lambda: struct.pack_into("<h", b, -2, 0x0102))
print(b)
t(lambda: struct.pack_into("<h", b, 5, 1)); t(lambda: struct.pack_into("<h", b, -7, 1))
