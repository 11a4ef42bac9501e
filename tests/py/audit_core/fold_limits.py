# Constant folding leaves huge powers and shifts to run time instead of hanging the compiler.
print(10 ** 10 ** 10 if False else 0)
print(2 ** 100, 1 << 70, 2 ** -1, (-2) ** 3, 3 ** 0, 7 << 0)
x = 2 ** 2000
print(len(str(x)), (1 << 1100) > 0)
