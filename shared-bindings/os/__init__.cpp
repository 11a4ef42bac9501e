// The board's os module: exactly the board's operations, in this order.
#include "shared-bindings/os/__init__.h"
#include "extmod/os_common.h"
#include "py/runtime.h"

static zk_obj_t os_uname(void) {
    return zk_os_uname_result(zk_os_board_uname);
}
static ZK_DEFINE_CONST_FUN_OBJ_0(os_uname_obj, os_uname);

static zk_obj_t os_chdir(zk_obj_t path) {
    common_hal_os_chdir(zk_os_path_str(path));
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(os_chdir_obj, os_chdir);

static zk_obj_t os_getcwd(void) {
    return common_hal_os_getcwd();
}
static ZK_DEFINE_CONST_FUN_OBJ_0(os_getcwd_obj, os_getcwd);

static zk_obj_t os_getenv(size_t n_args, const zk_obj_t *pos_args, zk_map_t *kw_args) {
    enum { ARG_key, ARG_default };
    static const zk_arg_t allowed_args[] = {
        {ZK_QSTR_key, ZK_ARG_REQUIRED | ZK_ARG_OBJ, {.u_obj = ZK_OBJ_NULL}},
        {ZK_QSTR_default, ZK_ARG_OBJ, {.u_rom_obj = ZK_ROM_NONE}},
    };
    zk_arg_val_t args[2];
    zk_arg_parse_all(n_args, pos_args, kw_args, 2, allowed_args, args);
    if (!zk_obj_is_str(args[ARG_key].u_obj)) {
        zk_raise_TypeError_varg(ZK_ERROR_TEXT("%q must be of type %q, not %q"), ZK_QSTR_key, ZK_QSTR_str,
            zk_obj_get_type_qstr(args[ARG_key].u_obj));
    }
    return common_hal_os_getenv(zk_obj_str_get_str(args[ARG_key].u_obj), args[ARG_default].u_obj);
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(os_getenv_obj, 1, os_getenv);

static zk_obj_t os_listdir(size_t n_args, const zk_obj_t *args) {
    const char *path;
    if (n_args == 1) {
        path = zk_os_path_str(args[0]);
    } else {
        zk_obj_t cwd = common_hal_os_getcwd();
        path = zk_obj_str_get_str(cwd);
    }
    return common_hal_os_listdir(path);
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(os_listdir_obj, 0, 1, os_listdir);

static zk_obj_t os_mkdir(zk_obj_t path) {
    common_hal_os_mkdir(zk_os_path_str(path));
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(os_mkdir_obj, os_mkdir);

static zk_obj_t os_remove(zk_obj_t path) {
    common_hal_os_remove(zk_os_path_str(path));
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(os_remove_obj, os_remove);

static zk_obj_t os_rename(zk_obj_t old_path, zk_obj_t new_path) {
    common_hal_os_rename(zk_os_path_str(old_path), zk_os_path_str(new_path));
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_2(os_rename_obj, os_rename);

static zk_obj_t os_rmdir(zk_obj_t path) {
    common_hal_os_rmdir(zk_os_path_str(path));
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(os_rmdir_obj, os_rmdir);

static zk_obj_t os_stat(zk_obj_t path) {
    return common_hal_os_stat(zk_os_path_str(path));
}
static ZK_DEFINE_CONST_FUN_OBJ_1(os_stat_obj, os_stat);

static zk_obj_t os_statvfs(zk_obj_t path) {
    return common_hal_os_statvfs(zk_os_path_str(path));
}
static ZK_DEFINE_CONST_FUN_OBJ_1(os_statvfs_obj, os_statvfs);

static zk_obj_t os_set_times(zk_obj_t path, zk_obj_t times) {
    common_hal_os_set_times(zk_os_path_str(path), times);
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_2(os_set_times_obj, os_set_times);

static zk_obj_t os_sync(void) {
    common_hal_os_sync();
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_0(os_sync_obj, os_sync);

static zk_obj_t os_urandom(zk_obj_t size_in) {
    zk_int_t size = zk_arg_validate_int_min(zk_obj_get_int(size_in), 0, ZK_QSTR_size);
    vstr_t vstr;
    vstr_init_len(&vstr, (size_t)size);
    if (!common_hal_os_urandom((uint8_t *)vstr.buf, (uint32_t)size)) {
        zk_raise_NotImplementedError(ZK_ERROR_TEXT("No hardware random available"));
    }
    return zk_obj_new_bytes_from_vstr(&vstr);
}
static ZK_DEFINE_CONST_FUN_OBJ_1(os_urandom_obj, os_urandom);

static const zk_rom_map_elem_t os_module_globals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___name__), ZK_ROM_QSTR(ZK_QSTR_os)},
    {ZK_ROM_QSTR(ZK_QSTR_uname), ZK_ROM_PTR(&os_uname_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_chdir), ZK_ROM_PTR(&os_chdir_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_getcwd), ZK_ROM_PTR(&os_getcwd_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_getenv), ZK_ROM_PTR(&os_getenv_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_listdir), ZK_ROM_PTR(&os_listdir_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_mkdir), ZK_ROM_PTR(&os_mkdir_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_remove), ZK_ROM_PTR(&os_remove_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_rename), ZK_ROM_PTR(&os_rename_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_rmdir), ZK_ROM_PTR(&os_rmdir_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_stat), ZK_ROM_PTR(&os_stat_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_statvfs), ZK_ROM_PTR(&os_statvfs_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_unlink), ZK_ROM_PTR(&os_remove_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_utime), ZK_ROM_PTR(&os_set_times_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_sync), ZK_ROM_PTR(&os_sync_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_urandom), ZK_ROM_PTR(&os_urandom_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_sep), ZK_ROM_QSTR(ZK_QSTR__slash_)},
};
static ZK_DEFINE_CONST_DICT(os_module_globals, os_module_globals_table);

extern const zk_obj_module_t os_module;
const zk_obj_module_t os_module = {{&zk_type_module}, (zk_obj_dict_t *)&os_module_globals};
ZK_REGISTER_BOARD_MODULE(ZK_QSTR_os, os_module);
