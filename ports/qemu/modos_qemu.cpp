// The os module of the QEMU image: what semihosting can do with the host's files (remove,
// rename, stat of size and kind); folder operations raise OSError(EOPNOTSUPP).
#include "extmod/os_common.h"
#include "ports/qemu/semihost.h"
#include "py/runtime.h"

#include <errno.h>
#include <string.h>

// Builds the os module on a few semihosting calls. remove, rename and stat check their path
// arguments, pass them to the host as pointer and length, and turn a refusal into an OSError
// carrying a path. Operations that are not offered share one stub that ends in an exception, while
// getcwd, getenv and sync answer without asking the host. Folders are recognised by
// qemu_path_is_dir, which opens and closes a handle of its own.
bool qemu_path_is_dir(const char *path);

// Call it straight after the failed request, before another host call can replace the error
// number. It does not return, so callers need no exit path after it.
static ZK_NORETURN void raise_host_error(zk_obj_t path) {
    int e = semi_errno();
    zk_raise_OSError_errno_str(e > 0 ? e : EIO, path);
}

static zk_obj_t os_uname(void) {
    // The date is that of this file's compilation, so it stays old when only other files are
    // rebuilt.
    static const char *const fields[] = {"qemu", "qemu", "0.1.0", "0.1.0 on " __DATE__, "QEMU mps2-an386 with cortex-m4f"};
    return zk_os_uname_result(fields);
}
static ZK_DEFINE_CONST_FUN_OBJ_0(os_uname_obj, os_uname);

static zk_obj_t os_unsupported(size_t n_args, const zk_obj_t *args) {
    // Zero to two arguments fit all the names that share this stub. The type test is needed
    // because urandom takes a number, not a path.
    if (n_args > 0 && zk_obj_is_str(args[0])) {
        zk_os_path_str(args[0]);   // a bad path is refused as everywhere else
    }
    zk_raise_OSError(EOPNOTSUPP);
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(os_unsupported_obj, 0, 2, os_unsupported);

// Paths are relative to the folder the emulator runs in.
static zk_obj_t os_getcwd(void) {
    return ZK_OBJ_NEW_QSTR(ZK_QSTR__dot_);
}
static ZK_DEFINE_CONST_FUN_OBJ_0(os_getcwd_obj, os_getcwd);

static zk_obj_t os_getenv(size_t n_args, const zk_obj_t *args) {
    // The variable's name is ignored: the answer is the caller's default, or None without one.
    return n_args > 1 ? args[1] : zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(os_getenv_obj, 1, 2, os_getenv);

static zk_obj_t os_remove(zk_obj_t path) {
    const char *p = zk_os_path_str(path);
    size_t len = strlen(p);
    // Checked first so that a folder gives EISDIR whatever the host would answer to the removal.
    if (qemu_path_is_dir(p)) {
        zk_raise_OSError_errno_str(EISDIR, path);
    }
    if (semi_remove(p, len) != 0) {
        raise_host_error(path);
    }
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(os_remove_obj, os_remove);

static zk_obj_t os_rename(zk_obj_t old_path, zk_obj_t new_path) {
    const char *o = zk_os_path_str(old_path);
    size_t old_len = strlen(o);
    const char *n = zk_os_path_str(new_path);
    size_t new_len = strlen(n);
    if (semi_rename(o, old_len, n, new_len) != 0) {
        // The error names the old path even when the new one is the cause.
        raise_host_error(old_path);
    }
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_2(os_rename_obj, os_rename);

static zk_obj_t os_stat(zk_obj_t path) {
    const char *p = zk_os_path_str(path);
    size_t len = strlen(p);
    int32_t h = semi_open(p, len, SEMI_READ);
    if (h < 0) {
        raise_host_error(path);
    }
    int32_t size = semi_flen(h);
    semi_close(h);
    bool dir = qemu_path_is_dir(p);
    // A folder's length is that of its entries, so it is reported as 0, as is a length that could
    // not be had; a 120-byte file gives 120.
    return zk_os_stat_result(dir, zk_obj_new_int_from_ll(dir || size < 0 ? 0 : size), ZK_OBJ_NEW_SMALL_INT(0));
}
static ZK_DEFINE_CONST_FUN_OBJ_1(os_stat_obj, os_stat);

static zk_obj_t os_sync(void) {
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_0(os_sync_obj, os_sync);

// remove and unlink share one function object, so a change to os_remove affects both.
static const zk_rom_map_elem_t os_globals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___name__), ZK_ROM_QSTR(ZK_QSTR_os)},
    {ZK_ROM_QSTR(ZK_QSTR_uname), ZK_ROM_PTR(&os_uname_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_chdir), ZK_ROM_PTR(&os_unsupported_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_getcwd), ZK_ROM_PTR(&os_getcwd_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_getenv), ZK_ROM_PTR(&os_getenv_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_listdir), ZK_ROM_PTR(&os_unsupported_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_mkdir), ZK_ROM_PTR(&os_unsupported_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_remove), ZK_ROM_PTR(&os_remove_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_rename), ZK_ROM_PTR(&os_rename_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_rmdir), ZK_ROM_PTR(&os_unsupported_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_stat), ZK_ROM_PTR(&os_stat_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_statvfs), ZK_ROM_PTR(&os_unsupported_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_unlink), ZK_ROM_PTR(&os_remove_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_sync), ZK_ROM_PTR(&os_sync_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_urandom), ZK_ROM_PTR(&os_unsupported_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_sep), ZK_ROM_QSTR(ZK_QSTR__slash_)},
};
static ZK_DEFINE_CONST_DICT(os_globals, os_globals_table);

// The extern declaration gives the const object external linkage, which C++ would otherwise deny
// it.
extern const zk_obj_module_t zk_module_os;
const zk_obj_module_t zk_module_os = {{&zk_type_module}, (zk_obj_dict_t *)&os_globals};
ZK_REGISTER_MODULE(ZK_QSTR_os, zk_module_os);
