/*
 * Holds what file objects share whatever filesystem they belong to: parsing the mode string and
 * the arguments of an open call, and a method table with context entry and finaliser. The
 * finaliser closes through the object's own stream protocol, so nothing here depends on how a file
 * is laid out. Bad modes raise here, before a filesystem has to look at them.
 */
#include "extmod/vfs_file.h"
#include "py/runtime.h"

zk_file_mode_t zk_file_parse_mode(const char *mode) {
    zk_file_mode_t m = {'r', false, false};
    int kind = 0, plus = 0, bt = 0;
    for (const char *c = mode; *c; c++) {
        switch (*c) {
            case 'r': case 'w': case 'x': case 'a': kind++; m.kind = *c; break;
            case '+': plus++; break;
            case 'b': bt++; m.binary = true; break;
            case 't': bt++; break;
            // 99 keeps the mode invalid even if a valid letter follows, since the count can then
            // no longer be 1.
            default: kind = 99; break;
        }
    }
    // Exactly one of r, w, x and a is required, in any position: "rb+" passes, while "" counts 0
    // and "rw" counts 2.
    if (kind != 1 || plus > 1 || bt > 1) {
        zk_raise_ValueError_varg(ZK_ERROR_TEXT("Invalid %q"), ZK_QSTR_mode);
    }
    m.plus = plus != 0;
    return m;
}

void zk_file_open_args(size_t n_args, const zk_obj_t *pos_args, zk_map_t *kw_args, zk_obj_t *file, zk_obj_t *mode) {
    // buffering and encoding are accepted but not handed on; the caller gets only file and mode.
    static const zk_arg_t allowed_args[] = {
        {ZK_QSTR_file, ZK_ARG_OBJ | ZK_ARG_REQUIRED, {.u_obj = ZK_OBJ_NULL}},
        {ZK_QSTR_mode, ZK_ARG_OBJ, {.u_rom_obj = ZK_ROM_QSTR(ZK_QSTR_r)}},
        {ZK_QSTR_buffering, ZK_ARG_OBJ, {.u_rom_obj = ZK_ROM_NONE}},
        {ZK_QSTR_encoding, ZK_ARG_OBJ, {.u_rom_obj = ZK_ROM_NONE}},
    };
    zk_arg_val_t args[4];
    zk_arg_parse_all(n_args, pos_args, kw_args, 4, allowed_args, args);
    *file = args[0].u_obj;
    *mode = args[1].u_obj;
}

static zk_obj_t file_enter(zk_obj_t self_in) {
    return self_in;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(file_enter_obj, file_enter);

// A finaliser must not raise: a failed close is dropped.
static zk_obj_t file_del(zk_obj_t self_in) {
    const zk_stream_p_t *p = zk_get_stream(self_in);
    int error;
    p->ioctl(self_in, ZK_STREAM_CLOSE, 0, &error);
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(file_del_obj, file_del);

static const zk_rom_map_elem_t file_locals_dict_table[] = {
    ZK_STREAM_FILE_LOCALS_TABLE_ENTRIES,
    {ZK_ROM_QSTR(ZK_QSTR___del__), ZK_ROM_PTR(&file_del_obj)},
    {ZK_ROM_QSTR(ZK_QSTR___enter__), ZK_ROM_PTR(&file_enter_obj)},
};
ZK_DEFINE_CONST_DICT(zk_file_locals_dict, file_locals_dict_table);
