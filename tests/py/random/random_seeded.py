# The seeded generator is deterministic; ranges and errors.
import random
random.seed(1)
a = [random.getrandbits(32) for _ in range(5)]
random.seed(1)
b = [random.getrandbits(32) for _ in range(5)]
print(a == b, all(0 <= x < 2**32 for x in a), any(x >= 2**31 for x in a + [random.getrandbits(32) for _ in range(40)]))
random.seed(5)
print(all(random.randrange(10, 0, -3) in (10, 7, 4, 1) for _ in range(50)))
print(all(0 <= random.random() < 1 for _ in range(100)), all(3 <= random.randint(3, 5) <= 5 for _ in range(50)))
print(sorted(set(random.choice("abc") for _ in range(60))), random.getrandbits(0))
x = random.uniform(2, 4)
print(2 <= x <= 4)
for call in [lambda: random.randrange(0, 10, -1), lambda: random.randrange(5, 5), lambda: random.randrange(1, 5, 0),
             lambda: random.getrandbits(33), lambda: random.randint(3, 1)]:
    try:
        call()
    except ValueError as e:
        print("ValueError", e)
try:
    random.choice([])
except IndexError as e:
    print("IndexError", e)
