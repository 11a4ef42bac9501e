# zarnik-args: -X heapsize=32768 -X portheap=65536 -X pystack=16384
# With no room for an array of keys, sorting with key= still works (computing the keys
# again at each comparison) and raises no MemoryError; with room, each key is computed once.
lst = [(i * 7919) % 2003 for i in range(2000)]
calls = [0]
def key(v):
    calls[0] += 1
    return -v
filler = []
try:
    while True:
        filler.append(bytearray(400))
except MemoryError:
    pass
for i in range(0, len(filler), 2):
    filler[i] = None    # free space only in holes far smaller than the keys would need
lst.sort(key=key)
print(lst[:3], lst[-1], calls[0] > len(lst))
filler = None
calls[0] = 0
lst.sort(key=key, reverse=True)
print(lst[:3], lst[-1], calls[0] == len(lst))
