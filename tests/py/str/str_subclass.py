# Subclasses of str and bytes: the native methods, operators and formatting see the text.
class S(str):
    def shout(self):
        return self.upper() + "!"

class R(str):
    def __repr__(self):
        return "R<" + self.lower() + ">"

s = S("hey")
print(s, repr(s), len(s), s.shout(), s + "x", "x" + s, s == "hey", "e" in s, s[1], s.split("e"))
print("{}|{:>5}|{!r}".format(s, s, s), "%s|%5s|%c" % (s, s, S("z")), "-".join([s, S("yo")]))
print("abc".find(S("c")), "hey".startswith(S("he")), "a-b".replace(S("-"), S("+")), isinstance(s, str))
print("%r" % R("q"), "{!r}".format(R("q")))

class B(bytes):
    pass

b = B(b"ab")
print(b, len(b), bool(B()), b[0], b + b"c", b"c" + b, b.hex(), b"a,b".split(B(b",")))
