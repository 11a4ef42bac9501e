// slice objects.
#include "py/runtime.h"

// Builds, prints and reads objects that hold a start, a stop and a step as plain object
// references. Construction from Python arguments goes through slice_make_new, which sorts out the
// arguments and hands them to zk_obj_new_slice. The bounds stay unresolved until a length is
// known: slice_indices is given one, has zk_obj_slice_indices compute the numbers and packs them
// in a tuple.
static void slice_print(const zk_print_t *print, zk_obj_t o_in, zk_print_kind_t kind) {
    zk_obj_slice_t *o = ZK_OBJ_TO_PTR(o_in);
    zk_print_str(print, "slice(");
    zk_obj_print_helper(print, o->start, PRINT_REPR);
    zk_print_str(print, ", ");
    zk_obj_print_helper(print, o->stop, PRINT_REPR);
    zk_print_str(print, ", ");
    zk_obj_print_helper(print, o->step, PRINT_REPR);
    zk_print_str(print, ")");
}

static zk_obj_t slice_unary_op(int op, zk_obj_t o_in) {
    return ZK_OBJ_NULL;   // unhashable, no operators
}

static zk_obj_t slice_make_new(const zk_obj_type_t *type, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    if (type != &zk_type_slice) {
        zk_raise_NotImplementedError(ZK_ERROR_TEXT("Cannot subclass slice"));
    }
    zk_arg_check_num(n_args, n_kw, 1, 3, false);
    zk_obj_t start = zk_const_none, stop, step = zk_const_none;
    // A single argument is the stop, not the start: slice(5) gives start None, stop 5, step None,
    // while slice(1, 5) fills start and stop in order.
    if (n_args == 1) {
        stop = args[0];
    } else {
        start = args[0];
        stop = args[1];
        if (n_args == 3) {
            step = args[2];
        }
    }
    return zk_obj_new_slice(start, stop, step);
}

static zk_obj_t slice_indices(zk_obj_t self_in, zk_obj_t length_obj) {
    zk_int_t length = zk_obj_get_int(length_obj);
    zk_bound_slice_t bound;
    zk_obj_slice_indices(self_in, length, &bound);
    zk_obj_t results[3] = {zk_obj_new_int(bound.start), zk_obj_new_int(bound.stop), zk_obj_new_int(bound.step)};
    return zk_obj_new_tuple(3, results);
}
static ZK_DEFINE_CONST_FUN_OBJ_2(slice_indices_obj, slice_indices);

static void slice_attr(zk_obj_t self_in, qstr attr, zk_obj_t *dest) {
    // A non-null dest[0] means that this is not a load, so dest is left untouched.
    if (dest[0] != ZK_OBJ_NULL) {
        return;
    }
    zk_obj_slice_t *self = ZK_OBJ_TO_PTR(self_in);
    if (attr == ZK_QSTR_start) {
        dest[0] = self->start;
    } else if (attr == ZK_QSTR_stop) {
        dest[0] = self->stop;
    } else if (attr == ZK_QSTR_step) {
        dest[0] = self->step;
    } else if (attr == ZK_QSTR_indices) {
        // A method load fills both slots: the function in dest[0] and the slice in dest[1] as its
        // self argument.
        dest[0] = ZK_OBJ_FROM_PTR(&slice_indices_obj);
        dest[1] = self_in;
    }
}

ZK_DEFINE_CONST_OBJ_TYPE(zk_type_slice, ZK_QSTR_slice, ZK_TYPE_FLAG_NONE,
    make_new, slice_make_new,
    print, slice_print,
    unary_op, slice_unary_op,
    attr, slice_attr);

zk_obj_t zk_obj_new_slice(zk_obj_t ostart, zk_obj_t ostop, zk_obj_t ostep) {
    zk_obj_slice_t *o = zk_obj_malloc(zk_obj_slice_t, &zk_type_slice);
    o->start = ostart;
    o->stop = ostop;
    o->step = ostep;
    return ZK_OBJ_FROM_PTR(o);
}

void zk_obj_slice_get(zk_obj_t self_in, zk_obj_t *start, zk_obj_t *stop, zk_obj_t *step) {
    zk_obj_slice_t *self = ZK_OBJ_TO_PTR(self_in);
    *start = self->start;
    *stop = self->stop;
    *step = self->step;
}
