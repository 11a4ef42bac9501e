// On the board, open(), import and the script reader reach files through the virtual
// filesystem (the internal drive at "/" and whatever programs mount).
#include "extmod/vfs.h"
#include "py/reader.h"
#include "py/runtime.h"

#include <string.h>

static zk_obj_t board_open(size_t n_args, const zk_obj_t *pos_args, zk_map_t *kw_args) {
    return zk_vfs_open(n_args, pos_args, kw_args);
}
extern const zk_obj_fun_builtin_var_t zk_vfs_open_obj;
ZK_DEFINE_CONST_FUN_OBJ_KW(zk_vfs_open_obj, 1, board_open);

void zk_reader_new_file(zk_reader_t *reader, qstr filename) {
    const char *rest;
    zk_vfs_mount_t *vfs = zk_vfs_lookup_path(qstr_str(filename), &rest);
    zk_obj_t args[2] = {zk_obj_new_str(rest, strlen(rest)), ZK_OBJ_NEW_QSTR(ZK_QSTR_rb)};
    zk_obj_t file = zk_vfs_proxy_call(vfs, ZK_QSTR_open, 2, args);
    zk_reader_new_stream(reader, file);
}

zk_import_stat_t zk_import_stat(const char *path) {
    return (zk_import_stat_t)zk_vfs_import_stat(path);
}
