# Dicts and sets under heavy deletion: every key present or absent as a plain model says,
# through rebuilds at the same size and growth, for int, str and tuple keys.
def rng(seed):
    x = seed
    while True:
        x = (x * 1103515245 + 12345) & 0x7fffffff
        yield x

def check_dict(make_key, n_keys, steps, seed):
    d = {}
    model = [None] * n_keys
    r = rng(seed)
    for _ in range(steps):
        k = next(r) % n_keys
        key = make_key(k)
        if model[k] is None:
            d[key] = k
            model[k] = k
        else:
            del d[key]
            model[k] = None
    bad = 0
    for k in range(n_keys):
        key = make_key(k)
        if d.get(key) != model[k] or (key in d) != (model[k] is not None):
            bad += 1
    live = sum(1 for m in model if m is not None)
    items = sorted(v for v in d.values())
    return len(d) == live, bad, items == [k for k in range(n_keys) if model[k] is not None]

def check_set(make_key, n_keys, steps, seed):
    s = set()
    model = [False] * n_keys
    r = rng(seed)
    for _ in range(steps):
        k = next(r) % n_keys
        if model[k]:
            s.discard(make_key(k))
        else:
            s.add(make_key(k))
        model[k] = not model[k]
    c = s.copy()
    bad = sum(1 for k in range(n_keys) if (make_key(k) in s) != model[k] or (make_key(k) in c) != model[k])
    popped = 0
    while c:
        c.pop()
        popped += 1
    return len(s) == sum(model), bad, popped == len(s)

kinds = [("int", lambda k: k * 7), ("str", lambda k: "key%d" % k), ("tuple", lambda k: (k % 50, (k // 50, "t")))]
for name, mk in kinds:
    for n_keys, steps in ((40, 2000), (300, 20000), (3000, 60000)):
        print(name, n_keys, "dict", check_dict(mk, n_keys, steps, n_keys), "set", check_set(mk, n_keys, steps, n_keys + 1))

# Delete most keys of a big dict, then keep adding and removing: copies and
# iteration see exactly the live keys.
d = {i: i for i in range(5000)}
for i in range(5000):
    if i % 10:
        del d[i]
e = d.copy()
for i in range(5000, 20000):
    e[i] = i
    del e[i]
print(len(d), len(e), sorted(e) == sorted(d) == list(range(0, 5000, 10)))
