# Container errors whose texts are this interpreter's own.
b = [1, 2, 3]
try:
    b[::2] = [0, 0]
except NotImplementedError:
    print("NotImplementedError")
for args in ([], [1]):
    try:
        args.pop(5 if args else -1)
    except IndexError as e:
        print("IndexError", e)
try:
    {}.popitem()
except KeyError as e:
    print("KeyError", e)
try:
    dict([(1, 2, 3)])
except ValueError as e:
    print("ValueError", e)
try:
    (1, 2)[::2]
except NotImplementedError as e:
    print("NotImplementedError", e)
try:
    set().pop()
except KeyError as e:
    print("KeyError", e)
try:
    range(1, 2, 0)
except ValueError as e:
    print("ValueError", e)
try:
    [1, 2].index(5)
except ValueError as e:
    print("ValueError", e)
print(type(slice(1)).__name__, slice(1, 2, 3))
