// Loader of precompiled .zkb modules: header checks, the module's qstr and constant tables
// and the raw-code tree. A file may be truncated or corrupt, so every read is checked
// against the end of input, every length grows its buffer only as bytes actually arrive,
// and each bytecode block is walked opcode by opcode before any of it can run: operands
// must index the tables, locals must lie in the frame and jumps must land on instructions.
#include "py/persistentcode.h"
#include "py/runtime.h"
#include "py/parsenum.h"
#include "py/objstr.h"
#include "py/bc.h"
#include "py/bcverify.h"

// Nesting limits: constant tuples and function definitions. The compiler's own recursion
// limits keep real programs far below these.
#define LOAD_MAX_DEPTH (64)

typedef struct _load_ctx_t {
    zk_reader_t *reader;
    size_t n_qstr;
    size_t n_obj;
    const qstr_short_t *qstr_table;   // for the verifier's argument-name lookups
} load_ctx_t;

ZK_NORETURN static void raise_incompatible(void) {
    zk_raise_ValueError(ZK_ERROR_TEXT("incompatible .zkb file"));
}

// ---- reading the file ----

static byte read_byte(load_ctx_t *ctx) {
    zk_uint_t b = ctx->reader->readbyte(ctx->reader->data);
    if (ZK_UNLIKELY(b == ZK_READER_EOF)) {
        raise_incompatible();
    }
    return (byte)b;
}

// A var-uint of at most 32 bits.
static size_t read_uint(load_ctx_t *ctx) {
    size_t unum = 0;
    byte b;
    do {
        b = read_byte(ctx);
        if (unum > (SIZE_MAX >> 7)) {
            raise_incompatible();
        }
        unum = (unum << 7) | (b & 0x7f);
    } while (b & 0x80);
    return unum;
}

// len bytes in a new heap block. A length field can claim more than the file holds, so the
// block grows with the data instead of being allocated at the claimed size up front.
static byte *read_bytes_alloc(load_ctx_t *ctx, size_t len) {
    size_t cap = len < 256 ? len : 256;
    byte *buf = m_new(byte, cap == 0 ? 1 : cap);
    for (size_t i = 0; i < len; i++) {
        if (i == cap) {
            size_t new_cap = cap > len / 2 ? len : cap * 2;
            buf = m_renew(byte, buf, cap, new_cap);
            cap = new_cap;
        }
        buf[i] = read_byte(ctx);
    }
    return buf;
}

// Appends one pointer-sized item to a table that grows by doubling (same reason as above).
static void **table_append(void **table, size_t *cap, size_t n, void *item) {
    if (n == *cap) {
        size_t new_cap = *cap == 0 ? 4 : *cap * 2;
        table = m_renew(void *, table, *cap, new_cap);
        *cap = new_cap;
    }
    table[n] = item;
    return table;
}

// ---- qstr and object tables ----

static qstr load_qstr(load_ctx_t *ctx) {
    size_t v = read_uint(ctx);
    if (v & 1) {
        size_t q = v >> 1;
        if (q == ZK_QSTRnull || q >= ZK_PERSISTENT_STATIC_QSTR_END) {
            raise_incompatible();
        }
        return q;
    }
    size_t len = v >> 1;
    if (len > 255) {   // longer than any interned string can be
        raise_incompatible();
    }
    char buf[256];
    for (size_t i = 0; i < len; i++) {
        buf[i] = (char)read_byte(ctx);
    }
    read_byte(ctx);   // terminator
    if (!utf8_check((const byte *)buf, len)) {
        raise_incompatible();
    }
    return qstr_from_strn(buf, len);
}

static bool all_digits(const byte *s, size_t len, bool allow_sign) {
    if (len > 0 && allow_sign && *s == '-') {
        s++;
        len--;
    }
    if (len == 0) {
        return false;
    }
    for (size_t i = 0; i < len; i++) {
        if (s[i] < '0' || s[i] > '9') {
            return false;
        }
    }
    return true;
}

