# Error texts and module printing of this interpreter (they differ from CPython's).
import sys

try:
    import no_such_module
except ImportError as e:
    print(e)
try:
    import pkg.nothing_here
except ImportError as e:
    print(e)
try:
    import rel.top
except ImportError as e:
    print(e)
try:
    from pkg import nonexistent
except ImportError as e:
    print(e)
try:
    from _star import nonexistent
except ImportError as e:
    print(e)
try:
    from .. import x
except ImportError as e:
    print(e)
try:
    from . import x
except ImportError as e:
    print(e)

import pkg.helper
print(repr(pkg.helper).startswith("<module 'pkg.helper' from '"), repr(pkg.helper).endswith("helper.py'>"))
print(pkg.helper.__file__.endswith("pkg/helper.py"), pkg.__path__.endswith("pkg"))
import nspkg
print(repr(nspkg), nspkg.__path__.endswith("nspkg"))

# With sys.path emptied only built-in modules are found, and the cache is bypassed.
saved = list(sys.path)
sys.path.clear()
import sys as sys2
print(type(sys2).__name__, sys2 is sys)
try:
    import pkg
except ImportError as e:
    print(e)
sys.path.extend(saved)
import pkg
print(pkg.value)
