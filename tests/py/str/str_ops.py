# Concatenation, repetition, comparison, containment, hashing and str() construction.
a = "ab"
b = "".join(["a", "b"])          # equal text built at run time
print(a == b, a != b, a is a, hash(a) == hash(b), {a: 1}[b], b in {"ab", "cd"})
print("ab" + "cd", "" + "x", "x" + "", "é" + "ü", len("é" + "ü"))
s = "ab"
s += "cd"
s += ""
print(s, "ab" * 3, "ab" * 0, "ab" * -2, 3 * "xy", "é" * 2, "" * 5, "ab" * True)
pairs = [("a", "b"), ("b", "a"), ("a", "a"), ("a", "ab"), ("ab", "a"), ("", "a"), ("é", "z"), ("Z", "a")]
for x, y in pairs:
    print(x, y, x < y, x <= y, x > y, x >= y, x == y, x != y)
print("ell" in "hello", "" in "abc", "lo" in "hello", "xyz" in "hello", "é" in "héllo", "hé" not in "hello")
print(sorted(["pear", "apple", "fig", "Apple", "é"]), max("abc"), min("cab"))
print(str(), str(""), str("x"), str(1.5), str(True), str(b"x"), str(b"h\xc3\xa9", "utf-8"), str(bytearray(b"hi"), "utf-8"))
print(bytes("héllo", "utf-8"), "héllo".encode("utf-8"), b"h\xc3\xa9llo".decode(), b"abc".decode("utf-8"))
print(len(str(123456789)), str(-5) + str(7))
words = "the quick brown fox jumps over the lazy dog".split()
counts = {}
for w in words:
    counts[w] = counts.get(w, 0) + 1
print(sorted(counts.items()), "-".join(w.upper() for w in words if len(w) > 3))
acc = ""
for i in range(50):
    acc += str(i % 10)
print(acc, len(acc), acc.count("0"))