static zk_obj_t load_obj(load_ctx_t *ctx, unsigned depth) {
    byte type = read_byte(ctx);
    switch (type) {
        case ZK_PERSISTENT_OBJ_NONE:
            return zk_const_none;
        case ZK_PERSISTENT_OBJ_FALSE:
            return zk_const_false;
        case ZK_PERSISTENT_OBJ_TRUE:
            return zk_const_true;
        case ZK_PERSISTENT_OBJ_ELLIPSIS:
            return zk_const_ellipsis;
        case ZK_PERSISTENT_OBJ_STR:
        case ZK_PERSISTENT_OBJ_BYTES: {
            size_t len = read_uint(ctx);
            if (len == 0) {
                read_byte(ctx);
                return type == ZK_PERSISTENT_OBJ_STR ? ZK_OBJ_NEW_QSTR(ZK_QSTR_) : zk_const_empty_bytes;
            }
            byte *buf = read_bytes_alloc(ctx, len);
            read_byte(ctx);   // terminator
            zk_obj_t o;
            if (type == ZK_PERSISTENT_OBJ_STR) {
                if (!utf8_check(buf, len)) {
                    raise_incompatible();
                }
                o = zk_obj_new_str((const char *)buf, len);
            } else {
                o = zk_obj_new_bytes(buf, len);
            }
            m_del(byte, buf, len);
            return o;
        }
        case ZK_PERSISTENT_OBJ_INT:
        case ZK_PERSISTENT_OBJ_FLOAT:
        case ZK_PERSISTENT_OBJ_COMPLEX: {
            size_t len = read_uint(ctx);
            byte *buf = read_bytes_alloc(ctx, len);
            zk_obj_t o;
            if (type == ZK_PERSISTENT_OBJ_INT) {
                if (!all_digits(buf, len, true)) {
                    raise_incompatible();
                }
                o = zk_parse_num_integer((const char *)buf, len, 10, nullptr);
            } else {
                if (len == 0) {
                    raise_incompatible();
                }
                bool complex = type == ZK_PERSISTENT_OBJ_COMPLEX;
                o = zk_parse_num_decimal((const char *)buf, len, complex, complex, nullptr);
            }
            m_del(byte, buf, len);
            return o;
        }
        case ZK_PERSISTENT_OBJ_TUPLE: {
            if (depth >= LOAD_MAX_DEPTH) {
                raise_incompatible();
            }
            zk_cstack_check();
            size_t n = read_uint(ctx);
            if (n == 0) {
                return zk_obj_new_tuple(0, nullptr);
            }
            void **items = nullptr;
            size_t cap = 0;
            for (size_t i = 0; i < n; i++) {
                items = table_append(items, &cap, i, load_obj(ctx, depth + 1));
            }
            zk_obj_t t = zk_obj_new_tuple(n, (const zk_obj_t *)items);
            m_del(void *, items, cap);
            return t;
        }
        default:   // FUN_TABLE (native code) and unknown types
            raise_incompatible();
    }
}

// ---- bytecode validation ----

// Which byte values are opcodes, and their operand format, from the one opcode table.
typedef struct _op_info_t {
    uint8_t valid[256];
    uint8_t format[256];
} op_info_t;

static constexpr op_info_t make_op_info(void) {
    op_info_t t = {};
#define X_OP(name, value, fmt, effect) t.valid[value] = 1; t.format[value] = ZK_BC_FORMAT_##fmt;
    ZK_BC_OPCODES(X_OP)
#undef X_OP
#define X_RANGE(name, first, count, effect) \
    for (int i = 0; i < (count); i++) { t.valid[(first) + i] = 1; t.format[(first) + i] = ZK_BC_FORMAT_BYTE; }
    ZK_BC_OPCODE_RANGES(X_RANGE)
#undef X_RANGE
    return t;
}
static constexpr op_info_t op_info = make_op_info();

