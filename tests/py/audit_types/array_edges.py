# array, bytearray and memoryview edge cases: construction errors, shared views,
# read-only views, cast, comparisons by element code, `in`, raw + and slice assignment.
from array import array
def t(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__, e)

t(lambda: bytearray(3)); t(lambda: bytearray('x')); t(lambda: bytearray(b'ab') + b'c'); t(lambda: bytearray(-1)); t(lambda: bytearray(3, 1))
view = memoryview(b'abcd')[1:3]
t(lambda: bytes(view)); t(lambda: len(view)); t(lambda: view[0])
def store_ro(): view[0] = 1
t(store_ro)
ba = bytearray(b'abcd')
mv = memoryview(ba)[1:3]
mv[0] = 65
print(ba)
def grow_view(): mv[0:1] = b'xyz'
t(grow_view)
t(lambda: len(memoryview(bytearray(4)).cast('I'))); t(lambda: memoryview(b'abc').cast('H'))
t(lambda: array('h', [1, 2]) == array('h', [1, 2])); t(lambda: array('f', [1.0]) < array('f', [2.0]))
t(lambda: array('h', [1]) < array('h', [2])); t(lambda: array('B', [1]) < array('B', [2])); t(lambda: array('h', [1]) == array('i', [1])); t(lambda: array('h', [1]) == 5)
t(lambda: b'b' in bytearray(b'abc')); t(lambda: 1 in bytearray(b'a')); t(lambda: 1 in array('i', [1]))
a = array('i')
for i in range(9):
    a.append(i)
print(a, len(a))
t(lambda: array('x')); t(lambda: array('h', b'\x01')); t(lambda: array('h', b'\x01\x00\x02\x00')); t(lambda: array('b', [200])); t(lambda: array('B', [1, 2])[5])
t(lambda: array('b', [1]) + array('h', [3])); t(lambda: array('i', [1]) * 3); t(lambda: bytearray([1, 2, 3])[::2])
def slice_bytes():
    r = array('b', [1, 2, 3]); r[1:2] = b'xy'; return r
t(slice_bytes)
def slice_list():
    r = array('i', [1, 2]); r[0:1] = [5]; return r
t(slice_list)
def slice_size():
    r = array('i', [1, 2]); r[0:1] = array('h', [5]); return r
t(slice_size)
def ext_self():
    r = array('h', [1, 2]); r.extend(r); return r
t(ext_self)
t(lambda: array('f', [1.5])); t(lambda: array('q', [2**63 - 1])); t(lambda: array('Q', [2**64 - 1]))
