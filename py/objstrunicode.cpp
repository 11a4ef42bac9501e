// The str type: UTF-8 text indexed, sliced, counted and iterated by character.
// Everything str shares with bytes (methods, operators, formatting) is in py/objstr.cpp.
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include <string.h>

static inline uint32_t load_word(const byte *p) {
    uint32_t w;
    memcpy(&w, p, 4);
    return w;
}

// Counts the bytes that start a character; four bytes at a time where the text allows.
size_t zk_str_charlen(const byte *data, size_t len) {
    size_t n = len;
    const byte *p = data, *top = data + len;
    while (p < top && ((uintptr_t)p & 3) != 0) {
        n -= UTF8_IS_CONT(*p++);
    }
    for (; top - p >= 4; p += 4) {
        uint32_t w = load_word(p);
        if (w & 0x80808080u) {
            // A continuation byte has bit 7 set and bit 6 clear.
            n -= __builtin_popcount(w & ~(w << 1) & 0x80808080u);
        }
    }
    while (p < top) {
        n -= UTF8_IS_CONT(*p++);
    }
    return n;
}

ZK_NORETURN static void raise_str_index_error(void) {
    zk_raise_IndexError(ZK_ERROR_TEXT("string index out of range"));
}

const byte *zk_str_index_to_ptr(const zk_obj_type_t *type, const byte *self_data, size_t self_len,
    zk_obj_t index, bool is_slice) {
    if (type != &zk_type_str) {
        return self_data + zk_get_index(type, self_len, index, is_slice);
    }
    zk_int_t i;
    if (zk_obj_is_small_int(index)) {
        i = ZK_OBJ_SMALL_INT_VALUE(index);
    } else if (zk_obj_is_type(index, &zk_type_int)) {
        // A big int lies beyond either end of any string.
        i = zk_obj_int_sign(index) < 0 ? ZK_SMALL_INT_MIN : ZK_SMALL_INT_MAX;
    } else if (!zk_obj_get_int_maybe(index, &i)) {
        zk_raise_TypeError_varg(ZK_ERROR_TEXT("string indices must be integers, not %s"), zk_obj_get_type_str(index));
    }
    const byte *s, *top = self_data + self_len;
    if (i >= 0) {
        s = self_data;
        while (i > 0 && s < top) {
            if (i >= 4 && top - s >= 4 && (load_word(s) & 0x80808080u) == 0) {
                s += 4;   // four ASCII characters
                i -= 4;
                continue;
            }
            ++s;
            while (s < top && UTF8_IS_CONT(*s)) {
                ++s;
            }
            --i;
        }
        if (s >= top) {
            if (is_slice) {
                return top;
            }
            raise_str_index_error();
        }
        return s;
    }
    s = top;
    while (i < 0) {
        if (s == self_data) {
            if (is_slice) {
                return self_data;
            }
            raise_str_index_error();
        }
        if (i <= -4 && s - self_data >= 4 && (load_word(s - 4) & 0x80808080u) == 0) {
            s -= 4;
            i += 4;
            continue;
        }
        --s;
        while (s > self_data && UTF8_IS_CONT(*s)) {
            --s;
        }
        ++i;
    }
    return s;
}

static inline size_t char_bytes_at(const byte *s, const byte *top) {
    const byte *t = s + 1;
    while (t < top && UTF8_IS_CONT(*t)) {
        ++t;
    }
    return t - s;
}

// Interned one-character ASCII strings by byte value, so iterating and indexing ASCII text
// does not search the string pools for every character. An entry is checked before use:
// the numbers of run-time strings are handed out afresh in the next program run.
static qstr_short_t ascii_char_qstr[128];

static zk_obj_t str_new_char(const byte *s, size_t n) {
    if (n == 1 && s[0] < 128) {
        qstr q = ascii_char_qstr[s[0]];
        if (q != ZK_QSTRnull && q < QSTR_TOTAL()) {
            size_t len;
            const byte *d = qstr_data(q, &len);
            if (len == 1 && d[0] == s[0]) {
                return ZK_OBJ_NEW_QSTR(q);
            }
        }
        q = qstr_from_strn((const char *)s, 1);
        if (q <= 0xffff) {
            ascii_char_qstr[s[0]] = (qstr_short_t)q;
        }
        return ZK_OBJ_NEW_QSTR(q);
    }
    return zk_obj_new_str_via_qstr((const char *)s, n);
}