// The table's formats must be what the decoders derive from the opcode's high nibble.
static constexpr bool op_formats_agree(void) {
    for (int op = 0; op < 256; op++) {
        if (op_info.valid[op] && op_info.format[op] != ZK_BC_FORMAT(op)) {
            return false;
        }
    }
    return true;
}
static_assert(op_formats_agree(), "opcode table and ZK_BC_FORMAT disagree");

// A bounded cursor over one bytecode block.
typedef struct _bc_cursor_t {
    const byte *p;
    const byte *end;
} bc_cursor_t;

static byte bc_byte(bc_cursor_t *c) {
    if (c->p >= c->end) {
        raise_incompatible();
    }
    return *c->p++;
}

static size_t bc_uint(bc_cursor_t *c) {
    size_t unum = 0;
    byte b;
    do {
        b = bc_byte(c);
        if (unum > (SIZE_MAX >> 7)) {
            raise_incompatible();
        }
        unum = (unum << 7) | (b & 0x7f);
    } while (b & 0x80);
    return unum;
}

// The signed operand of LOAD_CONST_SMALL_INT: skipped, at most five groups.
static void bc_skip_sint(bc_cursor_t *c) {
    for (unsigned n = 0; bc_byte(c) & 0x80; n++) {
        if (n >= 4) {
            raise_incompatible();
        }
    }
}

static void check(bool ok) {
    if (!ok) {
        raise_incompatible();
    }
}

static inline bool is_terminator(byte op) {
    return op == ZK_BC_RETURN_VALUE || op == ZK_BC_JUMP || op == ZK_BC_RAISE_LAST
           || op == ZK_BC_RAISE_OBJ || op == ZK_BC_RAISE_FROM || op == ZK_BC_UNWIND_JUMP
           || op == ZK_BC_POP_EXCEPT_JUMP;
}

