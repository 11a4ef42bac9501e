# Results of __bool__ and __len__ are checked before use (a truthy __bool__ result counts as True).
class A:
    def __bool__(self): return 1
    def __len__(self): return "x"
print(bool(A()))
try:
    len(A())
except TypeError as e:
    print("TypeError", e)
class B:
    def __len__(self): return 0
print(bool(B()), len(B()))
