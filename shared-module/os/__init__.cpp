// os on the board: each call resolves its path through the mount table and calls the
// volume that serves it.
#include "shared-bindings/os/__init__.h"
#include "extmod/os_common.h"
#include "extmod/vfs.h"
#include "py/misc.h"
#include "py/runtime.h"
#include "py/zkstate.h"
#include "extmod/vfs_fat.h"

#include <errno.h>
#include <string.h>

#if __has_include("supervisor/shared/settings.h")
#include "supervisor/shared/settings.h"
#define OS_HAVE_SETTINGS 1
#else
// The settings reader joins the board with the supervisor; until then os.getenv answers
// the default.
#define OS_HAVE_SETTINGS 0
#endif

void zk_handle_pending(bool raise_exc);

// Counts ".." only as a whole component, so the character after "/.." must be a slash or the end.
// In "/a/..b/.." the hit at "/..b" is rejected and the search goes on from the next character to
// the final "/..", which returns true.
static bool has_dotdot(const char *p) {
    for (const char *s = strstr(p, "/.."); s != nullptr; s = strstr(s + 1, "/..")) {
        if (s[3] == '/' || s[3] == '\0') {
            return true;
        }
    }
    return false;
}

// Drops "." components and resolves ".." in place, never above the root.
static void normalise(char *p) {
    // out writes into the same buffer that in reads and never overtakes it, because each kept
    // component is written as one slash plus its name and was read with at least one slash. For
    // "/a/./b/../c" the output grows to "/a", skips ".", grows to "/a/b", falls back to "/a" and
    // ends as "/a/c".
    char *out = p;   // p[0] is '/'
    const char *in = p;
    while (*in) {
        while (*in == '/') {
            in++;
        }
        if (!*in) {
            break;
        }
        const char *end = strchr(in, '/');
        size_t n = end ? (size_t)(end - in) : strlen(in);
        if (n == 1 && in[0] == '.') {
            // skip
        } else if (n == 2 && in[0] == '.' && in[1] == '.') {
            // Backs up over the last name written, then the step below drops its slash. At the
            // root out equals p and neither step moves, so "/../x" becomes "/x".
            while (out > p && *(out - 1) != '/') {
                out--;
            }
            if (out > p) {
                out--;
            }
        } else {
            *out++ = '/';
            // Source and target lie in one buffer and can overlap, which memcpy does not allow.
            memmove(out, in, n);
            out += n;
        }
        in += n;
    }
    // When all components cancel out, as in "/a/..", nothing has been written and the result must
    // still be "/".
    if (out == p) {
        *out++ = '/';
    }
    *out = '\0';
}

// An absolute path without a ".." component comes back as the same pointer, so the result can
// alias the caller's string. Other paths get a new buffer. normalise runs only when ".." is
// present, so "/a/./b" or a trailing slash passes through as it is.
const char *common_hal_os_path_abspath(const char *path) {
    const char *cwd = ZK_STATE_VM(cwd_path);
    if (cwd == nullptr) {
        cwd = "/";
        ZK_STATE_VM(cwd_path) = cwd;
    }
    char *result;
    if (path[0] == '/') {
        if (!has_dotdot(path)) {
            return path;
        }
        size_t n = strlen(path);
        // A null from the first allocator leads to a second try with m_malloc for the same size.
        result = (char *)m_malloc_maybe_without_collect(n + 1);
        if (result == nullptr) {
            result = (char *)m_malloc(n + 1);
        }
        memcpy(result, path, n + 1);
    } else {
        size_t cl = strlen(cwd), pl = strlen(path);
        bool slash = cl > 0 && cwd[cl - 1] == '/';
        // Room for the joined path without its terminator. With cwd "/lib" and path "a.py" this is
        // 4 + 1 + 4 = 9; with cwd "/" the slash is already there and it is 1 + 0 + 4 = 5.
        size_t n = cl + (slash ? 0 : 1) + pl;
        result = (char *)m_malloc_maybe_without_collect(n + 1);
        if (result == nullptr) {
            result = (char *)m_malloc(n + 1);
        }
        memcpy(result, cwd, cl);
        if (!slash) {
            result[cl++] = '/';
        }
        // The extra byte copies the terminator of path, which also ends the joined string.
        memcpy(result + cl, path, pl + 1);
        if (!has_dotdot(result)) {
            return result;
        }
    }
    normalise(result);
    return result;
}

// Writes path_out only for a real mount. ZK_VFS_NONE and ZK_VFS_ROOT are markers, not table
// entries, so their fields must not be read, and path_out then keeps the ZK_OBJ_NULL that the
// callers put there.
static zk_vfs_mount_t *lookup(const char *path, zk_obj_t *path_out) {
    const char *rest;
    zk_vfs_mount_t *vfs = zk_vfs_lookup_path(path, &rest);
    if (vfs != ZK_VFS_NONE && vfs != ZK_VFS_ROOT) {
        *path_out = zk_obj_new_str(rest, strlen(rest));
    }
    return vfs;
}

