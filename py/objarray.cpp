// array.array, bytearray and memoryview: typed contiguous element buffers with the native
// element sizes of the binary-packing layer; a memoryview is a window that never owns or
// resizes the buffer it looks at.
#include <string.h>
#include "py/runtime.h"
#include "py/objarray.h"
#include "py/objtuple.h"
#include "py/objstr.h"
#include "py/binary.h"
#include "py/gc.h"

// Stores elements as packed native values in one block, with a length in elements and a field
// called free that has two meanings. In array and bytearray objects free counts spare slots after
// the last element; in a memoryview it is the window's start offset in elements from items. The
// three types share most of their handlers, so code that touches free must first know which kind
// of object it has. Constructors allocate and fill the block, append and extend use up spare slots
// or grow it, and subscripting, comparison and iteration read it. Other objects exchange data with
// these through the buffer protocol, as a pointer, a byte count and a typecode.
#define TYPECODE_MASK (0x7f)

static inline bool is_view(const zk_obj_array_t *o) {
    return o->base.type == &zk_type_memoryview;
}

// The stored typecode of a view can also carry the RW flag, so the mask has to come off before the
// code is compared or used to look up a size.
static inline char elem_code(const zk_obj_array_t *o) {
    return (char)(o->typecode & TYPECODE_MASK);
}

static inline size_t elem_size(char code) {
    return zk_binary_get_size('@', code, nullptr);
}

// Adds n spare slots. The field has 24 bits: beyond that the surplus is simply not
// tracked (the storage stays allocated; it is never shrunk under a possible view).
static void add_free(zk_obj_array_t *o, size_t n) {
    // The sum is made in a full size_t and clamped before it goes back into the field: 0xFFFFF0 +
    // 0x20 is stored as 0xFFFFFF instead of wrapping to a small number.
    size_t f = o->free + n;
    o->free = f > 0xFFFFFF ? 0xFFFFFF : f;
}

// Address of the first visible element. The offset is added for views only, since in an array the
// same field counts spare slots and would push the pointer past the start of the data.
static inline byte *view_start(const zk_obj_array_t *o) {
    return (byte *)o->items + (is_view(o) ? o->free * elem_size(elem_code(o)) : 0);
}

static bool valid_typecode(char c) {
    // strchr also matches the terminating zero of the set, so '\0', which callers pass for an
    // empty string, has to be turned down separately.
    return c != '\0' && strchr("bBhHiIlLqQfd", c) != nullptr;
}

// Integer elements are range-checked before they are stored, so that an out-of-range value
// raises instead of being silently wrapped into the element (bytearray(1)[0] = 256 must not
// store 0). Non-integer values are left to the element conversion, which reports them.
static void check_elem_range(char code, zk_obj_t val) {
    if (code == 'f' || code == 'd' || code == 'e') {
        return;
    }
    // Lower-case codes are the signed ones; the bytearray code is excluded by name because its
    // elements are unsigned.
    bool is_signed = code != BYTEARRAY_TYPECODE && code >= 'a';
    size_t size = elem_size(code);
    if (zk_obj_is_small_int(val)) {
        zk_int_t v = ZK_OBJ_SMALL_INT_VALUE(val);
        bool ok;
        // For 'b' the accepted range is -128 to 127, for 'h' -32768 to 32767. The size test comes
        // first so that the int shifts run only for narrow elements, where they cannot overflow.
        if (is_signed) {
            ok = size >= 4 || (v >= -(1 << (8 * size - 1)) && v < (1 << (8 * size - 1)));
        } else {
            ok = v >= 0 && (size >= 4 || v < (1 << (8 * size)));
        }
        if (!ok) {
            zk_raise_OverflowError_varg(ZK_ERROR_TEXT("value must fit in %d byte(s)"), (int)size);
        }
    } else if (zk_obj_is_type(val, &zk_type_int)) {
        // The limits may not fit a small int, so they are built and compared with the runtime's
        // own integer operators. For a signed 4-byte element bits is 31, giving -2^31 <= val <
        // 2^31; an unsigned one has 32 bits and a lower bound of 0.
        zk_obj_t bits = ZK_OBJ_NEW_SMALL_INT((zk_int_t)(8 * size - (is_signed ? 1 : 0)));
        zk_obj_t limit = zk_binary_op(ZK_BINARY_OP_LSHIFT, ZK_OBJ_NEW_SMALL_INT(1), bits);
        zk_obj_t low = is_signed ? zk_unary_op(ZK_UNARY_OP_NEGATIVE, limit) : ZK_OBJ_NEW_SMALL_INT(0);
        if (zk_binary_op(ZK_BINARY_OP_LESS, val, low) == zk_const_true
            || zk_binary_op(ZK_BINARY_OP_MORE_EQUAL, val, limit) == zk_const_true) {
            zk_raise_OverflowError_varg(ZK_ERROR_TEXT("value must fit in %d byte(s)"), (int)size);
        }
    }
}

