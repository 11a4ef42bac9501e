# Arrays print as numpy prints them.
from ulab import numpy as np

print(np.array([1.5, 2.25, -3.0]))
print(repr(np.array([1.5, 2.25, -3.0])))
print(repr(np.array([[1, 2, 3], [4, 5, 6]], dtype=np.int8)))
print(np.array([[1, 2, 3], [4, 5, 6]], dtype=np.uint16))
print(repr(np.array([True, False, True])))
print(repr(np.arange(30, dtype=np.int16)))
print(repr(np.arange(40.0)))
print(np.arange(24, dtype=np.uint8).reshape((2, 3, 4)))
print(repr(np.arange(24, dtype=np.int16).reshape((2, 3, 4))))
print(repr(np.array([0.5, 1024.0, 0.0])))
print(repr(np.array([0.0009765625, 2.0])))
print(repr(np.array([float("nan"), float("inf"), -1.5])))
print(repr(np.arange(2000.0)))
print(np.arange(3000, dtype=np.int16).reshape((100, 30)))
print(repr(np.zeros((2, 0), dtype=np.int8)), repr(np.array([], dtype=np.uint8)))
print(repr(np.array([1.0, 2.0]) + 0.5j))
print(np.array([1], dtype=np.int8).dtype, repr(np.array([1], dtype=np.uint16).dtype))
# decimal literals and ranges print with their short digits
print(np.array([0.1, 0.2, 0.3]), np.arange(0, 1, 0.1))
print(repr(np.linspace(0, 1, 11)), np.array([3.14159, -2.71828, 1e-3]))
print(np.array([[0.5, 1.25], [100.125, -7.0]]))
# a summary sizes its columns from the elements it shows
a = np.arange(2000, dtype=np.int16)
a[1000] = -30000
print(a)
