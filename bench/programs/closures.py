# Closures, lambdas and keyword arguments.
def make_counter(step):
    count = 0
    def inc(k=1):
        nonlocal count
        count += step * k
        return count
    return inc

c = make_counter(3)
total = 0
for i in range(200000):
    total += c(k=i & 1)
f = lambda x, y=2: x * y
print(total, sum(f(i) for i in range(10000)))