static void store_elem(char code, void *items, size_t index, zk_obj_t val) {
    // The check comes before any write, so a rejected integer leaves the old element as it was.
    check_elem_range(code, val);
    if ((code == 'i' || code == 'l') && !zk_obj_is_small_int(val) && zk_obj_is_type(val, &zk_type_int)) {
        // In range but beyond the small-int range: take the low 32 bits of the big integer.
        ((int32_t *)items)[index] = (int32_t)zk_obj_int_get_truncated(val);
        return;
    }
    zk_binary_set_val_array(code, items, index, val);
}

// Element storage holds no pointers: it is never scanned.
static void *alloc_items(size_t bytes) {
    // An empty array therefore has a null items pointer, which is why callers test for a non-zero
    // length before they memcpy.
    return bytes == 0 ? nullptr : m_malloc_without_collect(bytes);
}

// Grows in place when possible. Otherwise the contents move to a new block and the old
// one is left to the collector rather than freed: a memoryview may still point into it,
// and writes through such a view must never land in memory handed out again.
static void *grow_items(void *items, size_t bytes) {
    // May return a different address, so callers must store the result in items and recompute any
    // pointer they hold into the old block. Bytes beyond the old contents are not initialized.
    if (items == nullptr) {
        return alloc_items(bytes);
    }
    // The last argument forbids moving the block; a null result means only that it could not be
    // resized where it is.
    void *p = m_realloc_maybe(items, bytes, false);
    if (p != nullptr) {
        return p;
    }
    p = alloc_items(bytes);
    // Copies no more than the smaller of the two blocks, so it neither reads past the old one nor
    // writes past the new one.
    memcpy(p, items, gc_nbytes(items) < bytes ? gc_nbytes(items) : bytes);
    return p;
}

// Creates an object with len already set to n but its elements uninitialized; the caller must fill
// them, or cut len, before the object is handed out.
zk_obj_array_t *zk_obj_array_new(const zk_obj_type_t *type, char typecode, size_t n) {
    size_t sz = elem_size(typecode);
    // Guards the product n * sz. With 32-bit sizes, 0x40000001 elements of 4 bytes would wrap to a
    // 4-byte block behind a huge len. Testing n first avoids a division by zero.
    if (n != 0 && sz > SIZE_MAX / n) {
        m_malloc_fail(SIZE_MAX);
    }
    zk_obj_array_t *o = zk_obj_malloc(zk_obj_array_t, type);
    o->typecode = (byte)typecode;
    o->free = 0;
    o->len = n;
    o->items = alloc_items(n * sz);
    return o;
}

// Copies the n bytes, so the caller's memory is not referenced afterwards.
zk_obj_t zk_obj_new_bytearray(size_t n, const void *items) {
    zk_obj_array_t *o = zk_obj_array_new(&zk_type_bytearray, BYTEARRAY_TYPECODE, n);
    if (n > 0) {
        memcpy(o->items, items, n);
    }
    return ZK_OBJ_FROM_PTR(o);
}

// Uses the caller's memory directly as element storage: writes through the object change that
// memory, and it has to stay valid as long as the object uses it. With free at 0, the first append
// goes to grow_items.
zk_obj_t zk_obj_new_bytearray_by_ref(size_t n, void *items) {
    zk_obj_array_t *o = zk_obj_malloc(zk_obj_array_t, &zk_type_bytearray);
    o->typecode = BYTEARRAY_TYPECODE;
    o->free = 0;
    o->len = n;
    o->items = items;
    return ZK_OBJ_FROM_PTR(o);
}

// The view starts at offset 0; callers that need a window further in set free afterwards. It is
// read-only unless the RW flag is already in typecode or is added later.
zk_obj_t zk_obj_new_memoryview(byte typecode, size_t nitems, void *items) {
    zk_obj_array_t *o = zk_obj_malloc(zk_obj_array_t, &zk_type_memoryview);
    o->typecode = typecode;
    o->free = 0;
    o->len = nitems;
    o->items = items;
    return ZK_OBJ_FROM_PTR(o);
}

// Appends raw bytes (a whole number of elements) to an array or bytearray.
static void array_extend_raw(zk_obj_array_t *self, const void *data, size_t n_bytes) {
    size_t sz = elem_size(elem_code(self));
    size_t n = n_bytes / sz;
    if (n == 0) {
        return;
    }
    // Growth is to the exact size needed: with len 5, free 3 and 4 new elements, the block is
    // sized for 9 and no spare slots remain.
    if (self->free < n) {
        // The data may be this array's own storage (directly or through a view): find it
        // again after the storage moves.
        const byte *old = (const byte *)self->items;
        bool inside = old != nullptr && (const byte *)data >= old && (const byte *)data < old + self->len * sz;
        size_t off = inside ? (size_t)((const byte *)data - old) : 0;
        self->items = grow_items(self->items, (self->len + n) * sz);
        self->free = 0;
        if (inside) {
            data = (const byte *)self->items + off;
        }
    } else {
        self->free -= n;
    }
    // memmove because the data can be part of this same block.
    memmove((byte *)self->items + self->len * sz, data, n * sz);
    self->len += n;
}

