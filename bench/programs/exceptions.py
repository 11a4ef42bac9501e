# Raising and catching exceptions, try/finally and with blocks.
class Ctx:
    def __enter__(self):
        return self
    def __exit__(self, *a):
        return False

def maybe_fail(i):
    if i % 3 == 0:
        raise ValueError(i)
    return i

caught = 0
total = 0
for i in range(100000):
    try:
        total += maybe_fail(i)
    except ValueError:
        caught += 1
    finally:
        total += 1
with Ctx():
    for i in range(50000):
        with Ctx():
            total += 1
print(caught, total)
