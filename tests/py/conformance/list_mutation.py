# A key function or __lt__/__eq__ that changes the list being sorted or searched.
class E:
    def __lt__(s, o):
        L.clear()
        return True
L = [E() for _ in range(30)]
try:
    L.sort()
except ValueError as e:
    print("ValueError", e, len(L))
M = list(range(20))
def key(v):
    M.append(v)
    return v
try:
    M.sort(key=key)
except ValueError as e:
    print("ValueError", e, len(M))
class X:
    def __eq__(s, o):
        lst.clear()
        return False
for name in ("remove", "index", "count"):
    lst = list(range(40))
    try:
        print(name, getattr(lst, name)(X()))
    except ValueError as e:
        print(name, "ValueError")
print(sorted([3, 1, 2]), sorted([3, 1, 2], key=lambda v: -v))
