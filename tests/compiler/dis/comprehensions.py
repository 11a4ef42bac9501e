def f(data):
    lst = [x * 2 for x in data if x]
    dct = {k: v for k, v in zip(data, lst)}
    st = {x % 2 for x in data}
    nested = [(a, b) for a in data for b in range(a)]
    gen = sum(x for x in data)
    return lst, dct, st, nested, gen, [w := x for x in data], w
print(f([0, 1, 2]))
