# reversed() over text yields whole characters, last first, for every UTF-8 length.
for s in ["", "a", "hello", "aé€😀b", "😀😀", "é" * 50 + "x" * 50]:
    r = list(reversed(s))
    print(len(r), "".join(reversed(r)) == s, r[:3])
it = reversed("abc")
print(next(it), list(it), list(it))