// The same, without trailing slashes in the remainder (a lone "/" stays).
static zk_vfs_mount_t *lookup_dir(const char *path, zk_obj_t *path_out) {
    const char *rest;
    zk_vfs_mount_t *vfs = zk_vfs_lookup_path(path, &rest);
    if (vfs != ZK_VFS_NONE && vfs != ZK_VFS_ROOT) {
        size_t n = strlen(rest);
        // "/lib//" is cut to "/lib", while n > 1 keeps a lone "/" from becoming an empty string.
        while (n > 1 && rest[n - 1] == '/') {
            n--;
        }
        *path_out = zk_obj_new_str(rest, n);
    }
    return vfs;
}

// Finds the volume mounted at "/". Mount strings are absolute, so a length of 1 can only be "/".
// The result is null when no volume is mounted there.
static zk_vfs_mount_t *root_mount(void) {
    for (zk_vfs_mount_t *vfs = ZK_STATE_VM(vfs_mount_table); vfs != nullptr; vfs = vfs->next) {
        if (vfs->len == 1) {
            return vfs;
        }
    }
    return nullptr;
}

// Shorthand for the volume methods that take one argument, here mostly the path inside the volume.
static zk_obj_t call(zk_vfs_mount_t *vfs, qstr meth, zk_obj_t arg) {
    return zk_vfs_proxy_call(vfs, meth, 1, &arg);
}

void common_hal_os_chdir(const char *path) {
    const char *abs = common_hal_os_path_abspath(path);
    ZK_STATE_VM(cwd_path) = abs;
    zk_obj_t rest = ZK_OBJ_NULL;
    zk_vfs_mount_t *vfs = lookup_dir(abs, &rest);
    if (vfs == ZK_VFS_NONE) {
        zk_raise_OSError(ENODEV);
    }
    // The current volume can be the ZK_VFS_ROOT marker, so readers of vfs_cur must compare it
    // before following it.
    ZK_STATE_VM(vfs_cur) = vfs;
    // The marker has no methods of its own. If a volume is mounted at "/", it is sent to its own
    // top directory to match the new path.
    if (vfs == ZK_VFS_ROOT) {
        zk_vfs_mount_t *root = root_mount();
        if (root != nullptr) {
            call(root, ZK_QSTR_chdir, ZK_OBJ_NEW_QSTR(ZK_QSTR__slash_));
        }
    } else {
        call(vfs, ZK_QSTR_chdir, rest);
    }
}

zk_obj_t common_hal_os_getcwd(void) {
    const char *cwd = ZK_STATE_VM(cwd_path);
    // No path has been resolved yet, so the answer is "/"; unlike common_hal_os_path_abspath, this
    // leaves the stored state alone.
    if (cwd == nullptr) {
        cwd = "/";
    }
    return zk_obj_new_str(cwd, strlen(cwd));
}

// The default is returned for every failure: a key that cannot be read, a value that is not UTF-8,
// or a build without the settings reader. None of these raises here.
zk_obj_t common_hal_os_getenv(const char *key, zk_obj_t default_val) {
    #if OS_HAVE_SETTINGS
    vstr_t vstr;
    vstr_init(&vstr, 64);
    // A value that is not valid UTF-8 cannot become a str: it counts as an error like any other.
    if (settings_get_raw_vstr(key, &vstr) == SETTINGS_OK && utf8_check((const byte *)vstr.buf, vstr.len)) {
        // The filled buffer goes to the new string on this path; the clear below serves the paths
        // that return the default.
        return zk_obj_new_str_from_vstr(&vstr);
    }
    vstr_clear(&vstr);
    #endif
    return default_val;
}

zk_obj_t common_hal_os_listdir(const char *path) {
    const char *abs = common_hal_os_path_abspath(path);
    zk_obj_t rest = ZK_OBJ_NULL;
    zk_vfs_mount_t *vfs = lookup_dir(abs, &rest);
    if (vfs == ZK_VFS_ROOT) {
        vfs = root_mount();
        rest = ZK_OBJ_NEW_QSTR(ZK_QSTR__slash_);
        // With no volume at "/" there is nothing to iterate, so the list is empty; mount points
        // such as "/sd" are not added to it.
        if (vfs == nullptr) {
            return zk_obj_new_list(0, nullptr);
        }
    }
    zk_obj_t iter = call(vfs, ZK_QSTR_ilistdir, rest);
    zk_obj_t list = zk_obj_new_list(0, nullptr);
    zk_obj_t entry;
    while ((entry = zk_iternext(iter)) != ZK_OBJ_STOP_ITERATION) {
        // Item 0 of each directory entry is its name; the remaining items are dropped.
        zk_obj_list_append(list, zk_obj_subscr(entry, ZK_OBJ_NEW_SMALL_INT(0), ZK_OBJ_SENTINEL));
        // Handles pending events between entries, so a long listing can be broken off by an
        // exception.
        zk_handle_pending(true);
    }
    return list;
}

