# Arbitrary-precision integers: factorial, powers, conversion to text.
f = 1
for i in range(2, 1001):
    f *= i
p = 3 ** 2000
q = (f // p) % (10 ** 50)
s = str(2 ** 10000)
print(len(str(f)), q, len(s), s[:20], pow(7, 12345, 1000000007))
