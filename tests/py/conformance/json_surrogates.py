# \u escapes: a surrogate pair decodes to one code point; a lone half must not leave
# malformed UTF-8 in the string, it becomes U+FFFD.
import json

cases = [
    '"\\ud83d\\ude00"',
    '"a\\ud83d\\ude00b"',
    '"\\uD83D\\uDE00\\u00e9"',
    '"\\ud83d"',
    '"\\ud83dx"',
    '"\\ude00"',
    '"\\ud83d\\u0041"',
    '"\\ud83d\\ud83d\\ude00"',
    '"\\ud83d\\n"',
    '["\\ud834\\udd1e", {"k\\ud83d\\ude00": 1}]',
]
for text in cases:
    v = json.loads(text)
    print(repr(v), [len(x) if isinstance(x, str) else x for x in (v if isinstance(v, list) else [v])])
    if isinstance(v, str):
        print(v.encode())
print(json.loads('"\\ud83d\\ude00"') == "\U0001F600")
