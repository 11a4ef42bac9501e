// Run-time operations that the VM and native code use to act on values of any type:
// names, attributes, calls, operators, iteration, imports, raising and argument checks.
#pragma once
#include "py/zkstate.h"
#include "py/obj.h"

// zk_resume returns one of these and hands the object itself back through ret_val, so a caller has
// to branch on the kind before it decides how to treat that object.
typedef enum {
    ZK_VM_RETURN_NORMAL,
    ZK_VM_RETURN_YIELD,
    ZK_VM_RETURN_EXCEPTION,
} zk_vm_return_kind_t;

// A flags word is one kind in the low byte ORed with independent modifier bits above it: a
// required integer is 0x002 | 0x100 = 0x102.
typedef enum {
    ZK_ARG_BOOL = 0x001,
    ZK_ARG_INT = 0x002,
    // Kinds are numbers, not bits. This one equals ZK_ARG_BOOL | ZK_ARG_INT, so a test such as
    // flags & ZK_ARG_INT would match an object argument too; mask first, then compare for
    // equality.
    ZK_ARG_OBJ = 0x003,
    // Strips the modifiers before a kind is compared: 0x102 & 0x0ff = 0x002, which is ZK_ARG_INT.
    // New kinds have to fit in this byte and new modifiers have to stay above it.
    ZK_ARG_KIND_MASK = 0x0ff,
    ZK_ARG_REQUIRED = 0x100,
    ZK_ARG_KW_ONLY = 0x200,
} zk_arg_flag_t;

// The union carries no tag of its own, so the kind in the matching zk_arg_t flags is what tells
// which member may be read.
typedef union _zk_arg_val_t {
    bool u_bool;
    zk_int_t u_int;
    zk_obj_t u_obj;
    zk_rom_obj_t u_rom_obj;
} zk_arg_val_t;

// One row of a table of accepted arguments. Both qst and flags are 16 bits wide, so a name number
// above 65535 would be cut short when stored here, and a new modifier bit has to stay below
// 0x10000.
typedef struct _zk_arg_t {
    uint16_t qst;
    uint16_t flags;
    zk_arg_val_t defval;
} zk_arg_t;

// Star-call argument unpacking record used by the VM's *args/**kwargs calls.
typedef struct _zk_call_args_t {
    // fun, n_args, n_kw and args correspond to the parameters of zk_call_function_n_kw.
    zk_obj_t fun;
    size_t n_args, n_kw, n_alloc;
    zk_obj_t *args;
} zk_call_args_t;

// ---- lifecycle (py/runtime.cpp) ----
void zk_init(void);
void zk_deinit(void);

// ---- argument checking (py/argcheck.cpp) ----
void zk_arg_check_num_sig(size_t n_args, size_t n_kw, uint32_t sig);
// Packs both limits and the keyword flag into the single 32-bit sig word that zk_arg_check_num_sig
// takes, so the limits must be small enough to share it; a full-width size_t value cannot pass
// through whole.
static inline void zk_arg_check_num(size_t n_args, size_t n_kw, size_t n_args_min, size_t n_args_max, bool takes_kw) {
    zk_arg_check_num_sig(n_args, n_kw, ZK_OBJ_FUN_MAKE_SIG(n_args_min, n_args_max, takes_kw));
}
// out_vals comes with no length of its own, so the caller sizes it from n_allowed.
void zk_arg_parse_all(size_t n_pos, const zk_obj_t *pos, zk_map_t *kws, size_t n_allowed, const zk_arg_t *allowed, zk_arg_val_t *out_vals);
void zk_arg_parse_all_kw_array(size_t n_pos, size_t n_kw, const zk_obj_t *args, size_t n_allowed, const zk_arg_t *allowed, zk_arg_val_t *out_vals);
ZK_NORETURN void zk_arg_error_terse_mismatch(void);
ZK_NORETURN void zk_arg_error_unimpl_kw(void);
zk_int_t zk_arg_validate_int(zk_int_t i, zk_int_t required_i, qstr arg_name);
zk_int_t zk_arg_validate_int_min(zk_int_t i, zk_int_t min, qstr arg_name);
zk_int_t zk_arg_validate_int_max(zk_int_t i, zk_int_t j, qstr arg_name);
zk_int_t zk_arg_validate_int_range(zk_int_t i, zk_int_t min, zk_int_t max, qstr arg_name);
zk_float_t zk_arg_validate_obj_float_range(zk_obj_t float_in, zk_int_t min, zk_int_t max, qstr arg_name);
zk_float_t zk_arg_validate_type_float(zk_obj_t obj, qstr arg_name);
// Lengths are unsigned here. A negative signed length converts to a huge value, -1 becoming the
// largest zk_uint_t, so check for negatives before the conversion.
zk_uint_t zk_arg_validate_length_range(zk_uint_t length, zk_uint_t min, zk_uint_t max, qstr arg_name);
zk_uint_t zk_arg_validate_length_max(zk_uint_t length, zk_uint_t max, qstr arg_name);
zk_uint_t zk_arg_validate_length_min(zk_uint_t length, zk_uint_t min, qstr arg_name);
zk_uint_t zk_arg_validate_length(zk_uint_t length, zk_uint_t required_length, qstr arg_name);
zk_int_t zk_arg_validate_index_range(zk_int_t index, zk_int_t min, zk_int_t max, qstr arg_name);
zk_obj_t zk_arg_validate_is_tuple_or_list(zk_obj_t obj, qstr arg_name);
zk_obj_t zk_arg_validate_type(zk_obj_t obj, const zk_obj_type_t *type, qstr arg_name);
zk_obj_t zk_arg_validate_type_or_none(zk_obj_t obj, const zk_obj_type_t *type, qstr arg_name);
zk_obj_t zk_arg_validate_type_in(zk_obj_t obj, const zk_obj_type_t *type, qstr arg_name);
zk_obj_t zk_arg_validate_type_string(zk_obj_t obj, qstr arg_name);
zk_int_t zk_arg_validate_type_int(zk_obj_t obj, qstr arg_name);
zk_obj_t zk_arg_validate_list_is_free(zk_obj_t obj, qstr arg_name);

