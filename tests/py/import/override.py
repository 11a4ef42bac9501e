# A program's own __import__, stored through the builtins module, sees every import.
import builtins

real_import = builtins.__import__

def traced_import(name, globals=None, locals=None, fromlist=None, level=0):
    print("import", name, fromlist, level)
    return real_import(name, globals, locals, fromlist, level)

builtins.__import__ = traced_import
import _star
from _star import public
from pkg import helper
builtins.__import__ = real_import
import _modga
print(public, helper.twice(2), _star.func())
