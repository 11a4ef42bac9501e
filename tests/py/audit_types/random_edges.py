# Pseudo-random edge cases: the exact generator sequence after seed(), reseeding from
# hardware for the marker seed, randrange with negative steps and its errors,
# getrandbits limits and unsigned 32-bit results, randint/choice errors.
import random
def t(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__, e)

random.seed(1)
print([random.getrandbits(32) for i in range(5)])
random.seed(12345)
print([random.getrandbits(8) for i in range(5)])
random.seed(1)
a = [random.random() for i in range(3)]
random.seed(1)
print(a == [random.random() for i in range(3)], all(0.0 <= v < 1.0 for v in a))
random.seed(0xEDA4BABA)
x = [random.getrandbits(32) for i in range(4)]
random.seed(0xEDA4BABA)
y = [random.getrandbits(32) for i in range(4)]
random.seed(0xEDA4BABA - 1)
z = [random.getrandbits(32) for i in range(4)]
print(x != y, x != z)
random.seed(5)
print(sorted(set(random.randrange(10, 0, -3) for i in range(300))))
t(lambda: random.randrange(0, 10, -1)); t(lambda: random.randrange(0)); t(lambda: random.randrange(5, 5)); t(lambda: random.randrange(0, 10, 0))
random.seed(3)
r = [random.getrandbits(32) for i in range(200)]
print(any(v >= 2**31 for v in r), all(0 <= v < 2**32 for v in r))
t(lambda: random.getrandbits(0)); t(lambda: random.getrandbits(33)); t(lambda: random.randint(3, 1)); t(lambda: random.choice([])); t(lambda: random.choice("a"))
print(all(1 <= random.randint(1, 3) <= 3 for i in range(50)), random.uniform(2, 2))
