// Writer of precompiled .zkb images, used by the zkb-cross tool on the host (the board only
// loads them). It lays out exactly what the loader in persistentcode.cpp reads back.
#include "py/persistentcode.h"
#include "py/runtime.h"
#include "py/parsenum.h"
#include "py/formatfloat.h"
#include "py/objstr.h"

// Writes v in groups of seven bits, most significant group first, with the top bit set on each
// byte but the last. The bytes are built backwards from the end of buf because the low group is
// found first. 300 becomes 0x82 0x2c: 300 & 0x7f is 0x2c, and 300 >> 7 is 2. Zero still gives one
// byte.
static void save_uint(vstr_t *out, size_t v) {
    byte buf[8];
    byte *p = buf + sizeof(buf);
    *--p = v & 0x7f;
    for (v >>= 7; v != 0; v >>= 7) {
        *--p = (byte)(0x80 | (v & 0x7f));
    }
    vstr_add_strn(out, (const char *)p, (size_t)(buf + sizeof(buf) - p));
}

static void save_bytes(vstr_t *out, const byte *data, size_t len) {
    vstr_add_strn(out, (const char *)data, len);
}

// The low bit of the first number tells the two forms apart. Static qstr 165 is stored as 165 << 1
// | 1 = 331, while a three-letter text outside the static pool is stored as 6, its letters and a
// NUL that the length leaves out.
static void save_qstr(vstr_t *out, qstr q) {
    if (q != ZK_QSTRnull && q < ZK_PERSISTENT_STATIC_QSTR_END) {
        save_uint(out, q << 1 | 1);
        return;
    }
    size_t len;
    const byte *data = qstr_data(q, &len);
    save_uint(out, len << 1);
    save_bytes(out, data, len);
    vstr_add_byte(out, 0);
}

// The shortest decimal text that this system's own parser reads back to exactly f.
static size_t float_text(zk_float_t f, char *buf, size_t buf_size) {
    // Precision rises from one digit, so the first text that reads back exactly is also the one
    // with the fewest digits.
    for (int prec = 1; prec <= MAX_MANTISSA_DIGITS; prec++) {
        int n = zk_format_float(f, buf, buf_size, 'g', prec, 0);
        zk_obj_t back = zk_parse_num_decimal(buf, (size_t)n, false, false, nullptr);
        zk_float_t g = zk_obj_float_get(back);
        // -0.0 == 0.0 holds, so the sign bits are compared as well. NaN differs from itself, so
        // for it the test is that both values are NaN.
        if ((g == f && __builtin_signbit(g) == __builtin_signbit(f)) || (f != f && g != g)) {
            return (size_t)n;
        }
    }
    zk_raise_ValueError(ZK_ERROR_TEXT("float constant does not round-trip"));
}

