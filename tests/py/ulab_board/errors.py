# What the array module refuses, and how.
from ulab import numpy as np


def attempt(text):
    try:
        r = eval(text)
        print(text, "->", r)
    except Exception as e:
        print(text, "->", type(e).__name__, e)


a = np.arange(6).reshape((2, 3))
ro = np.frombuffer(b"\x01\x02\x03\x04", dtype=np.uint8)
for t in ["np.zeros((1, 1, 1, 1, 1))", "np.array([1], dtype='int64')", "a[2]", "a[0, 3]", "a[0, 0, 0]",
          "a + np.zeros(4)", "a.reshape((4, 2))", "np.linalg.inv(np.zeros((2, 2)))",
          "np.linalg.cholesky(-np.eye(2))", "np.linalg.inv(np.zeros((2, 3)))",
          "np.linalg.eig(np.array([[1.0, 2.0], [0.0, 1.0]]))", "np.sum(a, axis=2)", "np.min(np.zeros(0))",
          "np.array([1.0]) & 1", "np.fft.fft(np.zeros((2, 2)))", "len(np.array([1.0]).T)", "bool(a)",
          "np.array([[1], [1, 2]])", "hash(a)", "np.sqrt('x')", "a[10 ** 12]",
          "a[::0]", "np.zeros((65536, 65536))", "np.arange(0, 10, 0)", "np.concatenate(([1, 2], [[3]]))"]:
    attempt(t)
try:
    ro[0] = 5
except ValueError as e:
    print("read-only:", e)
print(ro, ro.sum())
