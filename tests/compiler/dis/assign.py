x = 1
a = b = x
a, b = b, a
c, d = 1, 2
e, *f = [3, 4, 5]
g: int = 6
h: int
x += 2
del c, (d, e)
print(a, b, f, g, x)
