// Function objects made by def/lambda (bytecode functions) and closures, plus the
// argument binding that turns a call into a ready-to-run code state.
#pragma once
#include "py/obj.h"
#include "py/bc.h"
#include "py/emitglue.h"
#include "py/runtime.h"

typedef struct _zk_obj_fun_bc_t {
    zk_obj_base_t base;
    const zk_module_context_t *context;   // module globals and constant tables
    struct _zk_raw_code_t *const *child_table;
    const byte *bytecode;                 // start of the prelude
    // Positional defaults in order, then the keyword-only defaults dict if there is one.
    zk_obj_t extra_args[];
} zk_obj_fun_bc_t;

typedef struct _zk_obj_closure_t {
    zk_obj_base_t base;
    zk_obj_t fun;
    size_t n_closed;
    zk_obj_t closed[];
} zk_obj_closure_t;

// Binds n_args positional values and n_kw key/value pairs (args) to the parameters of
// code_state->fun_bc; the caller has set fun_bc and n_state.
void zk_setup_code_state(zk_code_state_t *code_state, size_t n_args, size_t n_kw, const zk_obj_t *args);

// The VM: runs one activation until it returns, yields or lets an exception escape.
zk_vm_return_kind_t zk_execute_bytecode(zk_code_state_t *code_state, zk_obj_t inject_exc);

// Calls a bytecode function (the call slot of `function`), exposed for the VM's fast path.
zk_obj_t zk_fun_bc_call(zk_obj_t self_in, size_t n_args, size_t n_kw, const zk_obj_t *args);

// The attr slot shared by functions, generator functions and closures.
void zk_obj_fun_bc_attr(zk_obj_t self_in, qstr attr, zk_obj_t *dest);

// Globals dict of the module a bytecode function was defined in.
static inline zk_obj_dict_t *zk_obj_fun_bc_get_globals(const zk_obj_fun_bc_t *fun) {
    return fun->context->module.globals;
}
