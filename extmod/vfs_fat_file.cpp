// Files of a FAT volume: FileIO (binary) and TextIOWrapper (text) objects over the FAT
// module's file state, speaking the native stream protocol. An unreferenced open file
// is closed by its finaliser.
#include "extmod/vfs_fat.h"
#include "py/runtime.h"
#include "py/stream.h"

#include <errno.h>
#include <string.h>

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
    if (put != size) {
        // The volume is full.
        *errcode = ENOSPC;
        return ZK_STREAM_ERROR;
    }
    return put;
}

static void file_close(pyb_file_obj_t *self) {
    if (self->open) {
        self->open = false;
        f_close(&self->fp);
    }
}

static zk_uint_t file_ioctl(zk_obj_t o_in, zk_uint_t request, uintptr_t arg, int *errcode) {
    pyb_file_obj_t *self = file_of(o_in);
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

static zk_obj_t file_enter(zk_obj_t self_in) {
    return self_in;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(file_enter_obj, file_enter);

static zk_obj_t file_del(zk_obj_t self_in) {
    file_close(file_of(self_in));
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(file_del_obj, file_del);

// Mode letters: exactly one of r/w/x/a, at most one '+', at most one of b/t.
static BYTE parse_mode(const char *mode, bool *binary) {
    int kind = 0, plus = 0, bt = 0;
    BYTE flags = 0;
    *binary = false;
    for (const char *m = mode; *m; m++) {
        switch (*m) {
            case 'r': kind++; flags = FA_READ; break;
            case 'w': kind++; flags = FA_WRITE | FA_CREATE_ALWAYS; break;
            case 'x': kind++; flags = FA_WRITE | FA_CREATE_NEW; break;
            case 'a': kind++; flags = FA_WRITE | FA_OPEN_APPEND; break;
            case '+': plus++; break;
            case 'b': bt++; *binary = true; break;
            case 't': bt++; break;
            default: kind = 99; break;
        }
    }
    if (kind != 1 || plus > 1 || bt > 1) {
        zk_raise_ValueError_varg(ZK_ERROR_TEXT("Invalid %q"), ZK_QSTR_mode);
    }
    if (plus) {
        flags |= FA_READ | FA_WRITE;
    }
    return flags;
}

zk_obj_t zk_vfs_fat_file_open(zk_obj_t fs_in, zk_obj_t path_in, zk_obj_t mode_in) {
    fs_user_mount_t *vfs = (fs_user_mount_t *)ZK_OBJ_TO_PTR(fs_in);
    bool binary;
    BYTE mode = parse_mode(zk_obj_str_get_str(mode_in), &binary);
    if ((mode & FA_WRITE) && !filesystem_is_writable_by_python(vfs)) {
        zk_raise_OSError(EROFS);
    }
    const char *path = zk_obj_str_get_str(path_in);
    pyb_file_obj_t *o = zk_obj_malloc_with_finaliser(pyb_file_obj_t, binary ? &zk_type_vfs_fat_fileio : &zk_type_vfs_fat_textio);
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
        o->fp.cltbl = probe;
        res = f_lseek(&o->fp, CREATE_LINKMAP);
        o->fp.cltbl = nullptr;
        if (res == FR_NOT_ENOUGH_CORE || res == FR_OK) {
            DWORD need = probe[0];
            DWORD *map = (DWORD *)m_malloc_maybe(need * sizeof(DWORD));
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

static const zk_rom_map_elem_t file_locals_dict_table[] = {
    ZK_STREAM_FILE_LOCALS_TABLE_ENTRIES,
    {ZK_ROM_QSTR(ZK_QSTR___del__), ZK_ROM_PTR(&file_del_obj)},
    {ZK_ROM_QSTR(ZK_QSTR___enter__), ZK_ROM_PTR(&file_enter_obj)},
};
static ZK_DEFINE_CONST_DICT(file_locals_dict, file_locals_dict_table);

static const zk_stream_p_t fileio_stream_p = {
    ZK_QSTR_protocol_stream, file_read, file_write, file_ioctl, 0, 0, 0, 0,
};
static const zk_stream_p_t textio_stream_p = {
    ZK_QSTR_protocol_stream, file_read, file_write, file_ioctl, 1, 0, 0, 0,
};

ZK_DEFINE_CONST_OBJ_TYPE(zk_type_vfs_fat_fileio, ZK_QSTR_FileIO, ZK_TYPE_FLAG_ITER_IS_STREAM,
    print, file_print,
    iter, zk_stream_unbuffered_iter,
    protocol, &fileio_stream_p,
    locals_dict, &file_locals_dict);

ZK_DEFINE_CONST_OBJ_TYPE(zk_type_vfs_fat_textio, ZK_QSTR_TextIOWrapper, ZK_TYPE_FLAG_ITER_IS_STREAM,
    print, file_print,
    iter, zk_stream_unbuffered_iter,
    protocol, &textio_stream_p,
    locals_dict, &file_locals_dict);
