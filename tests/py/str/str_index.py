# Character indexing, slicing, length and iteration over UTF-8 text.
def attempt(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__)

s = "héllo"
print(len(s), s[1], s[-4], s[1:3], s.find("l"), s.rfind("l"), s.index("o"))
print([s[i] for i in range(-5, 5)])
print(s[:], s[2:], s[:-1], s[-2:], s[10:], s[-10:2], s[3:1], s[0:0])
print(list(s), [c for c in "a€😀b"], len("a€😀b"), "a€😀b"[2], "a€😀b"[-2])
print(len(""), list(""), ""[0:5], bool(""), bool("x"))
print("abc"[1:99], "abc"[2:1], "abc"[-99:-1], "abc"[None:2], "abc"[1:None])
long = "ab" * 20 + "é" + "cd" * 20
print(len(long), long[40], long[41], long[-41], long[39:42], long.find("c"), long.count("d"))
attempt(lambda: "abc"[5])
attempt(lambda: "abc"[-4])
attempt(lambda: ""[0])
attempt(lambda: "héllo"[5])
bad_indices = ["x", 1.0, None]
for bi in bad_indices:
    attempt(lambda: "abc"[bi])
attempt(lambda: "abc"[True])
attempt(lambda: "abc"[::2])
attempt(lambda: "abc"[::1])
for c in "x😀y":
    print(c, len(c), c.encode())
big = 2 ** 40
print("abc"[-big:big], "abc"[big:], "abc"[:-big])
attempt(lambda: "abc"[big])
attempt(lambda: "abc"[-big])
