# array.array: construction, element conversion, growth, slicing, operators, printing.
from array import array
a = array('h', [1, 2, 3])
print(a, len(a), a[0], a[-1], list(a), 2 in a)
a.append(-4)
a.extend([5, 6])
a.extend(array('h', [7]))
print(a, a[1:3], a[::1])
a[0] = 100
a[1:3] = array('h', [8, 9, 10])
print(a)
a[1:4] = array('h')
print(a)
print(array('h', [1, 2]) == array('h', [1, 2]), array('h', [1, 2]) == array('h', [1, 3]))
print(array('B', [1, 2]) < array('B', [1, 3]), array('b', [1]) == b'\x01')
print(array('i', b'\x01\x00\x00\x00\x02\x00\x00\x00'))
print(array('f', [1.5, 2.5]), array('d', [0.5]), array('q', [-1]), array('Q', [1 << 40]))
print(array('b') + array('b', [1]), array('B', [1, 2]) * 2, array('I'))
x = array('b', [1, 2])
x += array('b', [3])
x *= 2
print(x, len(x), bool(array('b')), bool(x))
for i in range(9):
    x.append(i)
print(len(x), x[-1])
x.extend(x)
print(len(x), x[:4])
for bad in ("array('x')", "array('i', b'abc')", "array('h', [1])[5]", "array('b', [1, 2])[::2]", "array('f', [1.0]) < array('f', [2.0])"):
    try:
        eval(bad)
        print(bad, "no error")
    except (ValueError, OverflowError, IndexError, NotImplementedError, TypeError) as e:
        print(bad, type(e).__name__)
