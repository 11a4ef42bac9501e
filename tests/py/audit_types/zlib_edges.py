# Decompression and encoding edge cases: zlib/gzip/raw streams giving a bytearray, bad
# checksum status, lenient Base64 decoding and its padding error, newline control,
# CRC-32 check value and continuation, str refusal.
import zlib, binascii
def t(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__, e)

z = b'x\x9c\xcbH\xcd\xc9\xc9\x07\x00\x06,\x02\x15'
t(lambda: zlib.decompress(z))
try:
    zlib.decompress(z[:-1] + b'\x16')
except ValueError as e:
    print("ValueError", type(e.args[0]).__name__, e.args[0] < 0)
t(lambda: zlib.decompress(b'\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xcbH\xad\x04\x00\xf0\x15\xd6\x88\x03\x00\x00\x00', 31))
t(lambda: zlib.decompress(b'\xcbH\xad\x04\x00', -15))
big = zlib.decompress(bytes.fromhex('789cedc2411100000c02a0ac6aff0eabb1071ce9a2aaaafe7eecd47cad'))
print(len(big), big == b'abc' * 1000)
t(lambda: binascii.a2b_base64(b'aGk=')); t(lambda: binascii.a2b_base64(b'aG k=\n')); t(lambda: binascii.a2b_base64(b'aGk')); t(lambda: binascii.a2b_base64(b'a==='))
t(lambda: binascii.a2b_base64(b'aGVsbG8=')); t(lambda: binascii.a2b_base64(b''))
t(lambda: binascii.b2a_base64(b'hi', newline=False)); t(lambda: binascii.b2a_base64(b'hi')); t(lambda: binascii.b2a_base64(b'')); t(lambda: binascii.b2a_base64(b'abc'))
t(lambda: hex(binascii.crc32(b'123456789'))); t(lambda: binascii.crc32(b'456789', binascii.crc32(b'123')) == 0xCBF43926); t(lambda: binascii.crc32(b'', 2**32 + 5))
t(lambda: binascii.b2a_base64("hi")); t(lambda: binascii.crc32("hi"))
t(lambda: binascii.hexlify(b'\x01\xab')); t(lambda: binascii.hexlify(b'\x01\xab', '-')); t(lambda: binascii.unhexlify(b'01ab')); t(lambda: binascii.unhexlify(b'0'))
