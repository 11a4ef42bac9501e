# zarnik-args: -X heapsize=16384
# With a small first area the heap grows into further areas from the port heap, and
# a structure larger than the first area still works; finalisers and deep structures
# survive collections during growth.
import gc

big = [None] * 20000          # far larger than the first area
for i in range(len(big)):
    big[i] = i
print(sum(big))

nested = []
node = nested
for i in range(300):            # deeper than the collector's mark stack
    child = [i]
    node.append(child)
    node = child
gc.collect()
depth = 0
node = nested
while len(node) > 1 or (node and isinstance(node[-1], list)):
    node = node[-1]
    depth += 1
print(depth)

wide = [[j] for j in range(500)]   # more children than the mark stack holds
gc.collect()
print(sum(x[0] for x in wide))

big = None
wide = None
nested = node = None
gc.collect()
again = [0] * 20000            # the freed space (or a new area) serves again
print(len(again))
again = None

gc.disable()
grow = [bytearray(100) for i in range(400)]   # grows at once instead of collecting
print(len(grow), gc.isenabled())
gc.enable()
