# select.select: three lists in, three new lists of ready objects out (the console is
# always writable; in-memory files cannot be polled).
import io
import select
import sys

out = sys.stdout
print(select.select([], [], [], 0))
r, w, x = select.select([], [out], [out], 0)
print(len(r), len(w), len(x), w == [out])
print(w is not [out], type(w) is list)

# An object in several lists asks for the OR of the masks and appears in each it is ready for.
r, w, x = select.select([out], [out], [], None)
print(r, w == [out], x)

# Time-outs: nothing is ready for the exceptional list.
print(select.select([], [], [out], 0.01), select.select([], [], [out], 0))

# Tuples are accepted as lists; bad entries give clear errors.
print(select.select((), (out,), ()) == ([], [out], []))
for bad in ([[1]], [[], ["s"], []]):
    try:
        select.select(*(bad + [[]] * (3 - len(bad))), 0)
    except OSError as e:
        print("OSError:", e)
for mem in (io.StringIO("x"), io.BytesIO(b"y")):
    try:
        select.select([mem], [], [], 0)
    except OSError as e:
        print(type(mem).__name__, "OSError", e.errno)
try:
    select.select(1, [], [])
except TypeError:
    print("TypeError")
