// The built-in iterator types: enumerate, filter, map, zip, reversed, and the
// iterator over objects that only support __getitem__.
#include "py/runtime.h"
#include "py/objtuple.h"
#include "py/objstr.h"

// ---- enumerate ----
typedef struct _zk_obj_enumerate_t {
    zk_obj_base_t base;
    // Obtained with no caller buffer, since this iterator has to outlive the constructor call.
    zk_obj_t iter;
    // The index paired with the next item. It starts at the start argument, or 0 without one.
    zk_int_t cur;
} zk_obj_enumerate_t;

static zk_obj_t enumerate_make_new(const zk_obj_type_t *type, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    static const zk_arg_t allowed_args[] = {
        {ZK_QSTR_iterable, ZK_ARG_REQUIRED | ZK_ARG_OBJ, {.u_obj = ZK_OBJ_NULL}},
        {ZK_QSTR_start, ZK_ARG_INT, {.u_int = 0}},
    };
    zk_arg_val_t vals[2];
    zk_arg_parse_all_kw_array(n_args, n_kw, args, 2, allowed_args, vals);
    zk_obj_enumerate_t *o = zk_obj_malloc(zk_obj_enumerate_t, type);
    o->iter = zk_getiter(vals[0].u_obj, NULL);
    o->cur = vals[1].u_int;
    return ZK_OBJ_FROM_PTR(o);
}

// Steps the wrapped iterator first, so cur advances only when there is an item to pair it with.
// For "ab" with start 5 the results are (5, 'a') and (6, 'b').
static zk_obj_t enumerate_iternext(zk_obj_t self_in) {
    zk_obj_enumerate_t *self = ZK_OBJ_TO_PTR(self_in);
    zk_obj_t next = zk_iternext(self->iter);
    if (next == ZK_OBJ_STOP_ITERATION) {
        return ZK_OBJ_STOP_ITERATION;
    }
    zk_obj_t items[] = {ZK_OBJ_NEW_SMALL_INT(self->cur++), next};
    return zk_obj_new_tuple(2, items);
}

// Takes the same step as enumerate_iternext but builds no tuple: the pair goes into the caller's
// two slots, item first and index second, the reverse of the tuple order. At the end it returns 0
// and leaves the slots untouched. Both functions advance the same cur, so calls to them may be
// mixed.
int zk_enumerate_next_pair(zk_obj_t self_in, zk_obj_t *items) {
    zk_obj_enumerate_t *self = ZK_OBJ_TO_PTR(self_in);
    zk_obj_t next = zk_iternext(self->iter);
    if (next == ZK_OBJ_STOP_ITERATION) {
        return 0;
    }
    items[0] = next;
    items[1] = ZK_OBJ_NEW_SMALL_INT(self->cur++);
    return 1;
}

// With this flag the iter slot holds the next-item function itself, so the object serves as its
// own iterator.
ZK_DEFINE_CONST_OBJ_TYPE(zk_type_enumerate, ZK_QSTR_enumerate, ZK_TYPE_FLAG_ITER_IS_ITERNEXT,
    make_new, enumerate_make_new,
    iter, enumerate_iternext);

// Calls the function given to map or filter. A StopIteration it raises ends the
// iteration, as the end of the underlying iterator would.
static zk_obj_t call_in_iteration(zk_obj_t fun, size_t n_args, const zk_obj_t *args) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        zk_obj_t r = zk_call_function_n_kw(fun, n_args, 0, args);
        // The handler has to come off before returning, because nlr lives in this stack frame.
        nlr_pop();
        return r;
    }
    zk_obj_t exc = ZK_OBJ_FROM_PTR(nlr.ret_val);
    if (zk_obj_exception_match(exc, ZK_OBJ_FROM_PTR(&zk_type_StopIteration))) {
        // Ending through the sentinel drops the exception, so the pending stop value is reset too
        // and a stale one is not taken for this iteration's.
        ZK_STATE_THREAD(stop_iteration_arg) = ZK_OBJ_NULL;
        return ZK_OBJ_STOP_ITERATION;
    }
    // Every other exception goes on to the caller unchanged.
    nlr_jump(nlr.ret_val);
}

