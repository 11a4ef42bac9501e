# The script's folder is sys.path[0] as an absolute path, so imports from it still
# work after the program changes the current folder.
import os
import sys

print(sys.path[0].startswith("/"), sys.path[0].endswith("/import"))
os.chdir("/")
import _after_chdir

print(_after_chdir.value)
