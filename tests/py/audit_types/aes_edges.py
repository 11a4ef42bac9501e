# AES edge cases: FIPS-197 ECB vectors for all key sizes, CBC chaining across calls, CTR
# discarding leftover keystream between calls, and the length/mode error messages.
import aesio
def t(f):
    try: r = f(); print(repr(r))
    except Exception as e: print(type(e).__name__, e)
pt = bytes.fromhex("00112233445566778899aabbccddeeff")
for k in ["000102030405060708090a0b0c0d0e0f", "000102030405060708090a0b0c0d0e0f1011121314151617", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"]:
    a = aesio.AES(bytes.fromhex(k)); out = bytearray(16); a.encrypt_into(pt, out); print(out.hex())
    back = bytearray(16); a.decrypt_into(out, back); print(back == pt)
key = bytes(range(16)); iv = bytes(16)
data = bytes(range(32))
a = aesio.AES(key, aesio.MODE_CBC, iv); whole = bytearray(32); a.encrypt_into(data, whole)
b = aesio.AES(key, aesio.MODE_CBC, iv); h1 = bytearray(16); h2 = bytearray(16); b.encrypt_into(data[:16], h1); b.encrypt_into(data[16:], h2); print(h1 + h2 == whole)
c = aesio.AES(key, aesio.MODE_CTR, iv); one = bytearray(16); c.encrypt_into(bytes(16), one)
d = aesio.AES(key, aesio.MODE_CTR, iv); p1 = bytearray(10); p2 = bytearray(6); d.encrypt_into(bytes(10), p1); d.encrypt_into(bytes(6), p2)
print(p1 == one[:10], p2 != one[10:])
t(lambda: aesio.AES(key, aesio.MODE_CBC, bytes(15))); t(lambda: aesio.AES(bytes(20))); t(lambda: aesio.AES(key, 3))
e = aesio.AES(key); t(lambda: e.encrypt_into(bytes(16), bytearray(15))); t(lambda: e.encrypt_into(bytes(32), bytearray(32)))
f = aesio.AES(key, aesio.MODE_CBC); t(lambda: f.encrypt_into(bytes(17), bytearray(17)))
print(aesio.MODE_ECB, aesio.MODE_CBC, aesio.MODE_CTR, aesio.block_size, aesio.key_size)
def m(): e.mode = 4
t(m); e.mode = 2; print(e.mode); t(lambda: e.rekey(bytes(5))); t(lambda: e.rekey(key, bytes(3)))
