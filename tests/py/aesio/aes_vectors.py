# FIPS-197 and SP 800-38A example vectors, chaining across calls, and argument errors.
import aesio
from binascii import hexlify, unhexlify

def hx(b):
    return hexlify(b).decode()

pt = unhexlify("00112233445566778899aabbccddeeff")
for key_hex in ["000102030405060708090a0b0c0d0e0f", "000102030405060708090a0b0c0d0e0f1011121314151617",
                "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"]:
    aes = aesio.AES(unhexlify(key_hex), aesio.MODE_ECB)
    ct = bytearray(16)
    aes.encrypt_into(pt, ct)
    back = bytearray(16)
    aes.decrypt_into(ct, back)
    print(len(key_hex) * 4, hx(ct), back == pt)

key = unhexlify("2b7e151628aed2a6abf7158809cf4f3c")
msg = unhexlify("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51")
iv = unhexlify("000102030405060708090a0b0c0d0e0f")
whole = bytearray(32)
aesio.AES(key, aesio.MODE_CBC, iv).encrypt_into(msg, whole)
print("cbc", hx(whole))
halves = aesio.AES(key, aesio.MODE_CBC, IV=iv)
a, b = bytearray(16), bytearray(16)
halves.encrypt_into(msg[:16], a)
halves.encrypt_into(msg[16:], b)
print("cbc split same", a + b == whole)
dec = bytearray(32)
aesio.AES(key, aesio.MODE_CBC, iv).decrypt_into(whole, dec)
print("cbc decrypt", dec == msg)

ctr_iv = unhexlify("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff")
out = bytearray(32)
aesio.AES(key, aesio.MODE_CTR, ctr_iv).encrypt_into(msg, out)
print("ctr", hx(out))
c = aesio.AES(key, aesio.MODE_CTR, ctr_iv)
p1, p2 = bytearray(10), bytearray(6)
c.encrypt_into(msg[:10], p1)
c.encrypt_into(msg[10:16], p2)
print("ctr split", p1 == out[:10], p2 == out[10:16])
back = bytearray(32)
aesio.AES(key, aesio.MODE_CTR, ctr_iv).decrypt_into(out, back)
print("ctr decrypt", back == msg)

e = aesio.AES(key)
print(e.mode, aesio.block_size, aesio.key_size)
e.mode = aesio.MODE_CBC
print(e.mode)
for make in [lambda: aesio.AES(b"x" * 20), lambda: aesio.AES(key, 3), lambda: aesio.AES(key, 2, b"y" * 15)]:
    try:
        make()
    except (ValueError, NotImplementedError) as err:
        print(type(err).__name__, err)
for args in [(bytearray(16), bytearray(15)), (bytearray(8), bytearray(8))]:
    try:
        aesio.AES(key).encrypt_into(*args)
    except ValueError as err:
        print("ValueError", err)
try:
    aesio.AES(key, 2).encrypt_into(bytearray(20), bytearray(20))
except ValueError as err:
    print("ValueError", err)