// Checks a whole block (prelude and code) against the module tables and the child count;
// returns the scope flags of its signature.
static uint16_t validate_bytecode(const load_ctx_t *ctx, const byte *block, size_t len, size_t n_children) {
    bc_cursor_t c = {block, block + len};

    // Signature, as ZK_BC_PRELUDE_SIG_DECODE reads it, but bounded.
    byte z = bc_byte(&c);
    size_t n_state = (z >> 3) & 0xf, n_exc_stack = (z >> 2) & 1, scope_flags = 0;
    size_t n_pos_args = z & 3, n_kwonly_args = 0, n_def_pos_args = 0;
    for (unsigned n = 0; z & 0x80; ++n) {
        check(n < 8);
        z = bc_byte(&c);
        n_state |= (size_t)(z & 0x30) << (2 * n);
        n_exc_stack |= (size_t)(z & 0x02) << n;
        scope_flags |= (size_t)((z & 0x40) >> 6) << n;
        n_pos_args |= (size_t)(z & 0x04) << n;
        n_kwonly_args |= (size_t)((z & 0x08) >> 3) << n;
        n_def_pos_args |= (size_t)(z & 0x01) << n;
    }
    n_state += 1;
    size_t n_args = n_pos_args + n_kwonly_args
                    + ((scope_flags & ZK_SCOPE_FLAG_VARARGS) != 0) + ((scope_flags & ZK_SCOPE_FLAG_VARKEYWORDS) != 0);
    check(n_state <= 0xffff && n_exc_stack <= 0xffff && n_args <= n_state && n_def_pos_args <= n_pos_args);

    // Size field.
    size_t n_info = 0, n_cell = 0;
    for (unsigned n = 0;; ++n) {
        check(n < 6);
        z = bc_byte(&c);
        n_cell |= (size_t)(z & 1) << n;
        n_info |= (size_t)((z & 0x7e) >> 1) << (6 * n);
        if (!(z & 0x80)) {
            break;
        }
    }
    check(n_info <= (size_t)(c.end - c.p) && n_cell <= (size_t)(c.end - c.p) - n_info);
    const byte *info_top = c.p + n_info;
    const byte *code = info_top + n_cell;
    // Code must follow: the line table's two-byte entries and the VM may look one byte on.
    check(code < c.end);

    // Info: block name and argument names index the qstr table.
    bc_cursor_t info = {c.p, info_top};
    check(bc_uint(&info) < ctx->n_qstr);
    for (size_t i = 0; i < n_pos_args + n_kwonly_args; i++) {
        check(bc_uint(&info) < ctx->n_qstr);
    }
    for (const byte *cell = info_top; cell < code; cell++) {
        check(*cell < n_state);
    }

    // Code: first mark where instructions start, then check operands and jump targets.
    size_t code_len = (size_t)(c.end - code);
    size_t map_bytes = (code_len + 7) / 8;
    byte small_map[128];
    byte *starts = map_bytes <= sizeof(small_map) ? small_map : m_new(byte, map_bytes);
    memset(starts, 0, map_bytes);
    bc_cursor_t ip = {code, c.end};
    byte last_op = 0;
    while (ip.p < ip.end) {
        size_t off = (size_t)(ip.p - code);
        starts[off / 8] |= (byte)(1 << (off % 8));
        byte op = bc_byte(&ip);
        check(op_info.valid[op]);
        last_op = op;
        switch (op_info.format[op]) {
            case ZK_BC_FORMAT_QSTR:
                bc_uint(&ip);
                break;
            case ZK_BC_FORMAT_VAR_UINT:
                if (op == ZK_BC_LOAD_CONST_SMALL_INT) {
                    bc_skip_sint(&ip);
                } else {
                    bc_uint(&ip);
                }
                break;
            case ZK_BC_FORMAT_OFFSET:
                if (bc_byte(&ip) & 0x80) {
                    bc_byte(&ip);
                }
                break;
            default:
                break;
        }
        if ((op & ZK_BC_MASK_EXTRA_BYTE) == 0) {
            bc_byte(&ip);
        }
    }
    // Execution must never run off the end of the block.
    check(is_terminator(last_op));

    ip.p = code;
    while (ip.p < ip.end) {
        byte op = bc_byte(&ip);
        switch (op_info.format[op]) {
            case ZK_BC_FORMAT_QSTR:
                check(bc_uint(&ip) < ctx->n_qstr);
                break;
            case ZK_BC_FORMAT_VAR_UINT: {
                if (op == ZK_BC_LOAD_CONST_SMALL_INT) {
                    bc_skip_sint(&ip);
                    break;
                }
                size_t arg = bc_uint(&ip);
                switch (op) {
                    case ZK_BC_LOAD_CONST_OBJ:
                        check(arg < ctx->n_obj);
                        break;
                    case ZK_BC_LOAD_FAST_N:
                    case ZK_BC_STORE_FAST_N:
                    case ZK_BC_DELETE_FAST:
                    case ZK_BC_LOAD_DEREF:
                    case ZK_BC_STORE_DEREF:
                    case ZK_BC_DELETE_DEREF:
                        check(arg < n_state);
                        break;
                    case ZK_BC_MAKE_FUNCTION:
                    case ZK_BC_MAKE_FUNCTION_DEFARGS:
                    case ZK_BC_MAKE_CLOSURE:
                    case ZK_BC_MAKE_CLOSURE_DEFARGS:
                        check(arg < n_children);
                        break;
                    case ZK_BC_BUILD_TUPLE:
                    case ZK_BC_BUILD_LIST:
                    case ZK_BC_BUILD_SET:
                    case ZK_BC_UNPACK_SEQUENCE:
                        check(arg <= n_state);
                        break;
                    case ZK_BC_BUILD_SLICE:
                        check(arg == 2 || arg == 3);
                        break;
                    case ZK_BC_STORE_COMP:
                        check((arg & 3) <= 2 && (arg >> 2) <= n_state);
                        break;
                    case ZK_BC_UNPACK_EX:
                        check((arg & 0xff) + (arg >> 8) + 1 <= n_state);
                        break;
                    case ZK_BC_CALL_FUNCTION:
                    case ZK_BC_CALL_FUNCTION_VAR_KW:
                    case ZK_BC_CALL_METHOD:
                    case ZK_BC_CALL_METHOD_VAR_KW:
                        check((arg & 0xff) + 2 * (arg >> 8) <= n_state);
                        break;
                    default:
                        break;
                }
                if (op == ZK_BC_MAKE_CLOSURE || op == ZK_BC_MAKE_CLOSURE_DEFARGS) {
                    check(bc_byte(&ip) <= n_state);
                }
                break;
            }
            case ZK_BC_FORMAT_OFFSET: {
                const byte *opnd = ip.p;
                bc_byte(&ip);
                if (*opnd & 0x80) {
                    bc_byte(&ip);
                }
                zk_int_t rel = zk_bc_decode_jump(op, &opnd);
                zk_int_t target = (zk_int_t)(ip.p - code) + rel;
                check(target >= 0 && (size_t)target < code_len && (starts[target / 8] & (1 << (target % 8))));
                if (op == ZK_BC_UNWIND_JUMP) {
                    check((size_t)(bc_byte(&ip) & 0x7f) <= n_exc_stack);
                }
                break;
            }
            default:
                if (op >= ZK_BC_LOAD_FAST_MULTI && op < ZK_BC_STORE_FAST_MULTI + 16) {
                    check((size_t)(op & 0xf) < n_state);
                }
                break;
        }
    }
    if (starts != small_map) {
        m_del(byte, starts, map_bytes);
    }
    return (uint16_t)scope_flags;
}

