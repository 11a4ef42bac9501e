# Matching and searching in the dialect shared with CPython: literals, classes, groups,
# repetition (greedy and lazy), alternation, anchors and match-object accessors.
import re

CASES = [
    # (pattern, subject)
    ("abc", "abc"),
    ("abc", "xabc"),
    ("a|b|c", "c"),
    ("ab|cd|ef", "xxefcd"),
    ("a*", "aaa"),
    ("a*?", "aaa"),
    ("a+", "baaab"),
    ("a+?", "baaab"),
    ("ba?", "bab"),
    ("ba??", "bab"),
    ("a*b", "aaac"),
    ("x*", ""),
    ("[abc]+", "zzcabz"),
    ("[a-f0-9]+", "xx3fa9gg"),
    ("[^a-c]+", "abcdefabc"),
    ("[a-]+", "b-a-x"),
    (r"[\d_]+", "ab_12_c"),
    (r"\d+", "tel: 0123-45"),
    (r"\D+", "12abc34"),
    (r"\s+", "a \t\r\n b"),
    (r"\S+", "   word  "),
    (r"\w+", "--hello_42!"),
    (r"\W+", "abc-+-def"),
    (r"\.", "a.b"),
    (r"a\tb", "a\tb"),
    ("^abc", "abc"),
    ("^abc", "xabc"),
    ("abc$", "xxabc"),
    ("abc$", "abcx"),
    ("^$", ""),
    ("(a)(b)?(c)", "ac"),
    ("(a|b)*c", "abbac"),
    ("((a)b)+", "ababab"),
    ("(?:ab)+(c)", "ababc"),
    ("(a*)(a*)", "aaaa"),
    ("(a*?)(a*)", "aaaa"),
    ("<(.*)>", "<a><b>"),
    ("<(.*?)>", "<a><b>"),
    ("(\\w+)@(\\w+)\\.com", "mail bob@example.com now"),
    ("colou?r", "the colour red"),
    ("(?:é)+", "aéé!"),
]

for pat, s in CASES:
    for name in ("match", "search"):
        m = getattr(re, name)(pat, s)
        if m is None:
            print(name, repr(pat), repr(s), None)
        else:
            print(name, repr(pat), repr(s), repr(m.group(0)), m.span(), m.groups(),
                  [m.span(i) for i in range(len(m.groups()) + 1)])

# Compiled patterns with pos and endpos; ^ anchors to the start of the whole subject.
p = re.compile("b+")
print(p.search("abbbcbb", 2).span(), p.search("abbbcbb", 4).span(), p.search("abbbcbb", 1, 3).span())
print(p.match("abbb"), p.match("abbb", 1).span(), p.search("abbb", 10), p.search("abbb", -5).span())
print(re.compile("^b").search("ab", 1), re.compile("c$").search("abc", 0, 2))

# bytes subjects give bytes groups.
m = re.search(b"([0-9]+)-([a-z]+)", b"id 42-abc;")
print(m.group(0), m.group(1), m.group(2), m.groups(), m.start(2), m.end(2))

# Unmatched optional groups.
m = re.match("(a)|(b)", "b")
print(m.groups(), m.group(1), m.span(1), m.start(1), m.end(1), m.span(2))

# str positions are character indices.
m = re.search("c+", "ééccé")
print(m.span(), m.start(), m.end())
