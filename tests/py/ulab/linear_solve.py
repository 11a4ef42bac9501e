# A small linear system solved three ways: inverse, Cholesky, triangular solves.
from ulab import numpy as np
from ulab import scipy as spy

A = np.array([[4.0, -2.0, 1.0], [-2.0, 4.0, -2.0], [1.0, -2.0, 4.0]])
b = np.array([11.0, -16.0, 17.0])
x = np.dot(np.linalg.inv(A), b)
print("inverse:", " ".join("%.4f" % v for v in x))
print("det %.3f" % np.linalg.det(A))
L = np.linalg.cholesky(A)
x2 = spy.linalg.cho_solve((L, True), b)
print("cholesky:", " ".join("%.4f" % v for v in x2))
y = spy.linalg.solve_triangular(L, b, lower=True)
x3 = spy.linalg.solve_triangular(L.T, y, lower=False)
print("triangular:", " ".join("%.4f" % v for v in x3))
print("residual small:", np.max(abs(np.dot(A, x) - b)) < 1e-4)
try:
    np.linalg.inv(np.array([[1.0, 2.0], [2.0, 4.0]]))
except Exception:
    print("singular matrix raises")
