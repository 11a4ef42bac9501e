// The tuple type: immutable, items stored inline after the header.
#include "py/objtuple.h"
#include "py/runtime.h"

// Builds, prints, compares, hashes, indexes and iterates fixed-length item arrays, and supplies
// the printing guard and iterator type that other containers can reuse. Construction goes through
// zk_obj_new_tuple, which returns this single static object for length zero, so empty results need
// no allocation and must not be freed or written. Operators that build a tuple allocate it
// unfilled and then copy items in before returning it. Iteration stores a step function in the
// iterator object, and the shared iterator type simply calls it.
const zk_obj_tuple_t zk_const_empty_tuple_obj = {{&zk_type_tuple}, 0, {}};

// ---- the iterator shared by built-in sequences ----
static zk_obj_t polymorph_iternext(zk_obj_t self_in) {
    // The cast relies on each iterator that uses this type starting with the same header and
    // iternext field as zk_obj_polymorph_iter_t.
    zk_obj_polymorph_iter_t *self = ZK_OBJ_TO_PTR(self_in);
    return self->iternext(self_in);
}
ZK_DEFINE_CONST_OBJ_TYPE(zk_type_polymorph_iter, ZK_QSTR_iterator, ZK_TYPE_FLAG_ITER_IS_ITERNEXT,
    iter, polymorph_iternext);

// ---- printing ----
static void print_guard_unlink(void *ctx) {
    (void)ctx;
}

// Detects a container that is already being printed further up the call chain. Guards live in
// their callers' stack frames and are linked into the thread's chain of jump callbacks, so an
// exception that unwinds past a frame also drops its guard. The callback itself does nothing; its
// address serves to tell guards from other nodes in the chain. On false nothing has been pushed,
// so the caller must not call zk_print_guard_leave.
bool zk_print_guard_enter(zk_print_guard_t *guard, const void *obj) {
    for (nlr_jump_callback_node_t *n = ZK_STATE_THREAD(nlr_jump_callback_top); n != nullptr; n = n->prev) {
        if (n->fun == print_guard_unlink && ((zk_print_guard_t *)n)->obj == obj) {
            return false;
        }
    }
    guard->obj = obj;
    nlr_push_jump_callback(&guard->node, print_guard_unlink);
    return true;
}

// Pops the newest callback, whatever it is, so enter and leave must nest strictly.
void zk_print_guard_leave(void) {
    nlr_pop_jump_callback(false);
}

void zk_print_obj_sequence(const zk_print_t *print, const zk_obj_t *items, size_t len, zk_print_kind_t kind,
    const char *open, const char *close, bool trailing_comma_if_one) {
    const char *item_separator = ", ";
    if (kind == PRINT_JSON) {
        // For JSON the caller must pass a zk_print_ext_t, since the separator is read from its
        // extra fields.
        item_separator = ((const zk_print_ext_t *)print)->item_separator;
    } else {
        // Items are shown in repr form even under str(), so str(("a",)) keeps the quotes around a.
        kind = PRINT_REPR;
    }
    zk_print_guard_t guard;
    // The items pointer identifies the container. An empty one cannot contain itself, so it skips
    // the guard, and the matching leave below tests the same condition.
    if (len > 0 && !zk_print_guard_enter(&guard, items)) {
        if (kind == PRINT_JSON) {
            zk_raise_ValueError(ZK_ERROR_TEXT("circular reference"));
        }
        zk_print_str(print, open);
        zk_print_str(print, "...");
        zk_print_str(print, close);
        return;
    }
    zk_print_str(print, open);
    for (size_t i = 0; i < len; i++) {
        if (i > 0) {
            zk_print_str(print, item_separator);
        }
        zk_obj_print_helper(print, items[i], kind);
    }
    if (len > 0) {
        zk_print_guard_leave();
    }
    // The comma distinguishes the tuple (1,) from a parenthesised 1.
    if (trailing_comma_if_one && len == 1) {
        zk_print_str(print, ",");
    }
    zk_print_str(print, close);
}

