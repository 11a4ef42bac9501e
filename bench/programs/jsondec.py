# Building and decoding a JSON document with many distinct strings.
import json
records = []
for i in range(3000):
    records.append({"id": i, "name": "user%05d" % i, "email": "u%d@host%d.example" % (i, i % 97),
                    "tags": ["t%d" % (i % 13), "g%d" % (i % 31), "k%04x" % (i * 7919 % 65536)],
                    "score": i * 3 % 1000, "ok": i % 3 == 0})
doc = json.dumps(records)
total = 0
names = set()
for rep in range(200):
    data = json.loads(doc)
    for r in data:
        total += r["score"] + len(r["tags"][2])
        names.add(r["email"])
print(len(doc), total, len(names))
