// io.StringIO and io.BytesIO: in-memory files over a vstr_t, sharing the storage of the
// str/bytes they were made from until the first write.
#include <string.h>
#include "py/runtime.h"
#include "py/stream.h"
#include "py/objstr.h"

// Reads, writes and seeks over memory behind the stream protocol, with one set of functions
// serving both the text and the binary type. Construction either allocates a private vstr or wraps
// the storage of a str or bytes in a fixed one, and later calls work through vstr and pos. A fixed
// vstr marks shared contents, so a write must swap in a private copy before it touches the buffer.
// Closing sets vstr to null, and operations that need the contents test for that first and raise.
typedef struct _zk_obj_stringio_t {
    zk_obj_base_t base;
    vstr_t *vstr;      // null once closed
    zk_uint_t pos;
    // A pointer into the string's characters does not keep that string alive, so this reference
    // does while vstr borrows them. It is null for contents that were private from the start.
    zk_obj_t ref_obj;  // the object whose storage is shared, until the first write
} zk_obj_stringio_t;

#define ZK_EFBIG (27)
#define ZK_EINVAL (22)

static void check_open(const zk_obj_stringio_t *self) {
    if (self->vstr == nullptr) {
        zk_raise_ValueError(ZK_ERROR_TEXT("I/O operation on closed file"));
    }
}

// Uses just the type and the address, so a closed file can still be printed.
static void stringio_print(const zk_print_t *print, zk_obj_t self_in, zk_print_kind_t kind) {
    (void)kind;
    zk_obj_stringio_t *self = (zk_obj_stringio_t *)ZK_OBJ_TO_PTR(self_in);
    zk_printf(print, self->base.type == &zk_type_stringio ? "<io.StringIO 0x%x>" : "<io.BytesIO 0x%x>",
        (unsigned)(uintptr_t)self);
}

static zk_uint_t stringio_read(zk_obj_t o_in, void *buf, zk_uint_t size, int *errcode) {
    (void)errcode;
    zk_obj_stringio_t *o = (zk_obj_stringio_t *)ZK_OBJ_TO_PTR(o_in);
    check_open(o);
    // A seek may leave pos past the end, so this test must precede the unsigned subtraction, which
    // would wrap. With 5 bytes held, pos 8 reads 0 bytes, while pos 3 and size 10 are cut to 2.
    if (o->vstr->len <= o->pos) {
        return 0;
    }
    zk_uint_t remaining = (zk_uint_t)o->vstr->len - o->pos;
    if (size > remaining) {
        size = remaining;
    }
    memcpy(buf, o->vstr->buf + o->pos, size);
    o->pos += size;
    return size;
}

// Gives the object a private, growable copy of shared contents.
static void stringio_copy_on_write(zk_obj_stringio_t *o) {
    // The old pointer and length are taken before vstr is replaced, and ref_obj is cleared last so
    // the source stays alive through the allocation and the copy.
    const char *data = o->vstr->buf;
    size_t len = o->vstr->len;
    o->vstr = vstr_new(len + 16);
    vstr_add_strn(o->vstr, data, len);
    o->ref_obj = ZK_OBJ_NULL;
}

static zk_uint_t stringio_write(zk_obj_t o_in, const void *buf, zk_uint_t size, int *errcode) {
    zk_obj_stringio_t *o = (zk_obj_stringio_t *)ZK_OBJ_TO_PTR(o_in);
    check_open(o);
    if (o->vstr->fixed_buf) {
        stringio_copy_on_write(o);
    }
    zk_uint_t new_pos = o->pos + size;
    // An unsigned sum that wraps is smaller than either operand, so this catches overflow before
    // the length or position changes.
    if (new_pos < size) {
        *errcode = ZK_EFBIG;
        return ZK_STREAM_ERROR;
    }
    // Fetched after the copy above, which replaces vstr.
    vstr_t *v = o->vstr;
    if (new_pos > v->len) {
        // Extend (zero-filling any gap left by a seek past the end).
        size_t old_len = v->len;
        // With 3 bytes held, pos 5 and size 2, new_pos is 7: the buffer grows by 4, bytes 3 and 4
        // become zero, and the data goes to 5 and 6.
        vstr_add_len(v, new_pos - old_len);
        if (o->pos > old_len) {
            memset(v->buf + old_len, 0, o->pos - old_len);
        }
    }
    memcpy(v->buf + o->pos, buf, size);
    o->pos = new_pos;
    return size;
}