// ---- filter ----
typedef struct _zk_obj_filter_t {
    zk_obj_base_t base;
    zk_obj_t fun;
    zk_obj_t iter;
} zk_obj_filter_t;

static zk_obj_t filter_make_new(const zk_obj_type_t *type, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    zk_arg_check_num(n_args, n_kw, 2, 2, false);
    zk_obj_filter_t *o = zk_obj_malloc(zk_obj_filter_t, type);
    o->fun = args[0];
    o->iter = zk_getiter(args[1], NULL);
    return ZK_OBJ_FROM_PTR(o);
}

// Pulls items until one passes the test, so a single call may consume many of them. It returns the
// item, not the result of the test.
static zk_obj_t filter_iternext(zk_obj_t self_in) {
    zk_obj_filter_t *self = ZK_OBJ_TO_PTR(self_in);
    zk_obj_t next;
    while ((next = zk_iternext(self->iter)) != ZK_OBJ_STOP_ITERATION) {
        // With None as the function, each item is tested for its own truth value.
        zk_obj_t val = self->fun != zk_const_none ? call_in_iteration(self->fun, 1, &next) : next;
        // The function itself raised StopIteration, which call_in_iteration turned into the
        // sentinel. It must be caught before the truth test, as it is not a real value.
        if (val == ZK_OBJ_STOP_ITERATION) {
            return ZK_OBJ_STOP_ITERATION;
        }
        if (zk_obj_is_true(val)) {
            return next;
        }
    }
    return ZK_OBJ_STOP_ITERATION;
}

ZK_DEFINE_CONST_OBJ_TYPE(zk_type_filter, ZK_QSTR_filter, ZK_TYPE_FLAG_ITER_IS_ITERNEXT,
    make_new, filter_make_new,
    iter, filter_iternext);

// ---- map ----
typedef struct _zk_obj_map_t {
    zk_obj_base_t base;
    size_t n_iters;
    zk_obj_t fun;
    // Sized at allocation: one iterator for each argument after the function.
    zk_obj_t iters[];
} zk_obj_map_t;

static zk_obj_t map_make_new(const zk_obj_type_t *type, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    zk_arg_check_num(n_args, n_kw, 2, ZK_OBJ_FUN_ARGS_MAX, false);
    zk_obj_map_t *o = zk_obj_malloc_var(zk_obj_map_t, iters, zk_obj_t, n_args - 1, type);
    o->n_iters = n_args - 1;
    o->fun = args[0];
    for (size_t i = 0; i < n_args - 1; i++) {
        o->iters[i] = zk_getiter(args[i + 1], NULL);
    }
    return ZK_OBJ_FROM_PTR(o);
}

// Takes one item from each iterator, in argument order, and calls the function with them. The
// shortest iterator ends the map, and items already taken in that round are lost: with [1, 2, 3]
// and [4], the second round takes the 2 and then stops.
static zk_obj_t map_iternext(zk_obj_t self_in) {
    zk_obj_map_t *self = ZK_OBJ_TO_PTR(self_in);
    // Up to four arguments fit on the stack, which spares a heap allocation at each step.
    zk_obj_t small[4] = {};
    zk_obj_t *nextses = self->n_iters <= 4 ? small : m_new(zk_obj_t, self->n_iters);
    for (size_t i = 0; i < self->n_iters; i++) {
        zk_obj_t next = zk_iternext(self->iters[i]);
        if (next == ZK_OBJ_STOP_ITERATION) {
            if (nextses != small) {
                m_del(zk_obj_t, nextses, self->n_iters);
            }
            return ZK_OBJ_STOP_ITERATION;
        }
        nextses[i] = next;
    }
    // The result may be the stop sentinel, when the function raised StopIteration. It is passed on
    // as it is and ends the map.
    zk_obj_t result = call_in_iteration(self->fun, self->n_iters, nextses);
    if (nextses != small) {
        m_del(zk_obj_t, nextses, self->n_iters);
    }
    return result;
}

