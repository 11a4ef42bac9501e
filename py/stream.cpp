// The stream protocol helpers and the generic stream methods (read, readinto, readline,
// readlines, write, seek, tell, flush, close, __exit__, line iteration).
#include <string.h>
#include "py/runtime.h"
#include "py/stream.h"

// Connects Python-level stream methods to the native read, write and ioctl functions that a type
// publishes in its protocol slot. Methods first validate the stream with zk_get_stream_raise, then
// either call the protocol directly or go through zk_stream_rw, which repeats partial transfers.
// Failures travel as ZK_STREAM_ERROR plus an error code until a method turns them into OSError.
// For reads and writes, ZK_EAGAIN is not raised: it yields None when nothing was transferred, or
// the partial result otherwise. Read results become str or bytes according to the protocol's
// is_text flag.
const zk_stream_p_t *zk_get_stream(zk_const_obj_t obj) {
    // Values that are not heap objects have no type pointer to follow, so they must be turned away
    // before the dereference.
    if (!zk_obj_is_obj(obj) || obj == ZK_OBJ_NULL) {
        return nullptr;
    }
    const zk_obj_type_t *type = ((const zk_obj_base_t *)obj)->type;
    return (const zk_stream_p_t *)ZK_OBJ_TYPE_GET_SLOT_OR_NULL(type, protocol);
}

// Each bit in ops demands the matching function pointer, so a caller may call the operations it
// asked for without testing them for null.
const zk_stream_p_t *zk_get_stream_raise(zk_obj_t obj, int ops) {
    const zk_stream_p_t *p = zk_get_stream(obj);
    if (p == nullptr || ((ops & ZK_STREAM_OP_READ) && p->read == nullptr)
        || ((ops & ZK_STREAM_OP_WRITE) && p->write == nullptr)
        || ((ops & ZK_STREAM_OP_IOCTL) && p->ioctl == nullptr)) {
        zk_raise_OSError_msg(ZK_ERROR_TEXT("stream operation not supported"));
    }
    return p;
}

// Repeats the transfer until size bytes are done, the stream returns 0, or an error occurs. The
// caller must have checked that the stream supports the operation, as p is used unchecked. The
// returned count is valid even when *errcode is set, so callers have to look at both.
zk_uint_t zk_stream_rw(zk_obj_t stream, void *buf_, zk_uint_t size, int *errcode, byte flags) {
    byte *buf = (byte *)buf_;
    const zk_stream_p_t *p = zk_get_stream(stream);
    zk_uint_t done = 0;
    *errcode = 0;
    while (size > 0) {
        zk_uint_t n = (flags & ZK_STREAM_RW_WRITE) ? p->write(stream, buf, size, errcode)
                                                  : p->read(stream, buf, size, errcode);
        if (n == ZK_STREAM_ERROR) {
            // Data already moved must not be lost behind a would-block error, so the error is
            // cleared and the short count reported. ZK_EAGAIN therefore reaches the caller only
            // with a count of 0; other errors keep their code even after partial progress.
            if (*errcode == ZK_EAGAIN && done > 0) {
                *errcode = 0;   // partial success
            }
            return done;
        }
        if (n == 0) {
            return done;
        }
        buf += n;
        size -= n;
        done += n;
        // A single successful transfer is enough in this mode, however short it was.
        if (flags & ZK_STREAM_RW_ONCE) {
            break;
        }
    }
    return done;
}

zk_obj_t zk_stream_write(zk_obj_t self_in, const void *buf, size_t len, byte flags) {
    zk_get_stream_raise(self_in, ZK_STREAM_OP_WRITE);
    int error;
    zk_uint_t out = zk_stream_rw(self_in, (void *)buf, (zk_uint_t)len, &error, ZK_STREAM_RW_WRITE | flags);
    if (error != 0) {
        // zk_stream_rw leaves this code set only when nothing was written, so None never hides a
        // partial write.
        if (error == ZK_EAGAIN) {
            return zk_const_none;
        }
        zk_raise_OSError(error);
    }
    return zk_obj_new_int_from_uint(out);
}

