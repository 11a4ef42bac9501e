// range objects and their iterator.
#include "py/runtime.h"
#include "py/objtuple.h"

// Represents an arithmetic sequence by start, stop and step, without storing its items. Length,
// truth, equality, indexing and slicing are all computed from these three numbers, with range_len
// as the common base. Iteration copies them into a separate iterator, so several loops can run
// over one range independently. The constructor rejects a zero step, which matters because
// range_len divides by it.
typedef struct _zk_obj_range_t {
    zk_obj_base_t base;
    zk_int_t start;
    zk_int_t stop;
    zk_int_t step;
} zk_obj_range_t;

typedef struct _zk_obj_range_it_t {
    zk_obj_base_t base;
    zk_int_t cur;
    zk_int_t stop;
    zk_int_t step;
} zk_obj_range_it_t;
// range_getiter may build the iterator inside a caller's buffer, so the struct must not outgrow
// it.
static_assert(sizeof(zk_obj_range_it_t) <= sizeof(zk_obj_iter_buf_t));

// The sign of step decides which side of stop counts as the end; stop itself is never produced. At
// the end cur is left unchanged, so further calls report the end again.
static zk_obj_t range_it_iternext(zk_obj_t o_in) {
    zk_obj_range_it_t *o = ZK_OBJ_TO_PTR(o_in);
    if ((o->step > 0 && o->cur < o->stop) || (o->step < 0 && o->cur > o->stop)) {
        zk_obj_t o_out = zk_obj_new_int(o->cur);
        o->cur += o->step;
        return o_out;
    }
    return ZK_OBJ_STOP_ITERATION;
}

static ZK_DEFINE_CONST_OBJ_TYPE(zk_type_range_it, ZK_QSTR_iterator, ZK_TYPE_FLAG_ITER_IS_ITERNEXT,
    iter, range_it_iternext);

static void range_print(const zk_print_t *print, zk_obj_t self_in, zk_print_kind_t kind) {
    zk_obj_range_t *self = ZK_OBJ_TO_PTR(self_in);
    zk_printf(print, "range(%d, %d", (int)self->start, (int)self->stop);
    if (self->step == 1) {
        zk_print_str(print, ")");
    } else {
        zk_printf(print, ", %d)", (int)self->step);
    }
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

// Adding step less one unit towards zero makes the division round up. range(0, 10, 3) gives (10 -
// 0 + 3 - 1) / 3 = 4 items, and range(10, 0, -3) gives (0 - 10 - 3 + 1) / -3 = 4. A stop on the
// wrong side of start can give a negative result, which becomes 0.
static zk_int_t range_len(zk_obj_range_t *self) {
    zk_int_t len = self->stop - self->start + self->step;
    if (self->step > 0) {
        len -= 1;
    } else {
        len += 1;
    }
    len = len / self->step;
    return len < 0 ? 0 : len;
}

static zk_obj_t range_unary_op(int op, zk_obj_t self_in) {
    zk_obj_range_t *self = ZK_OBJ_TO_PTR(self_in);
    zk_int_t len = range_len(self);
    switch (op) {
        case ZK_UNARY_OP_BOOL:
            return ZK_OBJ_NEW_BOOL(len > 0);
        case ZK_UNARY_OP_LEN:
            return ZK_OBJ_NEW_SMALL_INT(len);
        default:
            return ZK_OBJ_NULL;
    }
}

// Ranges are equal if they produce the same items, not if their fields match. range(0, 3, 2)
// equals range(0, 4, 2), as both give 0 and 2. Empty ranges are all equal, and with one item the
// step does not matter.
static zk_obj_t range_binary_op(int op, zk_obj_t lhs_in, zk_obj_t rhs_in) {
    if (!zk_obj_is_type(rhs_in, &zk_type_range) || op != ZK_BINARY_OP_EQUAL) {
        return ZK_OBJ_NULL;
    }
    zk_obj_range_t *lhs = ZK_OBJ_TO_PTR(lhs_in);
    zk_obj_range_t *rhs = ZK_OBJ_TO_PTR(rhs_in);
    zk_int_t lhs_len = range_len(lhs);
    zk_int_t rhs_len = range_len(rhs);
    return ZK_OBJ_NEW_BOOL(lhs_len == rhs_len
        && (lhs_len == 0 || (lhs->start == rhs->start && (lhs_len == 1 || lhs->step == rhs->step))));
}

static zk_obj_t range_subscr(zk_obj_t self_in, zk_obj_t index, zk_obj_t value) {
    if (value != ZK_OBJ_SENTINEL) {
        return ZK_OBJ_NULL;
    }
    zk_obj_range_t *self = ZK_OBJ_TO_PTR(self_in);
    zk_int_t len = range_len(self);
    // A slice is again a range, with its bounds mapped through start and step. range(0, 10,
    // 3)[1:3] gets start 3, stop 9 and step 3, giving 3 and 6.
    if (zk_obj_is_type(index, &zk_type_slice)) {
        zk_bound_slice_t slice;
        zk_obj_slice_indices(index, len, &slice);
        zk_obj_range_t *o = zk_obj_malloc(zk_obj_range_t, &zk_type_range);
        o->start = self->start + slice.start * self->step;
        o->stop = self->start + slice.stop * self->step;
        o->step = slice.step * self->step;
        return ZK_OBJ_FROM_PTR(o);
    }
    size_t index_val = zk_get_index(self->base.type, len, index, false);
    return zk_obj_new_int(self->start + (zk_int_t)index_val * self->step);
}

static zk_obj_t range_getiter(zk_obj_t o_in, zk_obj_iter_buf_t *iter_buf) {
    zk_obj_range_t *o = ZK_OBJ_TO_PTR(o_in);
    // Without a caller's buffer the iterator goes on the heap. The type is set for both cases,
    // since a supplied buffer does not have it yet.
    zk_obj_range_it_t *it = iter_buf ? (zk_obj_range_it_t *)(void *)iter_buf : zk_obj_malloc(zk_obj_range_it_t, &zk_type_range_it);
    it->base.type = &zk_type_range_it;
    it->cur = o->start;
    it->stop = o->stop;
    it->step = o->step;
    return ZK_OBJ_FROM_PTR(it);
}

static void range_attr(zk_obj_t o_in, qstr attr, zk_obj_t *dest) {
    if (dest[0] != ZK_OBJ_NULL) {
        return;   // read-only
    }
    zk_obj_range_t *o = ZK_OBJ_TO_PTR(o_in);
    if (attr == ZK_QSTR_start) {
        dest[0] = zk_obj_new_int(o->start);
    } else if (attr == ZK_QSTR_stop) {
        dest[0] = zk_obj_new_int(o->stop);
    } else if (attr == ZK_QSTR_step) {
        dest[0] = zk_obj_new_int(o->step);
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
