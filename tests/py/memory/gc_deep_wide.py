# The collector keeps everything reachable through wide data (a list of many lists, a
# dict of tuples) and through data nested far deeper than its mark stack (a long chain
# of instances, nested lists), over collections that free garbage in between.
import gc

class Node:
    def __init__(self, nxt, v):
        self.nxt = nxt
        self.v = v
        self.pad = [v, str(v)]

def build_and_check():
    wide = [[i] * 10 for i in range(1000)]
    table = {i: (str(i), [i, {i: i}]) for i in range(500)}
    head = None
    for i in range(1500):
        head = Node(head, i)
    deep = [None, "top"]
    cur = deep
    for i in range(300):
        nxt = [None, str(i)]
        cur[0] = nxt
        cur = nxt
    for _ in range(3):
        junk = [bytearray(100) for _ in range(200)]
        junk = None
        gc.collect()
    print("wide", all(wide[i][9] == i for i in range(1000)))
    print("table", all(table[i][0] == str(i) and table[i][1][1][i] == i for i in range(500)))
    n = 0
    ok = True
    h = head
    while h is not None:
        ok = ok and h.v == 1499 - n and h.pad[1] == str(h.v)
        n += 1
        h = h.nxt
    print("chain", ok, n)
    c = deep[0]
    k = 0
    ok = True
    while c:
        ok = ok and c[1] == str(k)
        c = c[0]
        k += 1
    print("nested", ok, k)
    return gc.mem_alloc()

live = build_and_check()
gc.collect()
print("freed afterwards", gc.mem_alloc() < live // 2)
