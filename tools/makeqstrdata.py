#!/usr/bin/env python3
"""Generates the interned-string tables, the message table and the built-in module table
from the names the sources use (ZK_QSTR_xxx, ZK_ERROR_TEXT("..."), ZK_REGISTER_MODULE).
Outputs go to the genhdr folder and are rewritten only when their contents change:

  qstrdefs.enum.h  QDEF(id, "text") lines: null, the static pool 1..216, the sorted main pool
  qstrdefs.pool.h  hashes, lengths and texts of the two read-only pools (for py/qstr.cpp)
  moduledefs.h     ZK_MODULE_DECL(obj) / ZK_MODULE_DEF(qstr, obj) lines, sorted by name
  messages.h       the compressed-message decoder tables, the records, and the
                   ZK_MSG_INDEX(text, offset) lines that py/zkmsg.h searches at compile time

Messages: adjacent string literals inside ZK_ERROR_TEXT(...) are joined as the compiler
joins them; characters must be below 256 and not 1 or 128..226 (they are code symbols)."""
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


# Only a registration at the start of a line counts (not one quoted in a comment).
MODULE_RE = re.compile(r"^[ \t]*ZK_REGISTER_(MODULE|BOARD_MODULE)\(\s*ZK_QSTR_(\w+)\s*,\s*(\w+)\s*\)", re.M)

# Which firmware a module belongs to: the host interpreter, the board, or both. A module
# registered in a port's own files belongs to that port; ZK_REGISTER_BOARD_MODULE marks a
# portable binding that only the board has (it calls the board's hardware layer).
BOARD_PATHS = ("ports/analog/", "supervisor/", "sim/", "main.cpp")


def module_targets(path, kind):
    rel = os.path.relpath(path).replace(os.sep, "/")
    if rel.startswith("ports/host/"):
        return ("HOST",)
    if rel.startswith("ports/qemu/"):
        return ("QEMU",)
    if kind == "BOARD_MODULE" or rel.startswith(BOARD_PATHS):
        return ("BOARD",)
    return ("HOST", "BOARD", "QEMU", "CORE")


def ident_to_str(ident):
    # Special method names (__lt__, __at__...) are taken literally, not as escapes.
    if re.fullmatch(r"__[A-Za-z0-9_]*[A-Za-z0-9]__", ident):
        return ident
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


# Names 166..216 of the static pool: they must have numbers below 256 because byte-wide
# tables (scope names, the special-method tables of classes) store them.
STATIC_SCOPE_NAMES = ["<dictcomp>", "<genexpr>", "<lambda>", "<listcomp>", "<setcomp>"]
STATIC_SPECIAL_METHODS = [
    "__pos__", "__neg__", "__invert__", "__bool__", "__abs__", "__float__", "__complex__",
    "__lt__", "__gt__", "__eq__", "__le__", "__ge__", "__ne__", "__iadd__", "__isub__",
    "__or__", "__xor__", "__and__", "__lshift__", "__rshift__", "__add__", "__sub__",
    "__mul__", "__matmul__", "__floordiv__", "__truediv__", "__mod__", "__pow__",
    "__divmod__", "__contains__", "__ror__", "__rxor__", "__rand__", "__rlshift__",
    "__rrshift__", "__radd__", "__rsub__", "__rmul__", "__rmatmul__", "__rfloordiv__",
    "__rtruediv__", "__rmod__", "__rpow__",
    # descriptor protocol names looked up on every attribute access of special classes
    "__get__", "__set__", "__delete__",
]
STATIC_LOW = sorted(STATIC_SCOPE_NAMES + STATIC_SPECIAL_METHODS, key=lambda t: t.encode())
assert len(STATIC_LOW) == 51 and not set(STATIC_LOW) & set(STATIC_QSTRS)


def qstr_hash(data):
    h = 5
    for c in data:
        h = ((h * 33) ^ c) & 0xFF
    return h or 1


def c_array(values, per_line=24):
    out = []
    for i in range(0, len(values), per_line):
        out.append("    " + ", ".join(str(v) for v in values[i:i + per_line]) + ",\n")
    return "".join(out)


