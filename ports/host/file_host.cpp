// open() on the host: FileIO and TextIOWrapper objects over the host's file
// descriptors, speaking the native stream protocol so every stream method works.
#include "py/runtime.h"
#include "py/stream.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

// Turns an open() call into an object that owns one host descriptor and does its reads, writes,
// seeks and closes directly on it. host_open parses the mode, opens the path and picks one of two
// types. Both types share the same stream functions and method table, so they differ only in name
// and in one field of their protocol tables. The fd field is the only state: it is set once after
// a successful open and becomes -1 on close, which the other functions rely on to recognise a
// closed file.
typedef struct _host_file_obj_t {
    zk_obj_base_t base;
    int fd;
} host_file_obj_t;

// Declared ahead because host_open takes their addresses before the definitions at the end.
extern const zk_obj_type_t host_type_fileio;
extern const zk_obj_type_t host_type_textio;

// A short count is returned as it is, and 0 at end of file counts as success, not as an error.
static zk_uint_t host_file_read(zk_obj_t o_in, void *buf, zk_uint_t size, int *errcode) {
    host_file_obj_t *o = ZK_OBJ_TO_PTR(o_in);
    if (o->fd < 0) {
        *errcode = EBADF;
        return ZK_STREAM_ERROR;
    }
    for (;;) {
        ssize_t r = read(o->fd, buf, size);
        if (r >= 0) {
            return (zk_uint_t)r;
        }
        // A signal such as Ctrl-C can interrupt the call before any data moves; EINTR is therefore
        // retried and never reaches the caller.
        if (errno != EINTR) {
            *errcode = errno;
            return ZK_STREAM_ERROR;
        }
    }
}

// One successful write() ends the call even if it took fewer than size bytes; the caller learns
// this from the count.
static zk_uint_t host_file_write(zk_obj_t o_in, const void *buf, zk_uint_t size, int *errcode) {
    host_file_obj_t *o = ZK_OBJ_TO_PTR(o_in);
    if (o->fd < 0) {
        *errcode = EBADF;
        return ZK_STREAM_ERROR;
    }
    for (;;) {
        ssize_t r = write(o->fd, buf, size);
        if (r >= 0) {
            return (zk_uint_t)r;
        }
        if (errno != EINTR) {
            *errcode = errno;
            return ZK_STREAM_ERROR;
        }
    }
}

static zk_uint_t host_file_ioctl(zk_obj_t o_in, zk_uint_t request, uintptr_t arg, int *errcode) {
    host_file_obj_t *o = ZK_OBJ_TO_PTR(o_in);
    switch (request) {
        // Nothing is buffered in this object, since each write goes straight to the descriptor, so
        // there is nothing to push out.
        case ZK_STREAM_FLUSH:
            return 0;
        case ZK_STREAM_SEEK: {
            struct zk_stream_seek_t *s = (struct zk_stream_seek_t *)arg;
            // There is no check for a closed file here: lseek on -1 fails with EBADF and takes the
            // error path below.
            off_t r = lseek(o->fd, s->offset, s->whence);
            if (r == (off_t)-1) {
                *errcode = errno;
                return ZK_STREAM_ERROR;
            }
            // The struct carries the result back: offset -10 from the end of a 100-byte file comes
            // back as 90.
            s->offset = (zk_int_t)r;
            return 0;
        }
        case ZK_STREAM_CLOSE:
            if (o->fd >= 0) {
                close(o->fd);
                // Marks the file closed, so a second close or the finaliser does nothing. Without
                // it, they could close an unrelated file that had since been given the same
                // number.
                o->fd = -1;
            }
            return 0;
        case ZK_STREAM_GET_FILENO:
            return (zk_uint_t)o->fd;
        default:
            *errcode = EINVAL;
            return ZK_STREAM_ERROR;
    }
}

static void host_file_print(const zk_print_t *print, zk_obj_t self_in, zk_print_kind_t kind) {
    host_file_obj_t *self = ZK_OBJ_TO_PTR(self_in);
    // The name comes from the object's type, so one printer serves both: "<io.TextIOWrapper 3>",
    // for example, or -1 as the number once closed.
    zk_printf(print, "<io.%q %d>", (qstr)self->base.type->name, self->fd);
}

