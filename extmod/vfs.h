// The virtual filesystem: a mount table that maps absolute paths to volume objects,
// path lookup, and the block-device interface every disk volume talks through.
#pragma once
#include "py/obj.h"

// Results of path lookup besides a mount record.
#define ZK_VFS_ROOT ((zk_vfs_mount_t *)0)   // the path is the root of the virtual tree
#define ZK_VFS_NONE ((zk_vfs_mount_t *)1)   // no volume serves the path

#define ZK_S_IFDIR (0x4000)
#define ZK_S_IFREG (0x8000)

// Block-device flags; the protection bits belong to the volume.
#define ZK_BLOCKDEV_FLAG_NATIVE (0x0001)
#define ZK_BLOCKDEV_FLAG_FREE_OBJ (0x0002)
#define ZK_BLOCKDEV_FLAG_HAVE_IOCTL (0x0004)
#define ZK_BLOCKDEV_FLAG_NO_FILESYSTEM (0x0008)
#define ZK_BLOCKDEV_FLAG_USB_WRITABLE (0x0010)
#define ZK_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED (0x0020)
#define ZK_BLOCKDEV_FLAG_LOCKED (0x0040)
#define ZK_BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION (0x0080)

// Control requests.
#define ZK_BLOCKDEV_IOCTL_INIT (1)
#define ZK_BLOCKDEV_IOCTL_DEINIT (2)
#define ZK_BLOCKDEV_IOCTL_SYNC (3)
#define ZK_BLOCKDEV_IOCTL_BLOCK_COUNT (4)
#define ZK_BLOCKDEV_IOCTL_BLOCK_SIZE (5)
#define ZK_BLOCKDEV_IOCTL_BLOCK_ERASE (6)

// Native device functions: the device argument comes first; read and write return 0 on
// success, ioctl reports whether it knows the request and stores its result.
typedef zk_uint_t (*zk_vfs_native_rw_t)(void *dev, uint8_t *buf, uint32_t block, uint32_t count);
typedef bool (*zk_vfs_native_ioctl_t)(void *dev, uint32_t request, uint32_t arg, zk_uint_t *out);

// For a Python device each array holds the bound method (method, self) and room for its
// arguments. For a native device: element 0 none, element 1 the device argument, element
// 2 the native function.
typedef struct _zk_vfs_blockdev_t {
    uint16_t flags;
    size_t block_size;
    zk_obj_t readblocks[5];
    zk_obj_t writeblocks[5];
    union {
        struct {
            zk_obj_t ioctl[4];
        } ioctl;
        struct {
            zk_obj_t sync[2];
            zk_obj_t count[2];
        } old;
    } u;
} zk_vfs_blockdev_t;

void zk_vfs_blockdev_init(zk_vfs_blockdev_t *self, zk_obj_t bdev);
int zk_vfs_blockdev_read(zk_vfs_blockdev_t *self, size_t block_num, size_t num_blocks, uint8_t *buf);
int zk_vfs_blockdev_write(zk_vfs_blockdev_t *self, size_t block_num, size_t num_blocks, const uint8_t *buf);
zk_obj_t zk_vfs_blockdev_ioctl(zk_vfs_blockdev_t *self, uintptr_t cmd, uintptr_t arg);

// One mount: path (terminated), its length, the volume object, the next (older) mount.
typedef struct _zk_vfs_mount_t {
    const char *str;
    size_t len;
    zk_obj_t obj;
    struct _zk_vfs_mount_t *next;
} zk_vfs_mount_t;

// The mount that serves path, ZK_VFS_ROOT or ZK_VFS_NONE; *path_out is the remainder
// within the volume.
zk_vfs_mount_t *zk_vfs_lookup_path(const char *path, const char **path_out);
// 0 no such entry, 1 directory, 2 file.
int zk_vfs_import_stat(const char *path);
// Removes a mount given its path or its volume object and calls the volume's umount().
void zk_vfs_umount(zk_obj_t mnt_in);
// The built-in open(): resolves the path and calls the volume's open(path, mode).
zk_obj_t zk_vfs_open(size_t n_args, const zk_obj_t *pos_args, zk_map_t *kw_args);
// Calls meth_name(path_remainder, extra args...) on the volume serving path_in.
zk_obj_t zk_vfs_proxy_call(zk_vfs_mount_t *vfs, qstr meth_name, size_t n_args, const zk_obj_t *args);
