// The array module: exports the array type.
#include "py/runtime.h"
#include "py/objarray.h"

// The table is constant and holds two entries: the module's own name and the array type, which
// makes the type reachable as an attribute of the module.
static const zk_rom_map_elem_t zk_module_array_globals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___name__), ZK_ROM_QSTR(ZK_QSTR_array)},
    {ZK_ROM_QSTR(ZK_QSTR_array), ZK_ROM_PTR(&zk_type_array)},
};
static ZK_DEFINE_CONST_DICT(zk_module_array_globals, zk_module_array_globals_table);

const zk_obj_module_t zk_module_array = {
    {&zk_type_module},
    (zk_obj_dict_t *)&zk_module_array_globals,
};
ZK_REGISTER_MODULE(ZK_QSTR_array, zk_module_array);
