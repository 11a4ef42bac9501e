# An uncaught exception three calls deep: the traceback lists the frames outermost first.
def inner(x):
    return 10 // x

def middle(x):
    return inner(x) + 1

def outer():
    print("start")
    middle(0)

outer()
