# Each frame an exception leaves adds one traceback entry with the line of the
# instruction that raised; re-raises (bare raise, finally, with) add none.
import traceback

def a():
    b()

def b():
    try:
        1 // 0
    finally:
        pass

def reraiser():
    try:
        a()
    except ZeroDivisionError:
        raise

class CM:
    def __enter__(self):
        return self
    def __exit__(self, *args):
        return False

def in_with():
    with CM():
        raise KeyError('w')

def gen():
    yield 1
    raise ValueError('g')

for f in (a, reraiser, in_with, lambda: list(gen())):
    try:
        f()
    except Exception as e:
        traceback.print_exception(e)

def uncaught():
    x = [1]
    raise IndexError(x)
uncaught()
