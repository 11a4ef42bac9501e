// Named singleton objects (Ellipsis, NotImplemented): they only print their name.
#include "py/runtime.h"

// Prints a constant object by writing the text of the qstr in its name field; the two constants
// share one type, whose print slot ignores the kind asked for.
static void singleton_print(const zk_print_t *print, zk_obj_t self_in, zk_print_kind_t kind) {
    zk_print_str(print, qstr_str(((const zk_obj_singleton_t *)ZK_OBJ_TO_PTR(self_in))->name));
}

ZK_DEFINE_CONST_OBJ_TYPE(zk_type_singleton, ZK_QSTR_singleton, ZK_TYPE_FLAG_NONE, print, singleton_print);

const zk_obj_singleton_t zk_const_ellipsis_obj = {{&zk_type_singleton}, ZK_QSTR_Ellipsis};
const zk_obj_singleton_t zk_const_notimplemented_obj = {{&zk_type_singleton}, ZK_QSTR_NotImplemented};
