// The os module on the host: the usual file operations over the host's files, with
// the board's results (stat 10-tuples, errno values).
#include "extmod/os_common.h"
#include "py/runtime.h"

#include <dirent.h>
#include <stdio.h>
#include <errno.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

// os_urandom passes in the buffer of the bytes object it is building and turns a false return into
// an OSError.
bool zk_port_random_bytes(byte *buf, size_t n);

// Reads errno at the moment of the call, so it must follow the failing system call with nothing in
// between that could change errno. It does not return, which is why callers need no else branch.
static ZK_NORETURN void raise_errno_path(zk_obj_t path) {
    zk_raise_OSError_errno_str(errno, path);
}

static const char *path_arg(zk_obj_t path) {
    return zk_os_path_str(path);
}

static zk_obj_t os_uname(void) {
    return zk_os_uname_result(zk_os_board_uname);
}
static ZK_DEFINE_CONST_FUN_OBJ_0(os_uname_obj, os_uname);

// The working directory belongs to the whole process, so every relative path used afterwards, by
// these functions or by open(), resolves against the new folder.
static zk_obj_t os_chdir(zk_obj_t path) {
    if (chdir(path_arg(path)) != 0) {
        raise_errno_path(path);
    }
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(os_chdir_obj, os_chdir);

static zk_obj_t os_getcwd(void) {
    // The size includes the terminating NUL; a longer path makes getcwd fail with ERANGE, which is
    // raised rather than cut short.
    char buf[1024];
    if (getcwd(buf, sizeof(buf)) == NULL) {
        zk_raise_OSError(errno);
    }
    return zk_obj_new_str(buf, strlen(buf));
}
static ZK_DEFINE_CONST_FUN_OBJ_0(os_getcwd_obj, os_getcwd);

// Settings come from the board's settings.toml; the host has none, so the default.
static zk_obj_t os_getenv(size_t n_args, const zk_obj_t *args) {
    // The name in args[0] is never looked up: getenv("A", 5) gives 5 and getenv("A") gives None.
    return n_args > 1 ? args[1] : zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(os_getenv_obj, 1, 2, os_getenv);

static zk_obj_t os_listdir(size_t n_args, const zk_obj_t *args) {
    zk_obj_t path = n_args > 0 ? args[0] : ZK_OBJ_NEW_QSTR(ZK_QSTR__dot_);
    DIR *d = opendir(path_arg(path));
    if (d == NULL) {
        raise_errno_path(path);
    }
    zk_obj_t list = zk_obj_new_list(0, NULL);
    struct dirent *e;
    for (;;) {
        // The reset is repeated on each pass because creating the string and growing the list may
        // leave errno set.
        errno = 0;   // readdir reports a failure only through errno
        if ((e = readdir(d)) == NULL) {
            break;
        }
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) {
            continue;
        }
        zk_obj_list_append(list, zk_obj_new_str(e->d_name, strlen(e->d_name)));
    }
    // Saved before closedir, which may overwrite errno. Zero here means the end of the folder was
    // reached.
    int err = errno;
    closedir(d);
    if (err != 0) {
        zk_raise_OSError(err);   // a folder that cannot be read is an error, not an empty list
    }
    return list;
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(os_listdir_obj, 0, 1, os_listdir);

static zk_obj_t os_mkdir(zk_obj_t path) {
    // The process umask trims this mode: with umask 022 the folder gets 0755. Missing parents are
    // not created.
    if (mkdir(path_arg(path), 0777) != 0) {
        raise_errno_path(path);
    }
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(os_mkdir_obj, os_mkdir);

static zk_obj_t os_remove(zk_obj_t path) {
    struct stat st;
    // The folder case sets errno by hand because no system call has failed at this point. If stat
    // itself fails, as for a missing name, control falls through and unlink supplies the error.
    if (stat(path_arg(path), &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        raise_errno_path(path);
    }
    if (unlink(path_arg(path)) != 0) {
        raise_errno_path(path);
    }
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(os_remove_obj, os_remove);

static zk_obj_t os_rename(zk_obj_t old_path, zk_obj_t new_path) {
    if (rename(path_arg(old_path), path_arg(new_path)) != 0) {
        // The error carries the old path even when the new one caused the failure.
        raise_errno_path(old_path);
    }
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_2(os_rename_obj, os_rename);

static zk_obj_t os_rmdir(zk_obj_t path) {
    // The system call removes only empty folders; anything else ends up as an OSError.
    if (rmdir(path_arg(path)) != 0) {
        raise_errno_path(path);
    }
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(os_rmdir_obj, os_rmdir);

static zk_obj_t os_stat(zk_obj_t path) {
    struct stat st;
    if (stat(path_arg(path), &st) != 0) {
        raise_errno_path(path);
    }
    // Size and time go through long long, so files beyond 4 GiB keep their exact size. The time is
    // in whole seconds.
    return zk_os_stat_result(S_ISDIR(st.st_mode), zk_obj_new_int_from_ll((long long)st.st_size),
        zk_obj_new_int_from_ll((long long)st.st_mtime));
}
static ZK_DEFINE_CONST_FUN_OBJ_1(os_stat_obj, os_stat);

static zk_obj_t os_statvfs(zk_obj_t path) {
    struct statvfs sv;
    if (statvfs(path_arg(path), &sv) != 0) {
        raise_errno_path(path);
    }
    // Block counts are in units of f_frsize: 1000 available blocks of 4096 bytes mean 4096000
    // bytes. Positions 5 to 8, the inode counts and mount flags, are reported as 0.
    zk_obj_t items[10] = {
        zk_obj_new_int_from_ull(sv.f_bsize), zk_obj_new_int_from_ull(sv.f_frsize), zk_obj_new_int_from_ull(sv.f_blocks),
        zk_obj_new_int_from_ull(sv.f_bfree), zk_obj_new_int_from_ull(sv.f_bavail), ZK_OBJ_NEW_SMALL_INT(0),
        ZK_OBJ_NEW_SMALL_INT(0), ZK_OBJ_NEW_SMALL_INT(0), ZK_OBJ_NEW_SMALL_INT(0), zk_obj_new_int_from_ull(sv.f_namemax),
    };
    return zk_obj_new_tuple(10, items);
}
static ZK_DEFINE_CONST_FUN_OBJ_1(os_statvfs_obj, os_statvfs);

static zk_obj_t os_sync(void) {
    sync();
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_0(os_sync_obj, os_sync);

static zk_obj_t os_urandom(zk_obj_t size_in) {
    // A negative size is rejected before anything is allocated; 0 is accepted.
    zk_int_t size = zk_arg_validate_int_min(zk_obj_get_int(size_in), 0, ZK_QSTR_size);
    vstr_t vstr;
    vstr_init_len(&vstr, (size_t)size);
    if (!zk_port_random_bytes((byte *)vstr.buf, (size_t)size)) {
        // A fixed error number, since the helper reports only success or failure.
        zk_raise_OSError(5);
    }
    return zk_obj_new_bytes_from_vstr(&vstr);
}
static ZK_DEFINE_CONST_FUN_OBJ_1(os_urandom_obj, os_urandom);

// Scripts reach the functions above through this table, so a new one needs both its function
// object and an entry here. remove and unlink share one object.
static const zk_rom_map_elem_t os_globals_table[] = {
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
    {ZK_ROM_QSTR(ZK_QSTR_sync), ZK_ROM_PTR(&os_sync_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_urandom), ZK_ROM_PTR(&os_urandom_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_sep), ZK_ROM_QSTR(ZK_QSTR__slash_)},
};
static ZK_DEFINE_CONST_DICT(os_globals, os_globals_table);

// A const object at file scope has internal linkage in C++; this declaration makes the definition
// below visible to other source files.
extern const zk_obj_module_t zk_module_os;
const zk_obj_module_t zk_module_os = {{&zk_type_module}, (zk_obj_dict_t *)&os_globals};
ZK_REGISTER_MODULE(ZK_QSTR_os, zk_module_os);
