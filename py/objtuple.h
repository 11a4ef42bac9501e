// Tuples, and the iterator object shared by built-in sequences.
#pragma once
#include "py/obj.h"
#include "py/nlr.h"

// An iterator that lives in the caller's iterator buffer (or on the heap) and
// carries its own iternext function; used by tuple, list, str, range, ...
typedef struct _zk_obj_polymorph_iter_t {
    zk_obj_base_t base;
    zk_iternext_fun_t iternext;
} zk_obj_polymorph_iter_t;
extern const zk_obj_type_t zk_type_polymorph_iter;

void zk_obj_tuple_print(const zk_print_t *print, zk_obj_t o_in, zk_print_kind_t kind);
zk_obj_t zk_obj_tuple_unary_op(int op, zk_obj_t self_in);
zk_obj_t zk_obj_tuple_binary_op(int op, zk_obj_t lhs, zk_obj_t rhs);
zk_obj_t zk_obj_tuple_subscr(zk_obj_t base, zk_obj_t index, zk_obj_t value);
zk_obj_t zk_obj_tuple_getiter(zk_obj_t o_in, zk_obj_iter_buf_t *iter_buf);
zk_obj_t zk_obj_tuple_make_new(const zk_obj_type_t *type_in, size_t n_args, size_t n_kw, const zk_obj_t *args);

// Read-only tuple definition: ZK_DEFINE_CONST_TUPLE(name, 2, (ZK_ROM_INT(1), ZK_ROM_INT(2)))
#define ZK_DEFINE_CONST_TUPLE(name, n, ...) \
    const zk_rom_obj_tuple_n_t<n> name = {{&zk_type_tuple}, n, {__VA_ARGS__}}

// Prints items separated by ", " (or the JSON item separator) between open and close.
// Guards a container while its items print, so that a container holding itself prints
// "[...]" instead of recursing. The node lives in the printer's frame and is linked into the
// jump-callback chain, so an exception raised while printing unlinks it.
typedef struct _zk_print_guard_t {
    nlr_jump_callback_node_t node;
    const void *obj;
} zk_print_guard_t;
// False (nothing linked) when obj is already being printed further out.
bool zk_print_guard_enter(zk_print_guard_t *guard, const void *obj);
void zk_print_guard_leave(void);
void zk_print_obj_sequence(const zk_print_t *print, const zk_obj_t *items, size_t len, zk_print_kind_t kind,
    const char *open, const char *close, bool trailing_comma_if_one);
