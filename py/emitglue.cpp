// Raw codes (compiled code objects) and making functions and closures from them.
#include "py/emitglue.h"
#include "py/runtime.h"

// Takes a code object from an empty record to a callable. A record starts as RESERVED and becomes
// usable once bytecode is attached, because the function maker asserts the BYTECODE kind. The
// closure maker calls the function maker first, then wraps the result together with its cells.
zk_raw_code_t *zk_emit_glue_new_raw_code(void) {
    zk_raw_code_t *rc = m_new0(zk_raw_code_t, 1);
    rc->kind = ZK_CODE_RESERVED;
    return rc;
}

void zk_emit_glue_assign_bytecode(zk_raw_code_t *rc, const byte *code, size_t len,
    zk_raw_code_t **children, size_t n_children, uint16_t scope_flags) {
    rc->kind = ZK_CODE_BYTECODE;
    rc->is_generator = (scope_flags & ZK_SCOPE_FLAG_GENERATOR) != 0;
    rc->is_async = (scope_flags & ZK_SCOPE_FLAG_ASYNC) != 0;
    // The block and the child table are stored by pointer, not copied, so both must outlive rc.
    rc->fun_data = code;
    rc->fun_data_len = len;
    rc->children = children;
    rc->n_children = (uint16_t)n_children;
}

zk_obj_t zk_make_function_from_proto_fun(zk_proto_fun_t proto_fun, const zk_module_context_t *context, const zk_obj_t *def_args) {
    zk_assert(proto_fun != nullptr && zk_proto_fun_is_raw_code(proto_fun));
    const zk_raw_code_t *rc = (const zk_raw_code_t *)proto_fun;
    zk_assert(rc->kind == ZK_CODE_BYTECODE);
    if (def_args != nullptr) {
        zk_assert(def_args[0] == ZK_OBJ_NULL || zk_obj_is_type(def_args[0], &zk_type_tuple));
        zk_assert(def_args[1] == ZK_OBJ_NULL || zk_obj_is_type(def_args[1], &zk_type_dict));
    }
    // Async is tested before generator below, so code with both flags gets the coroutine type.
    zk_obj_t fun = zk_obj_new_fun_bc(def_args, rc->fun_data, context, rc->children);
    // Generator and coroutine functions are the same record with a wrapper type.
    if (rc->is_async) {
        ((zk_obj_base_t *)ZK_OBJ_TO_PTR(fun))->type = &zk_type_coro_wrap;
    } else if (rc->is_generator) {
        ((zk_obj_base_t *)ZK_OBJ_TO_PTR(fun))->type = &zk_type_gen_wrap;
    }
    return fun;
}

zk_obj_t zk_make_closure_from_proto_fun(zk_proto_fun_t proto_fun, const zk_module_context_t *context, zk_uint_t n_closed_over, const zk_obj_t *args) {
    zk_obj_t ffun;
    if (n_closed_over & 0x100) {
        ffun = zk_make_function_from_proto_fun(proto_fun, context, args);
        // Steps over the two defaults to the first cell: with n_closed_over 0x102, args holds two
        // defaults and then two cells.
        args += 2;
    } else {
        ffun = zk_make_function_from_proto_fun(proto_fun, context, nullptr);
    }
    return zk_obj_new_closure(ffun, n_closed_over & 0xff, args);
}
