# The JSON form of strings: quotes, backslashes and control characters escaped, the rest kept.
import json
print(json.dumps(["a\"b\\c\n\r\t\x01\x1f\x7f é😀", "", "'"]))
print(json.dumps({"k\u2028": "v", "x": ["é"]}))
