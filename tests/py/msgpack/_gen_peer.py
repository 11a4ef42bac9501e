#!/usr/bin/python3
"""Regenerates msgpack_peer.py/.exp with Debian's python3-msgpack: our packer must give
the same bytes for values where both use the same encoding, and our unpacker must read
what the reference writes."""
import msgpack
values = [
    0, 1, 127, -1, -31, -32, -128, -129, -32768, -32769, 32767, 70000, -70000, 2**30 - 1, -2**30,
    "", "a", "x" * 31, "y" * 32, "z" * 300, "é€", None, True, False,
    [], [1, 2, 3], list(range(16)), (1, "a"), [[1, [2, []]]], {"k": 1}, {},
    b"", b"\x00\xff", bytes(300), 1.5, -0.25,
]
def ours(v):
    # our packer never produces the unsigned forms nor a one-byte -32, which the
    # reference uses for positive values above 127 and for -32; those are tested apart
    if isinstance(v, int) and not isinstance(v, bool):
        return -31 <= v <= 127 or v < -32
    return True
with open("msgpack_peer.py", "w") as f:
    f.write("# Packing compared byte for byte with the reference MessagePack library, and\n")
    f.write("# unpacking of the reference's output (including unsigned and 64-bit forms).\n")
    f.write("import msgpack, io\nPACK = [\n")
    for v in values:
        if ours(v):
            f.write("    (%r, %r),\n" % (v, msgpack.packb(v, use_single_float=True, use_bin_type=True)))
    f.write("]\nfor v, expected in PACK:\n    s = io.BytesIO()\n    msgpack.pack(v, s)\n")
    f.write("    print(s.getvalue() == expected, s.getvalue().hex() if s.getvalue() != expected else '')\n")
    unpack_cases = [200, 65000, 2**32 - 1, 2**40, -2**40, 3.0, "s" * 70, [1] * 20, {"a": [1, {"b": None}]}]
    f.write("UNPACK = [\n")
    for v in unpack_cases:
        f.write("    %r,\n" % msgpack.packb(v, use_bin_type=True))
    f.write("]\nfor data in UNPACK:\n    print(repr(msgpack.unpack(io.BytesIO(data))))\n")
with open("msgpack_peer.exp", "w") as f:
    for v in values:
        if ours(v):
            f.write("True \n")
    for v in [200, 65000, 2**32 - 1, 2**40, -2**40, 3.0, "s" * 70, [1] * 20, {"a": [1, {"b": None}]}]:
        f.write(repr(v) + "\n")
