# The generic modules of the built-in table: __future__ features import, __main__ is the
# running program's namespace, and zarnik.const passes its value through.
from __future__ import annotations
from __future__ import division, print_function, generator_stop
import __main__
from zarnik import const

LIMIT = const(10)
_HIDDEN = const(3)


def scaled(v: int) -> int:
    return v * LIMIT + _HIDDEN


counter = 1
print(__name__ == "__main__", __main__.__name__ == __name__)
print(scaled(2), __main__.scaled(1), __main__.counter, __main__.__name__)
__main__.counter += 5
print(counter)
__main__.added = "new"
print(added)
print(const("text"), const(2) + const(3))
try:
    from __future__ import not_a_feature
except ImportError:
    print("ImportError")
