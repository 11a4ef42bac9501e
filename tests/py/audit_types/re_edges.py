# Regular-expression edge cases: split with groups and empty matches, BOL anchoring when
# searching from a position, alternation and lazy/greedy ends, substitution templates,
# identity of an unchanged subject, character indices for str subjects, group limits.
import re
def t(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__, e)

t(lambda: re.compile("a(b)c").split("xabcy")); t(lambda: re.compile(",").split("a,b,,c")); t(lambda: re.compile("x*").split("abc"))
t(lambda: re.compile(",").split("a,b,c", 1)); t(lambda: re.compile(",").split(b"a,b"))
t(lambda: re.search("^b", "ab")); t(lambda: re.compile("^b").search("ab", 1)); t(lambda: re.compile("b").search("ab", 1).span())
t(lambda: re.match("a|b|c", "c").group(0)); t(lambda: re.match("a*?", "aaa").end()); t(lambda: re.match("a*", "aaa").end())
t(lambda: re.sub("(a)", r"\1\1", "bab")); t(lambda: re.sub("a", r"\q", "a")); t(lambda: re.sub("(a)", r"\g<1>x", "bab")); t(lambda: re.sub("a", r"\\", "a"))
t(lambda: re.sub("(a)", r"\2", "bab")); t(lambda: re.sub("a", "b", "aaaa", 2)); t(lambda: re.sub("x*", "-", "abc")); t(lambda: re.sub(b"a", b"x", b"bab"))
t(lambda: re.sub("a", lambda m: "<" + m.group(0) + ">", "banana"))
subject = "xyz"
print(re.sub("a", "b", subject) is subject)
t(lambda: re.match(".", "é").end()); t(lambda: re.search("l+", "héllo").span()); t(lambda: re.match(".", "\n") is not None)
t(lambda: re.compile("()" * 64)); t(lambda: re.compile("()" * 63).match("").groups() == ("",) * 63)
t(lambda: re.match("(a)(b)?", "a").groups()); t(lambda: re.match("(a)", "a").group(2)); t(lambda: re.match("(a)?b", "b").span(1))
t(lambda: re.compile("a)")); t(lambda: re.compile("(a")); t(lambda: re.compile("*")); t(lambda: re.compile("\\"))
t(lambda: re.match(r"\d+\s\w", "12 x").group(0)); t(lambda: re.match("[^a-c]+", "dez").group(0)); t(lambda: re.match("[a-]+", "a-a").group(0))
