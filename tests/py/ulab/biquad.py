# A low-pass biquad (the audio cookbook design) run over a sensor trace with sosfilt,
# in one go and in chunks carrying the filter state.
import math
from ulab import numpy as np
from ulab import scipy as spy

fs = 1000.0
f0 = 50.0
q = 0.7071
w0 = 2 * math.pi * f0 / fs
alpha = math.sin(w0) / (2 * q)
cw = math.cos(w0)
b = [(1 - cw) / 2, 1 - cw, (1 - cw) / 2]
a = [1 + alpha, -2 * cw, 1 - alpha]
sos = np.array([[b[0] / a[0], b[1] / a[0], b[2] / a[0], 1.0, a[1] / a[0], a[2] / a[0]]])

n = 400
t = np.arange(n, dtype=np.float) / fs
x = np.where(t > 0.05, 1.0, 0.0) + 0.5 * np.sin(2 * math.pi * 300 * t)
y = spy.signal.sosfilt(sos, x)
print("dc gain %.3f" % (np.sum(sos[0, :3]) / (1 + sos[0, 4] + sos[0, 5])))
for i in (0, 60, 100, 200, 399):
    print("%3d %.3f" % (i, y[i]))
print("ripple after settling %.3f" % (np.max(y[200:]) - np.min(y[200:])))

zi = np.zeros((1, 2))
parts = []
for k in range(0, n, 100):
    part, zi = spy.signal.sosfilt(sos, x[k:k + 100], zi=zi)
    parts.append(part)
joined = np.concatenate(parts)
print("chunked equals whole:", np.max(abs(joined - y)) < 1e-5)