// The printer callback has no way to return a result, so the count or None is dropped; other
// errors still raise OSError from inside the print call.
void zk_stream_write_adaptor(void *self, const char *buf, size_t len) {
    zk_stream_write(ZK_OBJ_FROM_PTR(self), buf, len, ZK_STREAM_RW_WRITE);
}

// The request struct carries data both ways: the ioctl receives the offset and whence through it
// and leaves the resulting position in offset. A return of -1 signals failure, with the reason in
// *errcode.
zk_int_t zk_stream_seek(zk_obj_t stream, zk_int_t offset, int whence, int *errcode) {
    const zk_stream_p_t *p = zk_get_stream_raise(stream, ZK_STREAM_OP_IOCTL);
    zk_stream_seek_t seek = {offset, whence};
    zk_uint_t res = p->ioctl(stream, ZK_STREAM_SEEK, (uintptr_t)&seek, errcode);
    if (res == ZK_STREAM_ERROR) {
        return -1;
    }
    return seek.offset;
}

zk_obj_t zk_stream_close(zk_obj_t stream) {
    const zk_stream_p_t *p = zk_get_stream_raise(stream, ZK_STREAM_OP_IOCTL);
    int error;
    if (p->ioctl(stream, ZK_STREAM_CLOSE, 0, &error) == ZK_STREAM_ERROR) {
        zk_raise_OSError(error);
    }
    return zk_const_none;
}

// ---------------------------------------------------------------------------
// read
// ---------------------------------------------------------------------------
static zk_obj_t new_result(const zk_stream_p_t *p, vstr_t *v) {
    return p->is_text ? zk_obj_new_str_from_vstr(v) : zk_obj_new_bytes_from_vstr(v);
}

// Reads blocks of up to 256 bytes until the stream returns 0. Each round first extends the buffer
// by a full block and then cuts the unused tail: a read of 100 bytes cuts 156.
static zk_obj_t stream_readall(zk_obj_t self_in) {
    const zk_stream_p_t *p = zk_get_stream(self_in);
    vstr_t v;
    vstr_init(&v, 256);
    for (;;) {
        int error;
        char *chunk = vstr_add_len(&v, 256);
        zk_uint_t n = p->read(self_in, chunk, 256, &error);
        if (n == ZK_STREAM_ERROR) {
            // The block added for this read holds no data, so it is removed before v.len is used
            // to tell whether earlier rounds read anything.
            vstr_cut_tail_bytes(&v, 256);
            if (error == ZK_EAGAIN) {
                if (v.len == 0) {
                    vstr_clear(&v);
                    return zk_const_none;
                }
                // Earlier rounds delivered data, so that is returned instead of None.
                break;
            }
            zk_raise_OSError(error);
        }
        vstr_cut_tail_bytes(&v, 256 - n);
        if (n == 0) {
            break;
        }
    }
    return new_result(p, &v);
}

// Bytes still missing to complete the UTF-8 characters in buf[0..len).
static size_t utf8_missing(const byte *buf, size_t len, size_t *chars) {
    size_t missing = 0;
    *chars = 0;
    for (size_t i = 0; i < len; i++) {
        byte c = buf[i];
        if (missing > 0 && UTF8_IS_CONT(c)) {
            missing--;
            continue;
        }
        // A byte that does not continue the current sequence starts a new character, which
        // abandons whatever the broken sequence still lacked.
        missing = 0;
        (*chars)++;
        if (c >= 0xC0 && c <= 0xDF) {
            missing = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            missing = 2;
        } else if (c >= 0xF0 && c <= 0xF7) {
            missing = 3;
        }
    }
    return missing;
}

