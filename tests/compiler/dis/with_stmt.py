class CM:
    def __init__(self, n):
        self.n = n
    def __enter__(self):
        print("enter", self.n)
        return self.n
    def __exit__(self, t, v, tb):
        print("exit", self.n, t is not None)
        return True
def f():
    with CM(1) as a, CM(2):
        print("body", a)
        raise ValueError
    for i in [1]:
        with CM(3):
            continue
    with CM(4):
        return "ret"
print(f())
