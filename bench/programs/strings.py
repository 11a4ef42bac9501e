# String building, splitting, joining, formatting and searching.
words = []
for i in range(20000):
    words.append("w%d" % (i % 97))
text = " ".join(words)
parts = text.split(" ")
count = 0
for w in parts:
    if w.startswith("w1"):
        count += 1
s = ""
for i in range(3000):
    s += "{}-{}".format(i, len(s) % 10)
print(count, len(text), len(s), text.find("w96"), s.count("-1"))
