// Files of a FAT volume: FileIO (binary) and TextIOWrapper (text) objects over the FAT
// module's file state, speaking the native stream protocol. An unreferenced open file
// is closed by its finaliser.
#include "extmod/vfs_fat.h"
#include "extmod/vfs_file.h"
#include "py/runtime.h"

#include <errno.h>
#include <string.h>

// open is true only between a successful f_open and the close. Read, write and the ioctl requests
// other than close test it first, as fp must not be used outside that span.
typedef struct _pyb_file_obj_t {
    zk_obj_base_t base;
    FIL fp;
    bool open;
} pyb_file_obj_t;

static pyb_file_obj_t *file_of(zk_obj_t o) {
    return (pyb_file_obj_t *)ZK_OBJ_TO_PTR(o);
}

static zk_uint_t file_read(zk_obj_t o_in, void *buf, zk_uint_t size, int *errcode) {
    pyb_file_obj_t *self = file_of(o_in);
    if (!self->open) {
        *errcode = EBADF;
        return ZK_STREAM_ERROR;
    }
    UINT got;
    // f_read stops at the end of the file, so got may be less than size, and 0 means the end.
    FRESULT res = f_read(&self->fp, buf, size, &got);
    if (res != FR_OK) {
        *errcode = fresult_to_errno(res);
        return ZK_STREAM_ERROR;
    }
    return got;
}

static zk_uint_t file_write(zk_obj_t o_in, const void *buf, zk_uint_t size, int *errcode) {
    pyb_file_obj_t *self = file_of(o_in);
    if (!self->open) {
        *errcode = EBADF;
        return ZK_STREAM_ERROR;
    }
    UINT put;
    FRESULT res = f_write(&self->fp, buf, size, &put);
    if (res != FR_OK) {
        *errcode = fresult_to_errno(res);
        return ZK_STREAM_ERROR;
    }
    // f_write reports a full disk as success with a short count, so the count has to be compared.
    // The bytes that did fit have been written.
    if (put != size) {
        // The volume is full.
        *errcode = ENOSPC;
        return ZK_STREAM_ERROR;
    }
    return put;
}

// open is cleared first, so a second close, or the finaliser after an explicit close, does
// nothing.
static void file_close(pyb_file_obj_t *self) {
    if (self->open) {
        self->open = false;
        f_close(&self->fp);
    }
}

static zk_uint_t file_ioctl(zk_obj_t o_in, zk_uint_t request, uintptr_t arg, int *errcode) {
    pyb_file_obj_t *self = file_of(o_in);
    // Handled before the EBADF test, so closing a closed file succeeds.
    if (request == ZK_STREAM_CLOSE) {
        file_close(self);
        return 0;
    }
    if (!self->open) {
        *errcode = EBADF;
        return ZK_STREAM_ERROR;
    }
    switch (request) {
        case ZK_STREAM_SEEK: {
            struct zk_stream_seek_t *s = (struct zk_stream_seek_t *)arg;
            // Computed in 64 bits so the range check sees the true value before the cast to
            // FSIZE_t. In a 10-byte file, whence 2 with offset -3 gives 7, while -11 gives -1 and
            // EINVAL.
            long long target;
            switch (s->whence) {
                case 0: target = s->offset; break;
                case 1: target = (long long)f_tell(&self->fp) + s->offset; break;
                case 2: target = (long long)f_size(&self->fp) + s->offset; break;
                default:
                    *errcode = EINVAL;
                    return ZK_STREAM_ERROR;
            }
            if (target < 0 || target > 0xFFFFFFFFLL) {
                *errcode = EINVAL;
                return ZK_STREAM_ERROR;
            }
            FRESULT res = f_lseek(&self->fp, (FSIZE_t)target);
            if (res != FR_OK) {
                *errcode = fresult_to_errno(res);
                return ZK_STREAM_ERROR;
            }
            // The position is read back because f_lseek stops at the end of a file opened only for
            // reading: asking for 100 in a 10-byte file gives 10.
            s->offset = (zk_int_t)f_tell(&self->fp);
            return 0;
        }
        case ZK_STREAM_FLUSH: {
            FRESULT res = f_sync(&self->fp);
            if (res != FR_OK) {
                *errcode = fresult_to_errno(res);
                return ZK_STREAM_ERROR;
            }
            return 0;
        }
        default:
            *errcode = EINVAL;
            return ZK_STREAM_ERROR;
    }
}

