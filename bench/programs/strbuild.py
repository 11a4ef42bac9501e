# String building, slicing, join, split, replace and %-formatting in loops.
total = 0
for rep in range(60):
    parts = []
    for i in range(5000):
        parts.append("item%d:%s" % (i, "x" * (i % 7)))
    s = ",".join(parts)
    fields = s.split(",")
    total += len(fields) + len(s)
    t = s.replace("item", "it").replace(":", "=")
    total += t.count("=") + len(t)
    acc = ""
    for f in fields[:2000]:
        acc += f[2:6]
    total += len(acc)
    words = " ".join(f.upper() for f in fields[::3]).split()
    total += sum(len(w) for w in words)
    lines = ["%-8s|%5d|%6.2f" % (w[:8], i, i / 8) for i, w in enumerate(words)]
    total += sum(len(l) for l in lines)
    total += len("".join(reversed(s[:3000]))) + s.find("item4999") + len(s.strip("i,"))
    total += sum(1 for f in fields if f.startswith("item1") and f.endswith("x"))
print(total)