static zk_obj_t array_append(zk_obj_t self_in, zk_obj_t arg) {
    zk_obj_array_t *self = (zk_obj_array_t *)ZK_OBJ_TO_PTR(self_in);
    // Views must not get here: their free field is an offset, and the code below would use it as a
    // number of spare slots.
    zk_assert(zk_obj_is_type(self_in, &zk_type_array) || zk_obj_is_type(self_in, &zk_type_bytearray));
    size_t sz = elem_size(elem_code(self));
    // Growing by eight slots spares most appends a reallocation. A full array of 16 gets room for
    // 24, and after this append has len 17 and free 7.
    if (self->free == 0) {
        size_t new_len = self->len + 8;
        self->items = grow_items(self->items, new_len * sz);
        memset((byte *)self->items + self->len * sz, 0, 8 * sz);
        self->free = 8;
    }
    // The length changes only after the store succeeds. If the value is rejected, the array keeps
    // its old length and the new slots simply stay spare.
    store_elem(elem_code(self), self->items, self->len, arg);
    self->len++;
    self->free--;
    return zk_const_none;
}
ZK_DEFINE_CONST_FUN_OBJ_2(zk_obj_array_append_obj, array_append);

static zk_obj_t array_extend(zk_obj_t self_in, zk_obj_t arg) {
    zk_obj_array_t *self = (zk_obj_array_t *)ZK_OBJ_TO_PTR(self_in);
    zk_assert(zk_obj_is_type(self_in, &zk_type_array) || zk_obj_is_type(self_in, &zk_type_bytearray));
    zk_buffer_info_t info;
    // Anything with a buffer is taken as raw bytes, without converting element types. A trailing
    // partial element is dropped: 7 bytes added to an 'h' array give 3 elements.
    if (zk_get_buffer(arg, &info, ZK_BUFFER_READ)) {
        size_t sz = elem_size(elem_code(self));
        array_extend_raw(self, info.buf, info.len - info.len % sz);
        return zk_const_none;
    }
    zk_obj_iter_buf_t iter_buf;
    zk_obj_t iterable = zk_getiter(arg, &iter_buf);
    zk_obj_t item;
    // Items are appended one at a time, so if one is rejected, those before it stay in the array.
    while ((item = zk_iternext(iterable)) != ZK_OBJ_STOP_ITERATION) {
        array_append(self_in, item);
    }
    return zk_const_none;
}
ZK_DEFINE_CONST_FUN_OBJ_2(zk_obj_array_extend_obj, array_extend);

// Elements from an iterable, or raw bytes from a bytes/bytearray initializer.
static zk_obj_t array_from_initializer(const zk_obj_type_t *type, char typecode, zk_obj_t init) {
    size_t sz = elem_size(typecode);
    // Just these two types are copied as raw bytes. An array or memoryview with a known length is
    // read element by element below, so its values are converted to the new typecode and
    // range-checked.
    if (zk_obj_is_type(init, &zk_type_bytes) || zk_obj_is_type(init, &zk_type_bytearray)) {
        zk_buffer_info_t info;
        zk_get_buffer_raise(init, &info, ZK_BUFFER_READ);
        if (info.len % sz != 0) {
            zk_raise_ValueError(ZK_ERROR_TEXT("bytes length not a multiple of item size"));
        }
        zk_obj_array_t *o = zk_obj_array_new(type, typecode, info.len / sz);
        if (info.len > 0) {
            memcpy(o->items, info.buf, info.len);
        }
        return ZK_OBJ_FROM_PTR(o);
    }
    zk_obj_t len_in = zk_obj_len_maybe(init);
    // The reported length is only a starting size; the loop copes with an iterator that yields
    // more or fewer items.
    if (len_in != ZK_OBJ_NULL && zk_obj_is_small_int(len_in) && ZK_OBJ_SMALL_INT_VALUE(len_in) >= 0) {
        // Known length: size exactly, then fill.
        size_t n = (size_t)ZK_OBJ_SMALL_INT_VALUE(len_in);
        zk_obj_array_t *o = zk_obj_array_new(type, typecode, n);
        zk_obj_iter_buf_t iter_buf;
        zk_obj_t iterable = zk_getiter(init, &iter_buf);
        zk_obj_t item;
        size_t i = 0;
        while ((item = zk_iternext(iterable)) != ZK_OBJ_STOP_ITERATION) {
            if (i < o->len) {
                store_elem(typecode, o->items, i++, item);
            } else {
                // Once the reported length is used up, array_append raises len by one for each
                // item and i follows it, so i equals len and later items take this branch too.
                array_append(ZK_OBJ_FROM_PTR(o), item);
                i++;
            }
        }
        // Too few items: with a reported length of 5 and 3 items, len becomes 3 and two slots
        // become spare. This also keeps the unfilled elements out of reach.
        if (i < o->len) {
            size_t unused = o->len - i;
            o->len = i;
            add_free(o, unused);
        }
        return ZK_OBJ_FROM_PTR(o);
    }
    zk_obj_array_t *o = zk_obj_array_new(type, typecode, 0);
    array_extend(ZK_OBJ_FROM_PTR(o), init);
    return ZK_OBJ_FROM_PTR(o);
}

