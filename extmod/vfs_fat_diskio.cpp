// The disk hooks of the FAT module over the block-device interface, and the write
// protection that decides which side (Python or the USB host) may write a volume.
#include "extmod/vfs_fat.h"
#include "py/runtime.h"
#include "diskio.h"

#include <errno.h>

// Python is shut out only when concurrent protection is on and the USB side holds the write bit.
// With protection on and the override off, exactly one of this function and the next is true; with
// protection off or the override on, both are.
bool filesystem_is_writable_by_python(fs_user_mount_t *vfs) {
    uint16_t f = vfs->blockdev.flags;
    return !((f & ZK_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED) && (f & ZK_BLOCKDEV_FLAG_USB_WRITABLE)
             && !(f & ZK_BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION));
}

bool filesystem_is_writable_by_usb(fs_user_mount_t *vfs) {
    uint16_t f = vfs->blockdev.flags;
    return !((f & ZK_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED)
             && !(f & (ZK_BLOCKDEV_FLAG_USB_WRITABLE | ZK_BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION)));
}

static fs_user_mount_t *disk(void *drv) {
    return (fs_user_mount_t *)drv;
}

// Worked out anew on each call, not stored, so a changed flag counts from the FAT module's next
// status query.
static DSTATUS protect_status(fs_user_mount_t *vfs) {
    if (vfs->blockdev.writeblocks[0] == ZK_OBJ_NULL || !filesystem_is_writable_by_python(vfs)) {
        return STA_PROTECT;
    }
    return 0;
}

DSTATUS disk_initialize(void *drv) {
    fs_user_mount_t *vfs = disk(drv);
    if (vfs->blockdev.flags & ZK_BLOCKDEV_FLAG_HAVE_IOCTL) {
        zk_obj_t ret = zk_vfs_blockdev_ioctl(&vfs->blockdev, ZK_BLOCKDEV_IOCTL_INIT, 0);
        zk_int_t v;
        // INIT may answer None or 0; another integer or a non-integer means the device is not
        // ready.
        if (ret != zk_const_none && (!zk_obj_get_int_maybe(ret, &v) || v != 0)) {
            return STA_NOINIT;
        }
    }
    return protect_status(vfs);
}

DSTATUS disk_status(void *drv) {
    return protect_status(disk(drv));
}

DRESULT disk_read(void *drv, BYTE *buff, LBA_t sector, UINT count) {
    int r = zk_vfs_blockdev_read(&disk(drv)->blockdev, sector, count, buff);
    return r == 0 ? RES_OK : RES_ERROR;
}

DRESULT disk_write(void *drv, const BYTE *buff, LBA_t sector, UINT count) {
    int r = zk_vfs_blockdev_write(&disk(drv)->blockdev, sector, count, buff);
    if (r == -EROFS) {
        return RES_WRPRT;
    }
    return r == 0 ? RES_OK : RES_ERROR;
}

DRESULT disk_ioctl(void *drv, BYTE cmd, void *buff) {
    fs_user_mount_t *vfs = disk(drv);
    switch (cmd) {
        case CTRL_SYNC:
            zk_vfs_blockdev_ioctl(&vfs->blockdev, ZK_BLOCKDEV_IOCTL_SYNC, 0);
            return RES_OK;
        case GET_SECTOR_COUNT: {
            zk_obj_t ret = zk_vfs_blockdev_ioctl(&vfs->blockdev, ZK_BLOCKDEV_IOCTL_BLOCK_COUNT, 0);
            zk_int_t v;
            // Unlike the sector size, the count has no default to fall back on, so None is an
            // error here.
            if (ret == zk_const_none || !zk_obj_get_int_maybe(ret, &v) || v < 0) {
                return RES_ERROR;
            }
            *(LBA_t *)buff = (LBA_t)v;
            return RES_OK;
        }
        case GET_SECTOR_SIZE: {
            zk_obj_t ret = zk_vfs_blockdev_ioctl(&vfs->blockdev, ZK_BLOCKDEV_IOCTL_BLOCK_SIZE, 0);
            zk_int_t v = 512;
            if (ret != zk_const_none && !zk_obj_get_int_maybe(ret, &v)) {
                v = 512;
            }
            // A size that is not positive or does not fit the WORD becomes 512: 4096 is kept, 0
            // and 70000 are not. block_size must follow the value reported, since blockdev_rw
            // sizes its buffer views with it.
            if (v <= 0 || v > 0xFFFF) {
                v = 512;
            }
            *(WORD *)buff = (WORD)v;
            vfs->blockdev.block_size = (size_t)v;
            return RES_OK;
        }
        // The erase block size in sectors; 1 tells f_mkfs that there is no larger block to align
        // to.
        case GET_BLOCK_SIZE:
            *(DWORD *)buff = 1;
            return RES_OK;
        case CTRL_TRIM:
            return RES_OK;
        default:
            return RES_PARERR;
    }
}

void zk_vfs_fat_sync(zk_obj_t obj) {
    // The request goes straight to the device, so data still held in an open file's buffer needs a
    // flush of that file first.
    if (zk_obj_is_type(obj, &zk_fat_vfs_type)) {
        disk_ioctl(ZK_OBJ_TO_PTR(obj), CTRL_SYNC, nullptr);
    }
}