static zk_obj_t stream_read_generic(size_t n_args, const zk_obj_t *args, byte flags) {
    const zk_stream_p_t *p = zk_get_stream_raise(args[0], ZK_STREAM_OP_READ);
    zk_int_t sz;
    // The order of the tests matters: args[1] is looked at only when it was passed, and sz is
    // assigned only in the last one. Past this point sz is set and not negative.
    if (n_args == 1 || args[1] == zk_const_none || (sz = zk_obj_get_int(args[1])) < 0) {
        return stream_readall(args[0]);
    }
    vstr_t v;
    int error;
    if (p->is_text) {
        // n counts characters: keep reading until n complete characters are present.
        vstr_init(&v, (size_t)sz + 1);
        size_t want = (size_t)sz;
        for (;;) {
            size_t chars;
            size_t missing = utf8_missing((const byte *)v.buf, v.len, &chars);
            // Every character not yet begun takes at least one byte, so this amount cannot read
            // past the wanted text. With sz = 3 and the bytes 61 E2 82 buffered, one byte is
            // missing and one character is unread, so 2 bytes are requested.
            size_t need = missing + (chars < (size_t)sz ? want - chars : 0);
            if (chars >= (size_t)sz && missing == 0) {
                break;
            }
            if (need == 0) {
                break;
            }
            // Growing the buffer may move it, so the destination is fetched anew in each round.
            char *dst = vstr_add_len(&v, need);
            zk_uint_t got = zk_stream_rw(args[0], dst, (zk_uint_t)need, &error, flags);
            vstr_cut_tail_bytes(&v, need - got);
            if (error != 0) {
                // Since the unused tail has been cut, a length of 0 here means that no round has
                // delivered anything.
                if (error == ZK_EAGAIN && v.len == 0) {
                    vstr_clear(&v);
                    return zk_const_none;
                }
                if (error != ZK_EAGAIN) {
                    zk_raise_OSError(error);
                }
                break;
            }
            // The stream has ended, so the text may hold fewer characters than requested.
            if (got == 0) {
                break;
            }
        }
        return new_result(p, &v);
    }
    vstr_init_len(&v, (size_t)sz);
    zk_uint_t got = zk_stream_rw(args[0], v.buf, (zk_uint_t)sz, &error, flags);
    // Partial data followed by would-block arrives here with error 0, so None means that nothing
    // was read. Any other error discards the bytes read before it.
    if (error != 0) {
        vstr_clear(&v);
        if (error == ZK_EAGAIN) {
            return zk_const_none;
        }
        zk_raise_OSError(error);
    }
    // The buffer was created at the full requested length; a short read shrinks it to the bytes
    // actually received.
    v.len = got;
    return new_result(p, &v);
}

static zk_obj_t stream_read(size_t n_args, const zk_obj_t *args) {
    return stream_read_generic(n_args, args, ZK_STREAM_RW_READ);
}
ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(zk_stream_read_obj, 1, 2, stream_read);

static zk_obj_t stream_read1(size_t n_args, const zk_obj_t *args) {
    return stream_read_generic(n_args, args, ZK_STREAM_RW_READ | ZK_STREAM_RW_ONCE);
}
ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(zk_stream_read1_obj, 1, 2, stream_read1);

// ---------------------------------------------------------------------------
// write / readinto
// ---------------------------------------------------------------------------
// The window [offset, offset + max_len) of a buffer, clamped to its length.
static void buffer_window(size_t n_args, const zk_obj_t *args, zk_buffer_info_t *info, size_t first_opt) {
    size_t offset = 0;
    size_t max_len = (size_t)-1;
    if (n_args == first_opt + 1) {
        // A length of -1 converts to the largest size_t and so imposes no limit.
        max_len = (size_t)zk_obj_get_int_truncated(args[first_opt]);
    } else if (n_args == first_opt + 2) {
        zk_int_t off = zk_obj_get_int(args[first_opt]);
        offset = off < 0 ? 0 : (size_t)off;
        max_len = (size_t)zk_obj_get_int_truncated(args[first_opt + 1]);
    }
    if (offset > info->len) {
        offset = info->len;
    }
    info->buf = (byte *)info->buf + offset;
    info->len -= offset;
    if (max_len < info->len) {
        info->len = max_len;
    }
}

