// The board's drive as a disk: disk block 0 is a synthesized partition table, blocks
// 1..256 are the internal flash blocks; a native block device for the FAT volumes.
#pragma once
#include "extmod/vfs_fat.h"

#define TOVRA_DRIVE_BLOCK_COUNT (257)

zk_uint_t flash_read_blocks(void *device, uint8_t *dest, uint32_t block, uint32_t num_blocks);
zk_uint_t flash_write_blocks(void *device, uint8_t *src, uint32_t block, uint32_t num_blocks);
bool flash_ioctl(void *device, uint32_t request, uint32_t arg, zk_uint_t *out);

// Makes vfs the FAT volume over the internal flash (partition 1).
void supervisor_flash_init_vfs(fs_user_mount_t *vfs);
void supervisor_flash_flush(void);
void supervisor_flash_release_cache(void);
// A block has been written since the last flush.
bool supervisor_flash_dirty(void);
