# Extending or slice-assigning an array from its own storage (directly or through a view)
# copies the contents as they were before the operation.
from array import array
a = array('i', [1, 2, 3])
a.extend(memoryview(a))
print(a)
a += memoryview(a)[1:3]
print(a)
b = bytearray(b'abcdef')
b[1:2] = b
print(b)
b[0:7] = b[2:4]
print(b)
c = bytearray(b'xy')
c.extend(c); c.extend(c)
print(c)
c *= 0
print(c, len(c))
c.append(1)
print(c)
# A view taken before the bytearray grew keeps the old storage: writing through it never
# lands in memory that was handed out again.
b = bytearray(4)
v = memoryview(b)
b.extend(bytes(1000))
junk = [bytearray(16) for i in range(50)]
v[0] = 7
print(b[0], len(b), v[0], all(x == bytearray(16) for x in junk))
