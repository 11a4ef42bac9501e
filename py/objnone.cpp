// The NoneType type: None is an immediate word, so this type only prints it.
#include "py/runtime.h"

static void none_print(const zk_print_t *print, zk_obj_t self_in, zk_print_kind_t kind) {
    zk_print_str(print, kind == PRINT_JSON ? "null" : "None");
}

ZK_DEFINE_CONST_OBJ_TYPE(zk_type_NoneType, ZK_QSTR_NoneType, ZK_TYPE_FLAG_PRINT_JSON, print, none_print);
