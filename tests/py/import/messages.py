# Error texts and module printing of this interpreter (they differ from CPython's).
import sys

for stmt in ("import no_such_module", "import pkg.nothing_here", "import rel.top",
             "from pkg import nonexistent", "from _star import nonexistent", "from .. import x", "from . import x"):
    try:
        exec(stmt)
    except ImportError as e:
        print(stmt, "->", e)

import pkg.helper
print(repr(pkg.helper).startswith("<module 'pkg.helper' from '"), repr(pkg.helper).endswith("helper.py'>"))
print(pkg.helper.__file__.endswith("pkg/helper.py"), pkg.__path__.endswith("pkg"))
import nspkg
print(repr(nspkg), nspkg.__path__.endswith("nspkg"))

# With sys.path emptied only built-in modules are found, and the cache is bypassed.
saved = list(sys.path)
sys.path.clear()
import os
print(type(os).__name__, "os" in sys.modules)
try:
    import pkg
except ImportError as e:
    print(e)
sys.path.extend(saved)
import pkg
print(pkg.value)
