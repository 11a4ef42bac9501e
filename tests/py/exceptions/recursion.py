# Runaway recursion, direct or through special methods, ends in RuntimeError and the
# program carries on.
def f(n):
    return f(n + 1)

class R:
    def __repr__(self):
        return repr(self)

class G:
    def __getattr__(self, name):
        return self.other

class I:
    def __iter__(self):
        return iter(I())

for name, action in [("call", lambda: f(0)), ("repr", lambda: repr(R())), ("getattr", lambda: G().x),
                     ("iter", lambda: iter(I()))]:
    try:
        action()
    except RuntimeError as e:
        print(name, "RuntimeError")
print("still running", f.__name__)
