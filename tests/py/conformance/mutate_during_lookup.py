# A key whose __eq__ clears the dict or set being searched: the lookup starts again.
class K:
    def __hash__(s): return 1
    def __eq__(s, o):
        D.clear()
        return False
D = {}
D[K()] = 1
D[1] = 2
print(sorted(D.items(), key=lambda kv: str(kv)) if False else len(D))
class S:
    def __hash__(s): return 1
    def __eq__(s, o):
        T.clear()
        return False
T = set()
T.add(S())
T.add(1)
print(len(T))
print("ok")
