def f(x):
    try:
        r = 10 // x
    except ZeroDivisionError as e:
        print("zero", type(e).__name__)
    except (TypeError, ValueError):
        print("type")
    except:
        raise
    else:
        print("ok", r)
    finally:
        print("finally")
def g():
    for i in range(3):
        try:
            if i == 1:
                break
        finally:
            print("fin", i)
    try:
        raise KeyError("k") from None
    except KeyError as e:
        pass
    return "e" in dir()
f(2)
f(0)
f("s")
print(g())