static zk_obj_t array_make_new(const zk_obj_type_t *type, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    zk_arg_check_num(n_args, n_kw, 1, 2, false);
    size_t tlen;
    const char *tc = zk_obj_str_get_data(args[0], &tlen);
    // Only the first character counts. An empty string maps to '\0', which valid_typecode rejects.
    char typecode = tlen > 0 ? tc[0] : '\0';
    if (!valid_typecode(typecode)) {
        zk_raise_ValueError(ZK_ERROR_TEXT("bad typecode"));
    }
    if (n_args == 1) {
        return ZK_OBJ_FROM_PTR(zk_obj_array_new(type, typecode, 0));
    }
    return array_from_initializer(type, typecode, args[1]);
}

static zk_obj_t bytearray_make_new(const zk_obj_type_t *type, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    zk_arg_check_num(n_args, n_kw, 0, 3, false);
    if (n_args == 0) {
        return ZK_OBJ_FROM_PTR(zk_obj_array_new(type, BYTEARRAY_TYPECODE, 0));
    }
    // An integer is a count, not content, so this test comes first: bytearray(4) is four zero
    // bytes.
    if (zk_obj_is_int(args[0])) {
        if (n_args > 1) {
            zk_raise_TypeError(ZK_ERROR_TEXT("wrong number of arguments"));
        }
        zk_int_t n = zk_obj_get_int(args[0]);
        if (n < 0) {
            zk_raise_ValueError(ZK_ERROR_TEXT("negative count"));
        }
        zk_obj_array_t *o = zk_obj_array_new(type, BYTEARRAY_TYPECODE, (size_t)n);
        // The zeroing is needed because zk_obj_array_new leaves its elements uninitialized.
        if (n > 0) {
            memset(o->items, 0, (size_t)n);
        }
        return ZK_OBJ_FROM_PTR(o);
    }
    if (zk_obj_is_str(args[0])) {
        if (n_args == 1) {
            zk_raise_TypeError(ZK_ERROR_TEXT("string argument without an encoding"));
        }
        size_t len;
        const char *data = zk_obj_str_get_data(args[0], &len);
        return zk_obj_new_bytearray(len, data);
    }
    zk_buffer_info_t info;
    // Buffer objects are copied byte for byte, so a two-element 'h' array gives 4 bytes. A list of
    // two integers has no buffer and goes to array_from_initializer, which stores one byte per
    // item.
    if (zk_get_buffer(args[0], &info, ZK_BUFFER_READ)) {
        // The helper builds a plain bytearray, so the requested type is set on the object
        // afterwards.
        zk_obj_t o = zk_obj_new_bytearray(info.len, info.buf);
        ((zk_obj_array_t *)ZK_OBJ_TO_PTR(o))->base.type = type;
        return o;
    }
    return array_from_initializer(type, BYTEARRAY_TYPECODE, args[0]);
}

static zk_obj_t memoryview_make_new(const zk_obj_type_t *type, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    (void)type;
    zk_arg_check_num(n_args, n_kw, 1, 1, false);
    // A view of a view looks straight at the same storage, with the same offset, typecode and
    // write permission; it does not keep a reference to the inner view.
    if (zk_obj_is_type(args[0], &zk_type_memoryview)) {
        const zk_obj_array_t *inner = (const zk_obj_array_t *)ZK_OBJ_TO_PTR(args[0]);
        zk_obj_array_t *o = (zk_obj_array_t *)ZK_OBJ_TO_PTR(zk_obj_new_memoryview((byte)inner->typecode, inner->len, inner->items));
        o->free = inner->free;
        return ZK_OBJ_FROM_PTR(o);
    }
    zk_buffer_info_t info;
    zk_get_buffer_raise(args[0], &info, ZK_BUFFER_READ);
    char code = (char)(info.typecode & TYPECODE_MASK);
    size_t sz = elem_size(code);
    // The buffer length is in bytes, while a view's length is in elements.
    zk_obj_t o = zk_obj_new_memoryview((byte)code, info.len / sz, info.buf);
    zk_buffer_info_t winfo;
    // A second request, this time for writing, decides whether the view is writable. An object
    // that refuses it still gives a usable read-only view.
    if (zk_get_buffer(args[0], &winfo, ZK_BUFFER_WRITE)) {
        ((zk_obj_array_t *)ZK_OBJ_TO_PTR(o))->typecode |= ZK_OBJ_ARRAY_TYPECODE_FLAG_RW;
    }
    return o;
}

// Prints arrays as array('h', [1, 2]) and an empty one as array('h'). Elements are read from items
// without an offset, which is right only because the memoryview type does not register this
// printer.
static void array_print(const zk_print_t *print, zk_obj_t o_in, zk_print_kind_t kind) {
    (void)kind;
    zk_obj_array_t *o = (zk_obj_array_t *)ZK_OBJ_TO_PTR(o_in);
    if (o->base.type == &zk_type_bytearray) {
        zk_print_str(print, "bytearray(b");
        zk_str_print_quoted(print, (const byte *)o->items, o->len, true);
        zk_print_str(print, ")");
        return;
    }
    zk_printf(print, "array('%c'", elem_code(o));
    if (o->len > 0) {
        zk_print_str(print, ", [");
        for (size_t i = 0; i < o->len; i++) {
            if (i > 0) {
                zk_print_str(print, ", ");
            }
            zk_obj_print_helper(print, zk_binary_get_val_array(elem_code(o), o->items, i), PRINT_REPR);
        }
        zk_print_str(print, "]");
    }
    zk_print_str(print, ")");
}

