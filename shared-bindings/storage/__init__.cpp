// The storage module: mount, umount, remount and getmount of volumes, the USB drive
// switches and erasing the internal drive.
#include "shared-bindings/storage/__init__.h"
#include "extmod/vfs_fat.h"
#include "py/runtime.h"

// Wraps the storage calls for scripts. Each wrapper turns Python arguments into C values and
// passes them to the matching common_hal_storage_ function, which does the work; the wrappers keep
// no state. Arguments are parsed and type-checked before that call, so one refused here raises
// with no mount changed. The wrappers reach scripts through function objects gathered in the
// globals table, which is registered as the storage module.
static zk_obj_t storage_mount(size_t n_args, const zk_obj_t *pos_args, zk_map_t *kw_args) {
    enum { ARG_filesystem, ARG_mount_path, ARG_readonly };
    static const zk_arg_t allowed_args[] = {
        {ZK_QSTR_filesystem, ZK_ARG_OBJ | ZK_ARG_REQUIRED, {.u_obj = ZK_OBJ_NULL}},
        {ZK_QSTR_mount_path, ZK_ARG_OBJ | ZK_ARG_REQUIRED, {.u_obj = ZK_OBJ_NULL}},
        {ZK_QSTR_readonly, ZK_ARG_BOOL | ZK_ARG_KW_ONLY, {.u_bool = false}},
    };
    zk_arg_val_t args[3];
    zk_arg_parse_all(n_args, pos_args, kw_args, 3, allowed_args, args);
    // An object of another type raises here with an error naming filesystem, so
    // common_hal_storage_mount gets only zk_fat_vfs_type objects from this wrapper.
    zk_obj_t vfs = zk_arg_validate_type(args[ARG_filesystem].u_obj, &zk_fat_vfs_type, ZK_QSTR_filesystem);
    const char *path = zk_obj_str_get_str(args[ARG_mount_path].u_obj);
    common_hal_storage_mount(vfs, path, args[ARG_readonly].u_bool);
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(storage_mount_obj, 2, storage_mount);

// Accepts two forms of argument: a str is taken as the mount path, and anything else is handed on
// as the volume object that was mounted.
static zk_obj_t storage_umount(zk_obj_t mnt_in) {
    if (zk_obj_is_str(mnt_in)) {
        common_hal_storage_umount_path(zk_obj_str_get_str(mnt_in));
    } else {
        common_hal_storage_umount_object(mnt_in);
    }
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(storage_umount_obj, storage_umount);

static zk_obj_t storage_remount(size_t n_args, const zk_obj_t *pos_args, zk_map_t *kw_args) {
    // These names index args, so their order must stay the same as that of allowed_args below.
    enum { ARG_mount_path, ARG_readonly, ARG_disable_concurrent_write_protection };
    static const zk_arg_t allowed_args[] = {
        {ZK_QSTR_mount_path, ZK_ARG_OBJ | ZK_ARG_REQUIRED, {.u_obj = ZK_OBJ_NULL}},
        {ZK_QSTR_readonly, ZK_ARG_BOOL, {.u_bool = false}},
        {ZK_QSTR_disable_concurrent_write_protection, ZK_ARG_BOOL | ZK_ARG_KW_ONLY, {.u_bool = false}},
    };
    zk_arg_val_t args[3];
    zk_arg_parse_all(n_args, pos_args, kw_args, 3, allowed_args, args);
    // Both flags default to false, so remount("/") asks for a writable volume and remount("/",
    // True) for a read-only one. Here readonly may be given by position, while mount takes it by
    // keyword only.
    common_hal_storage_remount(zk_obj_str_get_str(args[ARG_mount_path].u_obj), args[ARG_readonly].u_bool,
        args[ARG_disable_concurrent_write_protection].u_bool);
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(storage_remount_obj, 1, storage_remount);

static zk_obj_t storage_getmount(zk_obj_t path) {
    return common_hal_storage_getmount(zk_obj_str_get_str(path));
}
static ZK_DEFINE_CONST_FUN_OBJ_1(storage_getmount_obj, storage_getmount);

static zk_obj_t storage_erase_filesystem(size_t n_args, const zk_obj_t *pos_args, zk_map_t *kw_args) {
    static const zk_arg_t allowed_args[] = {
        {ZK_QSTR_extended, ZK_ARG_OBJ | ZK_ARG_KW_ONLY, {.u_rom_obj = ZK_ROM_NONE}},
    };
    zk_arg_val_t args[1];
    zk_arg_parse_all(n_args, pos_args, kw_args, 1, allowed_args, args);
    // The callee is declared ZK_NORETURN, which is why no value is returned after it. The extended
    // argument is judged by its truth, so None, the default, counts as false.
    common_hal_storage_erase_filesystem(zk_obj_is_true(args[0].u_obj));
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(storage_erase_filesystem_obj, 0, storage_erase_filesystem);

static zk_obj_t storage_disable_usb_drive(void) {
    // A false result means the change was refused. It is raised as an exception so that a script
    // cannot go on as if the drive were hidden.
    if (!common_hal_storage_disable_usb_drive()) {
        zk_raise_RuntimeError(ZK_ERROR_TEXT("Cannot change USB devices now"));
    }
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_0(storage_disable_usb_drive_obj, storage_disable_usb_drive);

static zk_obj_t storage_enable_usb_drive(void) {
    common_hal_storage_enable_usb_drive();
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_0(storage_enable_usb_drive_obj, storage_enable_usb_drive);

static zk_obj_t storage_unsafe_disable_usb_drive(void) {
    // This call returns nothing, so unlike disable_usb_drive there is no refusal to report.
    common_hal_storage_unsafe_disable_usb_drive();
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_0(storage_unsafe_disable_usb_drive_obj, storage_unsafe_disable_usb_drive);

// These are the names a script sees. VfsFat is among them because mount accepts only objects of
// that type, so a script can build its argument from this module.
static const zk_rom_map_elem_t storage_module_globals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___name__), ZK_ROM_QSTR(ZK_QSTR_storage)},
    {ZK_ROM_QSTR(ZK_QSTR_mount), ZK_ROM_PTR(&storage_mount_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_umount), ZK_ROM_PTR(&storage_umount_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_remount), ZK_ROM_PTR(&storage_remount_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_getmount), ZK_ROM_PTR(&storage_getmount_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_erase_filesystem), ZK_ROM_PTR(&storage_erase_filesystem_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_disable_usb_drive), ZK_ROM_PTR(&storage_disable_usb_drive_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_enable_usb_drive), ZK_ROM_PTR(&storage_enable_usb_drive_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_unsafe_disable_usb_drive), ZK_ROM_PTR(&storage_unsafe_disable_usb_drive_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_VfsFat), ZK_ROM_PTR(&zk_fat_vfs_type)},
};
static ZK_DEFINE_CONST_DICT(storage_module_globals, storage_module_globals_table);

extern const zk_obj_module_t storage_module;
const zk_obj_module_t storage_module = {{&zk_type_module}, (zk_obj_dict_t *)&storage_module_globals};
ZK_REGISTER_BOARD_MODULE(ZK_QSTR_storage, storage_module);
