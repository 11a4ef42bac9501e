// The io module: open (the filesystem's), StringIO and BytesIO.
#include "py/runtime.h"
#include "py/stream.h"

// io.open is the built-in open, looked up when called so that the filesystem layer
// decides what it does.
static zk_obj_t io_open(size_t n_args, const zk_obj_t *args, zk_map_t *kw_args) {
    zk_obj_t open_fn = zk_builtins_lookup(ZK_QSTR_open);
    if (open_fn == ZK_OBJ_NULL) {
        zk_raise_OSError(19);   // ENODEV: no filesystem in this build
    }
    // Positional arguments then the keyword pairs, as the call protocol expects.
    size_t n_kw = kw_args != nullptr ? kw_args->used : 0;
    zk_obj_t *all = m_new(zk_obj_t, n_args + 2 * n_kw);
    for (size_t i = 0; i < n_args; i++) {
        all[i] = args[i];
    }
    size_t k = n_args;
    for (size_t i = 0; kw_args != nullptr && i < kw_args->alloc; i++) {
        if (zk_map_slot_is_filled(kw_args, i)) {
            all[k++] = kw_args->table[i].key;
            all[k++] = kw_args->table[i].value;
        }
    }
    zk_obj_t res = zk_call_function_n_kw(open_fn, n_args, n_kw, all);
    m_free(all);
    return res;
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(io_open_obj, 1, io_open);

static const zk_rom_map_elem_t zk_module_io_globals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___name__), ZK_ROM_QSTR(ZK_QSTR_io)},
    {ZK_ROM_QSTR(ZK_QSTR_open), ZK_ROM_PTR(&io_open_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_StringIO), ZK_ROM_PTR(&zk_type_stringio)},
    {ZK_ROM_QSTR(ZK_QSTR_BytesIO), ZK_ROM_PTR(&zk_type_bytesio)},
};
static ZK_DEFINE_CONST_DICT(zk_module_io_globals, zk_module_io_globals_table);

const zk_obj_module_t zk_module_io = {
    {&zk_type_module},
    (zk_obj_dict_t *)&zk_module_io_globals,
};
ZK_REGISTER_MODULE(ZK_QSTR_io, zk_module_io);
