// Files of the emulator's host through semihosting: open() with FileIO and TextIOWrapper
// objects, the source reader and the import system's file test.
#include "extmod/vfs_file.h"
#include "extmod/os_common.h"
#include "ports/qemu/semihost.h"
#include "py/reader.h"
#include "py/runtime.h"

#include <errno.h>
#include <string.h>

// Gives the interpreter the emulator host's files through semihosting handles. open() yields a
// stream object whose reads, writes and seeks act on one handle and keep a position counted here;
// the source reader pulls a script through a 255-byte buffer; the import test opens a path only to
// classify it. All three routes rely on handle_is_dir to keep folders out or to report them.
// Whoever opens a handle must close it: file objects do so in qemu_file_close, the reader in
// reader_close, and the path tests before they return.
typedef struct _qemu_file_obj_t {
    zk_obj_base_t base;
    int32_t handle;      // -1 once closed
    uint32_t pos;        // the host keeps no position that can be asked for
    bool append;         // writes go to the end
    bool readable;
    bool writable;
} qemu_file_obj_t;

extern const zk_obj_type_t qemu_type_fileio;
extern const zk_obj_type_t qemu_type_textio;

// A zero or negative answer from the host becomes EIO, so a failed call is never raised with error
// code 0.
static int host_error(void) {
    int e = semi_errno();
    return e > 0 ? e : EIO;
}

static zk_uint_t qemu_file_read(zk_obj_t o_in, void *buf, zk_uint_t size, int *errcode) {
    qemu_file_obj_t *o = ZK_OBJ_TO_PTR(o_in);
    if (o->handle < 0 || !o->readable) {
        *errcode = EBADF;
        return ZK_STREAM_ERROR;
    }
    if (size == 0) {
        return 0;
    }
    // The host reports a failed read as nothing read, without an error code.
    int32_t n = semi_read(o->handle, buf, size);
    // semi_read is negative only when the host's count makes no sense, so there is no host error
    // to fetch and EIO is fixed.
    if (n < 0) {
        *errcode = EIO;
        return ZK_STREAM_ERROR;
    }
    o->pos += (uint32_t)n;
    return (zk_uint_t)n;
}

static zk_uint_t qemu_file_write(zk_obj_t o_in, const void *buf, zk_uint_t size, int *errcode) {
    qemu_file_obj_t *o = ZK_OBJ_TO_PTR(o_in);
    if (o->handle < 0 || !o->writable) {
        *errcode = EBADF;
        return ZK_STREAM_ERROR;
    }
    int32_t n = semi_write(o->handle, buf, size);
    // When the host takes nothing, semi_write gives 0 and not -1, so 0 for a non-empty request
    // counts as a failure. A partial write is a success: 60 of 100 bytes returns 60.
    if (n < 0 || (n == 0 && size > 0)) {
        *errcode = host_error();
        return ZK_STREAM_ERROR;
    }
    // The host appends at the end wherever the position stood, so the new position is the file's
    // length. After a seek to 0 in a 100-byte file, writing 10 bytes gives 110, not 10. If the
    // length cannot be had, the count is added instead.
    if (o->append) {
        int32_t len = semi_flen(o->handle);
        o->pos = len >= 0 ? (uint32_t)len : o->pos + (uint32_t)n;
    } else {
        o->pos += (uint32_t)n;
    }
    return (zk_uint_t)n;
}

static void qemu_file_close(qemu_file_obj_t *o) {
    if (o->handle >= 0) {
        semi_close(o->handle);
        // The -1 makes a second close do nothing and later reads, writes and seeks fail with
        // EBADF.
        o->handle = -1;
    }
}

