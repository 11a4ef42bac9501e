# zarnik-args: -X pystack=64K -X portheap=300K
# With the heap full, raising MemoryError still works and prints with an empty message.
hold = []
try:
    while True:
        hold.append([0] * 4)
except MemoryError:
    pass
print("filled")
raise MemoryError
