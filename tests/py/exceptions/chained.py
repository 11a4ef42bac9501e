# Chained exceptions print the oldest first with the two linking sentences.
def fail(kind):
    raise ValueError(kind)

try:
    try:
        fail("first")
    except ValueError as e:
        raise KeyError("second") from e
except KeyError as k:
    import traceback
    traceback.print_exception(k)
    print(k.__cause__.args, k.__suppress_context__)

try:
    try:
        fail("one")
    except ValueError:
        raise TypeError("two")
except TypeError as t:
    traceback.print_exception(t)
    print(type(t.__context__).__name__, t.__cause__)
    traceback.print_exception(t, chain=False)

try:
    try:
        fail("hidden")
    except ValueError:
        raise RuntimeError("shown") from None
except RuntimeError as r:
    traceback.print_exception(r)

def deep(n):
    if n == 0:
        raise IndexError("bottom")
    deep(n - 1)

try:
    deep(2)
except IndexError as e:
    print("limit 1")
    traceback.print_exception(e, limit=1)
    print("limit -1")
    traceback.print_exception(e, limit=-1)
    print("tb None")
    traceback.print_exception(e, tb=None)
    lines = traceback.format_exception(e)
    print(type(lines).__name__, len(lines), lines[0].endswith("IndexError: bottom\n"))
    try:
        traceback.format_exception(e, file=None) and traceback.format_exception(e, file=1)
    except TypeError as t:
        print("TypeError:", t)
    try:
        traceback.print_exception(5)
    except TypeError as t:
        print("TypeError:", t)

raise KeyError("uncaught") from ValueError("cause")