def pool_data(static, main_pool):
    """Hashes, lengths and texts of the two read-only pools (entry 0 of the static pool is
    the null qstr)."""
    out = ["// Generated: the read-only interned-string pools.\n",
           "#define ZK_QSTR_STATIC_POOL_LEN %d\n" % (len(static) + 1),
           "#define ZK_QSTR_MAIN_POOL_LEN %d\n" % len(main_pool)]
    for name, strs, null in (("static", static, True), ("main", main_pool, False)):
        data = ([b""] if null else []) + [t.encode() for t in strs]
        for t in data:
            if len(t) > 255:
                sys.exit("interned string too long: %r" % t)
        hashes = [0 if (null and i == 0) else qstr_hash(t) for i, t in enumerate(data)]
        out.append("static const qstr_hash_t zk_qstr_%s_hashes[] = {\n%s};\n" % (name, c_array(hashes or [0])))
        out.append("static const qstr_len_t zk_qstr_%s_lengths[] = {\n%s};\n" % (name, c_array([len(t) for t in data] or [0])))
        out.append("#define ZK_QSTR_%s_TEXTS \\\n" % name.upper())
        out.append("".join("    %s, \\\n" % c_string(t.decode()) for t in data))
        out.append("\n")
    return "".join(out)


# ---- messages -----------------------------------------------------------------------
MSG_RE = re.compile(r'\bZK_ERROR_TEXT\(\s*((?:"(?:[^"\\\n]|\\.)*"\s*)+)\)')
LIT_RE = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
C_ESC = {"n": 10, "r": 13, "t": 9, "\\": 92, '"': 34, "'": 39, "?": 63, "a": 7, "b": 8,
         "f": 12, "v": 11, "e": 27}


def c_unescape(body):
    """Bytes of a C string literal body (the text between the quotes)."""
    raw = body.encode("utf-8")
    out = bytearray()
    i = 0
    while i < len(raw):
        c = raw[i]
        if c != 0x5C:
            out.append(c)
            i += 1
            continue
        e = chr(raw[i + 1])
        if e in C_ESC:
            out.append(C_ESC[e])
            i += 2
        elif e == "x":
            j = i + 2
            while j < len(raw) and chr(raw[j]) in "0123456789abcdefABCDEF":
                j += 1
            out.append(int(raw[i + 2:j], 16) & 0xFF)
            i = j
        elif e in "01234567":
            j = i + 1
            while j < len(raw) and j < i + 4 and chr(raw[j]) in "01234567":
                j += 1
            out.append(int(raw[i + 1:j], 8) & 0xFF)
            i = j
        else:
            sys.exit("unsupported escape \\%s in a message" % e)
    return bytes(out)


def collect_messages(path, text, messages):
    for m in MSG_RE.finditer(text):
        # Adjacent literals are joined, as the compiler joins them.
        data = b"".join(c_unescape(lit) for lit in LIT_RE.findall(m.group(1)))
        try:
            msg = data.decode("utf-8")
        except UnicodeDecodeError:
            sys.exit("%s: message is not UTF-8: %r" % (path, data))
        for ch in msg:
            o = ord(ch)
            if o == 0 or o == 1 or 128 <= o <= 226 or o > 255:
                sys.exit("%s: message character %r cannot be encoded: %r" % (path, ch, msg))
        if len(data) > 255:
            sys.exit("%s: message longer than 255 bytes: %r" % (path, msg))
        messages.add(msg)


WORD_START = 128
MAX_WORDS = 99
QSTR_ESC = 1
QSTR_BITS = 11
MAX_CODE_LEN = 13


def choose_words(segments):
    """Greedy choice of up to 99 dictionary words (2..11 ASCII characters) over the raw text
    segments. Recounts after each batch of picks to stay fast."""
    words = []
    segs = [s for s in segments if s]
    while len(words) < MAX_WORDS:
        counts = {}
        for s in segs:
            n = len(s)
            for i in range(n - 1):
                for ln in range(2, min(11, n - i) + 1):
                    sub = s[i:i + ln]
                    counts[sub] = counts.get(sub, 0) + 1
        # a word costs about its own length once, and saves (len - 1) symbols per use
        scored = sorted(((c * (len(w) - 1) - len(w) - 2, w) for w, c in counts.items()
                         if c >= 3 and all(ord(ch) < 128 for ch in w)), reverse=True)
        picked = []
        for score, w in scored:
            if score <= 4 or len(words) + len(picked) >= MAX_WORDS or len(picked) >= 12:
                break
            if any(w in p or p in w or p[-1] == w[0] or w[-1] == p[0] for p in picked):
                continue
            picked.append(w)
        if not picked:
            break
        words.extend(picked)
        new = []
        for s in segs:
            parts = [s]
            for w in picked:
                parts = [x for part in parts for x in part.split(w)]
            new.extend(p for p in parts if len(p) > 1)
        segs = new
    words.sort(key=lambda w: (len(w), w))
    return words


