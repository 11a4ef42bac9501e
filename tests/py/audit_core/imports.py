# Where imports are looked up, and how packages and module attributes behave.
import sys
sys.path.insert(0, "aimp")

# A directory with __init__.py wins over a file of the same name; a directory
# without one loses to the file.
import pk
print(pk.where, pk.x.val)
import pk2
print(pk2.where)

# A relative import inside a plain submodule resolves against its package.
import pk.mod

# import a.b binds a; from a.b import c gets a.b.
import pk.x
print(type(pk).__name__, pk.__name__)
from pk.x import val
print(val)
print(__import__("pk.x").__name__, __import__("pk.x", None, None, ("val",)).__name__)

# Relative import at top level.
for src in ("from .. import x", "from . import x"):
    try:
        exec(src)
    except ImportError as e:
        print(src, "->", e)

# A file shadows an extensible built-in; with sys.path emptied the cache is
# bypassed and the built-in is found again.
import json
print(json.where)
saved = sys.path[:]
sys.path.clear()
import json as json2
print(hasattr(json2, "where"), hasattr(json2, "dumps"))
import math
print(type(math).__name__, hasattr(math, "where"))
sys.path.extend(saved)
import json as json3
print(json3 is json)

# A failing module is dropped from sys.modules, so it runs again.
for i in range(2):
    try:
        import counted
    except ValueError as e:
        print(e, "counted" in sys.modules)

# Storing into builtins reaches unqualified calls in every module.
import builtins, printer
real_print = print
def fake(*args):
    real_print("fake:", *args)
builtins.print = fake
printer.show()
print("here")
builtins.print = real_print
printer.show()

# Module-level __getattr__ serves missing names only.
import ga
print(ga.anything)
print(type(ga.__dict__).__name__)
print(ga.__getattr__("z"))

# A generator runs with the globals of its defining module wherever it is resumed.
where = "main globals"
import genmod
g = genmod.gen()
print(next(g), next(g))

# A failing package init is dropped, but the submodule it loaded stays.
try:
    import pk3
except ValueError as e:
    print(e, "pk3" in sys.modules, "pk3.sub" in sys.modules)
