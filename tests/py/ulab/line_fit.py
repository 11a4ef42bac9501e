# A least-squares line through noisy points, by polyfit and by the normal equations.
from ulab import numpy as np

x = np.array([0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0])
noise = np.array([0.1, -0.2, 0.05, 0.15, -0.1, 0.0, 0.2, -0.15])
y = 1.5 * x - 0.75 + noise
slope, intercept = np.polyfit(x, y, 1)
print("polyfit: slope %.4f intercept %.4f" % (slope, intercept))
A = np.concatenate((x.reshape((8, 1)), np.ones((8, 1))), axis=1)
coef = np.dot(np.linalg.inv(np.dot(A.T, A)), np.dot(A.T, y))
print("normal equations: slope %.4f intercept %.4f" % (coef[0], coef[1]))
q, r = np.linalg.qr(A)
print("qr residual %.4f" % np.linalg.norm(np.dot(q, r) - A))
fit = np.polyval(np.array([slope, intercept]), x)
print("rms error %.4f" % np.sqrt(np.mean((fit - y) ** 2)))
p2 = np.polyfit(x, x * x * 0.5 + 2, 2)
print("quadratic:", " ".join("%.3f" % (round(v, 3) + 0.0) for v in p2))
