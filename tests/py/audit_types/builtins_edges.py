# Built-in function edge cases: round (ints and single-precision floats), min/max with
# key/default, sorted's keyword rule, chr/ord, print options, exec/eval dictionaries,
# getattr/hasattr.
def t(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__, e)

for args in [(25, -1), (35, -1), (-25, -1), (15, -1), (5, -1), (12345, -2), (7, 0), (7, 3)]:
    t(lambda: round(*args))
t(lambda: round(2.5)); t(lambda: round(3.5)); t(lambda: round(-0.5)); t(lambda: round(1.25, 1)); t(lambda: round(float('inf'))); t(lambda: round(float('nan')))
t(lambda: min([])); t(lambda: max(())); t(lambda: min([], default=0)); t(lambda: max(1, 2, key=lambda v: -v))
t(lambda: min([(1, 'a'), (1, 'b')], key=lambda t: t[0])); t(lambda: max([(1, 'a'), (1, 'b')], key=lambda t: t[0])); t(lambda: min(1, 2, default=0)); t(lambda: min(1))
t(lambda: sorted([3, 1], lambda v: v)); t(lambda: sorted([1, 3, 2], key=None, reverse=True))
t(lambda: chr(-1)); t(lambda: chr(0x110000)); t(lambda: chr(0xE9)); t(lambda: chr(0x10FFFF) == "\U0010ffff")
t(lambda: ord("ab")); t(lambda: ord("")); t(lambda: ord("é")); t(lambda: ord(b"\xff")); t(lambda: ord(b"ab")); t(lambda: ord(1))
print(1, 2, sep="-", end="!")
print()
print("a", "b", sep=b"", end=b"\n")
t(lambda: print(sep=None)); t(lambda: print(end=None))
x = 5
t(lambda: exec("x = 1", {}))
print(x)
g = {}
exec("y = 2", g)
print(g["y"])
t(lambda: eval("1+1", [])); t(lambda: eval("1+1", {}, [])); t(lambda: eval("a*2", {"a": 4})); t(lambda: eval("b", {"b": 1}, {"b": 2}))
t(lambda: compile("1", "f", "bogus")); t(lambda: eval(compile("3*3", "f", "eval")))
t(lambda: getattr(1, "nope", 5)); t(lambda: getattr(1, "nope")); t(lambda: hasattr(1, "nope")); t(lambda: hasattr([], "append"))
class Boom:
    @property
    def p(self): raise ValueError("inner")
t(lambda: hasattr(Boom(), "p")); t(lambda: getattr(Boom(), "p", 1))
