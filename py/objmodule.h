// Module objects and the table of built-in modules.
#pragma once
#include "py/obj.h"

extern const zk_map_t zk_builtin_module_map;             // every built-in module
// Built-in module lookup in one of the two tables: extensible modules (array, json, ...)
// may be shadowed by files, the others always win. Calls the module's __init__ if it has
// one; `usys` names `sys`. Null if there is no such module.
zk_obj_t zk_module_lookup_builtin(qstr module_name, bool extensible);
bool zk_module_is_extensible(qstr module_name);
// Attribute access over a null-terminated list of qstr keys and a parallel array of values.
void zk_module_generic_attr(qstr attr, zk_obj_t *dest, const uint16_t *keys, zk_obj_t *values);
void zk_obj_module_print(const zk_print_t *print, zk_obj_t self_in, zk_print_kind_t kind);
