# sub and split in the dialect shared with CPython.
import re

SUBS = [
    # (pattern, repl, subject, count)
    ("a", "x", "banana", 0),
    ("a", "x", "banana", 2),
    ("(a)", r"\1\1", "bab", 0),
    ("(a)(n)", r"\2\1", "banana", 0),
    (r"(\w+) (\w+)", r"\g<2> \g<1>", "hello world", 0),
    (r"\s+", " ", "  a   b\tc  ", 0),
    ("x", "y", "no match here", 0),
    ("(b)(z)?", r"[\2]", "abc", 0),
    ("[0-9]+", "#", "a1b22c333", 0),
    ("a|b", r"\\", "cab", 0),
]
for pat, repl, s, count in SUBS:
    print(repr(pat), repr(repl), repr(s), repr(re.sub(pat, repl, s, count)))
    print(repr(re.compile(pat).sub(repl, s, count)))

# Callable replacement.
print(re.sub("[a-z]+", lambda m: m.group(0).upper(), "ab12cd3"))
print(re.sub("([0-9])", lambda m: str(int(m.group(1)) * 2), "a1b2c3", 2))
print(re.sub(b"[aeiou]", b"_", b"education"))

# No replacement gives back the very same object.
s = "".join(["unchanged", "!"])
print(re.sub("z", "y", s) is s, re.compile("z").sub("y", s) is s)
b = bytes([1, 2, 3])
print(re.sub(b"z", b"y", b) is b)

SPLITS = [
    (",", "a,b,,c", 0),
    (",", "a,b,,c", 2),
    (",", ",a,", 0),
    (r"\s+", "one two  three\tfour", 0),
    (r"\s+", "one two  three\tfour", 1),
    ("[;:]", "x;y:z", 0),
    ("-", "", 0),
    ("-", "nodash", 0),
]
for pat, s, maxsplit in SPLITS:
    print(repr(pat), repr(s), re.compile(pat).split(s, maxsplit))
print(re.compile(b" ").split(b"a b c"))
