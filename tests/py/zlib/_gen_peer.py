#!/usr/bin/env python3
"""Regenerates zlib_peer.py/.exp: streams made by CPython's zlib and gzip, which our
decompressor must inflate to the same bytes (checked by length and CRC-32)."""
import gzip, random, zlib
random.seed(7)
samples = {
    "empty": b"",
    "hello": b"hello",
    "text": b"".join(b"line %d of some text that repeats\n" % (i % 37) for i in range(400)),
    "repetitive": b"a" * 70000 + b"b" * 10,
    "random": bytes(random.getrandbits(8) for _ in range(800)),
}
cases = []
for name, data in samples.items():
    for level in (0, 1, 6, 9):
        for wbits in ((9, 15) if not (name == "repetitive" and level == 0) else (15,)):
            c = zlib.compressobj(level, zlib.DEFLATED, wbits)
            cases.append(("%s-l%d-w%d" % (name, level, wbits), c.compress(data) + c.flush(), wbits, data))
        c = zlib.compressobj(level, zlib.DEFLATED, -15)
        cases.append(("%s-l%d-raw" % (name, level), c.compress(data) + c.flush(), -15, data))
    cases.append(("%s-gzip" % name, gzip.compress(data, mtime=0), 31, data))
with open("zlib_peer.py", "w") as f:
    f.write("# Streams made by CPython's zlib and gzip; each must inflate to the original bytes.\n")
    f.write("import zlib, binascii\nCASES = [\n")
    for name, comp, wbits, _ in cases:
        f.write("    (%r, %r, %d),\n" % (name, comp, wbits))
    f.write("]\nfor name, comp, wbits in CASES:\n")
    f.write("    out = zlib.decompress(comp, wbits)\n")
    f.write("    print(name, len(out), binascii.crc32(out))\n")
with open("zlib_peer.exp", "w") as f:
    for name, _, _, data in cases:
        f.write("%s %d %d\n" % (name, len(data), zlib.crc32(data)))
