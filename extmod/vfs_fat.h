// The FAT volume type: a block device plus the FAT module's volume state.
#pragma once
#include "extmod/vfs.h"
#include "py/obj.h"
#include "ff.h"

typedef struct _fs_user_mount_t {
    zk_obj_base_t base;
    zk_vfs_blockdev_t blockdev;
    FATFS fatfs;
} fs_user_mount_t;

extern const zk_obj_type_t zk_fat_vfs_type;
extern const zk_obj_type_t zk_type_vfs_fat_fileio;
extern const zk_obj_type_t zk_type_vfs_fat_textio;

// errno of a FAT module result.
int fresult_to_errno(FRESULT res);
ZK_NORETURN void zk_vfs_fat_raise(FRESULT res);

// Opens path on the volume; mode_in is a str of mode letters.
zk_obj_t zk_vfs_fat_file_open(zk_obj_t fs, zk_obj_t path, zk_obj_t mode_in);
// Mounts the volume's FAT (f_mount); FR_NO_FILESYSTEM only marks it.
FRESULT zk_vfs_fat_mount_fs(fs_user_mount_t *vfs);

// Sends the sync request to the disk layer of obj when it is a FAT volume.
void zk_vfs_fat_sync(zk_obj_t obj);

// Write protection seen from both sides (the supervisor's bit overrides).
bool filesystem_is_writable_by_python(fs_user_mount_t *vfs);
bool filesystem_is_writable_by_usb(fs_user_mount_t *vfs);
