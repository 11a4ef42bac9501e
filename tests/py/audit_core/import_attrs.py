# Module objects: printing, file attributes, failed lookups and fixed modules.
import sys
sys.path.insert(0, "aimp")
import pk, gc, pk.x
print(pk)
print(pk.x)
print(gc)
print(pk.__file__, pk.__path__, pk.x.__file__, hasattr(pk.x, "__path__"))
for name in ("gc.nothing", "pk.nothing", "nothing_at_all", "pk.x.deeper", "a" * 120):
    try:
        __import__(name)
    except Exception as e:
        print(type(e).__name__, repr(str(e)[:40]))
import usys
print(usys is sys)
sys.path = ["aimp"]
print(sys.path)
import pk2
print(pk2.where)
try:
    gc.foo = 1
except AttributeError as e:
    print(e)
import math
try:
    del math.pi
except (AttributeError, TypeError) as e:
    print(type(e).__name__, e)

# __import__ with explicit globals for relative names.
for g in (5, [], None):
    try:
        __import__("x", g, None, None, 1)
    except Exception as e:
        print(type(e).__name__, repr(str(e)))
m = __import__("x", {"__name__": "pk.mod"}, None, ["val"], 1)
print(m.__name__, m.val)
m = __import__("", {"__name__": "pk", "__path__": "aimp/pk"}, None, ["x"], 1)
print(m.__name__)
try:
    __import__("x", {"__name__": "pk"}, None, None, 1)
except ImportError as e:
    print(e)