static zk_obj_t stream_write_method(size_t n_args, const zk_obj_t *args) {
    zk_buffer_info_t info;
    zk_get_buffer_raise(args[1], &info, ZK_BUFFER_READ);
    buffer_window(n_args, args, &info, 2);
    return zk_stream_write(args[0], info.buf, info.len, ZK_STREAM_RW_WRITE);
}
ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(zk_stream_write_obj, 2, 4, stream_write_method);

// Makes at most one successful protocol write, so the returned count may be smaller than the
// buffer.
static zk_obj_t stream_write1_method(zk_obj_t self_in, zk_obj_t arg) {
    zk_buffer_info_t info;
    zk_get_buffer_raise(arg, &info, ZK_BUFFER_READ);
    return zk_stream_write(self_in, info.buf, info.len, ZK_STREAM_RW_WRITE | ZK_STREAM_RW_ONCE);
}
ZK_DEFINE_CONST_FUN_OBJ_2(zk_stream_write1_obj, stream_write1_method);

static zk_obj_t stream_readinto(size_t n_args, const zk_obj_t *args) {
    zk_get_stream_raise(args[0], ZK_STREAM_OP_READ);
    zk_buffer_info_t info;
    // Write access is requested because the stream stores straight into the caller's object.
    zk_get_buffer_raise(args[1], &info, ZK_BUFFER_WRITE);
    buffer_window(n_args, args, &info, 2);
    int error;
    zk_uint_t got = zk_stream_rw(args[0], info.buf, (zk_uint_t)info.len, &error, ZK_STREAM_RW_READ);
    if (error != 0) {
        if (error == ZK_EAGAIN) {
            return zk_const_none;
        }
        zk_raise_OSError(error);
    }
    return zk_obj_new_int_from_uint(got);
}
ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(zk_stream_readinto_obj, 2, 4, stream_readinto);

// ---------------------------------------------------------------------------
// readline / readlines / iteration
// ---------------------------------------------------------------------------
static zk_obj_t stream_unbuffered_readline(size_t n_args, const zk_obj_t *args) {
    const zk_stream_p_t *p = zk_get_stream_raise(args[0], ZK_STREAM_OP_READ);
    zk_int_t max_size = -1;
    if (n_args > 1 && args[1] != zk_const_none) {
        max_size = zk_obj_get_int(args[1]);
    }
    vstr_t v;
    vstr_init(&v, 16);
    // -1 means no limit and is never decremented. A limit of 3 allows three reads, and 0 allows
    // none.
    while (max_size == -1 || max_size-- != 0) {
        char *c = vstr_add_len(&v, 1);
        int error;
        zk_uint_t n = p->read(args[0], c, 1, &error);
        if (n == ZK_STREAM_ERROR) {
            vstr_cut_tail_bytes(&v, 1);
            if (error == ZK_EAGAIN) {
                if (v.len == 0) {
                    vstr_clear(&v);
                    return zk_const_none;
                }
                // A line cut short by would-block is returned as it stands, without a newline.
                break;
            }
            zk_raise_OSError(error);
        }
        if (n == 0) {
            vstr_cut_tail_bytes(&v, 1);
            break;
        }
        if (*c == '\n') {
            break;
        }
    }
    return new_result(p, &v);
}
ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(zk_stream_unbuffered_readline_obj, 1, 2, stream_unbuffered_readline);

static zk_obj_t stream_unbuffered_readlines(zk_obj_t self) {
    zk_obj_t lines = zk_obj_new_list(0, nullptr);
    for (;;) {
        zk_obj_t line = stream_unbuffered_readline(1, &self);
        // A blank line still contains its newline and is true, so only end of stream gives an
        // empty, false value. None, for no data available yet, also ends the list.
        if (line == zk_const_none || !zk_obj_is_true(line)) {
            break;
        }
        zk_obj_list_append(lines, line);
    }
    return lines;
}
ZK_DEFINE_CONST_FUN_OBJ_1(zk_stream_unbuffered_readlines_obj, stream_unbuffered_readlines);

