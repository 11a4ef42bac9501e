// The ulab package and its scipy sub-package: tables of their sub-modules.
#include "py/runtime.h"

// Ties separately defined sub-modules into two module dictionaries, scipy and the ulab package
// that contains it. Both are constant tables, so no code runs here to build them. The scipy module
// comes first because the ulab table takes its address.
extern const zk_obj_module_t ulab_numpy_module;
extern const zk_obj_module_t ulab_utils_module;
extern const zk_obj_module_t ulab_scipy_linalg_module;
extern const zk_obj_module_t ulab_scipy_optimize_module;
extern const zk_obj_module_t ulab_scipy_signal_module;
extern const zk_obj_module_t ulab_scipy_special_module;

// The name entry holds the full dotted name, while the ulab table lists the same module under the
// short key scipy.
static const zk_rom_map_elem_t scipy_globals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___name__), ZK_ROM_QSTR(ZK_QSTR_ulab_dot_scipy)},
    {ZK_ROM_QSTR(ZK_QSTR_linalg), ZK_ROM_PTR(&ulab_scipy_linalg_module)},
    {ZK_ROM_QSTR(ZK_QSTR_optimize), ZK_ROM_PTR(&ulab_scipy_optimize_module)},
    {ZK_ROM_QSTR(ZK_QSTR_signal), ZK_ROM_PTR(&ulab_scipy_signal_module)},
    {ZK_ROM_QSTR(ZK_QSTR_special), ZK_ROM_PTR(&ulab_scipy_special_module)},
};
static ZK_DEFINE_CONST_DICT(scipy_globals, scipy_globals_table);
// Without this extern the const object would be local to this translation unit.
extern const zk_obj_module_t ulab_scipy_module;
const zk_obj_module_t ulab_scipy_module = {{&zk_type_module}, (zk_obj_dict_t *)&scipy_globals};
// Registered in its own right under the dotted name, besides being an attribute of ulab.
ZK_REGISTER_MODULE(ZK_QSTR_ulab_dot_scipy, ulab_scipy_module);

static const zk_rom_map_elem_t ulab_globals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___name__), ZK_ROM_QSTR(ZK_QSTR_ulab)},
    {ZK_ROM_QSTR(ZK_QSTR___version__), ZK_ROM_QSTR(ZK_QSTR_1_dot_0_dot_0)},
    {ZK_ROM_QSTR(ZK_QSTR_numpy), ZK_ROM_PTR(&ulab_numpy_module)},
    {ZK_ROM_QSTR(ZK_QSTR_scipy), ZK_ROM_PTR(&ulab_scipy_module)},
    {ZK_ROM_QSTR(ZK_QSTR_utils), ZK_ROM_PTR(&ulab_utils_module)},
};
static ZK_DEFINE_CONST_DICT(ulab_globals, ulab_globals_table);
extern const zk_obj_module_t zk_module_ulab;
const zk_obj_module_t zk_module_ulab = {{&zk_type_module}, (zk_obj_dict_t *)&ulab_globals};
ZK_REGISTER_MODULE(ZK_QSTR_ulab, zk_module_ulab);
