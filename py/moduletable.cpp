// The built-in module table of one firmware. This file is compiled into each program
// (not the core library) with ZARNIK_PORT_HOST, _BOARD, _QEMU or _CORE set, so that each
// gets exactly the modules it has.
#include "py/obj.h"
#include "py/objmodule.h"

#if !ZARNIK_PORT_HOST && !ZARNIK_PORT_BOARD && !ZARNIK_PORT_QEMU && !ZARNIK_PORT_CORE
#error "build this file with one of ZARNIK_PORT_HOST, _BOARD, _QEMU or _CORE set to 1"
#endif

#define ZK_MODULE_DECL(obj) extern const zk_obj_module_t obj;
#include "genhdr/moduledefs.h"
#undef ZK_MODULE_DECL

static const zk_rom_map_elem_t builtin_module_table[] = {
#define ZK_MODULE_DEF(name, obj) {ZK_ROM_QSTR(name), ZK_ROM_PTR(&obj)},
#include "genhdr/moduledefs.h"
#undef ZK_MODULE_DEF
};

ZK_DEFINE_CONST_MAP(zk_builtin_module_map, builtin_module_table);
