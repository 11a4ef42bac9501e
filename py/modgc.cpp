// The gc module: control of the collector from Python.
#include "py/runtime.h"
#include "py/gc.h"

static zk_obj_t gc_collect_fn(void) {
    // Called from a finaliser (__del__) a collection is already running, or the heap is
    // locked: there is nothing to do now.
    if (!gc_is_locked()) {
        gc_collect();
    }
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_0(gc_collect_obj, gc_collect_fn);

static zk_obj_t gc_disable_fn(void) {
    ZK_STATE_MEM(gc_auto_collect_enabled) = 0;
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_0(gc_disable_obj, gc_disable_fn);

static zk_obj_t gc_enable_fn(void) {
    ZK_STATE_MEM(gc_auto_collect_enabled) = 1;
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_0(gc_enable_obj, gc_enable_fn);

static zk_obj_t gc_isenabled_fn(void) {
    return ZK_OBJ_NEW_BOOL(ZK_STATE_MEM(gc_auto_collect_enabled));
}
static ZK_DEFINE_CONST_FUN_OBJ_0(gc_isenabled_obj, gc_isenabled_fn);

// Free now, plus what the heap could still grow by.
static zk_obj_t gc_mem_free_fn(void) {
    gc_info_t info;
    gc_info(&info);
    // With info.free at 3000 and info.max_new_split at 5000 the result is 8000, so this figure
    // plus mem_alloc can exceed the present size of the heap.
    return zk_obj_new_int_from_uint((zk_uint_t)(info.free + info.max_new_split));
}
static ZK_DEFINE_CONST_FUN_OBJ_0(gc_mem_free_obj, gc_mem_free_fn);

static zk_obj_t gc_mem_alloc_fn(void) {
    gc_info_t info;
    gc_info(&info);
    return zk_obj_new_int_from_uint((zk_uint_t)info.used);
}
static ZK_DEFINE_CONST_FUN_OBJ_0(gc_mem_alloc_obj, gc_mem_alloc_fn);

static const zk_rom_map_elem_t zk_module_gc_globals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___name__), ZK_ROM_QSTR(ZK_QSTR_gc)},
    {ZK_ROM_QSTR(ZK_QSTR_collect), ZK_ROM_PTR(&gc_collect_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_disable), ZK_ROM_PTR(&gc_disable_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_enable), ZK_ROM_PTR(&gc_enable_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_isenabled), ZK_ROM_PTR(&gc_isenabled_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_mem_free), ZK_ROM_PTR(&gc_mem_free_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_mem_alloc), ZK_ROM_PTR(&gc_mem_alloc_obj)},
};
static ZK_DEFINE_CONST_DICT(zk_module_gc_globals, zk_module_gc_globals_table);

extern const zk_obj_module_t zk_module_gc;   // external linkage for the module table
const zk_obj_module_t zk_module_gc = {
    {&zk_type_module},
    (zk_obj_dict_t *)&zk_module_gc_globals,
};
ZK_REGISTER_MODULE(ZK_QSTR_gc, zk_module_gc);
