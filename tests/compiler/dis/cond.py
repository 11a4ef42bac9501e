def f(x, y):
    if x and y:
        print("both")
    elif x or y:
        print("one")
    elif not x:
        print("neither")
    else:
        print("never")
    if True:
        print("always")
    else:
        print("dropped")
    if False:
        print("dropped too")
    while False:
        print("no body")
    else:
        print("while-else")
    while x:
        x -= 1
    assert y or not y, "msg"
f(1, 0)
f(0, 0)