// Both answers count elements, not bytes; for a view that is the length of its window.
static zk_obj_t array_unary_op(int op, zk_obj_t o_in) {
    zk_obj_array_t *o = (zk_obj_array_t *)ZK_OBJ_TO_PTR(o_in);
    switch (op) {
        case ZK_UNARY_OP_BOOL:
            return ZK_OBJ_NEW_BOOL(o->len != 0);
        case ZK_UNARY_OP_LEN:
            return ZK_OBJ_NEW_SMALL_INT(o->len);
        default:
            return ZK_OBJ_NULL;
    }
}

ZK_NORETURN static void raise_not_implemented(void) {
    nlr_raise(zk_obj_new_exception(&zk_type_NotImplementedError));
}

// Element codes for comparison: bytearray's raw code counts as 'b', unsigned as signed.
static char compare_code(char c) {
    if (c == BYTEARRAY_TYPECODE) {
        return 'b';
    }
    // Adding 32 turns an ASCII capital into its lower-case letter, so 'H' and 'h' arrays count as
    // the same kind.
    return (c >= 'A' && c <= 'Z') ? (char)(c + 32) : c;
}

static zk_obj_t array_binary_op(int op, zk_obj_t lhs_in, zk_obj_t rhs_in) {
    zk_obj_array_t *lhs = (zk_obj_array_t *)ZK_OBJ_TO_PTR(lhs_in);
    char code = elem_code(lhs);
    size_t sz = elem_size(code);
    switch (op) {
        case ZK_BINARY_OP_ADD: {
            // Views do not support concatenation or repetition; a null result reports the operator
            // as unsupported.
            if (is_view(lhs)) {
                return ZK_OBJ_NULL;
            }
            zk_buffer_info_t rinfo;
            if (!zk_get_buffer(rhs_in, &rinfo, ZK_BUFFER_READ)) {
                return ZK_OBJ_NULL;
            }
            // Stricter than array_extend: a partial trailing element raises here instead of being
            // dropped.
            if (rinfo.len % sz != 0) {
                zk_raise_ValueError(ZK_ERROR_TEXT("bytes length not a multiple of item size"));
            }
            // The result takes its type and typecode from the left side, and the right side's
            // bytes are read as that element type. Four bytes added to an 'h' array make two
            // elements.
            zk_obj_array_t *res = zk_obj_array_new(lhs->base.type, code, lhs->len + rinfo.len / sz);
            if (lhs->len > 0) {
                memcpy(res->items, lhs->items, lhs->len * sz);
            }
            if (rinfo.len > 0) {
                memcpy((byte *)res->items + lhs->len * sz, rinfo.buf, rinfo.len);
            }
            return ZK_OBJ_FROM_PTR(res);
        }
        case ZK_BINARY_OP_INPLACE_ADD:
            if (is_view(lhs)) {
                return ZK_OBJ_NULL;
            }
            array_extend(lhs_in, rhs_in);
            // Returning the same object makes += visible through other references to it.
            return lhs_in;
        case ZK_BINARY_OP_MULTIPLY:
        case ZK_BINARY_OP_INPLACE_MULTIPLY: {
            zk_int_t n;
            if (is_view(lhs) || !zk_obj_get_int_maybe(rhs_in, &n)) {
                return ZK_OBJ_NULL;
            }
            if (n < 0) {
                n = 0;
            }
            size_t bytes = lhs->len * sz;
            // Checking the byte product also covers lhs->len * n, which cannot be larger. A zero n
            // is tested first because it is the divisor.
            if (n != 0 && bytes > SIZE_MAX / (size_t)n) {
                m_malloc_fail(SIZE_MAX);
            }
            if (op == ZK_BINARY_OP_MULTIPLY) {
                zk_obj_array_t *res = zk_obj_array_new(lhs->base.type, code, lhs->len * n);
                zk_seq_multiply(lhs->items, sz, lhs->len, n, res->items);
                return ZK_OBJ_FROM_PTR(res);
            }
            // Emptying keeps the block and turns its elements into spare slots, so a view on it
            // still has its memory.
            if (n == 0) {
                size_t was = lhs->len;
                lhs->len = 0;
                add_free(lhs, was);
                return lhs_in;
            }
            if (n > 1 && bytes > 0) {
                lhs->items = grow_items(lhs->items, bytes * n);
                // The original contents are the first copy, so copying starts at k = 1. With 3
                // bytes and n = 4, copies go to offsets 3, 6 and 9 and do not overlap the source.
                for (zk_int_t k = 1; k < n; k++) {
                    memcpy((byte *)lhs->items + k * bytes, lhs->items, bytes);
                }
                lhs->free = 0;
                lhs->len *= n;
            }
            return lhs_in;
        }
        case ZK_BINARY_OP_CONTAINS: {
            if (lhs->base.type != &zk_type_bytearray) {
                return zk_const_false;
            }
            if (zk_obj_is_int(rhs_in) || zk_obj_is_float(rhs_in)) {
                raise_not_implemented();
            }
            zk_buffer_info_t rinfo;
            if (!zk_get_buffer(rhs_in, &rinfo, ZK_BUFFER_READ)) {
                return zk_const_false;
            }
            // Looks for the right side as one contiguous run of bytes, so b'bc' is found in
            // bytearray(b'abcd').
            return ZK_OBJ_NEW_BOOL(zk_find_subbytes((const byte *)lhs->items, lhs->len,
                (const byte *)rinfo.buf, rinfo.len, 1) != nullptr);
        }
        case ZK_BINARY_OP_EQUAL:
        case ZK_BINARY_OP_LESS:
        case ZK_BINARY_OP_LESS_EQUAL:
        case ZK_BINARY_OP_MORE:
        case ZK_BINARY_OP_MORE_EQUAL: {
            zk_buffer_info_t linfo, rinfo;
            // Going through the buffer protocol makes a view compare just its own window, offset
            // included.
            zk_get_buffer_raise(lhs_in, &linfo, ZK_BUFFER_READ);
            if (!zk_get_buffer(rhs_in, &rinfo, ZK_BUFFER_READ)) {
                return zk_const_false;
            }
            char lc = compare_code((char)(linfo.typecode & TYPECODE_MASK));
            char rc = compare_code((char)(rinfo.typecode & TYPECODE_MASK));
            // The comparison below works on stored bytes. That does not suit floats, where 0.0 and
            // -0.0 are equal but have different bytes.
            if (lc != rc || lc == 'f' || lc == 'd') {
                raise_not_implemented();
            }
            if (op != ZK_BINARY_OP_EQUAL) {
                char lraw = (char)(linfo.typecode & TYPECODE_MASK);
                char rraw = (char)(rinfo.typecode & TYPECODE_MASK);
                bool lsigned = lraw == BYTEARRAY_TYPECODE ? false : lraw > 'Z';
                bool rsigned = rraw == BYTEARRAY_TYPECODE ? false : rraw > 'Z';
                // Byte order does not follow signed order: -1 in a 'b' array is stored as 0xFF and
                // would sort above 1.
                if (lsigned && rsigned) {
                    raise_not_implemented();
                }
            }
            return ZK_OBJ_NEW_BOOL(zk_seq_cmp_bytes(op, (const byte *)linfo.buf, linfo.len,
                (const byte *)rinfo.buf, rinfo.len));
        }
        default:
            return ZK_OBJ_NULL;
    }
}