// Uses the same end test as readlines, so a stream that has no data ready ends the iteration just
// as end of stream does.
zk_obj_t zk_stream_unbuffered_iter(zk_obj_t self) {
    zk_obj_t line = stream_unbuffered_readline(1, &self);
    if (line == zk_const_none || !zk_obj_is_true(line)) {
        return ZK_OBJ_STOP_ITERATION;
    }
    return line;
}

// ---------------------------------------------------------------------------
// seek / tell / flush / close / __exit__ / ioctl
// ---------------------------------------------------------------------------
static zk_obj_t stream_seek(size_t n_args, const zk_obj_t *args) {
    zk_int_t offset = zk_obj_get_int(args[1]);
    int whence = n_args > 2 ? (int)zk_obj_get_int(args[2]) : 0;
    // A negative absolute position is refused before the stream is asked; with other whence values
    // a negative offset is passed on.
    if (whence == 0 && offset < 0) {
        zk_raise_OSError(22);
    }
    int error;
    zk_int_t pos = zk_stream_seek(args[0], offset, whence, &error);
    if (pos == -1) {
        zk_raise_OSError(error);
    }
    return zk_obj_new_int_from_uint((zk_uint_t)pos);
}
ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(zk_stream_seek_obj, 2, 3, stream_seek);

// Moves by 0 relative to the current position, which changes nothing but makes the stream report
// where it is. It therefore works only on streams that support the seek request.
static zk_obj_t stream_tell(zk_obj_t self) {
    zk_obj_t args[3] = {self, ZK_OBJ_NEW_SMALL_INT(0), ZK_OBJ_NEW_SMALL_INT(1)};
    return stream_seek(3, args);
}
ZK_DEFINE_CONST_FUN_OBJ_1(zk_stream_tell_obj, stream_tell);

static zk_obj_t stream_flush(zk_obj_t self) {
    const zk_stream_p_t *p = zk_get_stream_raise(self, ZK_STREAM_OP_IOCTL);
    int error;
    if (p->ioctl(self, ZK_STREAM_FLUSH, 0, &error) == ZK_STREAM_ERROR) {
        zk_raise_OSError(error);
    }
    return zk_const_none;
}
ZK_DEFINE_CONST_FUN_OBJ_1(zk_stream_flush_obj, stream_flush);

static zk_obj_t stream_close_method(zk_obj_t self) {
    return zk_stream_close(self);
}
ZK_DEFINE_CONST_FUN_OBJ_1(zk_stream_close_obj, stream_close_method);

// Takes self and the three exception arguments of the context manager protocol, but uses only
// self. The None it returns is false, so an exception raised in the with block carries on.
static zk_obj_t stream___exit__(size_t n_args, const zk_obj_t *args) {
    (void)n_args;
    return zk_stream_close(args[0]);
}
ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(zk_stream___exit___obj, 4, 4, stream___exit__);

static zk_obj_t stream_ioctl(size_t n_args, const zk_obj_t *args) {
    const zk_stream_p_t *p = zk_get_stream_raise(args[0], ZK_STREAM_OP_IOCTL);
    zk_uint_t request = (zk_uint_t)zk_obj_get_int(args[1]);
    uintptr_t arg = 0;
    if (n_args > 2) {
        zk_buffer_info_t info;
        // A writable buffer is passed by address, so the stream can fill it in place; any other
        // object must convert to an integer. Without a third argument, arg stays 0.
        if (zk_get_buffer(args[2], &info, ZK_BUFFER_WRITE)) {
            arg = (uintptr_t)info.buf;
        } else {
            arg = (uintptr_t)zk_obj_get_int_truncated(args[2]);
        }
    }
    int error;
    zk_uint_t res = p->ioctl(args[0], request, arg, &error);
    if (res == ZK_STREAM_ERROR) {
        zk_raise_OSError(error);
    }
    return zk_obj_new_int_from_uint(res);
}
ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(zk_stream_ioctl_obj, 2, 3, stream_ioctl);
