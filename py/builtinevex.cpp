// compile(), eval() and exec(): source text or a code object run with chosen namespaces.
#include "py/runtime.h"
#include "py/objfun.h"
#include "py/lexer.h"
#include "py/parse.h"

// Entries of the builtins table (py/modbuiltins.cpp).
ZK_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(zk_builtin_compile_obj);
ZK_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(zk_builtin_eval_obj);
ZK_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(zk_builtin_exec_obj);

// A compiled module function, as returned by compile().
typedef struct _zk_obj_code_t {
    zk_obj_base_t base;
    zk_obj_t module_fun;
} zk_obj_code_t;

// The type has no slots; its role is to be a tag by which eval_exec_helper tells a code object
// from source text.
static ZK_DEFINE_CONST_OBJ_TYPE_NO_SLOTS(zk_type_code, ZK_QSTR_code, ZK_TYPE_FLAG_NONE);

// Accepts a str or an object with a readable buffer, such as bytes; other objects raise.
// source_name is the name the lexer is given for the text.
static zk_lexer_t *lexer_for_source(zk_obj_t source, qstr source_name) {
    const char *data;
    size_t len;
    if (zk_obj_is_str(source)) {
        data = zk_obj_str_get_data(source, &len);
    } else {
        zk_buffer_info_t bufinfo;
        zk_get_buffer_raise(source, &bufinfo, ZK_BUFFER_READ);
        data = (const char *)bufinfo.buf;
        len = bufinfo.len;
    }
    return zk_lexer_new_from_str_len(source_name, data, len, 0);
}

// Compiles without running. The mode selects the grammar here, and it stays fixed for the
// resulting code object.
static zk_obj_t builtin_compile(size_t n_args, const zk_obj_t *args) {
    qstr filename = zk_obj_str_get_qstr(args[1]);
    qstr mode = zk_obj_str_get_qstr(args[2]);
    zk_parse_input_kind_t kind;
    // Interned strings compare as integers, so the mode can be switched on directly. An unknown
    // mode raises before the source is touched.
    switch (mode) {
        case ZK_QSTR_exec:
            kind = ZK_PARSE_FILE_INPUT;
            break;
        case ZK_QSTR_eval:
            kind = ZK_PARSE_EVAL_INPUT;
            break;
        case ZK_QSTR_single:
            kind = ZK_PARSE_SINGLE_INPUT;
            break;
        default:
            zk_raise_ValueError(ZK_ERROR_TEXT("bad compile mode"));
    }
    zk_obj_code_t *code = zk_obj_malloc(zk_obj_code_t, &zk_type_code);
    // Gives the field a defined value while the compiler runs, as that step can allocate memory or
    // raise.
    code->module_fun = ZK_OBJ_NULL;
    // With NULL namespaces the result is the module function itself, which eval_exec_helper calls
    // later.
    code->module_fun = zk_parse_compile_execute(lexer_for_source(args[0], filename), kind, NULL, NULL);
    return ZK_OBJ_FROM_PTR(code);
}
ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(zk_builtin_compile_obj, 3, 3, builtin_compile);

// Saved namespaces for the jump callback. node must stay the first member, because names_restore
// casts the pointer it receives back to the whole struct.
typedef struct _names_restore_t {
    nlr_jump_callback_node_t node;
    zk_obj_dict_t *globals;
    zk_obj_dict_t *locals;
} names_restore_t;

static void names_restore(void *ctx) {
    names_restore_t *r = (names_restore_t *)ctx;
    zk_globals_set(r->globals);
    zk_locals_set(r->locals);
}

// The test is for the exact dict type, so another kind of mapping raises TypeError.
static zk_obj_dict_t *dict_arg(zk_obj_t arg) {
    if (!zk_obj_is_type(arg, &zk_type_dict)) {
        zk_raise_TypeError(NULL);
    }
    return (zk_obj_dict_t *)ZK_OBJ_TO_PTR(arg);
}

// Common body of eval() and exec(). Both namespace arguments are validated before any source is
// read or any global state changes.
static zk_obj_t eval_exec_helper(size_t n_args, const zk_obj_t *args, zk_parse_input_kind_t kind) {
    zk_obj_dict_t *globals = zk_globals_get();
    zk_obj_dict_t *locals = zk_locals_get();
    // None counts as an omitted argument. Given globals also serve as locals unless a third
    // argument replaces them, so exec(s, d) stores its names in d; with neither given, the
    // caller's current namespaces apply.
    if (n_args > 1 && args[1] != zk_const_none) {
        globals = dict_arg(args[1]);
        locals = globals;
    }
    if (n_args > 2 && args[2] != zk_const_none) {
        locals = dict_arg(args[2]);
    }
    // kind plays no part for a code object, whose grammar was chosen by compile().
    if (zk_obj_is_type(args[0], &zk_type_code)) {
        zk_obj_t fun = ((zk_obj_code_t *)ZK_OBJ_TO_PTR(args[0]))->module_fun;
        names_restore_t saved;
        saved.globals = zk_globals_get();
        saved.locals = zk_locals_get();
        // The callback is registered before the namespaces are switched, so an exception from the
        // code also restores them. saved lives in this stack frame and must be unregistered before
        // the function returns.
        nlr_push_jump_callback(&saved.node, names_restore);
        zk_globals_set(globals);
        zk_locals_set(locals);
        // The cast below depends on the bytecode function layout, hence the type test.
        if (zk_obj_is_type(fun, &zk_type_fun_bc)) {
            // the compiled module runs in the chosen globals
            zk_obj_fun_bc_t *fun_bc = (zk_obj_fun_bc_t *)ZK_OBJ_TO_PTR(fun);
            ((zk_module_context_t *)fun_bc->context)->module.globals = globals;
        }
        zk_obj_t ret = zk_call_function_0(fun);
        // Passing true runs names_restore as it is removed, so normal completion restores the
        // namespaces by the same route as an exception.
        nlr_pop_jump_callback(true);
        return ret;
    }
    return zk_parse_compile_execute(lexer_for_source(args[0], ZK_QSTR__lt_string_gt_), kind, globals, locals);
}

static zk_obj_t builtin_eval(size_t n_args, const zk_obj_t *args) {
    return eval_exec_helper(n_args, args, ZK_PARSE_EVAL_INPUT);
}
// At least one argument is enforced here, so the helper reads args[0] without testing n_args.
ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(zk_builtin_eval_obj, 1, 3, builtin_eval);

static zk_obj_t builtin_exec(size_t n_args, const zk_obj_t *args) {
    return eval_exec_helper(n_args, args, ZK_PARSE_FILE_INPUT);
}
ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(zk_builtin_exec_obj, 1, 3, builtin_exec);