static zk_uint_t stringio_ioctl(zk_obj_t o_in, zk_uint_t request, uintptr_t arg, int *errcode) {
    zk_obj_stringio_t *o = (zk_obj_stringio_t *)ZK_OBJ_TO_PTR(o_in);
    // Close is exempt so that closing twice succeeds; other requests on a closed file raise.
    if (request != ZK_STREAM_CLOSE) {
        check_open(o);
    }
    switch (request) {
        case ZK_STREAM_SEEK: {
            zk_stream_seek_t *s = (zk_stream_seek_t *)arg;
            zk_int_t ref;
            if (s->whence == 0) {
                ref = 0;
            } else if (s->whence == 1) {
                ref = (zk_int_t)o->pos;
            } else if (s->whence == 2) {
                ref = (zk_int_t)o->vstr->len;
            } else {
                *errcode = ZK_EINVAL;
                return ZK_STREAM_ERROR;
            }
            // Added in a wider type so that a large offset is still caught by the range checks
            // below.
            long long target = (long long)ref + s->offset;
            // A negative absolute position is an error, but a relative seek stops at the start:
            // from pos 3, an offset of -10 gives 0. There is no check against the length, since
            // reads and writes handle a position past the end.
            if (target < 0) {
                if (s->whence == 0) {
                    *errcode = ZK_EINVAL;
                    return ZK_STREAM_ERROR;
                }
                target = 0;
            }
            if (target > INT32_MAX) {
                *errcode = ZK_EINVAL;
                return ZK_STREAM_ERROR;
            }
            o->pos = (zk_uint_t)target;
            // The caller gets the resulting absolute position back through the request structure.
            s->offset = (zk_int_t)target;
            return 0;
        }
        case ZK_STREAM_FLUSH:
            return 0;
        case ZK_STREAM_CLOSE:
            // A fixed vstr's characters belong to ref_obj, so just a private buffer is freed here.
            if (o->vstr != nullptr && !o->vstr->fixed_buf) {
                vstr_free(o->vstr);
            }
            o->vstr = nullptr;
            o->ref_obj = ZK_OBJ_NULL;
            return 0;
        default:
            *errcode = ZK_EINVAL;
            return ZK_STREAM_ERROR;
    }
}

static zk_obj_t stringio_getvalue(zk_obj_t self_in) {
    zk_obj_stringio_t *self = (zk_obj_stringio_t *)ZK_OBJ_TO_PTR(self_in);
    check_open(self);
    // Returns the whole contents whatever pos is, as str or bytes to match the file's type.
    const zk_obj_type_t *type = self->base.type == &zk_type_stringio ? &zk_type_str : &zk_type_bytes;
    return zk_obj_new_str_copy(type, (const byte *)self->vstr->buf, self->vstr->len);
}
static ZK_DEFINE_CONST_FUN_OBJ_1(stringio_getvalue_obj, stringio_getvalue);

static zk_obj_t stringio_enter(zk_obj_t self_in) {
    return self_in;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(stringio_enter_obj, stringio_enter);

static zk_obj_t stringio_make_new(const zk_obj_type_t *type, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    zk_arg_check_num(n_args, n_kw, 0, 1, false);
    zk_obj_stringio_t *o = zk_obj_malloc(zk_obj_stringio_t, type);
    o->pos = 0;
    o->ref_obj = ZK_OBJ_NULL;
    if (n_args == 0 || zk_obj_is_int(args[0])) {
        // An integer argument is a capacity to reserve, not contents; zero and negative values
        // become 1.
        zk_int_t reserve = n_args == 0 ? 16 : zk_obj_get_int(args[0]);
        o->vstr = vstr_new(reserve < 1 ? 1 : (size_t)reserve);
        return ZK_OBJ_FROM_PTR(o);
    }
    zk_obj_t init = args[0];
    bool text = type == &zk_type_stringio;
    // Text files accept str alone and binary files refuse it, so StringIO(b"x") and BytesIO("x")
    // both raise.
    if (text != zk_obj_is_str(init)) {
        zk_obj_str_bad_implicit_conversion(init);
    }
    if (zk_obj_is_str(init) || zk_obj_is_type(init, &zk_type_bytes)) {
        // Share the object's storage; the first write makes a private copy.
        size_t len;
        const char *data = zk_obj_str_get_data(init, &len);
        o->vstr = m_new_obj(vstr_t);
        vstr_init_fixed_buf(o->vstr, len, (char *)data);
        o->vstr->len = len;
        o->ref_obj = init;
        return ZK_OBJ_FROM_PTR(o);
    }
    zk_buffer_info_t info;
    // Other buffers are copied at once, because their owner could change the contents later.
    zk_get_buffer_raise(init, &info, ZK_BUFFER_READ);
    o->vstr = vstr_new(info.len + 1);
    vstr_add_strn(o->vstr, (const char *)info.buf, info.len);
    return ZK_OBJ_FROM_PTR(o);
}

static const zk_rom_map_elem_t stringio_locals_dict_table[] = {
    ZK_STREAM_FILE_LOCALS_TABLE_ENTRIES,
    {ZK_ROM_QSTR(ZK_QSTR_getvalue), ZK_ROM_PTR(&stringio_getvalue_obj)},
    {ZK_ROM_QSTR(ZK_QSTR___enter__), ZK_ROM_PTR(&stringio_enter_obj)},
};
static ZK_DEFINE_CONST_DICT(stringio_locals_dict, stringio_locals_dict_table);

static const zk_stream_p_t stringio_stream_p = {
    ZK_QSTR_protocol_stream, stringio_read, stringio_write, stringio_ioctl, 1, 0, 0, 0,
};
static const zk_stream_p_t bytesio_stream_p = {
    ZK_QSTR_protocol_stream, stringio_read, stringio_write, stringio_ioctl, 0, 0, 0, 0,
};

ZK_DEFINE_CONST_OBJ_TYPE(zk_type_stringio, ZK_QSTR_StringIO, ZK_TYPE_FLAG_ITER_IS_STREAM,
    make_new, stringio_make_new,
    print, stringio_print,
    iter, zk_stream_unbuffered_iter,
    protocol, &stringio_stream_p,
    locals_dict, &stringio_locals_dict);

ZK_DEFINE_CONST_OBJ_TYPE(zk_type_bytesio, ZK_QSTR_BytesIO, ZK_TYPE_FLAG_ITER_IS_STREAM,
    make_new, stringio_make_new,
    print, stringio_print,
    iter, zk_stream_unbuffered_iter,
    protocol, &bytesio_stream_p,
    locals_dict, &stringio_locals_dict);
