// Enumeration members of native modules.
#include "shared-bindings/util/enum.h"
#include "py/runtime.h"

void zk_enum_print(const zk_print_t *print, zk_obj_t self_in, zk_print_kind_t kind) {
    (void)kind;
    const zk_enum_value_t *self = (const zk_enum_value_t *)ZK_OBJ_TO_PTR(self_in);
    zk_printf(print, "%q.%q.%q", (qstr)self->module, (qstr)self->base.type->name, (qstr)self->name);
}

zk_obj_t zk_enum_find(const zk_enum_value_t *const *members, size_t count, int32_t value) {
    for (size_t i = 0; i < count; i++) {
        if (members[i]->value == value) {
            return ZK_OBJ_FROM_PTR(members[i]);
        }
    }
    return zk_const_none;
}

int32_t zk_enum_value_or_raise(zk_obj_t obj, const zk_obj_type_t *type, qstr arg_name) {
    if (!zk_obj_is_obj(obj) || zk_obj_get_type(obj) != type) {
        zk_arg_error_invalid(arg_name);
    }
    return ((const zk_enum_value_t *)ZK_OBJ_TO_PTR(obj))->value;
}
