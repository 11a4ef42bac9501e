def never_called():
    import a.b.c
    import a.b as ab
    from . import x
    from .. import y
    from ...m import z as zz, w
if __name__ == "nope":
    from mod import *
print("compiled")
