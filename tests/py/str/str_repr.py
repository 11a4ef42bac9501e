# repr quoting and escapes of str and bytes, and str() of other objects.
texts = ["plain", "it's", 'say "hi"', "both ' and \"", "tab\tnl\ncr\r", "nul\x00bel\x07del\x7f",
         "back\\slash", "é ü ß € 😀", "\x80\x9f\xa0\xa1\xad\xae", "\u2000\u200b\u200f\u2010\u2028\u2029",
         "\uffff\ufffd", "\U0001ffff", "", "'", '"']
for t in texts:
    print(repr(t))
    print(t if t.isspace() or not t else t.replace("\x00", "0"), len(repr(t)))
byte_texts = [b"plain", b"it's", b'say "hi"', b"both ' and \"", b"\x80'", b"\x00\t\n\r\x7f\xff\\", b""]
for b in byte_texts:
    print(repr(b), str(b))
print(str(12), str(None), str([1, "a", b"b"]), str(("é",)), repr(["it's"]))
print("%r %s" % ("x'y", "x'y"), "{!r}".format("a\nb"))
