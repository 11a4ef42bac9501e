# Patterns that would loop for ever or backtrack too deeply end with RuntimeError,
# never a hang or a crash; the interpreter keeps working afterwards.
import re

CASES = [
    ("(a*)*b", "a" * 20),
    ("(a*)+b", "aaaa"),
    ("(a?)*$", "ab"),
    ("(x*|y)*z", "xxyy"),
    ("(|a)*b", "a"),
    ("(a|b*)*c", "abab"),
]
for pat, s in CASES:
    for op in ("match", "search"):
        try:
            print(op, pat, getattr(re, op)(pat, s))
        except RuntimeError as e:
            print(op, pat, "RuntimeError:", e)

# Deep backtracking over a long subject.
try:
    m = re.match("(.)*x", "y" * 200000)
    print("deep ok", m)
except RuntimeError as e:
    print("deep RuntimeError:", e)

# Deeply nested groups in the pattern text.
try:
    re.compile("(?:" * 1000000 + "a" + ")" * 1000000)
    print("nested compiled")
except (RuntimeError, ValueError) as e:
    print("nested", type(e).__name__)

# sub and split through the same limits.
for f in (lambda: re.sub("(a*)*b", "x", "aaa"), lambda: re.compile("(a*)*b").split("aaa")):
    try:
        f()
    except RuntimeError as e:
        print("RuntimeError:", e)
print(re.sub("a+", "-", "baaac"))
