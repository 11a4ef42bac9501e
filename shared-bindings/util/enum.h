// Enumerations of native modules (supervisor.RunReason, microcontroller.RunMode, ...):
// a type whose class attributes are constant member objects printed "module.Type.MEMBER".
#pragma once
#include "py/obj.h"

typedef struct _zk_enum_value_t {
    zk_obj_base_t base;   // the enumeration's type
    uint16_t module;      // qstr of the module that defines it
    uint16_t name;        // qstr of the member
    int32_t value;
} zk_enum_value_t;

void zk_enum_print(const zk_print_t *print, zk_obj_t self, zk_print_kind_t kind);
// The member of the given members with that value, or none.
zk_obj_t zk_enum_find(const zk_enum_value_t *const *members, size_t count, int32_t value);
// The value of obj if it is a member of type, else raises ValueError "Invalid %q".
int32_t zk_enum_value_or_raise(zk_obj_t obj, const zk_obj_type_t *type, qstr arg_name);

// The member object named by qstr name, of enumeration type t in module mod (the names
// are written out as ZK_QSTR_xxx so that the string generator sees them).
#define ZK_ENUM_MEMBER(t, mod, name, v) {{&t}, (uint16_t)(mod), (uint16_t)(name), (v)}
