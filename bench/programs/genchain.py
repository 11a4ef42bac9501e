# Many deep chains of delegating generators, all alive at once (each a heap object
# holding its frame), while short-lived values come and go.
def leaf(n):
    for i in range(n):
        yield (i, [i])

def link(depth, n, keep):
    keep.append([depth] * 8)
    if depth == 0:
        yield from leaf(n)
    else:
        yield from link(depth - 1, n, keep)

total = 0
for rep in range(6):
    keep = []
    gens = [link(200, 300, keep) for _ in range(60)]
    for g in gens:
        total += next(g)[0]
    for g in gens:
        for t, l in g:
            total += t + len(l)
    total += len(keep)
print(total)
