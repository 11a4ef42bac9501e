// range objects and their iterator.
#include "py/runtime.h"
#include "py/objtuple.h"

// A range made by the constructor has word-sized bounds; one made by slicing may have a
// stop and a step beyond them (range(0, 2**31 - 1, 2**30)[::2] steps by 2**31).
typedef struct _zk_obj_range_t {
    zk_obj_base_t base;
    long long start;
    long long stop;
    long long step;
} zk_obj_range_t;

// The iterator counts the values still to come, so that stepping past the last one can
// never overflow (range(0, 2**31 - 1, 2**30) ends after two values).
// Every value lies in the word range, so the step is kept modulo 2^32: adding it with
// wrap-around gives the next value exactly.
typedef struct _zk_obj_range_it_t {
    zk_obj_base_t base;
    zk_int_t cur;
    zk_uint_t remaining;
    zk_uint_t step;
} zk_obj_range_it_t;
// range_getiter may build the iterator inside a caller's buffer, so the struct must not outgrow
// it.
static_assert(sizeof(zk_obj_range_it_t) <= sizeof(zk_obj_iter_buf_t));

static zk_obj_t range_it_iternext(zk_obj_t o_in) {
    zk_obj_range_it_t *o = ZK_OBJ_TO_PTR(o_in);
    if (o->remaining == 0) {
        return ZK_OBJ_STOP_ITERATION;
    }
    zk_obj_t o_out = zk_obj_new_int(o->cur);
    if (--o->remaining != 0) {
        o->cur = (zk_int_t)((zk_uint_t)o->cur + o->step);
    }
    return o_out;
}

static ZK_DEFINE_CONST_OBJ_TYPE(zk_type_range_it, ZK_QSTR_iterator, ZK_TYPE_FLAG_ITER_IS_ITERNEXT,
    iter, range_it_iternext);

static void range_print(const zk_print_t *print, zk_obj_t self_in, zk_print_kind_t kind) {
    zk_obj_range_t *self = ZK_OBJ_TO_PTR(self_in);
    zk_print_str(print, "range(");
    zk_obj_print_helper(print, zk_obj_new_int_from_ll(self->start), PRINT_REPR);
    zk_print_str(print, ", ");
    zk_obj_print_helper(print, zk_obj_new_int_from_ll(self->stop), PRINT_REPR);
    if (self->step != 1) {
        zk_print_str(print, ", ");
        zk_obj_print_helper(print, zk_obj_new_int_from_ll(self->step), PRINT_REPR);
    }
    zk_print_str(print, ")");
}

static zk_obj_t range_make_new(const zk_obj_type_t *type, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    zk_arg_check_num(n_args, n_kw, 1, 3, false);
    zk_obj_range_t *o = zk_obj_malloc(zk_obj_range_t, type);
    o->start = 0;
    o->step = 1;
    // A single argument is the stop value, with start 0 and step 1; with two or more, the first
    // becomes start.
    if (n_args == 1) {
        o->stop = zk_obj_get_int(args[0]);
    } else {
        o->start = zk_obj_get_int(args[0]);
        o->stop = zk_obj_get_int(args[1]);
        if (n_args == 3) {
            o->step = zk_obj_get_int(args[2]);
            if (o->step == 0) {
                zk_raise_ValueError_varg(ZK_ERROR_TEXT("%q step cannot be zero"), ZK_QSTR_range);
            }
        }
    }
    return ZK_OBJ_FROM_PTR(o);
}

// The number of values, worked out in 64 bits: the 32-bit bounds and step cannot
// overflow it (a range may hold up to 2^32 - 1 values).
static long long range_len(const zk_obj_range_t *self) {
    long long span = self->stop - self->start;
    long long len = self->step > 0 ? (span + self->step - 1) / self->step : (span + self->step + 1) / self->step;
    return len < 0 ? 0 : len;
}

// The length where it must be a small int (len(), indexing); CPython's limit is the
// machine word as well.
static zk_int_t range_len_checked(const zk_obj_range_t *self) {
    long long len = range_len(self);
    if (len > ZK_SMALL_INT_MAX) {
        zk_raise_size_overflow();
    }
    return (zk_int_t)len;
}

