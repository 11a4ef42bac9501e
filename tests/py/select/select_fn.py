# select.select: three lists in, three new lists of ready objects out.
import io
import select

print(select.select([], [], [], 0))
a, b = io.StringIO("x"), io.BytesIO(b"y")
r, w, x = select.select([a, b], [b], [a], 0)
print(len(r), len(w), len(x), b in r, a in r, w == [b])
print(r is not [a, b], type(r) is list)

# An object in several lists asks for the OR of the masks and appears in each.
r, w, x = select.select([a], [a], [], None)
print(r == [a], w == [a], x)

# Time-outs: nothing is ready for the exceptional list of in-memory streams.
print(select.select([], [], [a], 0.01), select.select([], [], [a], 0))

# Tuples are accepted as lists; bad entries give clear errors.
print(select.select((a,), (), ()) == ([a], [], []))
for bad in ([[1]], [[], ["s"], []]):
    try:
        select.select(*(bad + [[]] * (3 - len(bad))), 0)
    except OSError as e:
        print("OSError:", e)
try:
    select.select(1, [], [])
except TypeError:
    print("TypeError")
