# json.load reads exactly one character past a string or a number (none past a literal
# or a closing bracket); json.dump and select.poll refuse objects without the stream
# protocol with the stream error.
import io
import json
import select

for text in ['"abc"xyz', '12 x', '[1] [2]', '{"a": "b"}z', 'true!', '"q"']:
    s = io.StringIO(text)
    print(repr(json.load(s)), repr(s.read()))

for target in (object(), [], None):
    try:
        json.dump([1], target)
    except OSError as e:
        print("dump", type(e).__name__, e)
out = io.StringIO()
json.dump({"k": [1, "x"]}, out)
print(out.getvalue())

p = select.poll()
for bad in ([1], {}, object(), 5):
    try:
        p.register(bad)
    except OSError as e:
        print("register", type(e).__name__, e)