static zk_uint_t qemu_file_ioctl(zk_obj_t o_in, zk_uint_t request, uintptr_t arg, int *errcode) {
    qemu_file_obj_t *o = ZK_OBJ_TO_PTR(o_in);
    switch (request) {
        // Writes go straight to the host, so no data is held here to flush.
        case ZK_STREAM_FLUSH:
            return 0;
        case ZK_STREAM_SEEK: {
            struct zk_stream_seek_t *s = (struct zk_stream_seek_t *)arg;
            if (o->handle < 0) {
                *errcode = EBADF;
                return ZK_STREAM_ERROR;
            }
            int64_t base = 0;
            // The host seeks only to absolute positions, so the other origins are worked out here:
            // whence 1 from the tracked position, 2 from the file's length. Offset -10 from the
            // end of a 100-byte file gives 90.
            if (s->whence == 1) {
                base = o->pos;
            } else if (s->whence == 2) {
                int32_t len = semi_flen(o->handle);
                if (len < 0) {
                    *errcode = host_error();
                    return ZK_STREAM_ERROR;
                }
                base = len;
            } else if (s->whence != 0) {
                *errcode = EINVAL;
                return ZK_STREAM_ERROR;
            }
            // Summed in 64 bits so that the range can be checked before the value is narrowed.
            int64_t target = base + s->offset;
            if (target < 0 || target > INT32_MAX) {
                *errcode = EINVAL;
                return ZK_STREAM_ERROR;
            }
            if (semi_seek(o->handle, (uint32_t)target) != 0) {
                *errcode = host_error();
                return ZK_STREAM_ERROR;
            }
            // The position moves only once the host has accepted the seek; the caller gets the
            // absolute position back through the request's offset.
            o->pos = (uint32_t)target;
            s->offset = (zk_int_t)target;
            return 0;
        }
        case ZK_STREAM_CLOSE:
            qemu_file_close(o);
            return 0;
        case ZK_STREAM_GET_FILENO:
            return (zk_uint_t)o->handle;
        default:
            *errcode = EINVAL;
            return ZK_STREAM_ERROR;
    }
}

static void qemu_file_print(const zk_print_t *print, zk_obj_t self_in, zk_print_kind_t kind) {
    qemu_file_obj_t *self = ZK_OBJ_TO_PTR(self_in);
    zk_printf(print, "<io.%q %d>", (qstr)self->base.type->name, (int)self->handle);
}

// Whether an open handle is a directory: opening one succeeds on the host, its length
// is that of the folder's entries, but nothing can be read from it (and the host passes
// no error code for reads). A regular file with a length always yields its first byte.
// Leaves the handle at position 0.
static bool handle_is_dir(int32_t h) {
    byte b;
    if (semi_read(h, &b, 1) == 1) {
        semi_seek(h, 0);
        return false;
    }
    // An empty file also yields no byte, but its length is 0. A failed length query is negative
    // and counts as no folder too.
    return semi_flen(h) > 0;
}

// False covers a path that cannot be opened as well as a plain file, so it says nothing about
// existence.
bool qemu_path_is_dir(const char *path) {
    int32_t h = semi_open(path, strlen(path), SEMI_READ);
    if (h < 0) {
        return false;
    }
    bool dir = handle_is_dir(h);
    semi_close(h);
    return dir;
}

// A folder counts as existing, because the host opens it for reading; 'x' on a folder therefore
// ends in EEXIST.
bool qemu_path_exists(const char *path) {
    int32_t h = semi_open(path, strlen(path), SEMI_READ);
    if (h < 0) {
        return false;
    }
    semi_close(h);
    return true;
}

// The host's open mode for a mode; 'x' opens as 'w' once the file is known not to exist.
static semi_mode semi_mode_of(zk_file_mode_t m) {
    switch (m.kind) {
        case 'r': return m.plus ? SEMI_READ_PLUS : SEMI_READ;
        case 'a': return m.plus ? SEMI_APPEND_PLUS : SEMI_APPEND;
        default: return m.plus ? SEMI_WRITE_PLUS : SEMI_WRITE;
    }
}

