# Chaining through exceptions of Python subclasses: 'from' and 'from None'.
import traceback
class MyErr(Exception):
    pass
try:
    try:
        raise ValueError("v")
    except ValueError as e:
        raise MyErr("m") from e
except MyErr as m:
    traceback.print_exception(m)
    print(m.__cause__ is not None, m.__suppress_context__)
try:
    try:
        raise ValueError("v")
    except ValueError as e:
        raise MyErr("hidden") from None
except MyErr as m:
    traceback.print_exception(m)
