// storage on the board: the mount table operations and the switches between the USB
// host and Python as the writer of the internal drive.
#include "shared-bindings/storage/__init__.h"
#include "shared-bindings/os/__init__.h"
#include "supervisor/shared/filesystem.h"
#include "extmod/vfs_fat.h"
#include "py/runtime.h"
#include "py/zkstate.h"

#include <errno.h>
#include <string.h>

#include "shared-bindings/microcontroller/microcontroller.h"

// The USB side and the processor controls live in the board's parts of the firmware; a
// build without them (the unit tests) behaves as a board with no host attached.
bool tud_connected(void) __attribute__((weak));
// A weak function that is not linked has a null address, so each call to one of these first
// compares it with nullptr. zk_hal_delay_ms is not weak and must be present in every build.
bool tud_disconnect(void) __attribute__((weak));
void usb_msc_remount(fs_user_mount_t *vfs) __attribute__((weak));
void common_hal_mcu_on_next_reset(mcu_runmode_t mode) __attribute__((weak));
void common_hal_mcu_reset(void) __attribute__((weak));
void zk_hal_delay_ms(zk_uint_t ms);

// Holds the last requested visibility of the drive. set_usb_drive changes it and
// storage_usb_set_defaults puts it back to true.
bool storage_usb_is_enabled = true;

void storage_usb_set_defaults(void) {
    storage_usb_is_enabled = true;
}

static bool host_connected(void) {
    return tud_connected != nullptr && tud_connected();
}

static void delay_ms(uint32_t ms) {
    zk_hal_delay_ms(ms);
}

// Compares whole strings, so a volume at "/sd" is found by "/sd" but not by "/sd/" or by a path
// below it.
static zk_vfs_mount_t *find_mount(const char *path) {
    for (zk_vfs_mount_t *vfs = ZK_STATE_VM(vfs_mount_table); vfs != nullptr; vfs = vfs->next) {
        if (strcmp(vfs->str, path) == 0) {
            return vfs;
        }
    }
    return nullptr;
}

static zk_vfs_mount_t *root_mount(void) {
    for (zk_vfs_mount_t *vfs = ZK_STATE_VM(vfs_mount_table); vfs != nullptr; vfs = vfs->next) {
        if (vfs->len == 1) {
            return vfs;
        }
    }
    return nullptr;
}

// Turns a stat that raises into false: nlr_push returns 0 on the first pass and nonzero when an
// exception jumps back here, which leads to the last return.
static bool is_directory(const char *abs) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        zk_obj_t st = common_hal_os_stat(abs);
        // The handler must be removed before any return from this block, or a later exception
        // would jump into a dead stack frame. From here on, exceptions go to the caller.
        nlr_pop();
        if (st == zk_const_none) {
            return false;
        }
        zk_int_t mode = zk_obj_get_int(zk_obj_subscr(st, ZK_OBJ_NEW_SMALL_INT(0), ZK_OBJ_SENTINEL));
        return (mode & ZK_S_IFDIR) != 0;
    }
    return false;
}

// The new entry is filled first but linked into the table last. A failed check or an exception
// from the volume's own mount method therefore leaves the mount table unchanged.
void common_hal_storage_mount(zk_obj_t vfs_obj, const char *mount_path, bool readonly) {
    const char *abs = common_hal_os_path_abspath(mount_path);
    size_t len = strlen(abs);
    zk_vfs_mount_t *mnt = m_new_obj(zk_vfs_mount_t);
    // The table needs its own copy, because abs may be the very string the caller passed in.
    char *str = (char *)m_malloc(len + 1);
    memcpy(str, abs, len + 1);
    mnt->str = str;
    mnt->len = len;
    mnt->obj = vfs_obj;
    mnt->next = nullptr;

    bool at_root = strcmp(abs, "/") == 0;
    // The directory must already exist on what is mounted so far. The root is exempt, since before
    // the first mount there is no volume that could hold it.
    if (!at_root && !is_directory(abs)) {
        zk_raise_RuntimeError(ZK_ERROR_TEXT("Mount point directory missing"));
    }
    // One volume at "/", and no mount on top of another mount point.
    zk_vfs_mount_t *existing;
    if (at_root) {
        existing = root_mount();
    } else {
        const char *rest;
        existing = zk_vfs_lookup_path(abs, &rest);
        if (existing == ZK_VFS_NONE || existing == ZK_VFS_ROOT) {
            existing = nullptr;
        }
    }
    // A root volume, of length 1, may have others mounted below it. With "/sd" mounted, a request
    // for "/sd/x" finds that entry with length 3 and fails with EPERM.
    if (existing != nullptr && (at_root || existing->len != 1)) {
        zk_raise_OSError(EPERM);
    }

    zk_obj_t meth[4];
    // Loading the method fills the first two slots, so the two arguments go in slots 2 and 3.
    zk_load_method(vfs_obj, ZK_QSTR_mount, meth);
    meth[2] = ZK_OBJ_NEW_BOOL(readonly);
    meth[3] = zk_const_false;
    zk_call_method_n_kw(2, 0, meth);
    fs_user_mount_t *vfs = (fs_user_mount_t *)ZK_OBJ_TO_PTR(vfs_obj);
    // The flag is seen from Python: a volume that is read-only for Python is the one the USB host
    // may write, which keeps a single writer.
    filesystem_set_writable_by_usb(vfs, readonly);
    filesystem_set_concurrent_write_protection(vfs, true);

    // New mounts go to the head, so walks through the table meet the latest one first.
    mnt->next = ZK_STATE_VM(vfs_mount_table);
    ZK_STATE_VM(vfs_mount_table) = mnt;
}