static void file_print(const zk_print_t *print, zk_obj_t self_in, zk_print_kind_t kind) {
    zk_printf(print, "<io.%q %p>", (qstr)file_of(self_in)->base.type->name, ZK_OBJ_TO_PTR(self_in));
}

// The FAT module's open flags of a mode.
static BYTE fat_mode_flags(zk_file_mode_t m) {
    BYTE flags;
    switch (m.kind) {
        case 'r': flags = FA_READ; break;
        case 'w': flags = FA_WRITE | FA_CREATE_ALWAYS; break;
        case 'x': flags = FA_WRITE | FA_CREATE_NEW; break;
        // Only 'a' is left here, as zk_file_parse_mode lets no other letter through.
        default: flags = FA_WRITE | FA_OPEN_APPEND; break;
    }
    // Adds both directions but no create flag, so r+ needs an existing file while w+ creates or
    // empties one.
    if (m.plus) {
        flags |= FA_READ | FA_WRITE;
    }
    return flags;
}

zk_obj_t zk_vfs_fat_file_open(zk_obj_t fs_in, zk_obj_t path_in, zk_obj_t mode_in) {
    fs_user_mount_t *vfs = (fs_user_mount_t *)ZK_OBJ_TO_PTR(fs_in);
    zk_file_mode_t m = zk_file_parse_mode(zk_obj_str_get_str(mode_in));
    BYTE mode = fat_mode_flags(m);
    if ((mode & FA_WRITE) && !filesystem_is_writable_by_python(vfs)) {
        zk_raise_OSError(EROFS);
    }
    const char *path = zk_obj_str_get_str(path_in);
    pyb_file_obj_t *o = zk_obj_malloc_with_finaliser(pyb_file_obj_t, m.binary ? &zk_type_vfs_fat_fileio : &zk_type_vfs_fat_textio);
    // Stays false until f_open succeeds, so the finaliser leaves an unopened fp alone.
    o->open = false;
    FRESULT res = f_open(&vfs->fatfs, &o->fp, path, mode);
    if (res != FR_OK) {
        m_del_obj(pyb_file_obj_t, o);
        zk_raise_OSError_errno_str(fresult_to_errno(res), path_in);
    }
    o->open = true;
    if (!(mode & FA_WRITE)) {
        // Reading files get a cluster map, so seeks do not walk the FAT chain.
        DWORD probe[2] = {2, 0};
        // The first pass only measures: with room for 2 entries, f_lseek puts the needed count in
        // probe[0] and returns FR_NOT_ENOUGH_CORE, or FR_OK for an empty file. A file in 3
        // fragments needs 2 + 2 * 3 = 8 entries. cltbl is cleared afterwards because probe lives
        // on the stack.
        o->fp.cltbl = probe;
        res = f_lseek(&o->fp, CREATE_LINKMAP);
        o->fp.cltbl = nullptr;
        if (res == FR_NOT_ENOUGH_CORE || res == FR_OK) {
            DWORD need = probe[0];
            DWORD *map = (DWORD *)m_malloc_maybe(need * sizeof(DWORD));
            // The map is optional: when memory is short or the second pass fails, cltbl stays null
            // and the file opens all the same.
            if (map != nullptr) {
                map[0] = need;
                o->fp.cltbl = map;
                if (f_lseek(&o->fp, CREATE_LINKMAP) != FR_OK) {
                    o->fp.cltbl = nullptr;
                    m_free(map);
                }
            }
        }
    }
    return ZK_OBJ_FROM_PTR(o);
}

ZK_DEFINE_FILE_TYPES(zk_type_vfs_fat_fileio, zk_type_vfs_fat_textio, file_read, file_write, file_ioctl, file_print);
