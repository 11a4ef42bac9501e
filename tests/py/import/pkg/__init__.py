print("pkg init", __name__)
from . import mod
value = "pkg.value"
_hidden = 1
