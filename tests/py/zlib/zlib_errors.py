# Decompression results and rejection of corrupt input.
import zlib, binascii
good = b"x\x9c\xcbH\xcd\xc9\xc9\x07\x00\x06,\x02\x15"
r = zlib.decompress(good)
print(type(r).__name__, r)
bad = [good[:-1] + b"\x00", good[:5], b"", b"\x00\x01", b"x\x9c\xff\xff\xff\xff"]
for data in bad:
    try:
        zlib.decompress(data)
        print("no error")
    except ValueError as e:
        print("ValueError", e.args[0] < 0)
print(binascii.a2b_base64(b"aGk="), binascii.a2b_base64(b"aG k=\n"))
try:
    binascii.a2b_base64(b"aGk")
except ValueError as e:
    print("ValueError", e)
print(binascii.b2a_base64(b"hi", newline=False), binascii.b2a_base64(b"hello"))
print(hex(binascii.crc32(b"123456789")), binascii.crc32(b"9", binascii.crc32(b"12345678")))
print(binascii.hexlify(b"\x01\xab"), binascii.unhexlify(b"01ab"))
try:
    binascii.crc32("text")
except TypeError as e:
    print("TypeError", e)
