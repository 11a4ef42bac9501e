# Function calls: recursive fib and small helper calls.
def fib(n):
    if n < 2:
        return n
    return fib(n - 1) + fib(n - 2)

def add(a, b=1):
    return a + b

total = fib(25)
for i in range(200000):
    total = add(total, i & 7)
print(total)
