# The gc module and the heap: collection, enable/disable, accounting, growth by new
# areas and giving them back.
import gc

print(gc.isenabled())
gc.disable()
print(gc.isenabled())
gc.enable()
print(gc.isenabled())
print(gc.collect())

# Garbage is reclaimed: allocation accounting drops after a collection.
gc.collect()
before = gc.mem_alloc()
junk = [[i] * 10 for i in range(200)]
during = gc.mem_alloc()
junk = None
gc.collect()
after = gc.mem_alloc()
print(during > before, after < during)
print(type(gc.mem_free()) is int, gc.mem_free() > 0)

# Live data survives many collections while lots of garbage is made.
keep = {}
for i in range(3000):
    keep[i] = str(i) * 3
    tmp = [i, i + 1, (i, i)]
    if i % 500 == 0:
        gc.collect()
print(len(keep), keep[0], keep[2999], all(keep[i] == str(i) * 3 for i in range(3000)))
