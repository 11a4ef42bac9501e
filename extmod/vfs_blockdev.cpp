// The block-device interface: native devices (function pointers) and Python objects with
// readblocks/writeblocks/ioctl (or the older sync/count pair) look the same to the FAT glue.
#include "extmod/vfs.h"
#include "py/runtime.h"

#include <errno.h>

// A native device reuses the method slots: m[1] holds the device pointer and m[2] the function,
// the places where a Python method keeps self and its first argument.
static void *native_dev(const zk_obj_t *m) {
    return (void *)(uintptr_t)m[1];
}

static zk_vfs_native_rw_t native_rw(const zk_obj_t *m) {
    return (zk_vfs_native_rw_t)(uintptr_t)m[2];
}

// A Python device's result: none or True is success, False is EIO, an integer <= 0
// stands, anything positive is EINVAL.
static int blockdev_result(zk_obj_t ret) {
    if (ret == zk_const_none || ret == zk_const_true) {
        return 0;
    }
    if (ret == zk_const_false) {
        return -EIO;
    }
    zk_int_t v;
    if (zk_obj_get_int_maybe(ret, &v)) {
        return v <= 0 ? (int)v : -EINVAL;
    }
    return -EINVAL;
}

// Loads the device's methods once, so later calls only fill in arguments. readblocks is required;
// a missing writeblocks leaves slot 0 null, which zk_vfs_blockdev_write turns into -EROFS. Without
// ioctl the older pair is used, where count is required and sync optional. Flags are only OR-ed
// here, so the caller must set them first.
void zk_vfs_blockdev_init(zk_vfs_blockdev_t *self, zk_obj_t bdev) {
    zk_load_method(bdev, ZK_QSTR_readblocks, self->readblocks);
    zk_load_method_maybe(bdev, ZK_QSTR_writeblocks, self->writeblocks);
    zk_load_method_maybe(bdev, ZK_QSTR_ioctl, self->u.ioctl.ioctl);
    if (self->u.ioctl.ioctl[0] != ZK_OBJ_NULL) {
        self->flags |= ZK_BLOCKDEV_FLAG_HAVE_IOCTL;
    } else {
        zk_load_method_maybe(bdev, ZK_QSTR_sync, self->u.old.sync);
        zk_load_method(bdev, ZK_QSTR_count, self->u.old.count);
    }
}

static int blockdev_rw(zk_vfs_blockdev_t *self, zk_obj_t *m, size_t block_num, size_t num_blocks, uint8_t *buf) {
    if (self->flags & ZK_BLOCKDEV_FLAG_NATIVE) {
        zk_uint_t r = native_rw(m)(native_dev(m), buf, (uint32_t)block_num, (uint32_t)num_blocks);
        return r == 0 ? 0 : -EIO;
    }
    // Slots 0 and 1 keep the loaded method and self, so the array serves call after call. This
    // must stay below the native branch, where m[2] is the function pointer. The bytearray refers
    // to buf without a copy: 4 blocks of 512 bytes give a 2048-byte view.
    m[2] = ZK_OBJ_NEW_SMALL_INT(block_num);
    m[3] = zk_obj_new_bytearray_by_ref(num_blocks * self->block_size, buf);
    zk_obj_t ret = zk_call_method_n_kw(2, 0, m);
    // The view must not outlive the caller's buffer.
    m[3] = zk_const_none;
    return blockdev_result(ret);
}

int zk_vfs_blockdev_read(zk_vfs_blockdev_t *self, size_t block_num, size_t num_blocks, uint8_t *buf) {
    return blockdev_rw(self, self->readblocks, block_num, num_blocks, buf);
}

int zk_vfs_blockdev_write(zk_vfs_blockdev_t *self, size_t block_num, size_t num_blocks, const uint8_t *buf) {
    if (self->writeblocks[0] == ZK_OBJ_NULL) {
        return -EROFS;
    }
    return blockdev_rw(self, self->writeblocks, block_num, num_blocks, (uint8_t *)buf);
}

// None stands for no answer: a native function that returns false, or a command the older pair
// does not know. The caller picks its own default.
zk_obj_t zk_vfs_blockdev_ioctl(zk_vfs_blockdev_t *self, uintptr_t cmd, uintptr_t arg) {
    if (self->flags & ZK_BLOCKDEV_FLAG_HAVE_IOCTL) {
        zk_obj_t *m = self->u.ioctl.ioctl;
        if (self->flags & ZK_BLOCKDEV_FLAG_NATIVE) {
            zk_vfs_native_ioctl_t fn = (zk_vfs_native_ioctl_t)(uintptr_t)m[2];
            zk_uint_t out = 0;
            if (fn(native_dev(m), (uint32_t)cmd, (uint32_t)arg, &out)) {
                return ZK_OBJ_NEW_SMALL_INT(out);
            }
            return zk_const_none;
        }
        m[2] = ZK_OBJ_NEW_SMALL_INT(cmd);
        m[3] = ZK_OBJ_NEW_SMALL_INT(arg);
        return zk_call_method_n_kw(2, 0, m);
    }
    switch (cmd) {
        case ZK_BLOCKDEV_IOCTL_SYNC:
            if (self->u.old.sync[0] != ZK_OBJ_NULL) {
                zk_call_method_n_kw(0, 0, self->u.old.sync);
            }
            break;
        case ZK_BLOCKDEV_IOCTL_BLOCK_COUNT:
            return zk_call_method_n_kw(0, 0, self->u.old.count);
    }
    return zk_const_none;
}