void zk_obj_tuple_print(const zk_print_t *print, zk_obj_t o_in, zk_print_kind_t kind) {
    zk_obj_tuple_t *o = ZK_OBJ_TO_PTR(o_in);
    if (kind == PRINT_JSON) {
        // JSON has no tuples, so they are written as arrays, without the one-item comma.
        zk_print_obj_sequence(print, o->items, o->len, kind, "[", "]", false);
    } else {
        zk_print_obj_sequence(print, o->items, o->len, kind, "(", ")", true);
    }
}

// ---- construction ----
zk_obj_t zk_obj_tuple_make_new(const zk_obj_type_t *type_in, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    (void)type_in;
    zk_arg_check_num(n_args, n_kw, 0, 1, false);
    if (n_args == 0) {
        return zk_const_empty_tuple;
    }
    // An immutable tuple can be shared, so no copy is made.
    if (zk_obj_is_type(args[0], &zk_type_tuple)) {
        return args[0];
    }
    // Collect the items in a temporary array that doubles, then make the tuple.
    size_t alloc = 4;
    size_t len = 0;
    zk_obj_t *items = m_new(zk_obj_t, alloc);
    zk_obj_iter_buf_t iter_buf;
    zk_obj_t iterable = zk_getiter(args[0], &iter_buf);
    zk_obj_t item;
    while ((item = zk_iternext(iterable)) != ZK_OBJ_STOP_ITERATION) {
        // alloc must follow the real capacity, because both m_renew and m_del are given it. A
        // fifth item grows the array from 4 to 8.
        if (len >= alloc) {
            items = m_renew(zk_obj_t, items, alloc, alloc * 2);
            alloc *= 2;
        }
        items[len++] = item;
    }
    zk_obj_t tuple = zk_obj_new_tuple(len, items);
    m_del(zk_obj_t, items, alloc);
    return tuple;
}

// With null items the slots are left for the caller to fill before the tuple is used. For n of
// zero the caller receives the shared constant instead of a fresh object.
zk_obj_t zk_obj_new_tuple(size_t n, const zk_obj_t *items) {
    if (n == 0) {
        return zk_const_empty_tuple;
    }
    zk_obj_tuple_t *o = zk_obj_malloc_var(zk_obj_tuple_t, items, zk_obj_t, n, &zk_type_tuple);
    o->len = n;
    if (items) {
        memcpy(o->items, items, n * sizeof(zk_obj_t));
    }
    return ZK_OBJ_FROM_PTR(o);
}

void zk_obj_tuple_get(zk_obj_t self_in, size_t *len, zk_obj_t **items) {
    zk_obj_tuple_t *self = ZK_OBJ_TO_PTR(self_in);
    *len = self->len;
    *items = &self->items[0];
}

void zk_obj_tuple_del(zk_obj_t self_in) {
    // The empty tuple is static storage, not a heap block, so it must not reach m_free.
    if (self_in != zk_const_empty_tuple) {
        m_free(ZK_OBJ_TO_PTR(self_in));
    }
}

// ---- operators ----
zk_int_t zk_obj_tuple_hash(zk_obj_t self_in) {
    zk_obj_tuple_t *self = ZK_OBJ_TO_PTR(self_in);
    // Seed with the identity of the empty tuple, then add each item's hash.
    zk_uint_t hash = (zk_uint_t)(uintptr_t)&zk_const_empty_tuple_obj;
    for (size_t i = 0; i < self->len; i++) {
        // Addition ignores order, so (1, 2) and (2, 1) hash alike and equality has to separate
        // them. Equal tuples still get equal hashes when their items do.
        hash += (zk_uint_t)ZK_OBJ_SMALL_INT_VALUE(zk_unary_op(ZK_UNARY_OP_HASH, self->items[i]));
    }
    // The mask keeps the result within the non-negative small integer range, as the unary operator
    // packs it into a small int.
    return (zk_int_t)(hash & ZK_SMALL_INT_POSITIVE_MASK);
}