// Handles loads and stores alike: value is the sentinel for a load and otherwise the object to
// store. A null return tells the runtime that the operation is not supported.
static zk_obj_t array_subscr(zk_obj_t self_in, zk_obj_t index_in, zk_obj_t value) {
    if (value == ZK_OBJ_NULL) {
        return ZK_OBJ_NULL;   // deletion is not supported
    }
    zk_obj_array_t *o = (zk_obj_array_t *)ZK_OBJ_TO_PTR(self_in);
    char code = elem_code(o);
    size_t sz = elem_size(code);
    bool view = is_view(o);
    if (zk_obj_is_type(index_in, &zk_type_slice)) {
        zk_bound_slice_t slice;
        if (!zk_seq_get_fast_slice_indexes(o->len, index_in, &slice)) {
            zk_raise_NotImplementedError(ZK_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
        }
        size_t start = (size_t)slice.start;
        // Start and stop are already bounded by len here, and the subtraction relies on stop not
        // being below start.
        size_t n = (size_t)(slice.stop - slice.start);
        if (value == ZK_OBJ_SENTINEL) {
            if (view) {
                // Slicing a view shares the storage and adds up the offsets: [2:5] of a view at
                // offset 4 is a view at offset 6 with length 3.
                size_t offset = o->free + start;
                // The offset field is 24 bits wide; a larger value would be cut down and the view
                // would show the wrong elements.
                if (offset > 0xFFFFFF) {
                    zk_raise_OverflowError_varg(ZK_ERROR_TEXT("memoryview offset too large"));
                }
                zk_obj_array_t *res = (zk_obj_array_t *)ZK_OBJ_TO_PTR(zk_obj_new_memoryview((byte)o->typecode, n, o->items));
                res->free = offset;
                return ZK_OBJ_FROM_PTR(res);
            }
            // Slicing an array or bytearray makes an independent copy, so later writes to one do
            // not show in the other.
            zk_obj_array_t *res = zk_obj_array_new(o->base.type, code, n);
            if (n > 0) {
                memcpy(res->items, (byte *)o->items + start * sz, n * sz);
            }
            return ZK_OBJ_FROM_PTR(res);
        }
        // Slice assignment from an array-like of the same element size, or bytes.
        const void *src;
        size_t src_len;
        if (zk_obj_is_type(value, &zk_type_array) || zk_obj_is_type(value, &zk_type_bytearray)
            || zk_obj_is_type(value, &zk_type_memoryview)) {
            zk_obj_array_t *v = (zk_obj_array_t *)ZK_OBJ_TO_PTR(value);
            // Element sizes must match, but typecodes need not: assigning an 'H' array to a slice
            // of an 'h' array copies the bit patterns unchanged.
            if (elem_size(elem_code(v)) != sz) {
                zk_raise_ValueError(ZK_ERROR_TEXT("lhs and rhs should be compatible"));
            }
            // The source may itself be a view, so its data begins at view_start, not at items.
            src = view_start(v);
            src_len = v->len;
        } else if (sz == 1 && zk_obj_is_type(value, &zk_type_bytes)) {
            zk_buffer_info_t info;
            zk_get_buffer_raise(value, &info, ZK_BUFFER_READ);
            src = info.buf;
            src_len = info.len;
        } else {
            zk_raise_NotImplementedError(ZK_ERROR_TEXT("array/bytes required on right side"));
        }
        if (view) {
            // A view cannot resize what it looks at, so the replacement must have exactly the
            // slice's length.
            if (src_len != n) {
                zk_raise_ValueError(ZK_ERROR_TEXT("lhs and rhs should be compatible"));
            }
            if (!(o->typecode & ZK_OBJ_ARRAY_TYPECODE_FLAG_RW)) {
                return ZK_OBJ_NULL;
            }
            // memmove because both sides can be windows on the same storage.
            memmove(view_start(o) + start * sz, src, n * sz);
            return zk_const_none;
        }
        size_t old_len = o->len;
        // Example: with len 5, assigning three elements to [1:2] gives n = 1 and grow = 2. The
        // tail at 2..4 moves to 4..6, the new elements fill 1..3, and len becomes 7.
        if (src_len > n) {
            size_t grow = src_len - n;
            if (grow > o->free) {
                // The source may live in this very array: keep a copy across the move.
                bool src_in_self = src >= o->items && (const byte *)src < (const byte *)o->items + old_len * sz;
                size_t src_off = src_in_self ? (size_t)((const byte *)src - (const byte *)o->items) : 0;
                o->items = grow_items(o->items, (old_len + grow) * sz);
                o->free = 0;
                if (src_in_self) {
                    src = (const byte *)o->items + src_off;
                }
            } else {
                o->free -= grow;
            }
            byte *base = (byte *)o->items;
            // Copy the source first if the tail move would overwrite it.
            void *tmp = nullptr;
            if ((const byte *)src >= base + (start + n) * sz && (const byte *)src < base + old_len * sz) {
                tmp = m_malloc_without_collect(src_len * sz);
                memcpy(tmp, src, src_len * sz);
                src = tmp;
            }
            // The tail has to move before the source is written, because the longer source runs
            // over the place where the tail began.
            memmove(base + (start + src_len) * sz, base + (start + n) * sz, (old_len - start - n) * sz);
            if (src_len != 0) {
                memmove(base + start * sz, src, src_len * sz);
            }
            m_free(tmp);
            o->len = old_len + grow;
        } else {
            byte *base = (byte *)o->items;
            // Here the source goes in first: it is no longer than the slice, so it cannot touch
            // the tail, while moving the tail first could overwrite a source inside this array.
            memmove(base + start * sz, src, src_len * sz);
            memmove(base + (start + src_len) * sz, base + (start + n) * sz, (old_len - start - n) * sz);
            size_t shrink = n - src_len;
            // Example: with len 6, assigning one element to [1:4] moves elements 4 and 5 to 2 and
            // 3. Slots 4 and 5 are then zeroed and become spare, and len is 4.
            memset(base + (old_len - shrink) * sz, 0, shrink * sz);
            o->len = old_len - shrink;
            add_free(o, shrink);
        }
        return zk_const_none;
    }
    // The index is checked against the window's own length before the offset is added. In a view
    // with offset 4 and length 3, -1 becomes 2 and then slot 6.
    size_t index = zk_get_index(o->base.type, o->len, index_in, false);
    if (view) {
        index += o->free;
    }
    if (value == ZK_OBJ_SENTINEL) {
        return zk_binary_get_val_array(code, o->items, index);
    }
    if (view && !(o->typecode & ZK_OBJ_ARRAY_TYPECODE_FLAG_RW)) {
        return ZK_OBJ_NULL;
    }
    store_elem(code, o->items, index, value);
    return zk_const_none;
}

static int array_get_buffer(zk_obj_t o_in, zk_buffer_info_t *bufinfo, int flags) {
    zk_obj_array_t *o = (zk_obj_array_t *)ZK_OBJ_TO_PTR(o_in);
    char code = elem_code(o);
    // A non-zero return refuses the request; memoryview_make_new relies on this to keep a view of
    // a read-only view's data from becoming writable.
    if (is_view(o) && (flags & ZK_BUFFER_WRITE) && !(o->typecode & ZK_OBJ_ARRAY_TYPECODE_FLAG_RW)) {
        return 1;
    }
    // Hands out a pointer into the storage itself, not a copy. The length is in bytes, and the
    // typecode is given without the RW flag.
    bufinfo->buf = view_start(o);
    bufinfo->len = o->len * elem_size(code);
    bufinfo->typecode = code;
    return 0;
}

// ---- iteration ----
typedef struct _zk_obj_array_it_t {
    zk_obj_base_t base;
    zk_iternext_fun_t iternext;
    zk_obj_array_t *array;
    size_t cur;
} zk_obj_array_it_t;
// array_getiter builds this struct inside the caller's iterator buffer, so it must not outgrow it.
static_assert(sizeof(zk_obj_array_it_t) <= sizeof(zk_obj_iter_buf_t));

static zk_obj_t array_it_iternext(zk_obj_t self_in) {
    zk_obj_array_it_t *self = (zk_obj_array_it_t *)ZK_OBJ_TO_PTR(self_in);
    zk_obj_array_t *a = self->array;
    // The length is read again on each step: elements appended during a loop are visited too, and
    // shortening the array ends the loop early.
    if (self->cur < a->len) {
        size_t i = self->cur++ + (is_view(a) ? a->free : 0);
        return zk_binary_get_val_array(elem_code(a), a->items, i);
    }
    return ZK_OBJ_STOP_ITERATION;
}

static zk_obj_t array_getiter(zk_obj_t o_in, zk_obj_iter_buf_t *iter_buf) {
    // Uses the caller's buffer when there is one and allocates on the heap otherwise. A buffer
    // arrives without a type, so base.type is set for both cases.
    zk_obj_array_it_t *o = iter_buf ? (zk_obj_array_it_t *)(void *)iter_buf : zk_obj_malloc(zk_obj_array_it_t, &zk_type_polymorph_iter);
    o->base.type = &zk_type_polymorph_iter;
    o->iternext = array_it_iternext;
    o->array = (zk_obj_array_t *)ZK_OBJ_TO_PTR(o_in);
    o->cur = 0;
    return ZK_OBJ_FROM_PTR(o);
}

// ---- memoryview methods ----
static zk_obj_t memoryview_cast(zk_obj_t self_in, zk_obj_t typecode_in) {
    zk_obj_array_t *self = (zk_obj_array_t *)ZK_OBJ_TO_PTR(self_in);
    size_t tlen;
    const char *tc = zk_obj_str_get_data(typecode_in, &tlen);
    char code = tlen > 0 ? tc[0] : '\0';
    if (!valid_typecode(code)) {
        zk_raise_ValueError(ZK_ERROR_TEXT("bad typecode"));
    }
    size_t old_sz = elem_size(elem_code(self));
    size_t new_sz = elem_size(code);
    size_t bytes = self->len * old_sz;
    size_t offset_bytes = self->free * old_sz;
    // The offset has to divide evenly as well, because it is stored in elements of the new type. A
    // 'B' view with offset 4 and length 8 becomes an 'h' view with offset 2 and length 4; offset 3
    // is refused.
    if (bytes % new_sz != 0 || offset_bytes % new_sz != 0) {
        zk_raise_TypeError(ZK_ERROR_TEXT("memoryview: length is not a multiple of itemsize"));
    }
    // Write permission is carried over, so a cast cannot make a read-only view writable.
    byte rw = self->typecode & ZK_OBJ_ARRAY_TYPECODE_FLAG_RW;
    zk_obj_array_t *res = (zk_obj_array_t *)ZK_OBJ_TO_PTR(zk_obj_new_memoryview((byte)(code | rw), bytes / new_sz, self->items));
    res->free = offset_bytes / new_sz;
    return ZK_OBJ_FROM_PTR(res);
}
static ZK_DEFINE_CONST_FUN_OBJ_2(memoryview_cast_obj, memoryview_cast);

static const zk_rom_map_elem_t memoryview_locals_dict_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR_cast), ZK_ROM_PTR(&memoryview_cast_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_hex), ZK_ROM_PTR(&zk_obj_bytes_hex_as_str_obj)},
};
static ZK_DEFINE_CONST_DICT(memoryview_locals_dict, memoryview_locals_dict_table);

