# The decoder's own leniency and errors, and types the encoder refuses.
import json, io
print(json.loads("[1, 2}"), json.loads("{1 2}"), json.loads("[1 2 3]"), json.loads(",,1"))
for bad in ["1 x", "   ", "", "[1, 2", "tru", '"abc', "}", "nul", "@"]:
    try:
        json.loads(bad)
        print("no error", repr(bad))
    except ValueError as e:
        print("ValueError", e)
for v in [b"bytes", {1, 2}, object()]:
    try:
        json.dumps(v)
    except TypeError as e:
        print("TypeError", e)
print(json.dumps({1: "a"}), json.dumps("\x01"), json.dumps((1, 2)))
print(json.loads(b'[1, "b"]'), json.loads(bytearray(b'{"k": 2}')))
s = io.StringIO()
json.dump([1, {"a": "b"}], s)
print(s.getvalue())
st = io.BytesIO(b"[1] [2]")
print(json.load(st), st.read())
print(json.dumps("\u00e9"), json.loads("\"\\u00e9\"") == "\u00e9")