// ---- raw codes ----

static zk_raw_code_t *load_raw_code(load_ctx_t *ctx, unsigned depth) {
    if (depth >= LOAD_MAX_DEPTH) {
        raise_incompatible();
    }
    zk_cstack_check();
    size_t kind_len = read_uint(ctx);
    if ((kind_len & ZK_PERSISTENT_KIND_MASK) != ZK_PERSISTENT_KIND_BYTECODE) {
        raise_incompatible();
    }
    size_t len = kind_len >> ZK_PERSISTENT_LEN_SHIFT;
    if (len == 0) {
        raise_incompatible();
    }
    byte *block = read_bytes_alloc(ctx, len);

    zk_raw_code_t **children = nullptr;
    size_t n_children = 0;
    if (kind_len & ZK_PERSISTENT_HAS_CHILDREN) {
        n_children = read_uint(ctx);
        if (n_children == 0 || n_children > 0xffff) {   // the child count is 16 bits
            raise_incompatible();
        }
        size_t cap = 0;
        for (size_t i = 0; i < n_children; i++) {
            children = (zk_raw_code_t **)table_append((void **)children, &cap, i, load_raw_code(ctx, depth + 1));
        }
        if (cap != n_children) {
            children = m_renew(zk_raw_code_t *, children, cap, n_children);
        }
    }

    uint16_t scope_flags = validate_bytecode(ctx, block, len, n_children);
    // Well-formed is not yet safe to run: prove the stack, handler blocks and cells sound.
    zk_bc_verify(block, len, ctx->qstr_table, children, n_children, depth == 0);
    zk_raw_code_t *rc = zk_emit_glue_new_raw_code();
    zk_emit_glue_assign_bytecode(rc, block, len, children, n_children, scope_flags);
    return rc;
}

// ---- the image ----

typedef struct _reader_close_t {
    nlr_jump_callback_node_t node;
    zk_reader_t *reader;
} reader_close_t;

static void reader_close_cb(void *ctx) {
    reader_close_t *rc = (reader_close_t *)ctx;
    rc->reader->close(rc->reader->data);
}

