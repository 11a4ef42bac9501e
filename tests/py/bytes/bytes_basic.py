# bytes: construction, indexing, slicing, iteration, operators, hex and the shared methods.
class WithBytes:
    def __bytes__(self):
        return b"custom"

print(bytes(), bytes(3), bytes([1, 2, 255]), bytes((65, 66)), bytes(range(3)), bytes(b"abc"))
print(bytes("héllo", "utf-8"), bytes("x", "ascii", "strict"), bytes(bytearray(b"ba")), bytes(WithBytes()))
print(bytes(x for x in [104, 105]), bytes(iter([1])), bytes(memoryview(b"mv")))
b = b"hello\x00\xff"
print(len(b), b[0], b[-1], b[5], b[1:3], b[:], b[4:], b[-2:], b[10:], b[3:1], list(b), [x for x in b"ab"])
print(b"ab" + b"cd", b"ab" + bytearray(b"cd"), b"" + b"x", b"x" + b"", b"ab" * 3, b"ab" * 0, 2 * b"xy")
print(b"a" < b"b", b"ab" > b"a", b"ab" == b"ab", b"ab" != b"ac", b"" <= b"", b"\xff" > b"\x00")
print(b"ell" in b"hello", b"" in b"x", b"z" in b"abc", bytearray(b"ll") in b"hello")
print(b"a" == "a", hash(b"ab") == hash(bytes([97, 98])), {b"k": 1}[bytes(b"k")], bool(b""), bool(b"\x00"))
print(b"".hex(), b"\x01\xab".hex(), b"\x01\xab".hex(":"), b"\x01\x02\x03".hex("-"), bytes.fromhex("01 ab"))
print(bytes.fromhex(""), bytes.fromhex("DEADbeef"), b"".fromhex("00ff"), bytes.fromhex(" 0a 0b "))
print(b"h\xc3\xa9".decode(), b"abc".decode("utf-8"), str(b"xyz", "utf-8"))
cases = [
    (b"hello world", "find", (b"o",)), (b"hello world", "rfind", (b"o",)), (b"hello", "index", (b"l",)),
    (b"hello", "rindex", (b"l",)), (b"hello", "find", (bytearray(b"ll"),)), (b"\x80\x80", "count", (b"",)),
    (b"abab", "count", (b"ab",)), (b"a b  c", "split", ()), (b"a,b,,c", "split", (b",",)),
    (b"a,b,c", "rsplit", (b",", 1)), (b"a\nb\r\n", "splitlines", ()), (b"  x  ", "strip", ()),
    (b"xxaxx", "strip", (b"x",)), (b"ab", "lstrip", (b"a",)), (b"aXbXc", "replace", (b"X", b"--")),
    (b"ab", "replace", (b"", b"-")), (b"a=b", "partition", (b"=",)), (b"a=b=c", "rpartition", (b"=",)),
    (b"ab", "partition", (b"x",)), (b",", "join", ([b"a", b"b", bytearray(b"c")],)), (b"hi", "startswith", (b"h",)),
    (b"hi", "endswith", ((b"x", b"i"),)), (b"Hello1", "upper", ()), (b"Hello1", "lower", ()),
    (b"abc", "isalpha", ()), (b"123", "isdigit", ()), (b" \t", "isspace", ()), (b"AB1", "isupper", ()),
    (b"ab1", "islower", ()), (b"", "isalpha", ()), (b"x", "center", (3,)),
]
for recv, name, args in cases:
    print(recv, name, args, getattr(recv, name)(*args))
for c in b"\x00a\xff":
    print(c, end=" ")
print()
print(b"%s|%d|%c|%5s|%x" % (b"ab", 3, 65, b"x", 255))
print(b"%(k)s-%(n)d" % {b"k": b"v", b"n": 3}, b"%5.1s|%-4d|%%" % (b"xyz", 7))
