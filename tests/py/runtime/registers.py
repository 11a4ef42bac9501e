# Values held in registers and on the machine stack survive what happens under them:
# float and int locals across exceptions raised through several frames (the non-local
# return restores the callee-saved core and floating-point registers), objects reachable
# only from locals across collections, and unaligned packed data.
import gc
import struct


def deep(n, x):
    y = x * 2.0 + 0.25
    if n == 0:
        raise ValueError(y)
    return deep(n - 1, y - x) + y


def keeps_floats(rounds):
    a, b, c, d = 1.5, -2.25, 1024.0, 0.125
    i, j = 7, -3
    caught = 0
    for r in range(rounds):
        try:
            deep(r % 5, a + r)
        except ValueError as e:
            caught += 1
            last = e.args[0]
        a, b, c, d = a + 0.5, b - 0.25, c / 2.0, d * 2.0
        i, j = i + j, j - 1
    return a, b, c, d, i, j, caught, last


print(keeps_floats(12))


def churn():
    # The only references to these live in this frame while garbage piles up around them.
    keep = [bytearray(b"%d" % k) * 3 for k in range(40)]
    tag = ("tag", 3.5, [1, 2])
    for _ in range(30):
        junk = [list(range(20)) for _ in range(20)]
        gc.collect()
    return sum(len(k) for k in keep), tag, len(junk)


print(churn())

buf = bytearray(range(40))
print([struct.unpack_from("<I", buf, off)[0] for off in (1, 2, 3, 5)])
print([struct.unpack_from("<h", buf, off)[0] for off in (1, 3)], struct.unpack_from(">i", buf, 33)[0])
struct.pack_into("<f", buf, 7, 2.5)
struct.pack_into("<q", buf, 13, -2)
print(struct.unpack_from("<f", buf, 7)[0], struct.unpack_from("<q", buf, 13)[0], buf[7:21].hex())
