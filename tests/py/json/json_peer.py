# JSON encoding and decoding of documents whose text CPython produces identically.
import json
docs = [
    None, True, False, 0, -17, 12345678901234567890, "", "plain", "quote\" back\\slash",
    "tab\tnl\ncr\r", [], [1, [2, [3, []]], "x"], (1, 2),
    {"a": 1}, {"k": [1, {"n": None}]}, [True, False, None, -0, 10**30],
]
for d in docs:
    s = json.dumps(d)
    print(s, json.loads(s) == (list(d) if isinstance(d, tuple) else d))
print(json.dumps([1, 2], separators=(",", ":")), json.dumps({"a": [1, 2]}, separators=(",", ":")))
texts = ['[1, 2, 3]', ' {"a" : [true, false, null]} ', '"\\u00e9\\n\\t\\"\\\\\\/"', '-12', '[[[[[[]]]]]]',
         '{"nested": {"deeper": {"deepest": [1, "two", 3]}}}', '123456789012345678901234567890']
for t in texts:
    print(repr(json.loads(t)))
big = {"items": [{"id": i, "name": "item%d" % i, "tags": ["t%d" % (i % 3)]} for i in range(50)]}
print(json.loads(json.dumps(big)) == big)
