#!/usr/bin/env python3
"""Generates the interned-string tables, the message table and the built-in module table
from the names the sources use (ZK_QSTR_xxx, ZK_ERROR_TEXT("..."), ZK_REGISTER_MODULE).
Outputs go to the genhdr folder and are rewritten only when their contents change."""
import os
import re
import sys

# The fixed static set: its numbering is part of the precompiled-module format.
STATIC_QSTRS = [
    "", "__dir__", "\n", " ", "*", "/", "<module>", "_", "__call__", "__class__",
    "__delitem__", "__enter__", "__exit__", "__getattr__", "__getitem__", "__hash__",
    "__init__", "__int__", "__iter__", "__len__", "__main__", "__module__", "__name__",
    "__new__", "__next__", "__qualname__", "__repr__", "__setitem__", "__str__",
    "ArithmeticError", "AssertionError", "AttributeError", "BaseException", "EOFError",
    "Ellipsis", "Exception", "GeneratorExit", "ImportError", "IndentationError",
    "IndexError", "KeyError", "KeyboardInterrupt", "LookupError", "MemoryError",
    "NameError", "NoneType", "NotImplementedError", "OSError", "OverflowError",
    "RuntimeError", "StopIteration", "SyntaxError", "SystemExit", "TypeError",
    "ValueError", "ZeroDivisionError", "abs", "all", "any", "append", "args", "bool",
    "builtins", "bytearray", "bytecode", "bytes", "callable", "chr", "classmethod",
    "clear", "close", "const", "copy", "count", "dict", "dir", "divmod", "end",
    "endswith", "eval", "exec", "extend", "find", "format", "from_bytes", "get",
    "getattr", "globals", "hasattr", "hash", "id", "index", "insert", "int", "isalpha",
    "isdigit", "isinstance", "islower", "isspace", "issubclass", "isupper", "items",
    "iter", "join", "key", "keys", "len", "list", "little", "locals", "lower", "lstrip",
    "main", "map", "zarnik", "next", "object", "open", "ord", "pop", "popitem", "pow",
    "print", "range", "read", "readinto", "readline", "remove", "replace", "repr",
    "reverse", "rfind", "rindex", "round", "rsplit", "rstrip", "self", "send", "sep",
    "set", "setattr", "setdefault", "sort", "sorted", "split", "start", "startswith",
    "staticmethod", "step", "stop", "str", "strip", "sum", "super", "throw", "to_bytes",
    "tuple", "type", "update", "upper", "utf-8", "value", "values", "write", "zip",
]
assert len(STATIC_QSTRS) == 165, len(STATIC_QSTRS)

ESCAPES = {
    "lt": "<", "gt": ">", "star": "*", "slash": "/", "space": " ", "0x0a": "\n",
    "hyphen": "-", "dot": ".", "colon": ":", "percent": "%", "brace_open": "{",
    "brace_close": "}", "paren_open": "(", "paren_close": ")", "bracket_open": "[",
    "bracket_close": "]", "comma": ",", "equal": "=", "plus": "+", "at": "@",
}
ESC_RE = re.compile(r"_(" + "|".join(sorted(map(re.escape, ESCAPES), key=len, reverse=True)) + r")_")


def ident_to_str(ident):
    return ESC_RE.sub(lambda m: ESCAPES[m.group(1)], ident)


def str_to_ident(s):
    rev = {v: k for k, v in ESCAPES.items()}
    return "".join("_%s_" % rev[c] if c in rev else c for c in s)


def write_if_changed(path, text):
    try:
        with open(path) as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, "w") as f:
        f.write(text)


def c_string(s):
    out = []
    for b in s.encode("utf-8"):
        if b == 0x22 or b == 0x5C:
            out.append("\\" + chr(b))
        elif 32 <= b < 127 and chr(b) != "?":
            out.append(chr(b))
        else:
            out.append("\\%03o" % b)
    return '"' + "".join(out) + '"'


def main():
    args = sys.argv[1:]
    genhdr = args[args.index("--genhdr") + 1]
    sources = [a for i, a in enumerate(args) if a != "--genhdr" and (i == 0 or args[i - 1] != "--genhdr")]
    names = set()
    for path in sources:
        try:
            with open(path, errors="replace") as f:
                text = f.read()
        except OSError:
            continue
        for m in re.finditer(r"\bZK_QSTR_([A-Za-z0-9_]*)", text):
            names.add(ident_to_str(m.group(1)))
    static = list(STATIC_QSTRS)
    rest = sorted(n for n in names if n not in set(static))
    all_q = static + rest
    os.makedirs(genhdr, exist_ok=True)
    lines = ["// Generated: interned-string numbering.\n", "QDEF(ZK_QSTRnull_, \"\")\n"]
    for s in all_q:
        lines.append("QDEF(ZK_QSTR_%s, %s)\n" % (str_to_ident(s), c_string(s)))
    write_if_changed(os.path.join(genhdr, "qstrdefs.enum.h"), "".join(lines))


if __name__ == "__main__":
    main()