ZK_DEFINE_CONST_OBJ_TYPE(zk_type_map, ZK_QSTR_map, ZK_TYPE_FLAG_ITER_IS_ITERNEXT,
    make_new, map_make_new,
    iter, map_iternext);

// ---- zip ----
typedef struct _zk_obj_zip_t {
    zk_obj_base_t base;
    size_t n_iters;
    zk_obj_t iters[];
} zk_obj_zip_t;

static zk_obj_t zip_make_new(const zk_obj_type_t *type, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    zk_arg_check_num(n_args, n_kw, 0, ZK_OBJ_FUN_ARGS_MAX, false);
    zk_obj_zip_t *o = zk_obj_malloc_var(zk_obj_zip_t, iters, zk_obj_t, n_args, type);
    o->n_iters = n_args;
    for (size_t i = 0; i < n_args; i++) {
        o->iters[i] = zk_getiter(args[i], NULL);
    }
    return ZK_OBJ_FROM_PTR(o);
}

static zk_obj_t zip_iternext(zk_obj_t self_in) {
    zk_obj_zip_t *self = ZK_OBJ_TO_PTR(self_in);
    // Without this check the loop below would have no iterator to end it, and zip() would yield
    // empty tuples forever.
    if (self->n_iters == 0) {
        return ZK_OBJ_STOP_ITERATION;
    }
    // The tuple is made before its items are known and filled in place. If an iterator ends
    // midway, the half-filled tuple is deleted and never reaches the caller.
    zk_obj_tuple_t *tuple = ZK_OBJ_TO_PTR(zk_obj_new_tuple(self->n_iters, NULL));
    for (size_t i = 0; i < self->n_iters; i++) {
        zk_obj_t next = zk_iternext(self->iters[i]);
        if (next == ZK_OBJ_STOP_ITERATION) {
            zk_obj_tuple_del(ZK_OBJ_FROM_PTR(tuple));
            return ZK_OBJ_STOP_ITERATION;
        }
        tuple->items[i] = next;
    }
    return ZK_OBJ_FROM_PTR(tuple);
}

ZK_DEFINE_CONST_OBJ_TYPE(zk_type_zip, ZK_QSTR_zip, ZK_TYPE_FLAG_ITER_IS_ITERNEXT,
    make_new, zip_make_new,
    iter, zip_iternext);

// ---- reversed ----
typedef struct _zk_obj_reversed_t {
    zk_obj_base_t base;
    zk_obj_t seq;
    zk_uint_t cur_index;   // the index of the item to return next, plus one
    bool str_bytes;        // seq is a str and cur_index a byte offset: the end of the next
                           // character (indexing UTF-8 text by character walks from an end)
} zk_obj_reversed_t;

static zk_obj_t reversed_make_new(const zk_obj_type_t *type, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    zk_arg_check_num(n_args, n_kw, 1, 1, false);
    // An object with __reversed__ supplies its own reverse iterator.
    zk_obj_t dest[2];
    zk_load_method_maybe(args[0], ZK_QSTR___reversed__, dest);
    if (dest[0] != ZK_OBJ_NULL) {
        // The result of that method is returned directly, so no object of this type is made.
        return zk_call_method_n_kw(0, 0, dest);
    }
    zk_obj_reversed_t *o = zk_obj_malloc(zk_obj_reversed_t, type);
    o->seq = args[0];
    if (zk_obj_is_str(args[0])) {
        size_t len;
        (void)zk_obj_str_get_data_no_check(args[0], &len);
        o->cur_index = len;
        o->str_bytes = true;
    } else {
        // The length is read once, here. Later changes to the sequence do not move the starting
        // point.
        o->cur_index = zk_obj_get_int(zk_obj_len(args[0]));
        o->str_bytes = false;
    }
    return ZK_OBJ_FROM_PTR(o);
}