void common_hal_os_mkdir(const char *path) {
    const char *abs = common_hal_os_path_abspath(path);
    zk_obj_t rest = ZK_OBJ_NULL;
    zk_vfs_mount_t *vfs = lookup_dir(abs, &rest);
    // A mount point exists already: with a volume at "/sd", creating "/sd" leaves the remainder
    // "/" and gives EEXIST. The test for ZK_VFS_NONE must stand before vfs->len, since that marker
    // is no real entry.
    if (vfs == ZK_VFS_ROOT || (vfs != ZK_VFS_NONE && vfs->len > 1 && strcmp(zk_obj_str_get_str(rest), "/") == 0)) {
        zk_raise_OSError(EEXIST);
    }
    call(vfs, ZK_QSTR_mkdir, rest);
}

void common_hal_os_remove(const char *path) {
    zk_obj_t rest = ZK_OBJ_NULL;
    zk_vfs_mount_t *vfs = lookup(common_hal_os_path_abspath(path), &rest);
    call(vfs, ZK_QSTR_remove, rest);
}

void common_hal_os_rename(const char *old_path, const char *new_path) {
    zk_obj_t args[2] = {ZK_OBJ_NULL, ZK_OBJ_NULL};
    zk_vfs_mount_t *old_vfs = lookup(old_path, &args[0]);
    zk_vfs_mount_t *new_vfs = lookup(new_path, &args[1]);
    // A volume can rename only within itself. Past this check both remainders belong to the same
    // volume and one call can carry them.
    if (old_vfs != new_vfs) {
        zk_raise_OSError(EPERM);
    }
    zk_vfs_proxy_call(old_vfs, ZK_QSTR_rename, 2, args);
}

void common_hal_os_rmdir(const char *path) {
    zk_obj_t rest = ZK_OBJ_NULL;
    zk_vfs_mount_t *vfs = lookup_dir(common_hal_os_path_abspath(path), &rest);
    call(vfs, ZK_QSTR_rmdir, rest);
}

zk_obj_t common_hal_os_stat(const char *path) {
    zk_obj_t rest = ZK_OBJ_NULL;
    zk_vfs_mount_t *vfs = lookup(common_hal_os_path_abspath(path), &rest);
    // The marker has no volume to ask, so a fixed result with zeros is built here. This is also
    // what lets "/" be queried when nothing is mounted on it.
    if (vfs == ZK_VFS_ROOT) {
        return zk_os_stat_result(true, ZK_OBJ_NEW_SMALL_INT(0), ZK_OBJ_NEW_SMALL_INT(0));
    }
    return call(vfs, ZK_QSTR_stat, rest);
}

zk_obj_t common_hal_os_statvfs(const char *path) {
    zk_obj_t rest = ZK_OBJ_NULL;
    zk_vfs_mount_t *vfs = lookup(common_hal_os_path_abspath(path), &rest);
    if (vfs == ZK_VFS_ROOT) {
        zk_vfs_mount_t *root = root_mount();
        // Without a root volume the caller still gets a ten-item tuple, nine zeros followed by 96,
        // and not an error.
        if (root == nullptr) {
            zk_obj_t items[10];
            for (int i = 0; i < 9; i++) {
                items[i] = ZK_OBJ_NEW_SMALL_INT(0);
            }
            items[9] = ZK_OBJ_NEW_SMALL_INT(96);
            return zk_obj_new_tuple(10, items);
        }
        return call(root, ZK_QSTR_statvfs, ZK_OBJ_NEW_QSTR(ZK_QSTR__slash_));
    }
    return call(vfs, ZK_QSTR_statvfs, rest);
}

void common_hal_os_set_times(const char *path, zk_obj_t times) {
    zk_obj_t args[2] = {ZK_OBJ_NULL, ZK_OBJ_NULL};
    zk_vfs_mount_t *vfs = lookup(common_hal_os_path_abspath(path), &args[0]);
    // The lookup fills args[0] with the path inside the volume; times is passed on unchecked as
    // the second argument of the volume's utime method.
    args[1] = times;
    zk_vfs_proxy_call(vfs, ZK_QSTR_utime, 2, args);
}

void common_hal_os_sync(void) {
    // Covers the whole mount table, not just the current volume.
    for (zk_vfs_mount_t *vfs = ZK_STATE_VM(vfs_mount_table); vfs != nullptr; vfs = vfs->next) {
        zk_vfs_fat_sync(vfs->obj);
    }
}
