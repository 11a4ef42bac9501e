# zarnik-args: -X heapsize=2M
# Sizes computed from a program's counts that pass the 32-bit range must fail cleanly
# (OverflowError or MemoryError), never wrap round to a small buffer.
import struct


def t(name, f):
    try:
        r = f()
        print(name, "gave", r if isinstance(r, int) else len(r))
    except (OverflowError, MemoryError, struct.error if hasattr(struct, "error") else ValueError) as e:
        print(name, "refused")


s = "x" * 65536
b = b"x" * 65536
t("str.join", lambda: "".join([s] * 65537))
t("str.join sep", lambda: s.join(["a"] * 65537))
t("bytes.join", lambda: b"".join([b] * 65537))
t("str.replace", lambda: s.replace("x", s))
t("bytes.replace", lambda: b.replace(b"x", b))
t("calcsize i", lambda: struct.calcsize("1073741824i"))
t("calcsize 2x", lambda: struct.calcsize("2147483647x2147483647x"))
t("calcsize q", lambda: struct.calcsize("536870912q536870912q"))
t("pack x", lambda: struct.pack("2147483647x2147483647x"))
t("unpack", lambda: struct.unpack("1073741824i1073741824i1i", b"1234"))
t("unpack_from", lambda: struct.unpack_from("1073741824i1073741824i1i", b"1234"))
t("pack_into", lambda: struct.pack_into("1073741824i1073741824i1i", bytearray(4), 0, 1))
t("str repeat", lambda: s * 65537)
t("list repeat", lambda: [1, 2] * (2**30))
t("bytes repeat", lambda: b * 65537)
print(struct.calcsize("3s2i"), struct.calcsize("@b3i"), struct.calcsize("<b3i"), struct.pack("<2h3x", 1, 2))
