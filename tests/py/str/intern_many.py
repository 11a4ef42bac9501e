# Thousands of names interned while the program runs (attribute names made with setattr,
# spread over many string pools) are each found again, and never confused with each other.
class Box:
    pass

b = Box()
names = ["attr_%d_%s" % (i, "x" * (i % 40)) for i in range(6000)]
for i, n in enumerate(names):
    setattr(b, n, i)
print(all(getattr(b, n) == i for i, n in enumerate(names)))
print(sum(1 for n in names if hasattr(b, n + "y")), hasattr(b, "attr_5999_" + "x" * 39), hasattr(b, "attr_6000_"))
d = {}
for n in names[::7]:
    d[n] = len(n)
print(len(d), sum(d.values()), all(d["".join(list(n))] == len(n) for n in names[::7]))
