// open() on the host: FileIO and TextIOWrapper objects over the host's file
// descriptors, speaking the native stream protocol so every stream method works.
#include "extmod/vfs_file.h"
#include "extmod/os_common.h"
#include "py/runtime.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

// Open file shared by the binary and text types: host_open stores the host descriptor in it, and
// the read, write and ioctl callbacks work on that descriptor directly. Closing sets fd to -1,
// which read and write then refuse with EBADF.
typedef struct _host_file_obj_t {
    zk_obj_base_t base;
    int fd;
} host_file_obj_t;

// A const object at namespace scope has internal linkage in C++ unless it is declared extern
// first.
extern const zk_obj_type_t host_type_fileio;
extern const zk_obj_type_t host_type_textio;

static zk_uint_t host_file_read(zk_obj_t o_in, void *buf, zk_uint_t size, int *errcode) {
    host_file_obj_t *o = ZK_OBJ_TO_PTR(o_in);
    if (o->fd < 0) {
        *errcode = EBADF;
        return ZK_STREAM_ERROR;
    }
    // Only a call interrupted by a signal is repeated. A short count goes back as it is, and 0
    // means end of file.
    for (;;) {
        ssize_t r = read(o->fd, buf, size);
        if (r >= 0) {
            return (zk_uint_t)r;
        }
        if (errno != EINTR) {
            *errcode = errno;
            return ZK_STREAM_ERROR;
        }
    }
}

static zk_uint_t host_file_write(zk_obj_t o_in, const void *buf, zk_uint_t size, int *errcode) {
    host_file_obj_t *o = ZK_OBJ_TO_PTR(o_in);
    if (o->fd < 0) {
        *errcode = EBADF;
        return ZK_STREAM_ERROR;
    }
    // A partial write is returned as its byte count; the rest is not retried here.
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
        // Nothing is buffered in this object, since each write goes straight to the descriptor.
        case ZK_STREAM_FLUSH:
            return 0;
        case ZK_STREAM_SEEK: {
            struct zk_stream_seek_t *s = (struct zk_stream_seek_t *)arg;
            off_t r = lseek(o->fd, s->offset, s->whence);
            if (r == (off_t)-1) {
                *errcode = errno;
                return ZK_STREAM_ERROR;
            }
            // The request struct carries the answer too: the offset passed in is replaced by the
            // resulting absolute position.
            s->offset = (zk_int_t)r;
            return 0;
        }
        case ZK_STREAM_CLOSE:
            // A repeated close does nothing, so it cannot hit a descriptor number the system has
            // since given to another file.
            if (o->fd >= 0) {
                close(o->fd);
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
    zk_printf(print, "<io.%q %d>", (qstr)self->base.type->name, self->fd);
}

// The open() flags of a mode.
static int host_file_flags(zk_file_mode_t m) {
    int flags;
    switch (m.kind) {
        case 'r': flags = O_RDONLY; break;
        case 'w': flags = O_WRONLY | O_CREAT | O_TRUNC; break;
        case 'x': flags = O_WRONLY | O_CREAT | O_EXCL; break;
        default: flags = O_WRONLY | O_CREAT | O_APPEND; break;
    }
    if (m.plus) {
        // Only the access mode is swapped; the creation flags stay. So "w+" gives O_RDWR | O_CREAT
        // | O_TRUNC, while "r+" still fails on a missing file.
        flags = (flags & ~(O_RDONLY | O_WRONLY)) | O_RDWR;
    }
    return flags;
}

static zk_obj_t host_open(size_t n_args, const zk_obj_t *pos_args, zk_map_t *kw_args) {
    zk_obj_t file, mode_in;
    zk_file_open_args(n_args, pos_args, kw_args, &file, &mode_in);
    const char *path = zk_os_path_str(file);
    zk_file_mode_t mode = zk_file_parse_mode(zk_obj_str_get_str(mode_in));
    int flags = host_file_flags(mode);
    int fd;
    do {
        // O_CLOEXEC keeps the descriptor out of programs started by exec. The 0644 applies only
        // when the file is created, and the umask narrows it.
        fd = open(path, flags | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        zk_raise_OSError_errno_str(errno, file);
    }
    host_file_obj_t *o = zk_obj_malloc_with_finaliser(host_file_obj_t, mode.binary ? &host_type_fileio : &host_type_textio);
    o->fd = fd;
    return ZK_OBJ_FROM_PTR(o);
}
extern const zk_obj_fun_builtin_var_t zk_vfs_open_obj;
ZK_DEFINE_CONST_FUN_OBJ_KW(zk_vfs_open_obj, 1, host_open);

ZK_DEFINE_FILE_TYPES(host_type_fileio, host_type_textio, host_file_read, host_file_write, host_file_ioctl, host_file_print);
