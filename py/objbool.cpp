// The bool type: False and True are immediates; arithmetic treats them as 0 and 1.
#include "py/objint.h"
#include "py/runtime.h"

// Gives the two bool immediates their printing, construction and operators by mapping them to
// small ints. Unary and binary operations turn the bool into 0 or 1 and hand it to the int
// implementation, except for len, which is refused, and the bitwise operations on two bools, which
// are answered here. No state is kept: a bool's value is found by comparing it with zk_const_true.
static void bool_print(const zk_print_t *print, zk_obj_t self_in, zk_print_kind_t kind) {
    bool v = self_in == zk_const_true;
    if (kind == PRINT_JSON) {
        zk_print_str(print, v ? "true" : "false");
    } else {
        zk_print_str(print, v ? "True" : "False");
    }
}

static zk_obj_t bool_make_new(const zk_obj_type_t *type_in, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    (void)type_in;
    zk_arg_check_num(n_args, n_kw, 0, 1, false);
    return ZK_OBJ_NEW_BOOL(n_args == 1 && zk_obj_is_true(args[0]));
}

static zk_obj_t bool_unary_op(int op, zk_obj_t o_in) {
    if (op == ZK_UNARY_OP_LEN) {
        return ZK_OBJ_NULL;
    }
    return zk_obj_int_unary_op(op, ZK_OBJ_NEW_SMALL_INT(o_in == zk_const_true));
}

static zk_obj_t bool_binary_op(int op, zk_obj_t lhs_in, zk_obj_t rhs_in) {
    // &, | and ^ of two bools stay bools, as Python programs expect
    if (zk_obj_is_bool(rhs_in)) {
        bool a = lhs_in == zk_const_true, b = rhs_in == zk_const_true;
        switch (op) {
            case ZK_BINARY_OP_AND: case ZK_BINARY_OP_INPLACE_AND: return ZK_OBJ_NEW_BOOL(a && b);
            case ZK_BINARY_OP_OR: case ZK_BINARY_OP_INPLACE_OR: return ZK_OBJ_NEW_BOOL(a || b);
            case ZK_BINARY_OP_XOR: case ZK_BINARY_OP_INPLACE_XOR: return ZK_OBJ_NEW_BOOL(a != b);
            default: break;
        }
    }
    // Just the left operand is converted; rhs_in goes on as it came, even when it is a bool. True
    // + 2 reaches the int code as 1 + 2, and so does True & 3 as 1 & 3.
    return zk_obj_int_binary_op(op, ZK_OBJ_NEW_SMALL_INT(lhs_in == zk_const_true), rhs_in);
}

ZK_DEFINE_CONST_OBJ_TYPE(zk_type_bool, ZK_QSTR_bool, ZK_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | ZK_TYPE_FLAG_PRINT_JSON,
    make_new, bool_make_new,
    print, bool_print,
    unary_op, bool_unary_op,
    binary_op, bool_binary_op,
    parent, &zk_type_int);   // bool is an int subclass: isinstance(True, int), True.bit_length()