static zk_obj_t range_unary_op(int op, zk_obj_t self_in) {
    zk_obj_range_t *self = ZK_OBJ_TO_PTR(self_in);
    switch (op) {
        case ZK_UNARY_OP_BOOL:
            return ZK_OBJ_NEW_BOOL(range_len(self) > 0);
        case ZK_UNARY_OP_LEN:
            return ZK_OBJ_NEW_SMALL_INT(range_len_checked(self));
        default:
            return ZK_OBJ_NULL;
    }
}

static zk_obj_t range_binary_op(int op, zk_obj_t lhs_in, zk_obj_t rhs_in) {
    if (!zk_obj_is_type(rhs_in, &zk_type_range) || op != ZK_BINARY_OP_EQUAL) {
        return ZK_OBJ_NULL;
    }
    zk_obj_range_t *lhs = ZK_OBJ_TO_PTR(lhs_in);
    zk_obj_range_t *rhs = ZK_OBJ_TO_PTR(rhs_in);
    long long lhs_len = range_len(lhs);
    long long rhs_len = range_len(rhs);
    return ZK_OBJ_NEW_BOOL(lhs_len == rhs_len
        && (lhs_len == 0 || (lhs->start == rhs->start && (lhs_len == 1 || lhs->step == rhs->step))));
}

static zk_obj_t range_subscr(zk_obj_t self_in, zk_obj_t index, zk_obj_t value) {
    if (value != ZK_OBJ_SENTINEL) {
        return ZK_OBJ_NULL;
    }
    zk_obj_range_t *self = ZK_OBJ_TO_PTR(self_in);
    if (zk_obj_is_type(index, &zk_type_slice)) {
        zk_bound_slice_t slice;
        zk_obj_slice_indices(index, range_len_checked(self), &slice);
        long long start = self->start + (long long)slice.start * self->step;
        long long stop = self->start + (long long)slice.stop * self->step;
        long long step = (long long)slice.step * self->step;
        // A step this large leaves at most one value (all values lie in the word range);
        // capping it keeps repeated slicing from overflowing.
        const long long step_cap = 1LL << 32;
        step = step > step_cap ? step_cap : (step < -step_cap ? -step_cap : step);
        zk_obj_range_t *o = zk_obj_malloc(zk_obj_range_t, &zk_type_range);
        o->start = start;
        o->stop = stop;
        o->step = step;
        return ZK_OBJ_FROM_PTR(o);
    }
    size_t index_val = zk_get_index(self->base.type, (size_t)range_len(self), index, false);
    return zk_obj_new_int_from_ll(self->start + (long long)index_val * self->step);
}

static zk_obj_t range_getiter(zk_obj_t o_in, zk_obj_iter_buf_t *iter_buf) {
    zk_obj_range_t *o = ZK_OBJ_TO_PTR(o_in);
    zk_obj_range_it_t *it = iter_buf ? (zk_obj_range_it_t *)(void *)iter_buf : zk_obj_malloc(zk_obj_range_it_t, &zk_type_range_it);
    it->base.type = &zk_type_range_it;
    it->cur = o->start;
    it->remaining = (zk_uint_t)range_len(o);
    it->step = (zk_uint_t)o->step;
    return ZK_OBJ_FROM_PTR(it);
}

static void range_attr(zk_obj_t o_in, qstr attr, zk_obj_t *dest) {
    if (dest[0] != ZK_OBJ_NULL) {
        return;   // read-only
    }
    zk_obj_range_t *o = ZK_OBJ_TO_PTR(o_in);
    if (attr == ZK_QSTR_start) {
        dest[0] = zk_obj_new_int_from_ll(o->start);
    } else if (attr == ZK_QSTR_stop) {
        dest[0] = zk_obj_new_int_from_ll(o->stop);
    } else if (attr == ZK_QSTR_step) {
        dest[0] = zk_obj_new_int_from_ll(o->step);
    }
}

ZK_DEFINE_CONST_OBJ_TYPE(zk_type_range, ZK_QSTR_range, ZK_TYPE_FLAG_NONE,
    make_new, range_make_new,
    print, range_print,
    unary_op, range_unary_op,
    binary_op, range_binary_op,
    subscr, range_subscr,
    iter, range_getiter,
    attr, range_attr);
