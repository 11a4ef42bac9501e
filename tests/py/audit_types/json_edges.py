# JSON edge cases: lenient closers and separators, trailing text, stream positioning after
# load, \u escapes, dict keys as text, tuples, control escapes, bytes refusal, separators.
import json, io
def t(f):
    try: r = f(); print(repr(r))
    except Exception as e: print(type(e).__name__, e)
t(lambda: json.loads("[1, 2}")); t(lambda: json.loads("{1 2}")); t(lambda: json.loads("[1 2 3]")); t(lambda: json.loads(",,1"))
t(lambda: json.loads("1 x")); t(lambda: json.loads("   ")); t(lambda: json.loads(""))
s = io.StringIO("[1] [2]"); t(lambda: json.load(s)); t(lambda: s.read())
t(lambda: json.loads('"\\u00e9"')); t(lambda: len(json.loads('"\\u00e9"'))); t(lambda: len(json.loads('"\\u00e9"').encode()))
t(lambda: json.dumps({1: "a"})); t(lambda: json.dumps((1, 2))); t(lambda: json.dumps("\x01")); t(lambda: json.dumps(b"x"))
t(lambda: json.dumps([1, 2], separators=(',', ':'))); t(lambda: json.dumps([1, 2])); t(lambda: json.dumps({"a": [1, {"b": None}]})); t(lambda: json.dumps([True, False, 1.5]))
t(lambda: json.loads('{"a": [true, false, null, 1.5, -2, "x\\n"]}')); t(lambda: json.loads('[1,')); t(lambda: json.loads('"abc')); t(lambda: json.loads('tru'))
t(lambda: json.dumps("é\"\\")); t(lambda: json.dumps({"a": 1, "b": 2}, separators=(';', '='))); t(lambda: json.loads(b'[1]'))
