# Deep recursion ends with RuntimeError instead of overflowing the machine stack.
def down(n):
    return down(n + 1)
try:
    down(0)
except RuntimeError as e:
    print('RuntimeError')

def gen_down():
    yield from gen_down()
try:
    next(gen_down())
except RuntimeError as e:
    print('RuntimeError')

# The interpreter is still usable afterwards, and moderate recursion works.
def fact(n):
    return 1 if n <= 1 else n * fact(n - 1)
print(fact(20))