ZK_DEFINE_CONST_OBJ_TYPE(zk_type_array, ZK_QSTR_array, ZK_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE,
    make_new, array_make_new,
    print, array_print,
    unary_op, array_unary_op,
    binary_op, array_binary_op,
    subscr, array_subscr,
    iter, array_getiter,
    buffer, array_get_buffer,
    locals_dict, &zk_obj_array_locals_dict);

// Differs from array in its constructor, its method table and the flag for slices on the stack.
// That flag suits array_subscr, which copies the bounds out of the slice object and does not keep
// it.
ZK_DEFINE_CONST_OBJ_TYPE(zk_type_bytearray, ZK_QSTR_bytearray,
    ZK_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | ZK_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE,
    make_new, bytearray_make_new,
    print, array_print,
    unary_op, array_unary_op,
    binary_op, array_binary_op,
    subscr, array_subscr,
    iter, array_getiter,
    buffer, array_get_buffer,
    locals_dict, &zk_obj_bytearray_locals_dict);

// Has no print handler, and its method table holds neither append nor extend, both of which need
// free to be a count of spare slots.
ZK_DEFINE_CONST_OBJ_TYPE(zk_type_memoryview, ZK_QSTR_memoryview,
    ZK_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | ZK_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE,
    make_new, memoryview_make_new,
    unary_op, array_unary_op,
    binary_op, array_binary_op,
    subscr, array_subscr,
    iter, array_getiter,
    buffer, array_get_buffer,
    locals_dict, &memoryview_locals_dict);
