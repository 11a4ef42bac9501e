# bytes error cases with this interpreter's messages, and deliberate differences from CPython.
def attempt(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__, e)

attempt(lambda: bytes([1, 256]))
attempt(lambda: bytes([-1]))
attempt(lambda: bytes("a"))
attempt(lambda: bytes("a", "utf-8", "strict", "x"))
attempt(lambda: bytes(3, 4))
attempt(lambda: bytes(-1))
attempt(lambda: bytes(x=1))
attempt(lambda: bytes(1.5))
attempt(lambda: bytes.fromhex("0"))
attempt(lambda: bytes.fromhex("0g"))
attempt(lambda: bytes.fromhex("0 1"))
attempt(lambda: b"abc"[5])
attempt(lambda: b"abc"["x"])
attempt(lambda: b"abc"[::2])
attempt(lambda: b"\xff".decode())
attempt(lambda: b"abc".find("a"))
attempt(lambda: b"a,b".split(b""))
attempt(lambda: b",".join([b"a", "b"]))
attempt(lambda: b"abc".encode())
attempt(lambda: b"a" + 1)
# Deliberate: bytes take any readable buffer on the right, and have the text methods.
print(b"ab" + "cd", "b" in b"abc", b"{}-{}".format(1, 2), b"x".center(4), b"\x80\x27")
print(b"%s %r" % (b"raw", b"q"), b"%c" % b"z")
