# Module attributes: the builtins override, read-only built-in modules, printing.
import builtins
orig = print
def myprint(*a):
    orig("wrapped:", *a)
builtins.print = myprint
print("hello")
builtins.print = orig
print("back")
builtins.newname = 42
print(newname)
del builtins.newname
try:
    newname
except NameError:
    print("gone")
import sys
m = type(sys)
print(m.__name__ if hasattr(m, "__name__") else m)
print(sys)
import errno
print(errno)
try:
    sys.version = "x"
except AttributeError:
    print("sys is read-only except path")
e = errno
try:
    e.EPERM = 5
except AttributeError:
    print("errno read-only")
