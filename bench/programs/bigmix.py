# Big-integer mix: factorials, Fibonacci, products and squares of 2,000-digit numbers,
import sys
if hasattr(sys, "set_int_max_str_digits"):
    sys.set_int_max_str_digits(0)
# division by a short divisor, text round trips, shifts, bytes, a pi spigot, Miller-Rabin.
def fact(n):
    r = 1
    for i in range(2, n + 1):
        r *= i
    return r

def fib(n):
    a, b = 0, 1
    for _ in range(n):
        a, b = b, a + b
    return a

def pi_digits(n):
    q, r, t, k, m, x = 1, 0, 1, 1, 3, 3
    out = []
    while len(out) < n:
        if 4 * q + r - t < m * t:
            out.append(m)
            q, r, t, k, m, x = 10 * q, 10 * (r - m * t), t, k, (10 * (3 * q + r)) // t - 10 * m, x
        else:
            q, r, t, k, m, x = q * k, (2 * q + r) * x, t * x, k + 1, (q * (7 * k + 2) + r * x) // (t * x), x + 2
    return out

def is_prime(n):
    if n < 2:
        return False
    for p in (2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37):
        if n % p == 0:
            return n == p
    d, s = n - 1, 0
    while d % 2 == 0:
        d //= 2
        s += 1
    for a in (2, 3, 5, 7, 11, 13, 17):
        x = pow(a, d, n)
        if x == 1 or x == n - 1:
            continue
        for _ in range(s - 1):
            x = x * x % n
            if x == n - 1:
                break
        else:
            return False
    return True

acc = 0
f = fact(3000)
acc += len(str(f))
acc += fib(20000) % 1000000007
a = 7 ** 2400
b = 3 ** 4200 + 1
for _ in range(2000):
    acc += (a * b) % 1000003
    acc += (a * a) % 1000003
d = 1234567890123
for _ in range(1500):
    q, r = divmod(f, d)
    acc += r
s = str(b)
for _ in range(300):
    acc += int(s) % 97
    acc += len(str(a))
for i in range(8000):
    acc += ((a << i) >> (i + 3)) & 0xffff
for _ in range(1500):
    bs = b.to_bytes(900, 'big')
    acc += int.from_bytes(bs, 'little') % 251
acc += sum(pi_digits(2500))
primes = 0
n = 10 ** 12 + 39
for i in range(5000):
    if is_prime(n + 2 * i):
        primes += 1
print(acc, primes)
