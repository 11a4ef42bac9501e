# Behaviour of this engine's own dialect where it differs from CPython's re.
import re

# Empty matches stop split and sub.
print(re.compile("x*").split("abc"))
s = "abc"
print(re.sub("x*", "-", s) is s)
print(re.sub("a", "-", "aab"))

# split refuses capture groups.
try:
    re.compile("a(b)c").split("xabcy")
except NotImplementedError as e:
    print("NotImplementedError:", e)

# Replacement escapes: \q drops the backslash, \n is a plain n, \0 is the whole match.
print(re.sub("a", r"\q", "a"), re.sub("a", r"<\n>", "a"), re.sub("b+", r"[\0]", "abbc"))
print(re.sub("a", "\\", "cab"), re.sub("a", r"\g<x>", "a"))
# A callable's result is copied with the same escape rules.
print(re.sub("(a)", lambda m: r"[\1]", "xa"))
try:
    re.sub("(a)", r"\2", "a")
except IndexError as e:
    print("IndexError:", e)
try:
    re.sub("a", r"\g<12>", "a")
except IndexError as e:
    print("IndexError:", e)

# '.' consumes one byte; positions in a str are character indices.
m = re.match(".", "é")
print(m.end(), m.span())
m = re.match("..", "é")
print(m.end(), m.group(0))
# '.' also matches a newline; a repeat after a multi-byte character repeats its last byte.
print(re.match("a.c", "a\nc").span(), re.search("é+", "aéé!").span())
# $ only matches at the very end (not before a final newline); \b is a backspace.
print(re.search("a$", "a\n"), re.search("a\\b", "a\x08").span())
# Escapes inside classes; ranges take the upper end as written.
print(re.match(r"[\t\n]+", "\t\n\tx").end(), re.match(r"[\w-]+", "ab-c_d!").group(0))
print(re.match(r"[^\d\s]+", "ab c").group(0))
# Bytes at or above 0x80 are never letters, digits or spaces.
print(re.match(r"\w+", "aé").end(), re.match(r"\W", "é").end())

# Flags are accepted and ignored; extra arguments of the module functions are ignored.
print(re.compile("A", 2).match("a"), re.match("a", "a", 2).group(0))

# Printing.
print(repr(re.match("(a)(b)", "ab"))[:12], str(re.compile("a"))[:4])

# 63 groups compile, 64 do not.
p = re.compile("(a)" * 63)
m = p.match("a" * 63)
print(len(m.groups()), m.span(63))
for pat in ["(a)" * 64, "[" + "a" * 128 + "]", "(" + "a" * 130 + ")*", "*", "a**", "(?=a)", "[abc", "(ab", "\\",
            "a|*", "^*", "?b"]:
    try:
        re.compile(pat)
        print("compiled", len(pat))
    except ValueError as e:
        print("ValueError:", e)
for pat in ["a)", "a)b(", "())"]:
    try:
        re.compile(pat)
        print("compiled", pat)
    except ValueError as e:
        print("ValueError:", e)
print(re.compile("[" + "a" * 127 + "]").match("a").end())

# Group index errors.
m = re.match("(a)", "a")
for n in (2, -1):
    try:
        m.group(n)
    except IndexError as e:
        print("IndexError:", e)
try:
    m.span(5)
except IndexError as e:
    print("IndexError:", e)

# Bad argument types give clear errors.
for args in [(1, "a"), ("a", 1)]:
    try:
        re.match(*args)
    except TypeError as e:
        print("TypeError")
for repl in (b"x", lambda m: b"x", lambda m: 5):
    try:
        re.sub("a", repl, "a")
    except TypeError as e:
        print("TypeError")
try:
    re.sub("(a)", r"\123456789012345678901234567890", "a")
except IndexError as e:
    print("IndexError:", e)
# A replacement ending inside a multi-byte character is refused, not made into a bad str.
try:
    print(re.sub("(.).", r"\1", "é"))
except UnicodeError:
    print("UnicodeError")

# A bytearray subject is matched as bytes.
print(re.search(b"b+", bytearray(b"abbc")).group(0))
