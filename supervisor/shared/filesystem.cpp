// The internal drive: mounted at "/" at start-up, formatted with the default files when
// it holds no filesystem (or when asked to), plus the write-protection switches.
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/flash.h"
#include "py/zkstate.h"
#include "shared-bindings/rtc/rtc.h"
#include "diskio.h"

#include <string.h>

bool zk_port_random_bytes(byte *buf, size_t n);
// The chip's 13-byte unique identifier (the microcontroller part of the port).
void common_hal_mcu_processor_get_uid(uint8_t raw_id[]) __attribute__((weak));

static fs_user_mount_t _tovra_usermount;
static zk_vfs_mount_t _tovra_vfs;

uint32_t filesystem_fattime_override;

DWORD get_fattime(void) {
    if (filesystem_fattime_override != 0) {
        return filesystem_fattime_override;
    }
    timeutils_struct_time_t tm;
    common_hal_rtc_get_time(&tm);
    int year = tm.tm_year < 1980 ? 1980 : tm.tm_year;
    return ((DWORD)(year - 1980) << 25) | ((DWORD)tm.tm_mon << 21) | ((DWORD)tm.tm_mday << 16)
        | ((DWORD)tm.tm_hour << 11) | ((DWORD)tm.tm_min << 5) | ((DWORD)tm.tm_sec >> 1);
}

DWORD make_volid(void) {
    uint8_t b[4] = {0, 0, 0, 0};
    if (!zk_port_random_bytes(b, 4) && common_hal_mcu_processor_get_uid != nullptr) {
        uint8_t uid[16];
        common_hal_mcu_processor_get_uid(uid);
        memcpy(b, uid, 4);
    }
    return (DWORD)b[0] | ((DWORD)b[1] << 8) | ((DWORD)b[2] << 16) | ((DWORD)b[3] << 24);
}

static void make_empty_file(FATFS *fs, const char *path) {
    FIL fp;
    if (f_open(fs, &fp, path, FA_WRITE | FA_CREATE_ALWAYS) == FR_OK) {
        f_close(&fp);
    }
}

static void make_sample_code_file(FATFS *fs) {
    static const char code[] = "print(\"Hello World!\")\n";
    FIL fp;
    if (f_open(fs, &fp, "/code.py", FA_WRITE | FA_CREATE_ALWAYS) == FR_OK) {
        UINT n;
        f_write(&fp, code, sizeof(code) - 1, &n);
        f_close(&fp);
    }
}

bool filesystem_init(bool create_allowed, bool force_create) {
    _tovra_vfs.len = 0;
    fs_user_mount_t *vfs = &_tovra_usermount;
    memset(vfs, 0, sizeof(*vfs));
    supervisor_flash_init_vfs(vfs);

    FRESULT res = zk_vfs_fat_mount_fs(vfs);
    if (res == FR_NO_FILESYSTEM && !create_allowed && !force_create) {
        return false;
    }
    if (res != FR_OK && res != FR_NO_FILESYSTEM && !force_create) {
        return false;
    }
    if (res != FR_OK || force_create) {
        uint8_t work[FF_MAX_SS];
        MKFS_PARM opt = {FM_FAT, 0, 0, 0, 0};
        if (f_mkfs(&vfs->fatfs, &opt, work, sizeof(work)) != FR_OK) {
            return false;
        }
        vfs->blockdev.flags &= ~ZK_BLOCKDEV_FLAG_NO_FILESYSTEM;
        supervisor_flash_flush();
        if (f_setlabel(&vfs->fatfs, "TOVRA") != FR_OK) {
            return false;
        }
        // Keep desktop hosts from filling the small drive with their index files.
        if (f_mkdir(&vfs->fatfs, "/.fseventsd") != FR_OK) {
            return false;
        }
        make_empty_file(&vfs->fatfs, "/.fseventsd/no_log");
        make_empty_file(&vfs->fatfs, "/.metadata_never_index");
        make_empty_file(&vfs->fatfs, "/.Trashes");
        make_empty_file(&vfs->fatfs, "/.Trash-1000");
        make_empty_file(&vfs->fatfs, "/settings.toml");
        make_sample_code_file(&vfs->fatfs);
        if (f_mkdir(&vfs->fatfs, "/lib") != FR_OK) {
            return false;
        }
        supervisor_flash_flush();
    }

    _tovra_vfs.str = "/";
    _tovra_vfs.len = 1;
    _tovra_vfs.obj = ZK_OBJ_FROM_PTR(vfs);
    _tovra_vfs.next = nullptr;
    ZK_STATE_VM(vfs_mount_table) = &_tovra_vfs;
    ZK_STATE_VM(vfs_cur) = &_tovra_vfs;
    return true;
}

bool filesystem_present(void) {
    return _tovra_vfs.len > 0;
}

fs_user_mount_t *filesystem_tovra(void) {
    return filesystem_present() ? &_tovra_usermount : nullptr;
}

void filesystem_flush(void) {
    supervisor_flash_flush();
}

static void set_flag(fs_user_mount_t *vfs, uint16_t flag, bool on) {
    if (on) {
        vfs->blockdev.flags |= flag;
    } else {
        vfs->blockdev.flags &= ~flag;
    }
}

void filesystem_set_writable_by_usb(fs_user_mount_t *vfs, bool usb_writable) {
    set_flag(vfs, ZK_BLOCKDEV_FLAG_USB_WRITABLE, usb_writable);
}

void filesystem_set_internal_writable_by_usb(bool usb_writable) {
    filesystem_set_writable_by_usb(&_tovra_usermount, usb_writable);
}

void filesystem_set_concurrent_write_protection(fs_user_mount_t *vfs, bool concurrent_write_protection) {
    set_flag(vfs, ZK_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED, concurrent_write_protection);
}

void filesystem_set_internal_concurrent_write_protection(bool concurrent_write_protection) {
    filesystem_set_concurrent_write_protection(&_tovra_usermount, concurrent_write_protection);
}

void filesystem_set_ignore_write_protection(fs_user_mount_t *vfs, bool ignore_write_protection) {
    set_flag(vfs, ZK_BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION, ignore_write_protection);
}

fs_user_mount_t *filesystem_for_path(const char *path_in, const char **path_out) {
    zk_vfs_mount_t *vfs = zk_vfs_lookup_path(path_in, path_out);
    if (vfs == ZK_VFS_NONE) {
        return nullptr;
    }
    if (vfs == ZK_VFS_ROOT) {
        // The root of the tree is served by the root mount.
        *path_out = "/";
        return filesystem_tovra();
    }
    if (!zk_obj_is_type(vfs->obj, &zk_fat_vfs_type)) {
        return nullptr;
    }
    return (fs_user_mount_t *)ZK_OBJ_TO_PTR(vfs->obj);
}

bool blockdev_lock(fs_user_mount_t *vfs) {
    if (vfs->blockdev.flags & ZK_BLOCKDEV_FLAG_LOCKED) {
        return false;
    }
    vfs->blockdev.flags |= ZK_BLOCKDEV_FLAG_LOCKED;
    return true;
}

void blockdev_unlock(fs_user_mount_t *vfs) {
    vfs->blockdev.flags &= ~ZK_BLOCKDEV_FLAG_LOCKED;
}
