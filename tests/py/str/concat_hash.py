# Strings built by concatenation hash and compare like the same text built at once.
parts = ["a", "bc", "\u00e9", "xyz" * 7, "", "0", "\x00", "k" * 40]
s = ""
bad = 0
d = {}
for i in range(300):
    s += parts[i % len(parts)] + str(i)
    same = "".join([c for c in s])
    if hash(s) != hash(same) or s != same:
        bad += 1
    d[s] = i
print("mismatches", bad)
# Every prefix is found again through a freshly built equal key.
t = ""
found = 0
for i in range(300):
    t += parts[i % len(parts)] + str(i)
    if d.get("".join(list(t))) == i:
        found += 1
print("found", found)
b = b""
for i in range(200):
    b += bytes([i, 255 - i])
print(hash(b) == hash(bytes(list(b))), b == bytes(list(b)))
# A qstr on the left and an object on the right, and the reverse.
q = "len"
print(hash(q + "gth") == hash("".join(["l", "e", "n", "g", "t", "h"])))
print(hash("x" * 50 + q) == hash("".join(["x"] * 50 + ["len"])))
