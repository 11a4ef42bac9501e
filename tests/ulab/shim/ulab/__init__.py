"""The array module's interface mapped onto numpy and scipy, so that CPython runs the
same test programs (expected outputs are generated from it)."""
import sys

import numpy
import numpy.fft
import numpy.linalg

numpy.float = numpy.float32
numpy.bool = numpy.bool_
numpy.complex = numpy.complex64

from . import scipy, utils  # noqa: E402

sys.modules["ulab.numpy"] = numpy
sys.modules["ulab.numpy.fft"] = numpy.fft
sys.modules["ulab.numpy.linalg"] = numpy.linalg
