# The frequency of a sampled tone from the peak of its spectrum.
import math
from ulab import numpy as np
from ulab import utils

fs = 8000
n = 1024
for f in (440.0, 1000.0, 2500.0):
    t = np.arange(n, dtype=np.float) / fs
    window = 0.5 - 0.5 * np.cos(2 * math.pi * np.arange(n, dtype=np.float) / n)
    x = np.sin(2 * math.pi * f * t) * window
    spectrum = abs(np.fft.fft(x))[:n // 2]
    k = int(np.argmax(spectrum))
    # a parabola through the peak and its neighbours refines the bin
    a, b, c = spectrum[k - 1], spectrum[k], spectrum[k + 1]
    delta = 0.5 * (a - c) / (a - 2 * b + c)
    print("tone %6.1f Hz: bin %d, estimate %.0f Hz" % (f, k, (k + delta) * fs / n))
    s = utils.spectrogram(x)
    print("  spectrogram peak", int(np.argmax(s[:n // 2])))
x = np.sin(2 * math.pi * 3 * np.arange(12, dtype=np.float) / 12)
print("length 12 peak", int(np.argmax(abs(np.fft.fft(x))[:6])))