// ---- names ----
static inline zk_obj_dict_t *zk_locals_get(void) { return ZK_STATE_THREAD(dict_locals); }
// Overwrites the pointer without keeping the old one. Code that switches namespace for a while has
// to save zk_locals_get() first and restore it on each way out, a raised exception included.
static inline void zk_locals_set(zk_obj_dict_t *d) { ZK_STATE_THREAD(dict_locals) = d; }
static inline zk_obj_dict_t *zk_globals_get(void) { return ZK_STATE_THREAD(dict_globals); }
// Leaves the locals pointer alone, so moving to another namespace completely takes both setters.
static inline void zk_globals_set(zk_obj_dict_t *d) { ZK_STATE_THREAD(dict_globals) = d; }
zk_obj_t zk_load_name(qstr qst);
zk_obj_t zk_load_global(qstr qst);
zk_obj_t zk_load_build_class(void);
void zk_store_name(qstr qst, zk_obj_t obj);
void zk_store_global(qstr qst, zk_obj_t obj);
void zk_delete_name(qstr qst);
void zk_delete_global(qstr qst);

// ---- operators ----
zk_obj_t zk_unary_op(int op, zk_obj_t arg);
zk_obj_t zk_binary_op(int op, zk_obj_t lhs, zk_obj_t rhs);

// ---- calls ----
zk_obj_t zk_call_function_0(zk_obj_t fun);
zk_obj_t zk_call_function_1(zk_obj_t fun, zk_obj_t arg);
zk_obj_t zk_call_function_2(zk_obj_t fun, zk_obj_t arg1, zk_obj_t arg2);
zk_obj_t zk_call_function_n_kw(zk_obj_t fun, size_t n_args, size_t n_kw, const zk_obj_t *args);
// There is no fun parameter, so args has to carry the callable as well as its arguments.
zk_obj_t zk_call_method_n_kw(size_t n_args, size_t n_kw, const zk_obj_t *args);
zk_obj_t zk_call_method_n_kw_var(bool have_self, size_t n_args_n_kw, const zk_obj_t *args);
zk_obj_t zk_call_method_self_n_kw(zk_obj_t meth, zk_obj_t self, size_t n_args, size_t n_kw, const zk_obj_t *args);
// Takes the same inputs as zk_call_method_n_kw_var but fills out_args instead of returning a
// result, which leaves the call itself to the caller.
void zk_call_prepare_args_n_kw_var(bool have_self, size_t n_args_n_kw, const zk_obj_t *args, zk_call_args_t *out_args);
// Calls fun(arg) and prints any exception instead of propagating it; returns NULL then.
zk_obj_t zk_call_function_1_protected(zk_obj_t fun, zk_obj_t arg);
zk_obj_t zk_call_function_2_protected(zk_obj_t fun, zk_obj_t arg1, zk_obj_t arg2);

// ---- sequences ----
void zk_unpack_sequence(zk_obj_t seq, size_t num, zk_obj_t *items);
void zk_unpack_ex(zk_obj_t seq, size_t num, zk_obj_t *items);
zk_obj_t zk_store_map(zk_obj_t map, zk_obj_t key, zk_obj_t value);

