# A failing import leaves no half-registered module behind, and errors are catchable.
import sys

for attempt in range(2):
    try:
        import _fails
    except ValueError as e:
        print("attempt", attempt, "ValueError", e)
    print("_fails" in sys.modules, "_dep_ok" in sys.modules)

try:
    import _syntaxerr
except SyntaxError:
    print("SyntaxError")
print("_syntaxerr" in sys.modules)

for name in ("no_such_module", "pkg.no_such", "nspkg.missing"):
    try:
        __import__(name)
    except ImportError:
        print("ImportError", name)
    print(name in sys.modules)

try:
    from pkg import no_such_name
except ImportError:
    print("ImportError from")

try:
    import rel.top
except ImportError:
    print("ImportError relative")
print("rel.top" in sys.modules, "rel" in sys.modules)

for bad in ("", ".x", "x..y", "x."):
    try:
        __import__(bad)
    except (ValueError, ImportError) as e:
        print(repr(bad), "ValueError" if isinstance(e, ValueError) else "ImportError")

try:
    __import__("pkg", None, None, None, -1)
except ValueError:
    print("ValueError level")