static void save_obj(vstr_t *out, zk_obj_t o) {
    if (o == zk_const_none) {
        vstr_add_byte(out, ZK_PERSISTENT_OBJ_NONE);
    } else if (o == zk_const_false) {
        vstr_add_byte(out, ZK_PERSISTENT_OBJ_FALSE);
    } else if (o == zk_const_true) {
        vstr_add_byte(out, ZK_PERSISTENT_OBJ_TRUE);
    } else if (o == zk_const_ellipsis) {
        vstr_add_byte(out, ZK_PERSISTENT_OBJ_ELLIPSIS);
    } else if (zk_obj_is_str(o) || zk_obj_is_type(o, &zk_type_bytes)) {
        // Both kinds share one layout: type byte, length, data, and a NUL that the length does not
        // count.
        GET_STR_DATA_LEN(o, data, len);
        vstr_add_byte(out, zk_obj_is_str(o) ? ZK_PERSISTENT_OBJ_STR : ZK_PERSISTENT_OBJ_BYTES);
        save_uint(out, len);
        save_bytes(out, data, len);
        vstr_add_byte(out, 0);
    } else if (zk_obj_is_int(o)) {
        // Integers go out as their printed decimal digits, so small and big ones share one form
        // that does not depend on a word size. The digits are gathered first because their length
        // has to precede them.
        vstr_t digits;
        zk_print_t print;
        vstr_init_print(&digits, 16, &print);
        zk_obj_print_helper(&print, o, PRINT_REPR);
        vstr_add_byte(out, ZK_PERSISTENT_OBJ_INT);
        save_uint(out, digits.len);
        save_bytes(out, (const byte *)digits.buf, digits.len);
        vstr_clear(&digits);
    } else if (zk_obj_is_float(o)) {
        char buf[32];
        size_t n = float_text(zk_obj_float_get(o), buf, sizeof(buf));
        vstr_add_byte(out, ZK_PERSISTENT_OBJ_FLOAT);
        save_uint(out, n);
        save_bytes(out, (const byte *)buf, n);
    } else if (zk_obj_is_type(o, &zk_type_complex)) {
        // Only the compiler's imaginary literals occur: a real part of +0 and the text "IMj".
        zk_float_t real, imag;
        zk_obj_complex_get(o, &real, &imag);
        // The comparison alone would let -0.0 through, and its sign would be lost, as just the
        // imaginary part is written.
        if (real != 0 || __builtin_signbit(real)) {
            zk_raise_ValueError(ZK_ERROR_TEXT("can't save complex constant"));
        }
        char buf[32];
        // One byte of buf is held back for the 'j' appended next, which the stored length
        // includes: 2j is saved as length 2 and the text "2j".
        size_t n = float_text(imag, buf, sizeof(buf) - 1);
        buf[n++] = 'j';
        vstr_add_byte(out, ZK_PERSISTENT_OBJ_COMPLEX);
        save_uint(out, n);
        save_bytes(out, (const byte *)buf, n);
    } else if (zk_obj_is_type(o, &zk_type_tuple)) {
        size_t n;
        zk_obj_t *items;
        zk_obj_tuple_get(o, &n, &items);
        vstr_add_byte(out, ZK_PERSISTENT_OBJ_TUPLE);
        save_uint(out, n);
        // Items follow the count with their own type bytes, so tuples nest by recursion. An empty
        // tuple is just the type byte and a zero.
        for (size_t i = 0; i < n; i++) {
            save_obj(out, items[i]);
        }
    } else {
        zk_raise_msg_varg(&zk_type_ValueError, ZK_ERROR_TEXT("can't save constant of type %s"), zk_obj_get_type_str(o));
    }
}

static void save_raw_code(vstr_t *out, const zk_raw_code_t *rc) {
    if (rc->kind != ZK_CODE_BYTECODE) {
        zk_raise_ValueError(ZK_ERROR_TEXT("can only save bytecode"));
    }
    bool has_children = rc->n_children > 0;
    // One number carries length, children flag and kind. A 20-byte function with children gives 20
    // << 3 | 4 = 164. The child count is written just when the flag is set, so a leaf spends no
    // byte on it.
    save_uint(out, rc->fun_data_len << ZK_PERSISTENT_LEN_SHIFT | (has_children ? ZK_PERSISTENT_HAS_CHILDREN : 0)
        | ZK_PERSISTENT_KIND_BYTECODE);
    save_bytes(out, rc->fun_data, rc->fun_data_len);
    if (has_children) {
        save_uint(out, rc->n_children);
        // Children follow their parent depth first and in index order, so their positions in the
        // array survive the round trip.
        for (size_t i = 0; i < rc->n_children; i++) {
            save_raw_code(out, rc->children[i]);
        }
    }
}

// Both counts come ahead of the tables they describe, and the code tree comes last. If a constant
// is refused, out keeps what was appended up to then.
void zk_raw_code_save(const zk_compiled_module_t *cm, vstr_t *out) {
    const byte header[4] = {ZK_PERSISTENT_MAGIC, ZK_PERSISTENT_VERSION, 0, ZK_PERSISTENT_SMALL_INT_BITS};
    save_bytes(out, header, sizeof(header));
    save_uint(out, cm->n_qstr);
    save_uint(out, cm->n_obj);
    for (size_t i = 0; i < cm->n_qstr; i++) {
        save_qstr(out, cm->context->constants.qstr_table[i]);
    }
    for (size_t i = 0; i < cm->n_obj; i++) {
        save_obj(out, cm->context->constants.obj_table[i]);
    }
    save_raw_code(out, cm->rc);
}