zk_obj_t zk_obj_tuple_unary_op(int op, zk_obj_t self_in) {
    zk_obj_tuple_t *self = ZK_OBJ_TO_PTR(self_in);
    switch (op) {
        case ZK_UNARY_OP_BOOL:
            return ZK_OBJ_NEW_BOOL(self->len != 0);
        case ZK_UNARY_OP_HASH:
            return ZK_OBJ_NEW_SMALL_INT(zk_obj_tuple_hash(self_in));
        case ZK_UNARY_OP_LEN:
            return ZK_OBJ_NEW_SMALL_INT(self->len);
        default:
            return ZK_OBJ_NULL;
    }
}

static bool tuple_like(zk_obj_t o) {
    return zk_obj_is_tuple_compatible(o) || zk_obj_is_subclass_fast(ZK_OBJ_FROM_PTR(zk_obj_get_type(o)), ZK_OBJ_FROM_PTR(&zk_type_tuple));
}

zk_obj_t zk_obj_tuple_binary_op(int op, zk_obj_t lhs, zk_obj_t rhs) {
    zk_obj_tuple_t *o = ZK_OBJ_TO_PTR(lhs);
    switch (op) {
        case ZK_BINARY_OP_ADD:
        case ZK_BINARY_OP_INPLACE_ADD: {
            if (!zk_obj_is_obj(rhs) || !zk_obj_is_subclass_fast(ZK_OBJ_FROM_PTR(zk_obj_get_type(rhs)), ZK_OBJ_FROM_PTR(&zk_type_tuple))) {
                return ZK_OBJ_NULL;
            }
            zk_obj_tuple_t *p = ZK_OBJ_TO_PTR(rhs);
            // When both sides are empty this is the shared constant, and the two copies below then
            // move zero bytes.
            zk_obj_tuple_t *s = ZK_OBJ_TO_PTR(zk_obj_new_tuple(o->len + p->len, NULL));
            memcpy(s->items, o->items, o->len * sizeof(zk_obj_t));
            memcpy(s->items + o->len, p->items, p->len * sizeof(zk_obj_t));
            return ZK_OBJ_FROM_PTR(s);
        }
        case ZK_BINARY_OP_MULTIPLY:
        case ZK_BINARY_OP_INPLACE_MULTIPLY: {
            zk_int_t n;
            if (!zk_obj_get_int_maybe(rhs, &n)) {
                return ZK_OBJ_NULL;
            }
            // Repeating zero or fewer times gives the empty tuple, and the length calculation
            // below sees just positive counts. For (1, 2) * 3 the total is 6.
            if (n <= 0) {
                return zk_const_empty_tuple;
            }
            size_t total = zk_seq_multiply_len(o->len, n);
            zk_obj_tuple_t *s = ZK_OBJ_TO_PTR(zk_obj_new_tuple(total, NULL));
            zk_seq_multiply(o->items, sizeof(zk_obj_t), o->len, n, s->items);
            return ZK_OBJ_FROM_PTR(s);
        }
        case ZK_BINARY_OP_EQUAL:
        case ZK_BINARY_OP_LESS:
        case ZK_BINARY_OP_LESS_EQUAL:
        case ZK_BINARY_OP_MORE:
        case ZK_BINARY_OP_MORE_EQUAL: {
            if (!zk_obj_is_obj(rhs) || !tuple_like(rhs)) {
                return ZK_OBJ_NULL;
            }
            zk_obj_tuple_t *p = ZK_OBJ_TO_PTR(rhs);
            return ZK_OBJ_NEW_BOOL(zk_seq_cmp_objs(op, o->items, o->len, p->items, p->len));
        }
        default:
            return ZK_OBJ_NULL;
    }
}

