# bytearray and memoryview: construction, mutation, sharing of the underlying bytes.
b = bytearray(3)
print(b, len(b), bytearray(), bytearray(b'ab') + b'c', bytearray([65, 66]))
print(bytearray('abc', 'utf-8'), bytearray(range(3)))
b[0] = 255
b[1:2] = b'xyz'
print(b, b'x' in b, b'q' in b, b[1], b[-1])
b.append(33)
b.extend(b'!!')
print(b, b.find(b'z'), b.upper())
for bad in ("bytearray('x')", "bytearray(2, 3)", "1 in bytearray(b'a')", "bytearray(b'a')[0:1] = 5"):
    try:
        exec(bad)
        print(bad, "no error")
    except (TypeError, NotImplementedError) as e:
        print(bad, type(e).__name__)

m = memoryview(b'abcd')
print(len(m), m[0], bytes(m[1:3]), bytes(m[1:][1:]))
try:
    m[0] = 1
except TypeError:
    print("read-only view")
ba = bytearray(b'hello')
v = memoryview(ba)
v[0] = 72
v[1:3] = b'EL'
print(ba, bytes(v[-2:]))
w = memoryview(bytearray(8)).cast('I')
print(len(w), w[0], w[1])
w[1] = 0x01020304
print(bytes(memoryview(w).cast('B')))
try:
    memoryview(bytearray(6)).cast('I')
except TypeError:
    print("length not a multiple of itemsize")
print(memoryview(bytearray(b'ab')) == b'ab', list(memoryview(b'xy')))
