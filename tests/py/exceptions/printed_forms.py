# How exceptions print: repr keeps the args tuple, OSError shows errno texts.
print(repr(ValueError("x", 1)), repr(ValueError("x")), repr(KeyError()))
print(str(KeyError("k")), str(OSError(2)), str(OSError(2, "f")), str(OSError(999)))
print(OSError(2).strerror, OSError(20).strerror, OSError(999).strerror)
print(str(OSError(1, 2, 3)))

class Custom(Exception):
    pass

print(repr(Custom("c")), str(Custom("c")))
import sys
sys.print_exception(Custom("shown"))
try:
    raise ValueError
except ValueError as e:
    sys.print_exception(e)

class WithStr(Exception):
    def __str__(self):
        return "own text"

sys.print_exception(WithStr(1))
print(str(WithStr(1)), WithStr(1).args)
