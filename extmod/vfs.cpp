// The mount table and path lookup: newest mount first; a volume mounted at "/" serves
// every path no other mount claims.
#include "extmod/vfs.h"
#include "extmod/os_common.h"
#include "extmod/vfs_fat.h"
#include "py/runtime.h"
#include "py/zkstate.h"

#include <errno.h>
#include <string.h>

zk_vfs_mount_t *zk_vfs_lookup_path(const char *path, const char **path_out) {
    bool absolute = path[0] == '/';
    if (!absolute && ZK_STATE_VM(vfs_cur) != ZK_VFS_ROOT) {
        // Relative to the current volume, which keeps its own current directory.
        *path_out = path;
        return ZK_STATE_VM(vfs_cur);
    }
    const char *rest = absolute ? path + 1 : path;
    if (*rest == '\0') {
        *path_out = rest;
        return ZK_VFS_ROOT;
    }
    for (zk_vfs_mount_t *vfs = ZK_STATE_VM(vfs_mount_table); vfs != nullptr; vfs = vfs->next) {
        size_t len = vfs->len - 1;
        if (len == 0) {
            *path_out = absolute ? path : rest;
            return vfs;
        }
        if (strncmp(rest, vfs->str + 1, len) == 0) {
            if (rest[len] == '/') {
                *path_out = rest + len;
                return vfs;
            }
            if (rest[len] == '\0') {
                *path_out = "/";
                return vfs;
            }
        }
    }
    return ZK_VFS_NONE;
}

zk_obj_t zk_vfs_proxy_call(zk_vfs_mount_t *vfs, qstr meth_name, size_t n_args, const zk_obj_t *args) {
    if (vfs == ZK_VFS_NONE) {
        zk_raise_OSError(ENODEV);
    }
    if (vfs == ZK_VFS_ROOT) {
        zk_raise_OSError(EPERM);
    }
    zk_obj_t meth[2 + 3];
    zk_load_method(vfs->obj, meth_name, meth);
    if (n_args > 3) {
        n_args = 3;
    }
    for (size_t i = 0; i < n_args; i++) {
        meth[2 + i] = args[i];
    }
    return zk_call_method_n_kw(n_args, 0, meth);
}

int zk_vfs_import_stat(const char *path) {
    const char *rest;
    zk_vfs_mount_t *vfs = zk_vfs_lookup_path(path, &rest);
    if (vfs == ZK_VFS_NONE) {
        return 0;
    }
    if (vfs == ZK_VFS_ROOT) {
        return 1;
    }
    if (zk_obj_is_type(vfs->obj, &zk_fat_vfs_type)) {
        fs_user_mount_t *fs = (fs_user_mount_t *)ZK_OBJ_TO_PTR(vfs->obj);
        FILINFO fno;
        if (f_stat(&fs->fatfs, rest, &fno) != FR_OK) {
            return 0;
        }
        return (fno.fattrib & AM_DIR) ? 1 : 2;
    }
    // Another kind of volume: ask its stat and read the mode.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        zk_obj_t arg = zk_obj_new_str(rest, strlen(rest));
        zk_obj_t st = zk_vfs_proxy_call(vfs, ZK_QSTR_stat, 1, &arg);
        nlr_pop();
        if (st == zk_const_none) {
            return 0;
        }
        zk_int_t mode = zk_obj_get_int(zk_obj_subscr(st, ZK_OBJ_NEW_SMALL_INT(0), ZK_OBJ_SENTINEL));
        return (mode & ZK_S_IFDIR) ? 1 : 2;
    }
    return 0;
}

zk_obj_t zk_vfs_open(size_t n_args, const zk_obj_t *pos_args, zk_map_t *kw_args) {
    enum { ARG_file, ARG_mode, ARG_buffering, ARG_encoding };
    static const zk_arg_t allowed_args[] = {
        {ZK_QSTR_file, ZK_ARG_OBJ | ZK_ARG_REQUIRED, {.u_obj = ZK_OBJ_NULL}},
        {ZK_QSTR_mode, ZK_ARG_OBJ, {.u_rom_obj = ZK_ROM_QSTR(ZK_QSTR_r)}},
        {ZK_QSTR_buffering, ZK_ARG_INT, {.u_int = -1}},
        {ZK_QSTR_encoding, ZK_ARG_OBJ, {.u_rom_obj = ZK_ROM_NONE}},
    };
    zk_arg_val_t args[4];
    zk_arg_parse_all(n_args, pos_args, kw_args, 4, allowed_args, args);
    const char *path = zk_os_path_str(args[ARG_file].u_obj);
    const char *rest;
    zk_vfs_mount_t *vfs = zk_vfs_lookup_path(path, &rest);
    zk_obj_t call_args[2] = {zk_obj_new_str(rest, strlen(rest)), args[ARG_mode].u_obj};
    return zk_vfs_proxy_call(vfs, ZK_QSTR_open, 2, call_args);
}

void zk_vfs_umount(zk_obj_t mnt_in) {
    zk_vfs_mount_t **link = &ZK_STATE_VM(vfs_mount_table);
    if (zk_obj_is_str(mnt_in)) {
        const char *path = zk_obj_str_get_str(mnt_in);
        for (; *link != nullptr; link = &(*link)->next) {
            if (strcmp((*link)->str, path) == 0) {
                break;
            }
        }
    } else {
        for (; *link != nullptr; link = &(*link)->next) {
            if ((*link)->obj == mnt_in) {
                break;
            }
        }
    }
    zk_vfs_mount_t *vfs = *link;
    if (vfs == nullptr) {
        zk_raise_OSError(EINVAL);
    }
    *link = vfs->next;
    if (ZK_STATE_VM(vfs_cur) == vfs) {
        ZK_STATE_VM(vfs_cur) = ZK_VFS_ROOT;
    }
    zk_obj_t meth[2];
    zk_load_method(vfs->obj, ZK_QSTR_umount, meth);
    zk_call_method_n_kw(0, 0, meth);
}
