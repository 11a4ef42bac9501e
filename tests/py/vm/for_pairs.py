# Loops that unpack the pairs of enumerate and dict.items() as they go: the same
# values, ends, nesting, break/else and errors as unpacking each pair tuple.
d = {"a": 1, "b": 2, (1, 2): [3], 7: None}
print(sorted((repr(k), repr(v)) for k, v in d.items()))
got = []
for k, v in d.items():
    got.append((repr(k), repr(v)))
print(sorted(got) == sorted((repr(k), repr(d[k])) for k in d))
for i, x in enumerate("xyz", 5):
    print(i, x)
for i, (k, v) in enumerate(sorted(d.items(), key=repr)):
    print(i, k, v)
print({i: c for i, c in enumerate("ab")}, [i * x for i, x in enumerate([4, 5, 6])])
for i, x in enumerate([]):
    print("never")
for k, v in {}.items():
    print("never")
it = enumerate("pqr")
for i, x in it:
    print(i, x)
    break
print(next(it), list(it))
for i, x in enumerate(range(4)):
    if i == 1:
        continue
    if i == 3:
        break
    print(i, x)
else:
    print("no else after break")
for i, x in enumerate(range(2)):
    pass
else:
    print("else", i, x)
for i, (a, b) in enumerate([[1, 2], (3, 4), "56"]):
    print(i, a, b)

def g():
    yield 1
    raise ValueError("inner")
try:
    for i, x in enumerate(g()):
        print(i, x)
except ValueError as e:
    print("ValueError", e)
try:
    for a, b, c in enumerate([1]):
        pass
except ValueError:
    print("ValueError three from a pair")
try:
    for (a,) in enumerate([1]):
        pass
except ValueError:
    print("ValueError one from a pair")

def gen_pairs():
    for i, x in enumerate("ab"):
        yield i, x
print(list(gen_pairs()))
