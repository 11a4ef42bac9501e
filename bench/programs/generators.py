# Generators, generator expressions and comprehensions.
def gen(n):
    for i in range(n):
        if i % 3:
            yield i * 2

total = sum(gen(300000))
squares = sum(x * x for x in range(100000) if x & 1)
lst = [i + 1 for i in range(100000)]
print(total, squares, len(lst), sum(lst))