static zk_obj_t qemu_open(size_t n_args, const zk_obj_t *pos_args, zk_map_t *kw_args) {
    zk_obj_t file, mode_in;
    zk_file_open_args(n_args, pos_args, kw_args, &file, &mode_in);
    const char *path = zk_os_path_str(file);
    size_t len = strlen(path);
    zk_file_mode_t m = zk_file_parse_mode(zk_obj_str_get_str(mode_in));
    semi_mode mode = semi_mode_of(m);
    // Allocate first so that a MemoryError cannot leak an open handle.
    qemu_file_obj_t *o = zk_obj_malloc_with_finaliser(qemu_file_obj_t, m.binary ? &qemu_type_fileio : &qemu_type_textio);
    // Marks the object as closed until the open has succeeded: if a raise below abandons it, a
    // later close must not act on a stray handle number.
    o->handle = -1;
    // Must come before semi_open, since 'x' maps to a write mode that would empty an existing
    // file.
    if (m.kind == 'x' && qemu_path_exists(path)) {
        zk_raise_OSError_errno_str(EEXIST, file);
    }
    // Writing modes are probed through a separate read handle. A write-only handle cannot yield
    // the probe byte, so a non-empty file opened with 'a' would pass for a folder. Read modes are
    // probed on their own handle below.
    if (mode != SEMI_READ && mode != SEMI_READ_PLUS && qemu_path_is_dir(path)) {
        zk_raise_OSError_errno_str(EISDIR, file);
    }
    int32_t h = semi_open(path, len, mode);
    if (h < 0) {
        zk_raise_OSError_errno_str(host_error(), file);
    }
    if ((mode == SEMI_READ || mode == SEMI_READ_PLUS) && handle_is_dir(h)) {
        // The object does not hold this handle yet, so it has to be closed here before raising.
        semi_close(h);
        zk_raise_OSError_errno_str(EISDIR, file);
    }
    o->handle = h;
    o->append = mode == SEMI_APPEND || mode == SEMI_APPEND_PLUS;
    o->readable = mode == SEMI_READ || mode == SEMI_READ_PLUS || mode == SEMI_WRITE_PLUS || mode == SEMI_APPEND_PLUS;
    o->writable = mode != SEMI_READ;
    o->pos = 0;
    if (o->append) {
        int32_t flen = semi_flen(h);
        o->pos = flen > 0 ? (uint32_t)flen : 0;
    }
    return ZK_OBJ_FROM_PTR(o);
}
// A const object is local to its file in C++ unless declared extern first; main.cpp refers to this
// one.
extern const zk_obj_fun_builtin_var_t zk_vfs_open_obj;
ZK_DEFINE_CONST_FUN_OBJ_KW(zk_vfs_open_obj, 1, qemu_open);

ZK_DEFINE_FILE_TYPES(qemu_type_fileio, qemu_type_textio, qemu_file_read, qemu_file_write, qemu_file_ioctl, qemu_file_print);

// ---- the source reader ----
#define QEMU_READER_BUFSIZE (255)   // the position fields are 8-bit

static zk_uint_t reader_readbyte(void *data) {
    zk_reader_vfs_t *r = (zk_reader_vfs_t *)data;
    if (r->bufpos >= r->buflen) {
        // A 300-byte source is read as 255 and then 45 bytes, and the 45 ends it without another
        // host call. A 510-byte source fills the buffer twice and needs a third read, which
        // returns 0.
        if (r->buflen < r->bufsize) {
            return ZK_READER_EOF;   // the last read was short: end of file
        }
        int32_t n = semi_read(ZK_OBJ_SMALL_INT_VALUE(r->file), r->buf, r->bufsize);
        r->buflen = n > 0 ? (uint8_t)n : 0;
        r->bufpos = 0;
        if (r->buflen == 0) {
            return ZK_READER_EOF;
        }
    }
    return r->buf[r->bufpos++];
}

static void reader_close(void *data) {
    zk_reader_vfs_t *r = (zk_reader_vfs_t *)data;
    // The handle is stored in the block, so it is closed before the block is freed.
    semi_close(ZK_OBJ_SMALL_INT_VALUE(r->file));
    m_free(r);
}

void zk_reader_new_file(zk_reader_t *reader, qstr filename) {
    zk_reader_vfs_t *r = (zk_reader_vfs_t *)m_malloc(sizeof(zk_reader_vfs_t) + QEMU_READER_BUFSIZE);
    const char *path = qstr_str(filename);
    int32_t h = semi_open(path, strlen(path), SEMI_READ);
    if (h < 0) {
        int e = host_error();
        // Raising does not come back here, so the block is released first.
        m_free(r);
        zk_raise_OSError(e);
    }
    if (handle_is_dir(h)) {
        semi_close(h);
        m_free(r);
        zk_raise_OSError(EISDIR);
    }
    // The first fill happens here because reader_readbyte takes a buffer that is not full as the
    // end of input. An empty file leaves buflen at 0 and ends at the first call.
    int32_t n = semi_read(h, r->buf, QEMU_READER_BUFSIZE);
    r->file = ZK_OBJ_NEW_SMALL_INT(h);
    r->bufsize = QEMU_READER_BUFSIZE;
    r->buflen = n > 0 ? (uint8_t)n : 0;
    r->bufpos = 0;
    reader->data = r;
    reader->readbyte = reader_readbyte;
    reader->close = reader_close;
}

// A path that cannot be opened for reading is reported as not existing, whatever the host's
// reason.
zk_import_stat_t zk_import_stat(const char *path) {
    int32_t h = semi_open(path, strlen(path), SEMI_READ);
    if (h < 0) {
        return ZK_IMPORT_STAT_NO_EXIST;
    }
    bool dir = handle_is_dir(h);
    semi_close(h);
    return dir ? ZK_IMPORT_STAT_DIR : ZK_IMPORT_STAT_FILE;
}