def tokenize(msg, word_index, qstr_index):
    """Symbols of one message: qstr escapes first (whole identifiers), then dictionary
    words by longest match, then single characters."""
    syms = []
    i = 0
    n = len(msg)
    maxw = max((len(w) for w in word_index), default=0)
    while i < n:
        if msg[i].isalpha() or msg[i] == "_":
            j = i
            while j < n and (msg[j].isalnum() or msg[j] == "_"):
                j += 1
            ident = msg[i:j]
            if (i == 0 or not (msg[i - 1].isalnum() or msg[i - 1] == "_")) and ident in qstr_index:
                syms.append((QSTR_ESC, qstr_index[ident]))
                i = j
                continue
        for ln in range(min(maxw, n - i), 1, -1):
            w = msg[i:i + ln]
            if w in word_index:
                syms.append((WORD_START + word_index[w], None))
                i += ln
                break
        else:
            syms.append((ord(msg[i]), None))
            i += 1
    return syms


def huffman_lengths(freq):
    """Code length per symbol, limited to MAX_CODE_LEN bits (frequencies are flattened
    until the limit holds)."""
    import heapq
    items = dict(freq)
    if len(items) == 1:
        return {k: 1 for k in items}
    shift = 0
    while True:
        heap = [(max(1, f >> shift), i, [s]) for i, (s, f) in enumerate(sorted(items.items()))]
        heapq.heapify(heap)
        depth = {s: 0 for s in items}
        tie = len(heap)
        while len(heap) > 1:
            f1, _, a = heapq.heappop(heap)
            f2, _, b = heapq.heappop(heap)
            for s in a + b:
                depth[s] += 1
            heapq.heappush(heap, (f1 + f2, tie, a + b))
            tie += 1
        if max(depth.values()) <= MAX_CODE_LEN:
            return depth
        shift += 1


def sym_text(sym, words):
    if sym == QSTR_ESC:
        return b"\x01"
    if WORD_START <= sym < WORD_START + len(words):
        return words[sym - WORD_START].encode()
    return chr(sym).encode("utf-8")