static zk_obj_t host_file_enter(zk_obj_t self_in) {
    return self_in;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(host_file_enter_obj, host_file_enter);

// Closed by its finaliser if a program drops it without closing.
static zk_obj_t host_file_del(zk_obj_t self_in) {
    host_file_obj_t *self = ZK_OBJ_TO_PTR(self_in);
    if (self->fd >= 0) {
        close(self->fd);
        self->fd = -1;
    }
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(host_file_del_obj, host_file_del);

// Mode letters: exactly one of r/w/x/a, at most one '+', at most one of b/t.
static int host_file_parse_mode(const char *mode, bool *binary) {
    // Letters are counted because the flags cannot show whether one was given: O_RDONLY is 0 on
    // common hosts, so "r" would look like an empty mode.
    int kind = 0, plus = 0, bt = 0;
    int flags = 0;
    *binary = false;
    for (const char *m = mode; *m; m++) {
        switch (*m) {
            case 'r': kind++; flags = O_RDONLY; break;
            case 'w': kind++; flags = O_WRONLY | O_CREAT | O_TRUNC; break;
            case 'x': kind++; flags = O_WRONLY | O_CREAT | O_EXCL; break;
            case 'a': kind++; flags = O_WRONLY | O_CREAT | O_APPEND; break;
            case '+': plus++; break;
            case 'b': bt++; *binary = true; break;
            case 't': bt++; break;
            // 99 can't fall back to 1 through later letters, so an unknown letter anywhere fails
            // the check below.
            default: kind = 99; break;
        }
    }
    if (kind != 1 || plus > 1 || bt > 1) {
        zk_raise_ValueError_varg(ZK_ERROR_TEXT("Invalid %q"), ZK_QSTR_mode);
    }
    if (plus) {
        // Applied after the loop, so "r+" and "+r" mean the same. Only the access mode changes:
        // "w+" becomes O_RDWR | O_CREAT | O_TRUNC and still empties the file.
        flags = (flags & ~(O_RDONLY | O_WRONLY)) | O_RDWR;
    }
    return flags;
}

static zk_obj_t host_open(size_t n_args, const zk_obj_t *pos_args, zk_map_t *kw_args) {
    static const zk_arg_t allowed_args[] = {
        {ZK_QSTR_file, ZK_ARG_OBJ | ZK_ARG_REQUIRED, {.u_obj = ZK_OBJ_NULL}},
        {ZK_QSTR_mode, ZK_ARG_OBJ, {.u_rom_obj = ZK_ROM_QSTR(ZK_QSTR_r)}},
        {ZK_QSTR_buffering, ZK_ARG_OBJ, {.u_rom_obj = ZK_ROM_NONE}},
        {ZK_QSTR_encoding, ZK_ARG_OBJ, {.u_rom_obj = ZK_ROM_NONE}},
    };
    zk_arg_val_t args[4];
    zk_arg_parse_all(n_args, pos_args, kw_args, 4, allowed_args, args);
    const char *path = zk_obj_str_get_str(args[0].u_obj);
    bool binary;
    // The mode is checked before open(), so a bad one raises without creating or truncating
    // anything.
    int flags = host_file_parse_mode(zk_obj_str_get_str(args[1].u_obj), &binary);
    int fd;
    do {
        // O_CLOEXEC keeps the descriptor from programs started by exec. 0644 matters only when the
        // file is created, and the umask may reduce it.
        fd = open(path, flags | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        zk_raise_OSError_errno_str(errno, args[0].u_obj);
    }
    host_file_obj_t *o = zk_obj_malloc_with_finaliser(host_file_obj_t, binary ? &host_type_fileio : &host_type_textio);
    o->fd = fd;
    return ZK_OBJ_FROM_PTR(o);
}
// In C++ a const object is local to its file unless declared extern first; main.cpp refers to this
// one by name.
extern const zk_obj_fun_builtin_var_t zk_vfs_open_obj;
ZK_DEFINE_CONST_FUN_OBJ_KW(zk_vfs_open_obj, 1, host_open);

static const zk_rom_map_elem_t host_file_locals_dict_table[] = {
    ZK_STREAM_FILE_LOCALS_TABLE_ENTRIES,
    {ZK_ROM_QSTR(ZK_QSTR___del__), ZK_ROM_PTR(&host_file_del_obj)},
    {ZK_ROM_QSTR(ZK_QSTR___enter__), ZK_ROM_PTR(&host_file_enter_obj)},
};
static ZK_DEFINE_CONST_DICT(host_file_locals_dict, host_file_locals_dict_table);

static const zk_stream_p_t host_fileio_stream_p = {
    ZK_QSTR_protocol_stream, host_file_read, host_file_write, host_file_ioctl, 0, 0, 0, 0,
};
static const zk_stream_p_t host_textio_stream_p = {
    ZK_QSTR_protocol_stream, host_file_read, host_file_write, host_file_ioctl, 1, 0, 0, 0,
};

ZK_DEFINE_CONST_OBJ_TYPE(host_type_fileio, ZK_QSTR_FileIO, ZK_TYPE_FLAG_ITER_IS_STREAM,
    print, host_file_print,
    iter, zk_stream_unbuffered_iter,
    protocol, &host_fileio_stream_p,
    locals_dict, &host_file_locals_dict);

ZK_DEFINE_CONST_OBJ_TYPE(host_type_textio, ZK_QSTR_TextIOWrapper, ZK_TYPE_FLAG_ITER_IS_STREAM,
    print, host_file_print,
    iter, zk_stream_unbuffered_iter,
    protocol, &host_textio_stream_p,
    locals_dict, &host_file_locals_dict);