static void check_header(load_ctx_t *ctx) {
    byte magic = read_byte(ctx);
    if (magic == ZK_PERSISTENT_MAGIC_PLAIN) {
        zk_raise_ValueError(ZK_ERROR_TEXT("Zarnik .zkb file; use Tovrin zkb-cross"));
    }
    byte version = read_byte(ctx);
    byte feature = read_byte(ctx);
    byte small_int_bits = read_byte(ctx);
    if (magic != ZK_PERSISTENT_MAGIC || version != ZK_PERSISTENT_VERSION) {
        raise_incompatible();
    }
    size_t arch = ZK_PERSISTENT_FEATURE_ARCH(feature);
    if (arch != 0 && ZK_PERSISTENT_FEATURE_SUB_VERSION(feature) != 3) {
        raise_incompatible();
    }
    if (small_int_bits > ZK_PERSISTENT_SMALL_INT_BITS) {
        raise_incompatible();
    }
    if (arch != 0) {
        zk_raise_ValueError(ZK_ERROR_TEXT("native code in .zkb unsupported"));
    }
    if (feature & ZK_PERSISTENT_FEATURE_ARCH_FLAGS) {
        raise_incompatible();
    }
}

void zk_raw_code_load(zk_reader_t *reader, zk_compiled_module_t *cm) {
    reader_close_t closer;
    closer.reader = reader;
    nlr_push_jump_callback(&closer.node, reader_close_cb);

    load_ctx_t ctx = {reader, 0, 0, nullptr};
    // Header bytes are read one at a time so that a one-byte file still gets its message.
    check_header(&ctx);

    size_t n_qstr = read_uint(&ctx);
    size_t n_obj = read_uint(&ctx);
    // Qstr operands are var-uints into a table of 16-bit entries; entry 0 is the file name.
    if (n_qstr == 0 || n_qstr > 0xffff || n_obj > 0xffff) {
        raise_incompatible();
    }
    // Both tables grow with the data read; the final block holds them together.
    void **qstrs = nullptr;
    size_t qstrs_cap = 0;
    for (size_t i = 0; i < n_qstr; i++) {
        qstrs = table_append(qstrs, &qstrs_cap, i, (void *)load_qstr(&ctx));
    }
    ctx.n_qstr = n_qstr;
    void **objs = nullptr;
    size_t objs_cap = 0;
    for (size_t i = 0; i < n_obj; i++) {
        objs = table_append(objs, &objs_cap, i, load_obj(&ctx, 0));
    }
    ctx.n_obj = n_obj;

    size_t qstr_bytes = (n_qstr * sizeof(qstr_short_t) + sizeof(zk_obj_t) - 1) & ~(sizeof(zk_obj_t) - 1);
    byte *tables = (byte *)m_malloc(qstr_bytes + n_obj * sizeof(zk_obj_t));
    qstr_short_t *qstr_table = (qstr_short_t *)tables;
    zk_obj_t *obj_table = (zk_obj_t *)(tables + qstr_bytes);
    for (size_t i = 0; i < n_qstr; i++) {
        qstr_table[i] = (qstr_short_t)(uintptr_t)qstrs[i];
    }
    if (n_obj > 0) {
        memcpy(obj_table, objs, n_obj * sizeof(zk_obj_t));
        m_del(void *, objs, objs_cap);
    }
    m_del(void *, qstrs, qstrs_cap);
    cm->context->constants.qstr_table = qstr_table;
    cm->context->constants.obj_table = obj_table;
    cm->n_qstr = n_qstr;
    cm->n_obj = n_obj;
    ctx.qstr_table = qstr_table;

    cm->rc = load_raw_code(&ctx, 0);
    // The module body runs as a plain function: a generator or coroutine flag there is corrupt.
    if (cm->rc->is_generator || cm->rc->is_async) {
        raise_incompatible();
    }
    // Trailing bytes mean the file is not what its tables claim.
    if (reader->readbyte(reader->data) != ZK_READER_EOF) {
        raise_incompatible();
    }

    nlr_pop_jump_callback(true);
}

void zk_raw_code_load_file(qstr filename, zk_compiled_module_t *cm) {
    zk_reader_t reader;
    zk_reader_new_file(&reader, filename);
    zk_raw_code_load(&reader, cm);
}

void zk_raw_code_load_mem(const byte *buf, size_t len, zk_compiled_module_t *cm) {
    zk_reader_t reader;
    zk_reader_new_mem(&reader, buf, len, 0);
    zk_raw_code_load(&reader, cm);
}
