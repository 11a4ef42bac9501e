// Compiled code objects (raw codes), the per-module constant tables they index, and
// turning a raw code into a callable function or closure.
#pragma once
#include "py/obj.h"
#include "py/bc.h"

typedef enum {
    ZK_CODE_UNUSED = 0,
    ZK_CODE_RESERVED = 1,   // created in the first compiler pass, no code yet
    ZK_CODE_BYTECODE = 2,
    // 3 native, 4 viper, 5 assembler: never produced, rejected by the loader
} zk_raw_code_kind_t;

// Qstr and constant-object tables shared by all functions of one module.
typedef struct _zk_module_constants_t {
    qstr_short_t *qstr_table;
    zk_obj_t *obj_table;
} zk_module_constants_t;

// The module a piece of code runs in (module object with its globals) plus its tables.
typedef struct _zk_module_context_t {
    zk_obj_module_t module;
    zk_module_constants_t constants;
} zk_module_context_t;

// One compiled function, class body, lambda, comprehension or module body.
typedef struct _zk_raw_code_t {
    uint8_t proto_fun_indicator[2];   // both 0: distinguishes a raw code from a bytecode block
    uint8_t kind;                     // zk_raw_code_kind_t
    uint8_t is_generator : 1;
    uint8_t is_async : 1;
    uint16_t n_children;
    const byte *fun_data;             // the bytecode block
    struct _zk_raw_code_t **children; // indexed by the MAKE_FUNCTION / MAKE_CLOSURE operand
    size_t fun_data_len;              // bytes of fun_data (for writers and the disassembler)
} zk_raw_code_t;

// What a compilation (or a .zkb load) produces: the context (tables filled) and the
// outermost raw code. n_qstr / n_obj are the table lengths.
typedef struct _zk_compiled_module_t {
    zk_module_context_t *context;
    const zk_raw_code_t *rc;
    size_t n_qstr;
    size_t n_obj;
} zk_compiled_module_t;

// A child-table entry, or anything MAKE_FUNCTION can be given: a raw code.
typedef const void *zk_proto_fun_t;
static inline bool zk_proto_fun_is_raw_code(zk_proto_fun_t p) {
    return ((const uint8_t *)p)[0] == 0 && ((const uint8_t *)p)[1] == 0;
}

zk_raw_code_t *zk_emit_glue_new_raw_code(void);
// Attaches a finished block: kind BYTECODE, the code, the child table and the generator
// and async flags taken from scope_flags.
void zk_emit_glue_assign_bytecode(zk_raw_code_t *rc, const byte *code, size_t len,
    zk_raw_code_t **children, size_t n_children, uint16_t scope_flags);

// def_args: null, or {positional-defaults tuple or null, keyword-defaults dict or null}.
zk_obj_t zk_make_function_from_proto_fun(zk_proto_fun_t proto_fun, const zk_module_context_t *context, const zk_obj_t *def_args);
// n_closed_over: low 8 bits the number of cells; bit 0x100 = args starts with the two defaults.
zk_obj_t zk_make_closure_from_proto_fun(zk_proto_fun_t proto_fun, const zk_module_context_t *context, zk_uint_t n_closed_over, const zk_obj_t *args);

// Disassembles rc and all its children (py/showbc.cpp).
void zk_bytecode_print(const zk_print_t *print, const zk_raw_code_t *rc, const zk_module_constants_t *cm);
