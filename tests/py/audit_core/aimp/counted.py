import builtins
try:
    builtins.runs = runs + 1
except NameError:
    builtins.runs = 1
raise ValueError("run %d" % runs)
