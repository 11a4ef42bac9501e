# Range checks, half-precision overflow and buffer errors of struct.
import struct
print(struct.pack("<e", 1e6), struct.pack("<e", -1e6))
for bad in [("<H", -1), ("<I", 2**32), ("<b", 128), ("<B", 256), ("<h", 40000)]:
    try:
        struct.pack(*bad)
    except OverflowError as e:
        print("OverflowError", e)
for args in [("<hh", 1), ("<h", 1, 2)]:
    try:
        struct.pack(*args)
    except ValueError as e:
        print("ValueError", e)
for fmt in ["<z", "=h"]:
    try:
        struct.calcsize(fmt)
    except ValueError as e:
        print("ValueError", e)
buf = b"\x01\x02\x03"
for call in [lambda: struct.unpack("<h", buf), lambda: struct.unpack_from("<hh", buf),
             lambda: struct.unpack_from("<h", buf, -4), lambda: struct.pack_into("<i", bytearray(2), 0, 1)]:
    try:
        call()
    except RuntimeError as e:
        print("RuntimeError", e)
