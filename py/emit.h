// The bytecode emitter the compiler drives: one operation per construct, replayed in
// every pass (names, stack size, code size, final code).
#pragma once
#include "py/obj.h"
#include "py/objlist.h"
#include "py/scope.h"
#include "py/bc.h"

// The order of these numbers matters, since passes are compared with < and >=. Pass 2 counts the
// stack depth and the children, with jumps reserved at their longest; pass 3 measures the sizes
// and allocates the block; pass 4 writes it and must be repeated for as long as
// zk_emit_bc_end_pass returns false.
enum {
    ZK_PASS_SCOPE = 1,
    ZK_PASS_STACK_SIZE = 2,
    ZK_PASS_CODE_SIZE = 3,
    ZK_PASS_EMIT = 4,
};

// Flag carried inside a label number, so real labels must stay below 0x8000.
// zk_emit_bc_unwind_jump reads it; the jump writer and zk_emit_bc_label_assign mask it off.
#define ZK_EMIT_BREAK_FROM_FOR (0x8000)

// The emitter tests star_flags for nonzero only; the individual bits are not written into the
// code.
#define ZK_EMIT_STAR_FLAG_SINGLE (0x01)
#define ZK_EMIT_STAR_FLAG_DOUBLE (0x02)

enum { ZK_EMIT_IDOP_LOCAL_FAST = 0, ZK_EMIT_IDOP_LOCAL_DEREF = 1 };
enum { ZK_EMIT_IDOP_GLOBAL_NAME = 0, ZK_EMIT_IDOP_GLOBAL_GLOBAL = 1 };
enum { ZK_EMIT_IMPORT_NAME = 0, ZK_EMIT_IMPORT_FROM = 1, ZK_EMIT_IMPORT_STAR = 2 };
enum { ZK_EMIT_SUBSCR_LOAD = 0, ZK_EMIT_SUBSCR_STORE = 1, ZK_EMIT_SUBSCR_DELETE = 2 };
enum { ZK_EMIT_ATTR_LOAD = 0, ZK_EMIT_ATTR_STORE = 1, ZK_EMIT_ATTR_DELETE = 2 };
// These values index the opcode table in zk_emit_bc_build, so the order here and there must match.
enum { ZK_EMIT_BUILD_TUPLE = 0, ZK_EMIT_BUILD_LIST = 1, ZK_EMIT_BUILD_MAP = 2, ZK_EMIT_BUILD_SET = 3, ZK_EMIT_BUILD_SLICE = 4 };
// zk_emit_bc_yield uses the value itself as the net number of entries popped: 0 for a plain yield,
// 1 for yield from.
enum { ZK_EMIT_YIELD_VALUE = 0, ZK_EMIT_YIELD_FROM = 1 };
enum { ZK_EMIT_SETUP_BLOCK_WITH = 0, ZK_EMIT_SETUP_BLOCK_EXCEPT = 1, ZK_EMIT_SETUP_BLOCK_FINALLY = 2 };

// State shared by all scopes of one module compilation.
typedef struct _zk_emit_common_t {
    uint8_t pass;
    // Index the next child function takes; it goes back to 0 at the start of a pass so that a
    // child gets the same index every time.
    uint16_t ct_cur_child;
    // Null until pass 3 allocates it, and still null then for a scope without children. Pass 4
    // fills the slots, and the array goes with the finished block to zk_emit_glue_assign_bytecode.
    zk_raw_code_t **children;
    zk_map_t qstr_map;           // qstr -> index in the module's qstr table
    zk_obj_list_t const_obj_list;// the future object table
} zk_emit_common_t;

typedef struct _emit_t emit_t;

void zk_emit_common_init(zk_emit_common_t *emit, qstr source_file);
void zk_emit_common_deinit(zk_emit_common_t *emit);
// Returns the table index, adding the string on first use. Nothing here removes entries, so an
// index stays valid while further scopes are compiled.
size_t zk_emit_common_use_qstr(zk_emit_common_t *emit, qstr qst);
size_t zk_emit_common_use_const_obj(zk_emit_common_t *emit, zk_obj_t const_obj);

emit_t *zk_emit_bc_new(zk_emit_common_t *emit_common);
// Has to cover the largest label number plus one before pass 2 starts; growing discards the old
// offsets.
void zk_emit_bc_set_max_num_labels(emit_t *emit, size_t max_num_labels);
void zk_emit_bc_free(emit_t *emit);

void zk_emit_bc_start_pass(emit_t *emit, int pass, scope_t *scope);
// False means that something moved during pass 4: the caller must replay pass 4 for the same
// scope.
bool zk_emit_bc_end_pass(emit_t *emit);
void zk_emit_bc_adjust_stack_size(emit_t *emit, int delta);
void zk_emit_bc_set_source_line(emit_t *emit, size_t line);