def compress_messages(messages, qstr_numbers):
    msgs = sorted(messages, key=lambda t: t.encode())
    qstr_index = {t: q for t, q in qstr_numbers.items()
                  if len(t) >= 4 and q < (1 << QSTR_BITS) and re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", t)}
    # raw segments = text between qstr escapes, for the dictionary choice
    segments = []
    for m in msgs:
        last = 0
        for im in re.finditer(r"[A-Za-z_][A-Za-z0-9_]*", m):
            if im.group(0) in qstr_index:
                segments.append(m[last:im.start()])
                last = im.end()
        segments.append(m[last:])
    words = choose_words(segments)
    word_index = {w: i for i, w in enumerate(words)}
    toks = [tokenize(m, word_index, qstr_index) for m in msgs]
    freq = {}
    for t in toks:
        for s, _ in t:
            freq[s] = freq.get(s, 0) + 1
    if not freq:
        freq = {ord(" "): 1}
    lengths = huffman_lengths(freq)
    order = sorted(freq, key=lambda s: (lengths[s], sym_text(s, words)))
    counts = [0] * MAX_CODE_LEN
    for s in order:
        counts[lengths[s] - 1] += 1
    codes = {}
    code = 0
    prev_len = lengths[order[0]]
    for s in order:
        while prev_len < lengths[s]:
            code <<= 1
            prev_len += 1
        codes[s] = (code, lengths[s])
        code += 1
    wlencount = [0] * 10
    for w in words:
        wlencount[len(w) - 2] += 1
    records = []
    for m, t in zip(msgs, toks):
        bits = []
        for s, arg in t:
            c, ln = codes[s]
            bits.extend((c >> (ln - 1 - k)) & 1 for k in range(ln))
            if s == QSTR_ESC:
                bits.extend((arg >> (QSTR_BITS - 1 - k)) & 1 for k in range(QSTR_BITS))
        data = [len(m.encode("utf-8"))]
        for i in range(0, len(bits), 8):
            chunk = bits[i:i + 8] + [0] * (8 - len(bits[i:i + 8]))
            data.append(int("".join(map(str, chunk)), 2))
        records.append((m, data))
    return counts, order, wlencount, words, records


def message_tables(messages, qstr_numbers):
    counts, values, wlencount, words, records = compress_messages(messages, qstr_numbers)
    out = ["// Generated: compressed message tables and records.\n",
           "#define ZK_MSG_COUNT %d\n" % len(records),
           "#ifdef ZK_MSG_DECODER_TABLES\n",
           "static const uint8_t zk_msg_lengths[%d] = {%s};\n" % (MAX_CODE_LEN, ", ".join(map(str, counts))),
           "static const uint8_t zk_msg_values[%d] = {\n%s};\n" % (len(values), c_array(values)),
           "static const uint8_t zk_msg_wlencount[10] = {%s};\n" % ", ".join(map(str, wlencount)),
           "static const char zk_msg_words[] = %s;\n" % c_string("".join(words)),
           "#define ZK_MSG_WORD_START %d\n#define ZK_MSG_WORD_END %d\n" % (WORD_START, WORD_START + len(words) - 1),
           "#define ZK_MSG_QSTR_BITS %d\n" % QSTR_BITS,
           "#endif\n",
           "#ifdef ZK_MSG_RECORDS\n"]
    data = []
    table = []
    for m, rec in records:
        table.append((m, len(data)))
        data.extend(rec)
    out.append("ZK_MSG_RECORDS(%d) = {\n%s};\n" % (len(data) or 1, c_array(data or [0])))
    out.append("#endif\n#ifdef ZK_MSG_INDEX\n")
    out += ["ZK_MSG_INDEX(%s, %d)\n" % (c_string(m), off) for m, off in table]
    out.append("#endif\n")
    return "".join(out)


def main():
    args = sys.argv[1:]
    genhdr = args[args.index("--genhdr") + 1]
    sources = [a for i, a in enumerate(args) if a != "--genhdr" and (i == 0 or args[i - 1] != "--genhdr")]
    names = set()
    modules = {}
    messages = set()
    for path in sources:
        try:
            with open(path, errors="replace") as f:
                text = f.read()
        except OSError:
            continue
        for m in re.finditer(r"\bZK_QSTR_([A-Za-z0-9_]*)", text):
            names.add(ident_to_str(m.group(1)))
        for m in MODULE_RE.finditer(text):
            kind, qname, obj = m.group(1), m.group(2), m.group(3)
            for target in module_targets(path, kind):
                table = modules.setdefault(target, {})
                if qname in table and table[qname] != obj:
                    sys.exit("%s: module %s registered twice (%s and %s)" % (path, qname, table[qname], obj))
                table[qname] = obj
        if "ZK_ERROR_TEXT" in text:
            collect_messages(path, text, messages)
    names.discard("")
    static = list(STATIC_QSTRS) + STATIC_LOW
    static_set = set(static)
    rest = sorted((n for n in names if n not in static_set), key=lambda t: t.encode())
    all_q = static + rest
    os.makedirs(genhdr, exist_ok=True)
    lines = ["// Generated: interned-string numbering.\n", "QDEF(ZK_QSTRnull_, \"\")\n"]
    for s in all_q:
        lines.append("QDEF(ZK_QSTR_%s, %s)\n" % (str_to_ident(s), c_string(s)))
    write_if_changed(os.path.join(genhdr, "qstrdefs.enum.h"), "".join(lines))
    write_if_changed(os.path.join(genhdr, "qstrdefs.pool.h"), pool_data(static, rest))
    write_if_changed(os.path.join(genhdr, "moduledefs.h"), module_table(modules))
    # Message compression is the slow part: redo it only when messages or qstrs change.
    qstr_numbers = {t: i + 1 for i, t in enumerate(all_q)}
    key = "// key %08x\n" % (zlib_crc("\0".join(sorted(messages)) + "\1" + "\0".join(all_q)))
    path = os.path.join(genhdr, "messages.h")
    try:
        with open(path) as f:
            if f.readline() == key:
                return
    except OSError:
        pass
    write_if_changed(path, key + message_tables(messages, qstr_numbers))


def zlib_crc(text):
    import zlib
    return zlib.crc32(text.encode("utf-8"))


def module_table(modules):
    """Built-in module tables, one per firmware (ZARNIK_PORT_HOST, _BOARD, _QEMU, or _CORE
    for the portable modules alone),
    sorted by module name. Include it once at file scope with ZK_MODULE_DECL(obj) defined
    (declarations) and once inside a table with ZK_MODULE_DEF(qstr, obj) defined
    (entries); either section is skipped when its macro is not defined."""
    out = ["// Generated: built-in modules registered with ZK_REGISTER_MODULE.\n"]
    for target in ("HOST", "BOARD", "QEMU", "CORE"):
        order = sorted(modules.get(target, {}).items(), key=lambda kv: ident_to_str(kv[0]).encode())
        out += ["#if ZARNIK_PORT_%s\n" % target,
                "#define ZK_MODULE_COUNT %d\n" % len(order), "#ifdef ZK_MODULE_DECL\n"]
        out += ["ZK_MODULE_DECL(%s)\n" % obj for _, obj in order]
        out += ["#endif\n", "#ifdef ZK_MODULE_DEF\n"]
        out += ["ZK_MODULE_DEF(ZK_QSTR_%s, %s)\n" % (q, obj) for q, obj in order]
        out += ["#endif\n", "#endif\n"]
    return "".join(out)


if __name__ == "__main__":
    main()