void common_hal_storage_umount_object(zk_obj_t vfs_obj) {
    zk_vfs_umount(vfs_obj);
}

void common_hal_storage_umount_path(const char *mount_path) {
    zk_vfs_mount_t *mnt = find_mount(common_hal_os_path_abspath(mount_path));
    if (mnt == nullptr) {
        zk_raise_OSError(EINVAL);
    }
    common_hal_storage_umount_object(mnt->obj);
}

zk_obj_t common_hal_storage_getmount(const char *mount_path) {
    zk_vfs_mount_t *mnt = find_mount(common_hal_os_path_abspath(mount_path));
    if (mnt == nullptr) {
        zk_raise_OSError(EINVAL);
    }
    return mnt->obj;
}

void common_hal_storage_remount(const char *mount_path, bool readonly, bool disable_concurrent_write_protection) {
    const char *abs = common_hal_os_path_abspath(mount_path);
    const char *rest;
    fs_user_mount_t *vfs = filesystem_for_path(abs, &rest);
    if (vfs == nullptr) {
        zk_raise_OSError(EINVAL);
    }
    // For a volume at "/sd" the remainder of "/sd" is empty or "/" and passes, while "/sd/dir"
    // leaves "/dir" and is refused.
    if (strcmp(abs, "/") != 0 && rest[0] != '\0' && strcmp(rest, "/") != 0) {
        // Only a mount point can be remounted.
        zk_raise_OSError(EINVAL);
    }
    // Both flags change only while the lock is held. When the lock is refused, nothing has been
    // altered yet.
    if (!blockdev_lock(vfs)) {
        zk_raise_RuntimeError(ZK_ERROR_TEXT("Cannot remount path when visible via USB."));
    }
    filesystem_set_writable_by_usb(vfs, readonly);
    filesystem_set_concurrent_write_protection(vfs, !disable_concurrent_write_protection);
    blockdev_unlock(vfs);
    // Called after the unlock, so the USB side sees the new flags and a free volume.
    if (usb_msc_remount != nullptr) {
        usb_msc_remount(vfs);
    }
}

void common_hal_storage_erase_filesystem(bool extended) {
    // Refused before the USB connection or the filesystem is touched.
    if (extended) {
        zk_raise_NotImplementedError_varg(ZK_ERROR_TEXT("%q=%q"), ZK_QSTR_extended, ZK_QSTR_True);
    }
    if (tud_disconnect != nullptr) {
        tud_disconnect();
    }
    // Leaves a second between the USB disconnect and the work on the filesystem.
    delay_ms(1000);
    filesystem_init(false, true);
    if (common_hal_mcu_on_next_reset != nullptr) {
        common_hal_mcu_on_next_reset(RUNMODE_NORMAL);
    }
    if (common_hal_mcu_reset != nullptr) {
        common_hal_mcu_reset();
    }
    // This function does not return: if no reset is linked, it stays here and does not go back to
    // a caller whose files are gone.
    for (;;) {
    }
}

static bool set_usb_drive(bool enabled) {
    storage_usb_is_enabled = enabled;
    // The wait of 2.5 seconds comes after the flag changes and before the write permission does,
    // and is skipped when no host is connected.
    if (host_connected()) {
        delay_ms(2500);
    }
    // A drive hidden from the host is Python's to write.
    filesystem_set_internal_writable_by_usb(enabled);
    return true;
}

bool common_hal_storage_disable_usb_drive(void) {
    // With a host attached this returns false and changes nothing;
    // common_hal_storage_unsafe_disable_usb_drive does the same work without this check.
    if (host_connected()) {
        return false;
    }
    return set_usb_drive(false);
}

bool common_hal_storage_enable_usb_drive(void) {
    return set_usb_drive(true);
}

void common_hal_storage_unsafe_disable_usb_drive(void) {
    set_usb_drive(false);
}
