# Value iteration over a grid world: dicts keyed by nested state tuples.
W, H = 24, 20
walls = {(x, y) for x in range(W) for y in range(H) if (x * 7 + y * 3) % 11 == 0}
goal = (W - 1, H - 1)
moves = ((0, 1), (1, 0), (0, -1), (-1, 0))
states = [((x, y), k) for x in range(W) for y in range(H) if (x, y) not in walls for k in range(10)]
V = {s: 0 for s in states}
for sweep in range(50):
    newV = {}
    for s in states:
        (x, y), k = s
        if (x, y) == goal:
            newV[s] = 1000
            continue
        best = -10 ** 9
        for dx, dy in moves:
            nx, ny = x + dx, y + dy
            if 0 <= nx < W and 0 <= ny < H and (nx, ny) not in walls:
                nk = (k + 1) % 10
                v = V[((nx, ny), nk)] * 9 // 10 - 1
            else:
                v = V[s] - 5
            if v > best:
                best = v
        newV[s] = best
    V = newV
seen = {}
for (p, k), v in V.items():
    seen[(k, p)] = seen.get((k, p), 0) + v
print(len(V), sum(V.values()), max(seen.values()), len(seen))
