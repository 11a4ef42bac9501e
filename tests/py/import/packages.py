# Packages, relative imports, namespace packages, shadowing and the module cache.
import sys

import pkg.mod
print(pkg.__name__, pkg.mod.name, pkg.value, pkg.mod.twice(21))
print("pkg.mod" in sys.modules, "pkg.helper" in sys.modules)

from pkg.mod import name, helper
print(name, helper.twice(4))

import pkg.mod as m
print(m is pkg.mod)

import pkg.sub
print(pkg.sub.parent_value, pkg.sub.twice(5), pkg.sub.leaf.depth)
print(pkg.sub.leaf.helper is pkg.helper)

# Importing again runs nothing and gives the same object.
import pkg as again
print(again is pkg)

# The dotted name binds the top package; a from-list gives the last component.
print(__import__("pkg.mod").__name__)
print(__import__("pkg.mod", None, None, ["name"]).__name__)

# A directory without __init__ is a namespace package.
import nspkg.part
print(nspkg.part.where)
from nspkg import part
print(part is nspkg.part)

# Modules found through a further sys.path entry.
sys.path.insert(1, "mods")

# A module file wins over a directory of the same name that has no __init__.
import both
print(both.where)

# A file shadows an extensible built-in but not a fixed one.
import json
print(json.where)
import math
print(hasattr(math, "where"), type(math).__name__)

# Circular imports see the partly initialised module.
import _circ_a
print(_circ_a.get_b(), _circ_a._circ_b.get_a())

# from-import of a submodule that was not imported yet.
from pkg import helper as h2
print(h2 is pkg.helper)

# Star import skips names with a leading underscore.
from _star import *
print(public, func(), "_private" in dir())

# Module-level __getattr__ is asked for missing attributes only.
import _modga
print(_modga.real, _modga.missing, type(_modga.__dict__).__name__)
from _modga import other
print(other)
