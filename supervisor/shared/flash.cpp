// The drive as the FAT layer and the USB host see it: a 257-block disk whose block 0 is
// a partition table made up on the fly, over the internal flash blocks of the port.
#include "supervisor/shared/flash.h"
#include "ports/analog/supervisor/internal_flash.h"

#include <string.h>

#if __has_include("supervisor/shared/tick.h")
#include "supervisor/shared/tick.h"
#else
void supervisor_enable_tick(void);
void supervisor_disable_tick(void);
#endif

static bool filesystem_dirty;

bool supervisor_flash_dirty(void) {
    return filesystem_dirty;
}

static void put_le32(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

// One partition of type 0x06 from block 1 over all flash blocks.
static void build_partition_table(uint8_t *buf) {
    memset(buf, 0, 512);
    uint8_t *e = buf + 446;
    e[0] = 0x00;
    e[1] = e[2] = e[3] = 0xFF;
    e[4] = 0x06;
    e[5] = e[6] = e[7] = 0xFF;
    put_le32(e + 8, 1);
    put_le32(e + 12, supervisor_flash_get_block_count());
    buf[510] = 0x55;
    buf[511] = 0xAA;
}

zk_uint_t flash_read_blocks(void *device, uint8_t *dest, uint32_t block, uint32_t num_blocks) {
    if (num_blocks == 0) {
        return 0;
    }
    if (block == 0) {
        build_partition_table(dest);
        if (num_blocks == 1) {
            return 0;
        }
        return supervisor_flash_read_blocks(dest + 512, 0, num_blocks - 1);
    }
    return supervisor_flash_read_blocks(dest, block - 1, num_blocks);
}

zk_uint_t flash_write_blocks(void *device, uint8_t *src, uint32_t block, uint32_t num_blocks) {
    if (block == 0) {
        // The partition table is fixed: a write of it alone is accepted and dropped.
        return num_blocks > 1 ? 1 : 0;
    }
    if (!filesystem_dirty) {
        // Holding the tick keeps the supervisor coming back to flush.
        supervisor_enable_tick();
        filesystem_dirty = true;
    }
    return supervisor_flash_write_blocks(src, block - 1, num_blocks);
}

bool flash_ioctl(void *device, uint32_t request, uint32_t arg, zk_uint_t *out) {
    fs_user_mount_t *vfs = (fs_user_mount_t *)device;
    *out = 0;
    switch (request) {
        case ZK_BLOCKDEV_IOCTL_INIT:
            supervisor_flash_init();
            return true;
        case ZK_BLOCKDEV_IOCTL_DEINIT:
        case ZK_BLOCKDEV_IOCTL_SYNC:
            supervisor_flash_flush();
            return true;
        case ZK_BLOCKDEV_IOCTL_BLOCK_COUNT:
            *out = supervisor_flash_get_block_count() + 1;
            return true;
        case ZK_BLOCKDEV_IOCTL_BLOCK_SIZE:
            *out = vfs->blockdev.block_size;
            return true;
        default:
            return false;
    }
}

void supervisor_flash_init_vfs(fs_user_mount_t *vfs) {
    vfs->base.type = &zk_fat_vfs_type;
    vfs->blockdev.flags |= ZK_BLOCKDEV_FLAG_NATIVE | ZK_BLOCKDEV_FLAG_HAVE_IOCTL;
    vfs->blockdev.block_size = 512;
    vfs->fatfs.drv = vfs;
    vfs->fatfs.part = 1;
    vfs->blockdev.readblocks[0] = zk_const_none;
    vfs->blockdev.readblocks[1] = (zk_obj_t)(uintptr_t)vfs;
    vfs->blockdev.readblocks[2] = (zk_obj_t)(uintptr_t)flash_read_blocks;
    vfs->blockdev.writeblocks[0] = zk_const_none;
    vfs->blockdev.writeblocks[1] = (zk_obj_t)(uintptr_t)vfs;
    vfs->blockdev.writeblocks[2] = (zk_obj_t)(uintptr_t)flash_write_blocks;
    vfs->blockdev.u.ioctl.ioctl[0] = zk_const_none;
    vfs->blockdev.u.ioctl.ioctl[1] = (zk_obj_t)(uintptr_t)vfs;
    vfs->blockdev.u.ioctl.ioctl[2] = (zk_obj_t)(uintptr_t)flash_ioctl;
}

void supervisor_flash_flush(void) {
    port_internal_flash_flush();
    if (filesystem_dirty) {
        supervisor_disable_tick();
    }
    filesystem_dirty = false;
}

void supervisor_flash_release_cache(void) {
    supervisor_flash_flush();
}
