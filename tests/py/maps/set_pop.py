# set.pop takes every element exactly once, also when elements are added or removed
# between pops (pop goes on from where the last one ended, unless an add came before it).
s = set(range(30000))
got = []
while s:
    got.append(s.pop())
print(len(got), sorted(got) == list(range(30000)))

s = set(range(0, 400, 3))
want = set(s)
got = set()
for i in range(200):
    got.add(s.pop())
    if i % 4 == 0 and s:
        x = s.pop()
        s.add(x)            # put back: must still come out later
    if i % 7 == 0:
        s.add(1000 + i)     # may land in a slot before the last pop
        want.add(1000 + i)
    if i % 11 == 0:
        y = 2000 + i
        s.add(y)
        s.discard(y)
    if not s:
        break
got |= s
print(got == want, len(got))

s = {"a", "b", (1, 2), 3.5}
t = s.copy()
print(sorted(map(repr, [s.pop() for _ in range(4)])), len(t))
s.add(7)
s.clear()
s.add(8)
print(s.pop())
try:
    s.pop()
except KeyError as e:
    print("KeyError")
f = frozenset([1])
print(hasattr(f, "pop"))
