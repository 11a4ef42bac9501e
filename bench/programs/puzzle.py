# Exhaustive placement search with many short-lived lists (n queens, all solutions).
def solve(n):
    count = 0
    stack = [[]]
    while stack:
        cols = stack.pop()
        row = len(cols)
        if row == n:
            count += 1
            continue
        for c in range(n):
            ok = True
            for r, cc in enumerate(cols):
                if cc == c or abs(cc - c) == row - r:
                    ok = False
                    break
            if ok:
                stack.append(cols + [c])
    return count

def tiles(w, h):
    # ways to tile a w x h board with 1x2 dominoes, by profile lists
    ways = {tuple([0] * w): 1}
    for _ in range(h):
        nxt = {}
        for prof, k in ways.items():
            def fill(i, cur, out):
                if i == w:
                    t = tuple(out)
                    nxt[t] = nxt.get(t, 0) + k
                    return
                if cur[i]:
                    fill(i + 1, cur, out + [0])
                    return
                fill(i + 1, cur, out + [1])
                if i + 1 < w and not cur[i + 1]:
                    fill(i + 2, cur, out + [0, 0])
            fill(0, list(prof), [])
        ways = nxt
    return ways.get(tuple([0] * w), 0)

print(solve(8), solve(11), tiles(8, 10), tiles(6, 12))
