// The run cycle's view of the drive and of USB. Pieces of the board that are not built
// yet fall back to doing nothing, so the run cycle works with whatever the board has.
#include "supervisor/shared/workflow.h"
#include "py/runtime.h"
#include "py/gc.h"

#if __has_include("supervisor/shared/filesystem.h")
#include "supervisor/shared/filesystem.h"
#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"

FATFS *filesystem_tovra_fatfs(void) {
    fs_user_mount_t *vfs = filesystem_tovra();
    return vfs != nullptr ? &vfs->fatfs : nullptr;
}

void filesystem_set_internal_ignore_write_protection(bool ignore) {
    fs_user_mount_t *vfs = filesystem_tovra();
    if (vfs != nullptr) {
        filesystem_set_ignore_write_protection(vfs, ignore);
    }
}

bool filesystem_file_exists(const char *path) {
    return zk_vfs_import_stat(path) == 2;
}

static zk_vfs_mount_t *root_mount(void) {
    zk_vfs_mount_t *m = ZK_STATE_VM(vfs_mount_table);
    while (m != nullptr && m->next != nullptr) {
        m = m->next;
    }
    return m;
}

void filesystem_chdir_root(void) {
    ZK_STATE_VM(cwd_path) = nullptr;
    ZK_STATE_VM(vfs_cur) = root_mount();
    fs_user_mount_t *vfs = filesystem_tovra();
    if (vfs != nullptr) {
        f_chdir(&vfs->fatfs, "/");
    }
}

void filesystem_chdir(const char *path) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        zk_obj_t arg = zk_obj_new_str(path, strlen(path));
        zk_obj_t os = zk_import_name(ZK_QSTR_os, zk_const_none, ZK_OBJ_NEW_SMALL_INT(0));
        zk_call_function_1(zk_load_attr(os, ZK_QSTR_chdir), arg);
        nlr_pop();
    } else {
        // A directory that vanished since it was set: the program runs from the root.
    }
}

// Unmounts one volume; if its umount() fails, the record is dropped from the table anyway.
static void umount_or_drop(zk_vfs_mount_t *m) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        zk_vfs_umount(m->obj);
        nlr_pop();
        return;
    }
    zk_vfs_mount_t **p = &ZK_STATE_VM(vfs_mount_table);
    while (*p != nullptr && *p != m) {
        p = &(*p)->next;
    }
    if (*p == m) {
        *p = m->next;
    }
}

void filesystem_unmount_heap_volumes(void) {
    zk_vfs_mount_t *m = ZK_STATE_VM(vfs_mount_table);
    while (m != nullptr) {
        if (gc_ptr_on_heap(m)) {
            umount_or_drop(m);
            m = ZK_STATE_VM(vfs_mount_table);   // start again from the head
            continue;
        }
        m = m->next;
    }
    ZK_STATE_VM(vfs_cur) = root_mount();
}
#else
bool filesystem_init(bool create_allowed, bool force_create) {
    return false;
}
bool filesystem_present(void) {
    return false;
}
void filesystem_flush(void) {
}
void filesystem_set_internal_concurrent_write_protection(bool concurrent_write_protection) {
}
void filesystem_set_internal_writable_by_usb(bool usb_writable) {
}
void filesystem_set_internal_ignore_write_protection(bool ignore) {
}
FATFS *filesystem_tovra_fatfs(void) {
    return nullptr;
}
bool filesystem_file_exists(const char *path) {
    return false;
}
void filesystem_chdir_root(void) {
    ZK_STATE_VM(cwd_path) = nullptr;
}
void filesystem_chdir(const char *path) {
}
void filesystem_unmount_heap_volumes(void) {
}
#endif

// USB pieces the board does not have yet.
__attribute__((weak)) void usb_set_defaults(void) {
}
__attribute__((weak)) void usb_init(void) {
}
__attribute__((weak)) void usb_setup_with_vm(void) {
}
__attribute__((weak)) void usb_gc_collect(void) {
}
__attribute__((weak)) bool usb_connected(void) {
    return false;
}
__attribute__((weak)) void usb_background(void) {
}

void workflow_background(void) {
    usb_background();
}

void workflow_reset(void) {
}

__attribute__((weak)) void reset_all_pins(void) {
}

#if __has_include("mxc_sys.h")
#include "mxc_sys.h"
void port_get_unique_id(uint8_t uid[13]) {
    if (MXC_SYS_GetUSN(uid, nullptr) != 0) {
        memset(uid, 0, 13);
    }
}
#else
void port_get_unique_id(uint8_t uid[13]) {
    memset(uid, 0, 13);
}
#endif