zk_obj_t zk_obj_tuple_subscr(zk_obj_t self_in, zk_obj_t index, zk_obj_t value) {
    // The sentinel marks a read; another value means a store or a delete, which is refused.
    if (value != ZK_OBJ_SENTINEL) {
        return ZK_OBJ_NULL;   // tuples are immutable
    }
    zk_obj_tuple_t *self = ZK_OBJ_TO_PTR(self_in);
    if (zk_obj_is_type(index, &zk_type_slice)) {
        zk_bound_slice_t slice;
        if (!zk_seq_get_fast_slice_indexes(self->len, index, &slice)) {
            zk_raise_NotImplementedError(ZK_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
        }
        // Items are copied, so the result does not depend on the source tuple. For (a, b, c,
        // d)[1:3] this copies 2 items starting at index 1; an empty range yields the shared empty
        // tuple.
        return zk_obj_new_tuple(slice.stop - slice.start, self->items + slice.start);
    }
    // Passing false asks for a single index rather than a slice bound, so an out-of-range value is
    // an error instead of being clamped.
    size_t index_value = zk_get_index(self->base.type, self->len, index, false);
    return self->items[index_value];
}

static zk_obj_t tuple_count(zk_obj_t self_in, zk_obj_t value) {
    zk_obj_tuple_t *self = ZK_OBJ_TO_PTR(self_in);
    return zk_seq_count_obj(self->items, self->len, value);
}
static ZK_DEFINE_CONST_FUN_OBJ_2(tuple_count_obj, tuple_count);

static zk_obj_t tuple_index(size_t n_args, const zk_obj_t *args) {
    zk_obj_tuple_t *self = ZK_OBJ_TO_PTR(args[0]);
    // The argument array is passed on whole, tuple included, so the helper can read the optional
    // search bounds after the value.
    return zk_seq_index_obj(self->items, self->len, n_args, args);
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(tuple_index_obj, 2, 4, tuple_index);

static const zk_rom_map_elem_t tuple_locals_dict_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR_count), ZK_ROM_PTR(&tuple_count_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_index), ZK_ROM_PTR(&tuple_index_obj)},
};
static ZK_DEFINE_CONST_DICT(tuple_locals_dict, tuple_locals_dict_table);

// ---- iteration ----
typedef struct _zk_obj_tuple_it_t {
    zk_obj_base_t base;
    // Must stay directly after base, where polymorph_iternext looks for it.
    zk_iternext_fun_t iternext;
    // Keeps the tuple reachable for as long as the iterator is.
    zk_obj_tuple_t *tuple;
    size_t cur;
} zk_obj_tuple_it_t;
static_assert(sizeof(zk_obj_tuple_it_t) <= sizeof(zk_obj_iter_buf_t));

static zk_obj_t tuple_it_iternext(zk_obj_t self_in) {
    zk_obj_tuple_it_t *self = ZK_OBJ_TO_PTR(self_in);
    // cur stops at len, so calling again after the end keeps reporting the end.
    if (self->cur < self->tuple->len) {
        return self->tuple->items[self->cur++];
    }
    return ZK_OBJ_STOP_ITERATION;
}

zk_obj_t zk_obj_tuple_getiter(zk_obj_t o_in, zk_obj_iter_buf_t *iter_buf) {
    // A caller's buffer avoids a heap allocation but must outlive the iteration. It arrives
    // without a type, so the header is set below in both cases; the static_assert above guarantees
    // that the iterator fits.
    zk_obj_tuple_it_t *o = iter_buf ? (zk_obj_tuple_it_t *)(void *)iter_buf : zk_obj_malloc(zk_obj_tuple_it_t, &zk_type_polymorph_iter);
    o->base.type = &zk_type_polymorph_iter;
    o->iternext = tuple_it_iternext;
    o->tuple = ZK_OBJ_TO_PTR(o_in);
    o->cur = 0;
    return ZK_OBJ_FROM_PTR(o);
}

ZK_DEFINE_CONST_OBJ_TYPE(zk_type_tuple, ZK_QSTR_tuple, ZK_TYPE_FLAG_PRINT_JSON,
    make_new, zk_obj_tuple_make_new,
    print, zk_obj_tuple_print,
    unary_op, zk_obj_tuple_unary_op,
    binary_op, zk_obj_tuple_binary_op,
    subscr, zk_obj_tuple_subscr,
    iter, zk_obj_tuple_getiter,
    locals_dict, &tuple_locals_dict);