void zk_emit_bc_load_local(emit_t *emit, qstr qst, size_t local_num, int kind);
void zk_emit_bc_load_global(emit_t *emit, qstr qst, int kind);
void zk_emit_bc_store_local(emit_t *emit, qstr qst, size_t local_num, int kind);
void zk_emit_bc_store_global(emit_t *emit, qstr qst, int kind);
void zk_emit_bc_delete_local(emit_t *emit, qstr qst, size_t local_num, int kind);
void zk_emit_bc_delete_global(emit_t *emit, qstr qst, int kind);

void zk_emit_bc_label_assign(emit_t *emit, size_t l);
void zk_emit_bc_import(emit_t *emit, qstr qst, int kind);
void zk_emit_bc_load_const_tok(emit_t *emit, int tok);
void zk_emit_bc_load_const_small_int(emit_t *emit, zk_int_t arg);
void zk_emit_bc_load_const_str(emit_t *emit, qstr qst);
void zk_emit_bc_load_const_obj(emit_t *emit, zk_obj_t obj);
void zk_emit_bc_load_null(emit_t *emit);
void zk_emit_bc_load_method(emit_t *emit, qstr qst, bool is_super);
void zk_emit_bc_load_build_class(emit_t *emit);
void zk_emit_bc_subscr(emit_t *emit, int kind);
void zk_emit_bc_attr(emit_t *emit, qstr qst, int kind);
void zk_emit_bc_dup_top(emit_t *emit);
void zk_emit_bc_dup_top_two(emit_t *emit);
void zk_emit_bc_pop_top(emit_t *emit);
void zk_emit_bc_rot_two(emit_t *emit);
void zk_emit_bc_rot_three(emit_t *emit);
void zk_emit_bc_jump(emit_t *emit, size_t label);
void zk_emit_bc_pop_jump_if(emit_t *emit, bool cond, size_t label);
void zk_emit_bc_jump_if_or_pop(emit_t *emit, bool cond, size_t label);
// label may carry ZK_EMIT_BREAK_FROM_FOR. An except_depth of 0 selects a plain jump; other depths
// must fit in 7 bits.
void zk_emit_bc_unwind_jump(emit_t *emit, size_t label, size_t except_depth);
void zk_emit_bc_setup_block(emit_t *emit, size_t label, int kind);
void zk_emit_bc_with_cleanup(emit_t *emit, size_t label);
void zk_emit_bc_end_finally(emit_t *emit);
void zk_emit_bc_get_iter(emit_t *emit, bool use_stack);
void zk_emit_bc_for_iter(emit_t *emit, size_t label);
// Adjusts the stack count only and writes no opcode.
void zk_emit_bc_for_iter_end(emit_t *emit);
void zk_emit_bc_pop_except_jump(emit_t *emit, size_t label, bool within_exc_handler);
void zk_emit_bc_unary_op(emit_t *emit, int op);
void zk_emit_bc_binary_op(emit_t *emit, int op);
void zk_emit_bc_build(emit_t *emit, size_t n_args, int kind);
void zk_emit_bc_store_map(emit_t *emit);
void zk_emit_bc_store_comp(emit_t *emit, scope_kind_t kind, size_t collection_stack_index);
void zk_emit_bc_unpack_sequence(emit_t *emit, size_t n_args);
void zk_emit_bc_unpack_ex(emit_t *emit, size_t n_left, size_t n_right);
void zk_emit_bc_make_function(emit_t *emit, scope_t *scope, size_t n_pos_defaults, size_t n_kw_defaults);
void zk_emit_bc_make_closure(emit_t *emit, scope_t *scope, size_t n_closed_over, size_t n_pos_defaults, size_t n_kw_defaults);
void zk_emit_bc_call_function(emit_t *emit, size_t n_positional, size_t n_keyword, unsigned int star_flags);
void zk_emit_bc_call_method(emit_t *emit, size_t n_positional, size_t n_keyword, unsigned int star_flags);
void zk_emit_bc_return_value(emit_t *emit);
void zk_emit_bc_raise_varargs(emit_t *emit, size_t n_args);
void zk_emit_bc_yield(emit_t *emit, int kind);
void zk_emit_bc_start_except_handler(emit_t *emit);
void zk_emit_bc_end_except_handler(emit_t *emit);
void zk_emit_bc_async_with_setup_finally(emit_t *emit, size_t label_no_exc, size_t label_finally, size_t label_unwind);

// Raw POP_TOP bytes that are not counted on the stack (leaving a for loop by jump).
void zk_emit_bc_pop_top_uncounted(emit_t *emit, size_t n);

// Identifier access by kind: the compiler calls these three for load, store, delete.
void zk_emit_common_id_op_load(emit_t *emit, scope_t *scope, qstr qst);
void zk_emit_common_id_op_store(emit_t *emit, scope_t *scope, qstr qst);
void zk_emit_common_id_op_delete(emit_t *emit, scope_t *scope, qstr qst);
// Pass-1 bookkeeping when a name is bound or deleted.
void zk_emit_common_get_id_for_modification(scope_t *scope, qstr qst);