static zk_obj_t str_subscr(zk_obj_t self_in, zk_obj_t index, zk_obj_t value) {
    if (value != ZK_OBJ_SENTINEL) {
        return ZK_OBJ_NULL;   // immutable
    }
    size_t len;
    const byte *data = zk_obj_str_get_data_no_check(self_in, &len);
    const byte *top = data + len;
    if (zk_obj_is_type(index, &zk_type_slice)) {
        zk_obj_t ostart, ostop, ostep;
        zk_obj_slice_get(index, &ostart, &ostop, &ostep);
        if (ostep != zk_const_none && ostep != ZK_OBJ_NEW_SMALL_INT(1)) {
            zk_raise_NotImplementedError(ZK_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
        }
        const byte *pstart = data, *pstop = top;
        if (ostart != zk_const_none) {
            pstart = zk_str_index_to_ptr(&zk_type_str, data, len, ostart, true);
        }
        if (ostop != zk_const_none) {
            pstop = zk_str_index_to_ptr(&zk_type_str, data, len, ostop, true);
        }
        if (pstop <= pstart) {
            return ZK_OBJ_NEW_QSTR(ZK_QSTR_);
        }
        if (pstart == data && pstop == top) {
            return self_in;
        }
        return zk_obj_new_str_copy(&zk_type_str, pstart, pstop - pstart);
    }
    const byte *s = zk_str_index_to_ptr(&zk_type_str, data, len, index, false);
    return str_new_char(s, char_bytes_at(s, top));
}

static zk_obj_t uni_unary_op(int op, zk_obj_t self_in) {
    size_t len;
    const byte *data = zk_obj_str_get_data_no_check(self_in, &len);
    switch (op) {
        case ZK_UNARY_OP_BOOL:
            return ZK_OBJ_NEW_BOOL(len != 0);
        case ZK_UNARY_OP_LEN:
            return ZK_OBJ_NEW_SMALL_INT(zk_str_charlen(data, len));
        case ZK_UNARY_OP_HASH:
            return ZK_OBJ_NEW_SMALL_INT(zk_obj_str_get_hash(self_in));
        default:
            return ZK_OBJ_NULL;
    }
}

static void uni_print(const zk_print_t *print, zk_obj_t self_in, zk_print_kind_t kind) {
    size_t len;
    const byte *data = zk_obj_str_get_data_no_check(self_in, &len);
    if (kind == PRINT_REPR) {
        zk_str_print_quoted(print, data, len, false);
    } else if (kind == PRINT_JSON) {
        zk_str_print_json(print, data, len);
    } else {
        print->print_strn(print->data, (const char *)data, len);
    }
}

// Iterator over the characters of a str, each as a one-character interned string.
typedef struct _str_it_t {
    zk_obj_base_t base;
    zk_iternext_fun_t iternext;
    zk_obj_t str;
    size_t cur;
} str_it_t;
static_assert(sizeof(str_it_t) <= sizeof(zk_obj_iter_buf_t));

static zk_obj_t str_it_iternext(zk_obj_t self_in) {
    str_it_t *self = ZK_OBJ_TO_PTR(self_in);
    size_t len;
    const byte *data = zk_obj_str_get_data_no_check(self->str, &len);
    if (self->cur >= len) {
        return ZK_OBJ_STOP_ITERATION;
    }
    const byte *s = data + self->cur;
    size_t n = char_bytes_at(s, data + len);
    self->cur += n;
    return str_new_char(s, n);
}

static zk_obj_t str_getiter(zk_obj_t self_in, zk_obj_iter_buf_t *iter_buf) {
    str_it_t *o = iter_buf ? (str_it_t *)(void *)iter_buf : zk_obj_malloc(str_it_t, &zk_type_polymorph_iter);
    o->base.type = &zk_type_polymorph_iter;
    o->iternext = str_it_iternext;
    o->str = self_in;
    o->cur = 0;
    return ZK_OBJ_FROM_PTR(o);
}

// str_subscr never keeps the slice it is given, so the VM may pass one built on its stack.
ZK_DEFINE_CONST_OBJ_TYPE(zk_type_str, ZK_QSTR_str, ZK_TYPE_FLAG_PRINT_JSON | ZK_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE,
    make_new, zk_obj_str_make_new,
    print, uni_print,
    unary_op, uni_unary_op,
    binary_op, zk_obj_str_binary_op,
    subscr, str_subscr,
    iter, str_getiter,
    buffer, zk_obj_str_get_buffer,
    locals_dict, &zk_obj_str_locals_dict);
