import sys

import scipy.linalg as linalg
import scipy.optimize as optimize
import scipy.signal as signal
import scipy.special as special

for _name, _mod in (("linalg", linalg), ("optimize", optimize), ("signal", signal), ("special", special)):
    sys.modules["ulab.scipy." + _name] = _mod