static zk_obj_t reversed_iternext(zk_obj_t self_in) {
    zk_obj_reversed_t *self = ZK_OBJ_TO_PTR(self_in);
    if (self->cur_index == 0) {
        return ZK_OBJ_STOP_ITERATION;
    }
    if (self->str_bytes) {
        size_t len;
        const byte *data = zk_obj_str_get_data_no_check(self->seq, &len);
        size_t end = self->cur_index;
        size_t start = end - 1;
        // Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte. For the bytes 61
        // c3 a9 and end 3, a9 is a continuation byte and c3 is not, so start becomes 1 and two
        // bytes are returned. The next call returns the single byte 61.
        while (start > 0 && (data[start] & 0xc0) == 0x80) {
            --start;
        }
        self->cur_index = start;
        return zk_obj_new_str_valid(&zk_type_str, data + start, end - start);
    }
    // Decremented before use, since cur_index is one past the item: a length of 3 gives index 2
    // first.
    self->cur_index -= 1;
    return zk_obj_subscr(self->seq, ZK_OBJ_NEW_SMALL_INT(self->cur_index), ZK_OBJ_SENTINEL);
}

ZK_DEFINE_CONST_OBJ_TYPE(zk_type_reversed, ZK_QSTR_reversed, ZK_TYPE_FLAG_ITER_IS_ITERNEXT,
    make_new, reversed_make_new,
    iter, reversed_iternext);

// ---- iteration through __getitem__ until IndexError ----
typedef struct _zk_obj_getitem_iter_t {
    zk_obj_base_t base;
    zk_obj_t args[3];   // the __getitem__ method, self, and the next index
} zk_obj_getitem_iter_t;

static zk_obj_t getitem_iter_iternext(zk_obj_t self_in) {
    zk_obj_getitem_iter_t *self = ZK_OBJ_TO_PTR(self_in);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        // The array is laid out as a method call expects it: method, self, then the one argument.
        zk_obj_t value = zk_call_method_n_kw(1, 0, self->args);
        // Reached only when the call succeeded, so after an exception the index still names the
        // item that failed.
        self->args[2] = ZK_OBJ_NEW_SMALL_INT(ZK_OBJ_SMALL_INT_VALUE(self->args[2]) + 1);
        nlr_pop();
        return value;
    }
    // Only exactly StopIteration or IndexError ends the iteration; subclasses propagate.
    const zk_obj_type_t *t = zk_obj_get_type(ZK_OBJ_FROM_PTR(nlr.ret_val));
    if (t == &zk_type_StopIteration || t == &zk_type_IndexError) {
        return ZK_OBJ_STOP_ITERATION;
    }
    nlr_jump(nlr.ret_val);
}

static ZK_DEFINE_CONST_OBJ_TYPE(zk_type_getitem_iter, ZK_QSTR_iterator, ZK_TYPE_FLAG_ITER_IS_ITERNEXT,
    iter, getitem_iter_iternext);

// Builds the iterator in the caller's buffer when one is given, else on the heap. The method and
// self are copied out of args, so that array need not outlive the call.
zk_obj_t zk_obj_new_getitem_iter(zk_obj_t *args, zk_obj_iter_buf_t *iter_buf) {
    static_assert(sizeof(zk_obj_getitem_iter_t) <= sizeof(zk_obj_iter_buf_t));
    zk_obj_getitem_iter_t *o = iter_buf ? (zk_obj_getitem_iter_t *)(void *)iter_buf : zk_obj_malloc(zk_obj_getitem_iter_t, &zk_type_getitem_iter);
    // Needed for the buffer case, where no allocator has set the type.
    o->base.type = &zk_type_getitem_iter;
    o->args[0] = args[0];
    o->args[1] = args[1];
    o->args[2] = ZK_OBJ_NEW_SMALL_INT(0);
    return ZK_OBJ_FROM_PTR(o);
}