// ---- attributes ----
zk_obj_t zk_load_attr(zk_obj_t base, qstr attr);
void zk_convert_member_lookup(zk_obj_t obj, const zk_obj_type_t *type, zk_obj_t member, zk_obj_t *dest);
void zk_load_method(zk_obj_t base, qstr attr, zk_obj_t *dest);
void zk_load_method_maybe(zk_obj_t base, qstr attr, zk_obj_t *dest);
void zk_load_method_protected(zk_obj_t obj, qstr attr, zk_obj_t *dest, bool catch_all_exc);
void zk_load_super_method(qstr attr, zk_obj_t *dest);
void zk_store_attr(zk_obj_t base, qstr attr, zk_obj_t val);

// ---- iteration ----
zk_obj_t zk_getiter(zk_obj_t o, zk_obj_iter_buf_t *iter_buf);
zk_obj_t zk_iternext_allow_raise(zk_obj_t o);   // ZK_OBJ_STOP_ITERATION at the end (may also raise)
// The next pair of an enumerate or dict-items iterator without making its tuple, for a
// loop that unpacks it at once: 1 with items[1] = first, items[0] = second (the order
// zk_unpack_sequence leaves them in), or 0 at the end.
zk_obj_t zk_dict_items_it_next(zk_obj_t self_in);
// For the entry 'a': 1 this leaves 'a' in items[1] and 1 in items[0]. The result is a plain int,
// so the end is tested against 0 and not against ZK_OBJ_STOP_ITERATION.
int zk_dict_items_it_next_pair(zk_obj_t self_in, zk_obj_t *items);
int zk_enumerate_next_pair(zk_obj_t self_in, zk_obj_t *items);
zk_obj_t zk_iternext(zk_obj_t o);               // ZK_OBJ_STOP_ITERATION at the end, never raises StopIteration
zk_vm_return_kind_t zk_resume(zk_obj_t self_in, zk_obj_t send_value, zk_obj_t throw_value, zk_obj_t *ret_val);
zk_obj_t zk_make_raise_obj(zk_obj_t o);

// ---- imports (py/builtinimport.cpp) ----
zk_obj_t zk_import_name(qstr name, zk_obj_t fromlist, zk_obj_t level);
zk_obj_t zk_import_from(zk_obj_t module, qstr name);
void zk_import_all(zk_obj_t module);
zk_obj_t zk_builtin___import__(size_t n_args, const zk_obj_t *args);
zk_obj_t zk_module_get_builtin(qstr module_name);
zk_obj_t zk_module_get_loaded_or_builtin(qstr module_name);
void zk_module_register(qstr qstr, zk_obj_t module);

// ---- raising (py/runtime.cpp / py/objexcept.cpp) ----
ZK_NORETURN void zk_raise_msg(const zk_obj_type_t *exc_type, zk_rom_error_text_t msg);
ZK_NORETURN void zk_raise_msg_varg(const zk_obj_type_t *exc_type, zk_rom_error_text_t fmt, ...);
// Takes an already started va_list, because a variadic function cannot pass its own "..." on to
// another one.
ZK_NORETURN void zk_raise_msg_vlist(const zk_obj_type_t *exc_type, zk_rom_error_text_t fmt, va_list argptr);
ZK_NORETURN void zk_raise_msg_str(const zk_obj_type_t *exc_type, const char *msg);
ZK_NORETURN void zk_raise_type_arg(const zk_obj_type_t *exc_type, zk_obj_t arg);
ZK_NORETURN void zk_raise_ValueError(zk_rom_error_text_t msg);
ZK_NORETURN void zk_raise_TypeError(zk_rom_error_text_t msg);
ZK_NORETURN void zk_raise_AttributeError(zk_rom_error_text_t msg);
ZK_NORETURN void zk_raise_RuntimeError(zk_rom_error_text_t msg);
ZK_NORETURN void zk_raise_IndexError(zk_rom_error_text_t msg);
ZK_NORETURN void zk_raise_NotImplementedError(zk_rom_error_text_t msg);
ZK_NORETURN void zk_raise_ValueError_varg(zk_rom_error_text_t fmt, ...);
ZK_NORETURN void zk_raise_TypeError_varg(zk_rom_error_text_t fmt, ...);
ZK_NORETURN void zk_raise_RuntimeError_varg(zk_rom_error_text_t fmt, ...);
ZK_NORETURN void zk_raise_IndexError_varg(zk_rom_error_text_t fmt, ...);
ZK_NORETURN void zk_raise_NotImplementedError_varg(zk_rom_error_text_t fmt, ...);
ZK_NORETURN void zk_raise_OverflowError_varg(zk_rom_error_text_t fmt, ...);
ZK_NORETURN void zk_raise_StopIteration(zk_obj_t arg);
// The trailing underscore matters: errno is a macro in the C library, and a parameter with that
// exact name would be expanded.
ZK_NORETURN void zk_raise_OSError(int errno_);
ZK_NORETURN void zk_raise_OSError_errno_str(int errno_, zk_obj_t str);
ZK_NORETURN void zk_raise_OSError_msg(zk_rom_error_text_t msg);
ZK_NORETURN void zk_raise_OSError_msg_varg(zk_rom_error_text_t fmt, ...);
ZK_NORETURN void zk_raise_ConnectionError(zk_rom_error_text_t msg);
ZK_NORETURN void zk_raise_BrokenPipeError(void);
ZK_NORETURN void zk_raise_MemoryError(void);
ZK_NORETURN void zk_raise_recursion_depth(void);
ZK_NORETURN void zk_raise_NameError(qstr name);
ZK_NORETURN void zk_raise_msg_name(const zk_obj_type_t *exc_type, zk_rom_error_text_t fmt, qstr name);
ZK_NORETURN void zk_raise_ZeroDivisionError(void);
ZK_NORETURN void zk_raise_TypeError_int_conversion(zk_const_obj_t arg);
ZK_NORETURN void zk_arg_error_invalid(qstr arg_name);

