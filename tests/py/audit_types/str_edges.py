# str and bytes edge cases: UTF-8 indexing, repr quoting, decoding, split/rsplit, replace,
# count, center, case tests, %-formatting, str.format and hex/fromhex, with their messages.
def t(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__, e)

s = "héllo"
t(lambda: s[1]); t(lambda: s[-4]); t(lambda: s[1:3]); t(lambda: len(s)); t(lambda: s.find("l")); t(lambda: s.rfind("l"))
t(lambda: "abc"[5]); t(lambda: "abc"[1:99]); t(lambda: "abc"[2:1]); t(lambda: "abc"["x"]); t(lambda: "abc"[::-1])
t(lambda: "it's"); t(lambda: "it's \"x\""); t(lambda: "\x00\t"); t(lambda: "é"); t(lambda: b"\x80\x27"); t(lambda: b"'\"")
t(lambda: str(b"\xff", "utf-8")); t(lambda: str(b"abc", "ascii"))
t(lambda: "a b  c ".split()); t(lambda: " a b c".split(None, 1)); t(lambda: "a,,b".split(",")); t(lambda: "a  b  ".split(None, 1))
t(lambda: "a,b,c".rsplit(",", 1)); t(lambda: "a b".rsplit(None, 1)); t(lambda: "a b".rsplit(None)); t(lambda: "".split("")); t(lambda: "a".split(""))
t(lambda: "ab".replace("", "-")); t(lambda: "aaa".replace("a", "b", 2)); t(lambda: "abc".replace("", "-", 2)); t(lambda: "abc".replace("a", "b", 0))
t(lambda: "abc".count("")); t(lambda: b"\x80\x80".count(b"")); t(lambda: "aaaa".count("aa"))
t(lambda: "x".center(4)); t(lambda: "ab".center(5)); t(lambda: "abc".center(2))
t(lambda: "Ab1".isupper()); t(lambda: "AB1".isupper()); t(lambda: "1".isupper()); t(lambda: "".isdigit()); t(lambda: "".isspace()); t(lambda: "a1".islower())
t(lambda: "abc".startswith("", 4)); t(lambda: "abc".startswith(("x", "a"))); t(lambda: "abc".startswith(b"a")); t(lambda: "abc".strip(b"a"))
t(lambda: "a".join([1])); t(lambda: "a".partition("")); t(lambda: "abc".partition("x")); t(lambda: "abc".rpartition("x")); t(lambda: b"a,b".partition(bytearray(b",")))
t(lambda: "a\nb\r\nc\rd\n".splitlines()); t(lambda: "a\nb\r\n".splitlines(True))
t(lambda: "%5.1f|%-4d|%04x|%#o|%c|%s" % (3.14159, 7, 255, 8, 65, None))
t(lambda: "%(a)s" % {"a": 1}); t(lambda: "%d" % (1, 2)); t(lambda: "%d" % ()); t(lambda: "%y" % 1); t(lambda: "%(a" % {"a": 1})
t(lambda: "%(a)s" % 1); t(lambda: "%" % ()); t(lambda: "%c" % "ab"); t(lambda: "%c" % 321); t(lambda: "%s %s" % [1, 2]); t(lambda: "%d" % 3.7)
t(lambda: "%s" % b"x"); t(lambda: b"%s" % b"x"); t(lambda: "%.2s|%5r" % ("abc", 1)); t(lambda: "%*d|%.*f" % (4, 1, 2, 3.14159)); t(lambda: "%x %X %#x %#X" % (255, 255, 255, 255))
t(lambda: "{} {}".format(1, 2)); t(lambda: "{0}{1}{0}".format("a", "b")); t(lambda: "{}{0}".format(1)); t(lambda: "{0}{}".format(1))
t(lambda: "{:>{}}".format("x", 3)); t(lambda: "{:08.3f}".format(-3.14159)); t(lambda: "{:,}".format(1234567)); t(lambda: "{:_x}".format(0x12345678))
t(lambda: "{:#b}".format(5)); t(lambda: "{!r}".format("a")); t(lambda: "{a.b}".format(a=1)); t(lambda: "{a[0]}".format(a=1))
t(lambda: "}".format()); t(lambda: "{".format()); t(lambda: "{0".format(1)); t(lambda: "{5}".format(1)); t(lambda: "{x}".format())
t(lambda: "{!a}".format(1)); t(lambda: "{!rx}".format(1)); t(lambda: "{:+s}".format("a")); t(lambda: "{:+c}".format(65)); t(lambda: "{:=s}".format("a"))
t(lambda: "{:q}".format(1)); t(lambda: "{:d}".format("a")); t(lambda: "{:s}".format(1)); t(lambda: "{:%}".format(0.5)); t(lambda: "{:c}".format(65))
t(lambda: "{:#o}".format(8)); t(lambda: "{:*^7}".format("ab")); t(lambda: "{:05}".format(-3)); t(lambda: "{:.2}".format("abc")); t(lambda: "{:#X}".format(255))
t(lambda: b"".hex()); t(lambda: b"\x01\xab".hex()); t(lambda: b"\x01\xab".hex(":")); t(lambda: bytes.fromhex("01 ab")); t(lambda: bytes.fromhex("0")); t(lambda: bytes.fromhex("0g"))
t(lambda: bytes(3)); t(lambda: bytes(-1)); t(lambda: bytes(2**40)); t(lambda: bytes([1, 256])); t(lambda: bytes("a")); t(lambda: bytes("é", "utf-8"))
