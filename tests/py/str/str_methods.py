# String methods whose results match CPython: each row is (receiver, method, args).
def attempt(f):
    try:
        return repr(f())
    except Exception as e:
        return type(e).__name__

cases = [
    ("hello world", "find", ("o",)), ("hello world", "find", ("o", 5)), ("hello world", "find", ("o", 5, 7)),
    ("hello world", "find", ("z",)), ("hello world", "rfind", ("o",)), ("hello world", "rfind", ("o", 0, 5)),
    ("hello world", "index", ("wor",)), ("hello world", "rindex", ("l",)), ("hello", "index", ("z",)),
    ("hello", "rindex", ("z",)), ("héllo wörld", "find", ("ö",)), ("héllo wörld", "rfind", ("l",)),
    ("héllo", "find", ("l", -2)), ("héllo", "find", ("", 2)), ("abc", "find", ("",)), ("abc", "rfind", ("",)),
    ("abc", "find", ("b", None, None)), ("aaaa", "count", ("aa",)), ("abc", "count", ("",)),
    ("héllo", "count", ("",)), ("héllo", "count", ("l", 3)), ("abcabc", "count", ("bc", 1, -1)),
    ("a b  c ", "split", ()), (" a b c", "split", (None, 1)), ("a,,b", "split", (",",)),
    ("a,b,c", "split", (",", 1)), ("a,b,c", "split", (",", -1)), ("a,b,c", "split", (",", 0)),
    ("  ", "split", ()), ("", "split", ()), ("", "split", (",",)), ("a\tb\nc\rd\x0be\x0cf", "split", ()),
    ("a b ", "split", (None, 1)), ("abXYcdXY", "split", ("XY",)), ("a,b,c", "rsplit", (",", 1)),
    ("a,b,c", "rsplit", (",",)), ("a,b,c", "rsplit", (",", 5)), ("a,,b,", "rsplit", (",", 2)),
    ("a b c", "rsplit", ()), ("a,b", "rsplit", (",", 0)),
    ("a\nb\r\nc\rd\n", "splitlines", ()), ("a\nb\r\nc\rd\n", "splitlines", (True,)), ("", "splitlines", ()),
    ("\n\n", "splitlines", ()), ("x", "splitlines", ()),
    ("hello", "startswith", ("he",)), ("hello", "startswith", ("lo", 3)), ("hello", "startswith", (("x", "h"),)),
    ("hello", "endswith", ("lo",)), ("hello", "endswith", ("l", 0, 4)), ("hello", "endswith", (("x", "y"),)),
    ("héllo", "startswith", ("llo", 2)), ("héllo", "endswith", ("é", 0, 2)),
    ("  hi \t\n", "strip", ()), ("  hi  ", "lstrip", ()), ("  hi  ", "rstrip", ()), ("xxhixx", "strip", ("x",)),
    ("abchiabc", "strip", ("cba",)), ("   ", "strip", ()), ("hi", "strip", ()), ("hi", "strip", (None,)),
    ("éhié", "strip", ("é",)), ("éaè", "strip", ("è",)), ("aéa", "lstrip", ("a",)),
    ("ab", "replace", ("", "-")), ("aaa", "replace", ("a", "b", 2)), ("aaa", "replace", ("a", "b", 0)),
    ("aaa", "replace", ("a", "bb", -1)), ("abc", "replace", ("x", "y")), ("ab", "replace", ("abc", "x")),
    ("héé", "replace", ("é", "e")), ("hé", "replace", ("", "|")), ("abab", "replace", ("ab", "")),
    ("ab", "replace", ("", "-", 2)), ("", "replace", ("", "x")),
    ("a=b=c", "partition", ("=",)), ("a=b=c", "rpartition", ("=",)), ("abc", "partition", ("x",)),
    ("abc", "rpartition", ("x",)), ("abc", "partition", ("abc",)), ("héllo", "partition", ("l",)),
    ("x", "center", (4,)), ("abc", "center", (2,)), ("ab", "center", (6,)), ("", "center", (3,)),
    ("Hello World 1é", "lower", ()), ("Hello World 1é", "upper", ()),
    ("   ", "isspace", ()), ("", "isspace", ()), (" a ", "isspace", ()), ("abc", "isalpha", ()),
    ("ab1", "isalpha", ()), ("", "isalpha", ()), ("123", "isdigit", ()), ("", "isdigit", ()), ("1a", "isdigit", ()),
    ("Ab1", "isupper", ()), ("AB1", "isupper", ()), ("123", "isupper", ()), ("", "isupper", ()),
    ("ab1", "islower", ()), ("aB", "islower", ()), ("123", "islower", ()),
    (",", "join", (["a", "b", "c"],)), ("", "join", (("x", "y"),)), ("-", "join", ([],)), ("-", "join", (["one"],)),
    ("é", "join", (iter(["a", "b"]),)), (", ", "join", (map(str, range(4)),)), ("-", "join", ("abc",)),
    ("-", "join", ({"k": 1},)),
    ("héllo", "encode", ()), ("abc", "encode", ("utf-8",)),
]
def show(args):
    plain = (str, bytes, int, bool, tuple, list, dict, type(None))
    return "(" + ", ".join(repr(a) if isinstance(a, plain) else "<it>" for a in args) + ")"

for recv, name, args in cases:
    print(repr(recv), name, show(args), attempt(lambda: getattr(recv, name)(*args)))

# keyword forms
print("a b c".split(maxsplit=1), "a,b,c".split(sep=",", maxsplit=1), "a,b,c".rsplit(",", maxsplit=1))
print("a\nb\n".splitlines(keepends=True))
# methods on a heap string made at run time behave like those on an interned one
h = "".join(["ab", "cd", "ab"])
print(h.find("ab", 1), h.count("ab"), h.replace("ab", "X"), h.split("c"), h.upper(), h.startswith("abc"))
