// Closures: a function plus the cells it captured, passed as its leading arguments.
#include "py/objfun.h"

// Calls the inner function; a bytecode function is called directly, without the
// generic dispatch.
static inline zk_obj_t closure_call_inner(zk_obj_t fun, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    if (zk_obj_is_type(fun, &zk_type_fun_bc)) {
        return zk_fun_bc_call(fun, n_args, n_kw, args);
    }
    return zk_call_function_n_kw(fun, n_args, n_kw, args);
}

// Captured values are prepended to the arguments; a small array lives on the C stack.
static zk_obj_t closure_call(zk_obj_t self_in, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    zk_obj_closure_t *self = (zk_obj_closure_t *)ZK_OBJ_TO_PTR(self_in);
    size_t n_closed = self->n_closed;
    size_t n_given = n_args + 2 * n_kw;
    size_t n_total = n_closed + n_given;
    if (n_total <= 5) {
        // Word copies: cheaper than two library calls for a handful of values.
        zk_obj_t buf[5];
        for (size_t i = 0; i < n_closed; i++) {
            buf[i] = self->closed[i];
        }
        for (size_t i = 0; i < n_given; i++) {
            buf[n_closed + i] = args[i];
        }
        return closure_call_inner(self->fun, n_closed + n_args, n_kw, buf);
    }
    zk_obj_t *buf = m_new(zk_obj_t, n_total);
    memcpy(buf, self->closed, n_closed * sizeof(zk_obj_t));
    memcpy(buf + n_closed, args, n_given * sizeof(zk_obj_t));
    zk_obj_t res = closure_call_inner(self->fun, n_closed + n_args, n_kw, buf);
    m_del(zk_obj_t, buf, n_total);
    return res;
}

static void closure_print(const zk_print_t *print, zk_obj_t o, zk_print_kind_t kind) {
    (void)kind;
    zk_printf(print, "<closure %q at %p>", zk_obj_fun_get_name(o), ZK_OBJ_TO_PTR(o).p);
}

// Loads are those of the inner function (so __name__ works); stores are refused.
static void closure_attr(zk_obj_t self_in, qstr attr, zk_obj_t *dest) {
    if (dest[0] != ZK_OBJ_NULL) {
        return;
    }
    zk_obj_closure_t *self = (zk_obj_closure_t *)ZK_OBJ_TO_PTR(self_in);
    zk_load_method_maybe(self->fun, attr, dest);
}

ZK_DEFINE_CONST_OBJ_TYPE(zk_type_closure, ZK_QSTR_closure, ZK_TYPE_FLAG_BINDS_SELF,
    print, closure_print, attr, closure_attr, call, closure_call);

zk_obj_t zk_obj_new_closure(zk_obj_t fun, size_t n_closed, const zk_obj_t *closed) {
    zk_obj_closure_t *o = zk_obj_malloc_var(zk_obj_closure_t, closed, zk_obj_t, n_closed, &zk_type_closure);
    o->fun = fun;
    o->n_closed = n_closed;
    memcpy(o->closed, closed, n_closed * sizeof(zk_obj_t));
    return ZK_OBJ_FROM_PTR(o);
}
