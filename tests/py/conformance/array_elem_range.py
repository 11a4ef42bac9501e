# Storing an integer that does not fit the element must raise, never wrap silently;
# in-range values, including those beyond the small-int range, must be stored exactly.
import array


def attempt(label, fn):
    try:
        fn()
        print(label, "stored")
    except OverflowError as e:
        print(label, "OverflowError", e)


ba = bytearray(3)


def set_ba(i, v):
    ba[i] = v


attempt("ba[0]=256", lambda: set_ba(0, 256))
attempt("ba[1]=-1", lambda: set_ba(1, -1))
attempt("ba[2]=255", lambda: set_ba(2, 255))
print(ba)
attempt("bytearray([1, 300])", lambda: bytearray([1, 300]))
attempt("append(-1)", lambda: ba.append(-1))
print(len(ba))

# (code, smallest valid, largest valid, below range, above range)
table = [
    ("b", -128, 127, -129, 128),
    ("B", 0, 255, -1, 256),
    ("h", -32768, 32767, -32769, 32768),
    ("H", 0, 65535, -1, 65536),
    ("i", -2**31, 2**31 - 1, -2**31 - 1, 2**31),
    ("I", 0, 2**32 - 1, -1, 2**32),
    ("q", -2**63, 2**63 - 1, -2**63 - 1, 2**63),
    ("Q", 0, 2**64 - 1, -1, 2**64),
]
for code, lo, hi, below, above in table:
    a = array.array(code, [lo, hi])
    a.append(hi)
    print(code, list(a), a[0] == lo, a[1] == hi)

    def store(v):
        a[0] = v

    attempt(code + " below", lambda: store(below))
    attempt(code + " above", lambda: store(above))
    attempt(code + " append", lambda: a.append(above))
    print(code, len(a), a[0] == lo)

mv = memoryview(bytearray(2))


def set_mv():
    mv[0] = 999


attempt("memoryview", set_mv)
print(bytes(mv))