// ---- pending exceptions and events (py/scheduler.cpp) ----
void zk_handle_pending(bool raise_exc);
// Skips the background tasks. The flag selects raise-or-clear for the enum overload, which takes
// the word and empties it with interrupts disabled, so a request cannot slip in between the read
// and the clear. It enables interrupts again before nlr_raise, since control does not come back to
// the enable at the end.
void zk_handle_pending_internal(bool raise_exc);
void zk_sched_keyboard_interrupt(void);
// There is one pending word, so the latest request wins: a keyboard interrupt followed by a reload
// before the next check point leaves only the reload to be raised.
void zk_sched_reload(void);
// Only looks at the pending word, so it stays true until a handling call empties it, and it is
// true for a reload as well as a keyboard interrupt. A native loop can use it to stop and release
// what it holds before the exception is raised.
bool zk_hal_is_interrupted(void);
// Has the effect of zk_handle_pending(true), so it may leave by raising instead of returning.
void zk_event_handle_nowait(void);
// Makes one pass and returns even if nothing has happened, so callers need a loop that tests their
// own condition again.
void zk_event_wait_indefinite(void);
void zk_event_wait_ms(zk_uint_t timeout_ms);
// Port hook: run queued background work (USB task, ticks). A no-op on the host.
void zk_port_background_tasks(void);

// ---- compile and run source (py/runtime.cpp) ----
struct _zk_lexer_t;
// The lexer struct is only forward declared above, which is enough for a pointer and keeps its
// header out of this one.
zk_obj_t zk_parse_compile_execute(struct _zk_lexer_t *lex, int parse_input_kind, zk_obj_dict_t *globals, zk_obj_dict_t *locals);

// ---- built-in objects needed across files ----
ZK_DECLARE_CONST_FUN_OBJ_VAR(zk_builtin_print_obj);
ZK_DECLARE_CONST_FUN_OBJ_1(zk_builtin_repr_obj);
ZK_DECLARE_CONST_FUN_OBJ_KW(zk_builtin___build_class___obj);
ZK_DECLARE_CONST_FUN_OBJ_VAR(zk_builtin___import___obj);
ZK_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(zk_builtin_next_obj);
ZK_DECLARE_CONST_FUN_OBJ_KW(zk_builtin_sorted_obj);
ZK_DECLARE_CONST_FUN_OBJ_1(zk_builtin_len_obj);
// compile, eval and exec live in py/builtinevex.cpp.
ZK_DECLARE_CONST_FUN_OBJ_VAR(zk_builtin_compile_obj);
ZK_DECLARE_CONST_FUN_OBJ_VAR(zk_builtin_eval_obj);
ZK_DECLARE_CONST_FUN_OBJ_VAR(zk_builtin_exec_obj);
extern const zk_obj_module_t zk_module_builtins;
extern const zk_obj_module_t zk_module_sys;
extern const zk_obj_dict_t zk_builtins_globals_dict;   // the builtins namespace (read-only table)
// Map of names that the compiler and VM look up in builtins.
zk_obj_t zk_builtins_lookup(qstr name);   // ZK_OBJ_NULL if absent

// Assertions of internal invariants: reset into safe mode on the board, exit on the host.
ZK_NORETURN void zk_assert_fail(const char *expr, const char *file, int line);
#ifdef NDEBUG_ZK_ASSERT
// The expression is dropped unevaluated here, so it must have no side effects: zk_assert(n++ < 4)
// would advance n only in builds that keep the checks.
#define zk_assert(e) ((void)0)
#else
// Written as an expression with void on both sides, so it evaluates e once and works wherever a
// void expression does. #e passes the source text, so zk_assert(n > 0) reports "n > 0".
#define zk_assert(e) ((e) ? (void)0 : zk_assert_fail(#e, __FILE__, __LINE__))
#endif
