# Nested loops with small-int arithmetic and local variables.
def work(n):
    s = 0
    for i in range(n):
        j = 0
        while j < 20:
            s += (i * j) % 7
            j += 1
    return s
print(work(60000))
