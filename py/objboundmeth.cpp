// Bound methods: a callable paired with the object it was looked up on. Calls go through
// the runtime's zk_call_method_self_n_kw, which puts self and the arguments on the Python stack.
#include "py/obj.h"
#include "py/runtime.h"
#include "py/gc.h"

static zk_obj_t bound_meth_call(zk_obj_t self_in, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    zk_obj_bound_meth_t *self = (zk_obj_bound_meth_t *)ZK_OBJ_TO_PTR(self_in);
    return zk_call_method_self_n_kw(self->meth, self->self, n_args, n_kw, args);
}

static zk_obj_t bound_meth_unary_op(int op, zk_obj_t self_in) {
    zk_obj_bound_meth_t *self = (zk_obj_bound_meth_t *)ZK_OBJ_TO_PTR(self_in);
    if (op == ZK_UNARY_OP_HASH) {
        zk_uint_t h = ZK_OBJ_WORD(self->meth) ^ ZK_OBJ_WORD(self->self);
        return ZK_OBJ_NEW_SMALL_INT((zk_int_t)(h & ZK_SMALL_INT_POSITIVE_MASK));
    }
    return ZK_OBJ_NULL;
}

static zk_obj_t bound_meth_binary_op(int op, zk_obj_t lhs_in, zk_obj_t rhs_in) {
    if (op != ZK_BINARY_OP_EQUAL || !zk_obj_is_type(rhs_in, &zk_type_bound_meth)) {
        return ZK_OBJ_NULL;
    }
    zk_obj_bound_meth_t *lhs = (zk_obj_bound_meth_t *)ZK_OBJ_TO_PTR(lhs_in);
    zk_obj_bound_meth_t *rhs = (zk_obj_bound_meth_t *)ZK_OBJ_TO_PTR(rhs_in);
    return ZK_OBJ_NEW_BOOL(lhs->meth == rhs->meth && lhs->self == rhs->self);
}

// Attribute loads go to the function (so __name__ works); stores are refused.
static void bound_meth_attr(zk_obj_t self_in, qstr attr, zk_obj_t *dest) {
    if (dest[0] != ZK_OBJ_NULL) {
        return;
    }
    zk_obj_bound_meth_t *self = (zk_obj_bound_meth_t *)ZK_OBJ_TO_PTR(self_in);
    if (attr == ZK_QSTR___self__) {
        dest[0] = self->self;
        return;
    }
    zk_load_method_maybe(self->meth, attr, dest);
}

ZK_DEFINE_CONST_OBJ_TYPE(zk_type_bound_meth, ZK_QSTR_bound_method, ZK_TYPE_FLAG_NONE,
    attr, bound_meth_attr, call, bound_meth_call, unary_op, bound_meth_unary_op, binary_op, bound_meth_binary_op);

zk_obj_t zk_obj_new_bound_meth(zk_obj_t meth, zk_obj_t self) {
    zk_obj_bound_meth_t *o = zk_obj_malloc(zk_obj_bound_meth_t, &zk_type_bound_meth);
    o->meth = meth;
    o->self = self;
    return ZK_OBJ_FROM_PTR(o);
}
