def f(n, t):
    for i in range(3):
        print(i)
    for i in range(n):
        if i == 1:
            break
    else:
        print("no break")
    for i in range(10, 0, -4):
        print(i)
    if n < 0:
        for i in range(0, 10, 0):
            pass
    for i in range(*t):
        print(i)
    for i in [5, 6]:
        if i == 6:
            break
        print(i)
    else:
        print("unreached")
f(2, (1, 3))
