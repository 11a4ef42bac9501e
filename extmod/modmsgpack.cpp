// The msgpack module: MessagePack packing onto and unpacking from a native stream,
// recursively, without an intermediate buffer.
#include "py/runtime.h"
#include "py/stream.h"
#include "py/objtuple.h"
#include "py/objlist.h"

// Converts between runtime objects and MessagePack bytes, one value per call. Each module function
// builds this record on the C stack with just the transfer function it needs, the other pointer
// staying null, and hands it down the recursion. pack() chooses an encoding from the object's
// type, and unpack() chooses a decoder from the first byte; both call themselves for nested items.
// Bytes pass through stream_write() and stream_read(), which turn stream failures into exceptions,
// so the code above them has no error results to check.
typedef struct _msgpack_stream_t {
    zk_obj_t stream;
    zk_uint_t (*read)(zk_obj_t obj, void *buf, zk_uint_t size, int *errcode);
    zk_uint_t (*write)(zk_obj_t obj, const void *buf, zk_uint_t size, int *errcode);
    int errcode;
} msgpack_stream_t;

// ---- ExtType ----
typedef struct _msgpack_ext_t {
    zk_obj_base_t base;
    // The constructor and attribute store accept 0 to 127, but read_ext() stores a sign-extended
    // byte, so a decoded object can also hold -128 to -1.
    int32_t code;
    // Any object is accepted here; whether it offers a readable buffer is found out only when
    // pack() reaches it.
    zk_obj_t data;
} msgpack_ext_t;
extern const zk_obj_type_t msgpack_ext_type;

static zk_obj_t ext_new(int32_t code, zk_obj_t data) {
    msgpack_ext_t *o = zk_obj_malloc(msgpack_ext_t, &msgpack_ext_type);
    o->code = code;
    o->data = data;
    return ZK_OBJ_FROM_PTR(o);
}

static zk_obj_t ext_make_new(const zk_obj_type_t *type, size_t n_args, size_t n_kw, const zk_obj_t *all_args) {
    static const zk_arg_t allowed_args[] = {
        {ZK_QSTR_code, ZK_ARG_INT | ZK_ARG_REQUIRED, {.u_int = 0}},
        {ZK_QSTR_data, ZK_ARG_OBJ | ZK_ARG_REQUIRED, {.u_obj = ZK_OBJ_NULL}},
    };
    zk_arg_val_t args[2];
    zk_arg_parse_all_kw_array(n_args, n_kw, all_args, 2, allowed_args, args);
    int32_t code = zk_arg_validate_int_range(args[0].u_int, 0, 127, ZK_QSTR_code);
    return ext_new(code, args[1].u_obj);
}

// A null dest[0] on entry asks for a read, and the sentinel with a non-null dest[1] asks for a
// store. A delete, where dest[1] is null, and unknown names leave dest untouched, so the caller
// can see that nothing was handled.
static void ext_attr(zk_obj_t self_in, qstr attr, zk_obj_t *dest) {
    msgpack_ext_t *self = ZK_OBJ_TO_PTR(self_in);
    if (attr != ZK_QSTR_code && attr != ZK_QSTR_data) {
        return;
    }
    if (dest[0] == ZK_OBJ_NULL) {
        dest[0] = attr == ZK_QSTR_code ? ZK_OBJ_NEW_SMALL_INT(self->code) : self->data;
    } else if (dest[0] == ZK_OBJ_SENTINEL && dest[1] != ZK_OBJ_NULL) {
        if (attr == ZK_QSTR_code) {
            zk_int_t c = zk_obj_get_int(dest[1]);
            // Same range as in the constructor, tested before the assignment so that a refused
            // value leaves the old code in place.
            if (c < 0 || c > 127) {
                zk_raise_AttributeError(ZK_ERROR_TEXT("code outside range 0~127"));
            }
            self->code = c;
        } else {
            self->data = dest[1];
        }
        dest[0] = ZK_OBJ_NULL;
    }
}

ZK_DEFINE_CONST_OBJ_TYPE(msgpack_ext_type, ZK_QSTR_ExtType, ZK_TYPE_FLAG_NONE,
    make_new, ext_make_new,
    attr, ext_attr);

// ---- low-level transfers ----
static void stream_write(msgpack_stream_t *s, const void *buf, size_t len) {
    zk_uint_t ret = s->write(s->stream, buf, len, &s->errcode);
    if (ret == ZK_STREAM_ERROR) {
        zk_raise_OSError(s->errcode);
    }
    // A result of 0 counts as end of stream only if there was something to write; the payload of
    // an empty string or buffer comes here with len 0 and must pass.
    if (ret == 0 && len > 0) {
        zk_raise_msg(&zk_type_EOFError, NULL);
    }
}

static void stream_read(msgpack_stream_t *s, void *buf, size_t len) {
    // Without this return a zero-length request would get 0 bytes back and be reported as end of
    // stream below.
    if (len == 0) {
        return;
    }
    zk_uint_t ret = s->read(s->stream, buf, len, &s->errcode);
    if (ret == ZK_STREAM_ERROR) {
        zk_raise_OSError(s->errcode);
    }
    if (ret == 0) {
        zk_raise_msg(&zk_type_EOFError, NULL);
    }
    // Nothing is retried: if 4 bytes are asked for and 2 arrive, the value is abandoned and the 2
    // bytes are already consumed.
    if (ret < len) {
        zk_raise_ValueError(ZK_ERROR_TEXT("short read"));
    }
}

static void write1(msgpack_stream_t *s, uint8_t b) {
    stream_write(s, &b, 1);
}

// Sends a code byte and the low n bytes of v, highest first, in a single write. n may be at most
// 4, as buf holds 5 bytes. Code 0xda with v = 300 (0x012c) and n = 2 gives da 01 2c. Negative
// values work too, because their low bytes are the two's complement form.
static void write_be(msgpack_stream_t *s, uint8_t code, uint32_t v, size_t n) {
    uint8_t buf[5];
    buf[0] = code;
    for (size_t i = 0; i < n; i++) {
        buf[1 + i] = (uint8_t)(v >> (8 * (n - 1 - i)));
    }
    stream_write(s, buf, 1 + n);
}

// str/bin/ext headers: 8-bit size below 256, then 16-bit, then 32-bit.
static void write_size(msgpack_stream_t *s, uint8_t code8, size_t size) {
    if (size < 256) {
        write_be(s, code8, (uint32_t)size, 1);
    } else if (size <= 0xffff) {
        write_be(s, code8 + 1, (uint32_t)size, 2);
    } else {
        write_be(s, code8 + 2, (uint32_t)size, 4);
    }
}

static void write_container_header(msgpack_stream_t *s, uint8_t fix, uint8_t code16, size_t n) {
    if (n <= 15) {
        // The count can be merged with OR because the low four bits of fix are zero: a 3-item list
        // gives 0x90 | 3 = 0x93. With 16 items the count no longer fits and dc 00 10 is sent
        // instead.
        write1(s, (uint8_t)(fix | n));
    } else if (n <= 0xffff) {
        write_be(s, code16, (uint32_t)n, 2);
    } else {
        write_be(s, code16 + 1, (uint32_t)n, 4);
    }
}

// Goes by the name of the object's type, not by whether it can be called, so a class or another
// callable object is refused. None also gives false, which is why both module functions let None
// through before asking.
static bool is_function(zk_obj_t o) {
    if (o == ZK_OBJ_NULL || o == zk_const_none) {
        return false;
    }
    qstr name = zk_obj_get_type_qstr(o);
    return name == ZK_QSTR_function || name == ZK_QSTR_bound_method;
}

static void pack(zk_obj_t obj, msgpack_stream_t *s, zk_obj_t default_handler) {
    // Recursion is as deep as the data is nested, so a list that contains itself must be stopped
    // here before the C stack runs out.
    zk_cstack_check();
    if (zk_obj_is_small_int(obj)) {
        zk_int_t v = ZK_OBJ_SMALL_INT_VALUE(obj);
        // The value is its own code byte here: 5 is sent as 05 and -5 as fb, which unpack() turns
        // back by reading the byte as signed.
        if (v >= -31 && v <= 127) {
            write1(s, (uint8_t)v);
        } else if (v >= -128 && v <= 127) {
            write_be(s, 0xd0, (uint32_t)v, 1);
        } else if (v >= -32768 && v <= 32767) {
            // Only signed forms are written, so 200 does not fit the one-byte case and goes out as
            // d1 00 c8.
            write_be(s, 0xd1, (uint32_t)v, 2);
        } else {
            write_be(s, 0xd2, (uint32_t)v, 4);
        }
    } else if (zk_obj_is_str(obj)) {
        size_t len;
        const char *data = zk_obj_str_get_data(obj, &len);
        // The length counts bytes, not characters, and up to 31 fits in the low five bits of the
        // code: 5 bytes give a5, while 32 bytes need d9 20.
        if (len <= 31) {
            write1(s, (uint8_t)(0xa0 | len));
        } else {
            write_size(s, 0xd9, len);
        }
        stream_write(s, data, len);
    } else if (zk_obj_is_type(obj, &msgpack_ext_type)) {
        msgpack_ext_t *ext = ZK_OBJ_TO_PTR(obj);
        zk_buffer_info_t bufinfo;
        // Done before anything of this value is written, so data without a buffer raises without
        // leaving a stray ext header on the stream.
        zk_get_buffer_raise(ext->data, &bufinfo, ZK_BUFFER_READ);
        size_t len = bufinfo.len;
        // These five lengths have codes of their own that imply the size, so no length bytes
        // follow. Other lengths, 0 included, send it: 3 bytes of data start with c7 03, then the
        // type code, then the data.
        if (len == 1 || len == 2 || len == 4 || len == 8 || len == 16) {
            uint8_t code = len == 1 ? 0xd4 : len == 2 ? 0xd5 : len == 4 ? 0xd6 : len == 8 ? 0xd7 : 0xd8;
            write1(s, code);
        } else {
            write_size(s, 0xc7, len);
        }
        // Keeping the low byte lets a negative code from decoded input survive a round trip: -1 is
        // sent as ff and read back as -1.
        write1(s, (uint8_t)(ext->code & 0xff));
        stream_write(s, bufinfo.buf, len);
    } else if (zk_obj_is_type(obj, &zk_type_tuple) || zk_obj_is_type(obj, &zk_type_list)) {
        size_t len;
        zk_obj_t *items;
        zk_obj_get_array(obj, &len, &items);
        // Tuples and lists get the same header, so the difference is lost on the wire; the reader
        // picks one of them through use_list.
        write_container_header(s, 0x90, 0xdc, len);
        for (size_t i = 0; i < len; i++) {
            pack(items[i], s, default_handler);
        }
    } else if (zk_obj_is_float(obj)) {
        // The union reinterprets the float's bits, which needs zk_float_t to be 32 bits wide. 1.0
        // becomes ca 3f 80 00 00.
        union { zk_float_t f; uint32_t u; } data = {zk_obj_float_get(obj)};
        write_be(s, 0xca, data.u, 4);
    } else if (zk_obj_is_type(obj, &zk_type_dict)) {
        zk_map_t *map = zk_obj_dict_get_map(obj);
        write_container_header(s, 0x80, 0xde, map->used);
        // The table has gaps, so all allocated slots are walked, but the header above announces
        // only the used ones. The two must agree, or the reader would lose its place in the
        // stream.
        for (size_t i = 0; i < map->alloc; i++) {
            if (zk_map_slot_is_filled(map, i)) {
                pack(map->table[i].key, s, default_handler);
                pack(map->table[i].value, s, default_handler);
            }
        }
    } else if (obj == zk_const_none) {
        write1(s, 0xc0);
    } else if (obj == zk_const_false) {
        write1(s, 0xc2);
    } else if (obj == zk_const_true) {
        write1(s, 0xc3);
    } else {
        zk_buffer_info_t bufinfo;
        if (zk_get_buffer(obj, &bufinfo, ZK_BUFFER_READ)) {
            write_size(s, 0xc4, bufinfo.len);
            stream_write(s, bufinfo.buf, bufinfo.len);
        } else if (default_handler == ZK_OBJ_NULL || default_handler == zk_const_none) {
            zk_raise_ValueError(ZK_ERROR_TEXT("no default packer"));
        } else {
            // The handler's result is packed with no handler, so it gets one chance per object. If
            // the result, or something nested in it, still has no encoding, a ValueError follows
            // rather than an endless chain of handler calls.
            pack(zk_call_function_1(default_handler, obj), s, ZK_OBJ_NULL);
        }
    }
}

// Builds the number from the highest byte down, with n at most 4 because of buf. The bytes 01 2c
// give 1, then (1 << 8) | 0x2c = 300.
static uint32_t read_be(msgpack_stream_t *s, size_t n) {
    uint8_t buf[4];
    stream_read(s, buf, n);
    uint32_t v = 0;
    for (size_t i = 0; i < n; i++) {
        v = (v << 8) | buf[i];
    }
    return v;
}

static zk_obj_t read_bytes(msgpack_stream_t *s, size_t len) {
    vstr_t vstr;
    vstr_init(&vstr, len < 256 ? len : 256);
    while (len > 0) {
        size_t chunk = len < 256 ? len : 256;
        // Space grows one chunk at a time, and only after the previous chunk has arrived: 600
        // bytes are read as 256, 256 and 88. The pointer is taken anew on each pass because
        // growing may move the buffer.
        char *p = vstr_add_len(&vstr, chunk);
        stream_read(s, p, chunk);
        len -= chunk;
    }
    return zk_obj_new_bytes_from_vstr(&vstr);
}

static zk_obj_t read_str(msgpack_stream_t *s, size_t len) {
    // Read in chunks like bytes: the length comes from the input and may be far larger
    // than the data that follows.
    vstr_t vstr;
    vstr_init(&vstr, len < 256 ? len : 256);
    while (len > 0) {
        size_t chunk = len < 256 ? len : 256;
        char *p = vstr_add_len(&vstr, chunk);
        stream_read(s, p, chunk);
        len -= chunk;
    }
    return zk_obj_new_str_from_vstr(&vstr);   // the input is untrusted: check its UTF-8
}

// Declared ahead because the array and map readers call back into it for their items.
static zk_obj_t unpack(msgpack_stream_t *s, zk_obj_t ext_hook, bool use_list);

// Containers are not sized from the count in the input up front (it may claim far more
// items than follow): they grow as items arrive, the first few slots reserved.
#define MSGPACK_PRESIZE_MAX (64)

static zk_obj_t read_array(msgpack_stream_t *s, size_t n, zk_obj_t ext_hook, bool use_list) {
    // A small count is allocated at its final size and filled in place. A larger one grows as a
    // list, and when a tuple is wanted that list is copied into one at the end, so both exist for
    // a moment.
    if (n <= MSGPACK_PRESIZE_MAX) {
        zk_obj_t res = use_list ? zk_obj_new_list(n, NULL) : zk_obj_new_tuple(n, NULL);
        zk_obj_t *items;
        size_t len;
        zk_obj_get_array(res, &len, &items);
        for (size_t i = 0; i < n; i++) {
            items[i] = unpack(s, ext_hook, use_list);
        }
        return res;
    }
    zk_obj_t list = zk_obj_new_list(0, NULL);
    for (size_t i = 0; i < n; i++) {
        zk_obj_list_append(list, unpack(s, ext_hook, use_list));
    }
    if (use_list) {
        return list;
    }
    size_t len;
    zk_obj_t *items;
    zk_obj_list_get(list, &len, &items);
    return zk_obj_new_tuple(len, items);
}

static zk_obj_t read_map(msgpack_stream_t *s, size_t n, zk_obj_t ext_hook, bool use_list) {
    zk_obj_t d = zk_obj_new_dict(n <= MSGPACK_PRESIZE_MAX ? n : MSGPACK_PRESIZE_MAX);
    for (size_t i = 0; i < n; i++) {
        // Key and value are read in separate statements because C++ does not fix the order in
        // which call arguments are evaluated, and the key comes first in the stream. If a key
        // appears twice, the later value replaces the earlier one.
        zk_obj_t k = unpack(s, ext_hook, use_list);
        zk_obj_t v = unpack(s, ext_hook, use_list);
        zk_obj_dict_store(d, k, v);
    }
    return d;
}

static zk_obj_t read_ext(msgpack_stream_t *s, size_t len, zk_obj_t ext_hook) {
    // The type code sits between the length and the data, so it must be read before the payload.
    // It is signed: ff becomes -1.
    int8_t code = (int8_t)read_be(s, 1);
    zk_obj_t data = read_bytes(s, len);
    if (ext_hook != zk_const_none && ext_hook != ZK_OBJ_NULL) {
        return zk_call_function_2(ext_hook, ZK_OBJ_NEW_SMALL_INT(code), data);
    }
    // Builds the object directly, without the constructor's 0 to 127 check, so that negative codes
    // in the input can be represented.
    return ext_new(code, data);
}

static zk_obj_t unpack(msgpack_stream_t *s, zk_obj_t ext_hook, bool use_list) {
    zk_cstack_check();
    uint8_t n = (uint8_t)read_be(s, 1);
    if (n < 0x80 || n >= 0xe0) {
        return ZK_OBJ_NEW_SMALL_INT((int8_t)n);
    }
    if ((n & 0xe0) == 0xa0) {
        return read_str(s, n & 0x1f);
    }
    if ((n & 0xf0) == 0x90) {
        return read_array(s, n & 0x0f, ext_hook, use_list);
    }
    if ((n & 0xf0) == 0x80) {
        return read_map(s, n & 0x0f, ext_hook, use_list);
    }
    // The tests above leave only 0xc0 to 0xdf for the switch, and of those 0xc1 alone has no case
    // and ends in the format error.
    switch (n) {
        case 0xc0: return zk_const_none;
        case 0xc2: return zk_const_false;
        case 0xc3: return zk_const_true;
        case 0xc4: case 0xc5: case 0xc6:
            // The code's offset gives the width of the length field: c4, c5 and c6 shift 1 by 0, 1
            // and 2, for 1, 2 or 4 bytes. The ext and str cases below use the same step.
            return read_bytes(s, read_be(s, 1u << (n - 0xc4)));
        case 0xc7: case 0xc8: case 0xc9:
            return read_ext(s, read_be(s, 1u << (n - 0xc7)), ext_hook);
        case 0xca: {
            union { uint32_t u; zk_float_t f; } v = {read_be(s, 4)};
            return zk_obj_new_float(v.f);
        }
        case 0xcb: {
            // The declarators are evaluated left to right, so the high half is read first, as the
            // byte order requires. The double is then narrowed to zk_float_t and may lose
            // precision.
            uint32_t hi = read_be(s, 4), lo = read_be(s, 4);
            union { uint64_t u; double d; } v = {((uint64_t)hi << 32) | lo};
            return zk_obj_new_float((zk_float_t)v.d);
        }
        case 0xcc: return ZK_OBJ_NEW_SMALL_INT(read_be(s, 1));
        case 0xcd: return ZK_OBJ_NEW_SMALL_INT(read_be(s, 2));
        // Goes through the general constructor because values up to 4294967295 may not fit a small
        // int, unlike the 8-bit and 16-bit cases above.
        case 0xce: return zk_obj_new_int_from_uint(read_be(s, 4));
        case 0xcf: {
            uint32_t hi = read_be(s, 4), lo = read_be(s, 4);
            return zk_obj_new_int_from_ull(((unsigned long long)hi << 32) | lo);
        }
        // The narrowing cast restores the sign: 9c is read as 156 and becomes -100.
        case 0xd0: return ZK_OBJ_NEW_SMALL_INT((int8_t)read_be(s, 1));
        case 0xd1: return ZK_OBJ_NEW_SMALL_INT((int16_t)read_be(s, 2));
        case 0xd2: return zk_obj_new_int((int32_t)read_be(s, 4));
        case 0xd3: {
            uint32_t hi = read_be(s, 4), lo = read_be(s, 4);
            return zk_obj_new_int_from_ll((long long)(((unsigned long long)hi << 32) | lo));
        }
        case 0xd4: case 0xd5: case 0xd6: case 0xd7: case 0xd8:
            // The code itself gives the data length: d4 to d8 stand for 1, 2, 4, 8 and 16 bytes,
            // the same five lengths that pack() treats specially.
            return read_ext(s, 1u << (n - 0xd4), ext_hook);
        case 0xd9: case 0xda: case 0xdb:
            return read_str(s, read_be(s, 1u << (n - 0xd9)));
        case 0xdc: case 0xdd:
            return read_array(s, read_be(s, n == 0xdc ? 2 : 4), ext_hook, use_list);
        case 0xde: case 0xdf:
            return read_map(s, read_be(s, n == 0xde ? 2 : 4), ext_hook, use_list);
        default:
            zk_raise_ValueError(ZK_ERROR_TEXT("Invalid format"));
    }
}

// ---- module functions ----
static zk_obj_t msgpack_pack(size_t n_args, const zk_obj_t *pos_args, zk_map_t *kw_args) {
    static const zk_arg_t allowed_args[] = {
        {ZK_QSTR_obj, ZK_ARG_REQUIRED | ZK_ARG_OBJ, {.u_obj = ZK_OBJ_NULL}},
        {ZK_QSTR_stream, ZK_ARG_REQUIRED | ZK_ARG_OBJ, {.u_obj = ZK_OBJ_NULL}},
        {ZK_QSTR_default, ZK_ARG_KW_ONLY | ZK_ARG_OBJ, {.u_rom_obj = ZK_ROM_NONE}},
    };
    zk_arg_val_t args[3];
    zk_arg_parse_all(n_args, pos_args, kw_args, 3, allowed_args, args);
    zk_obj_t handler = args[2].u_obj;
    // Checked before the first write, so a bad handler is refused even if no object would have
    // needed it.
    if (handler != zk_const_none && !is_function(handler)) {
        zk_raise_ValueError(ZK_ERROR_TEXT("default is not a function"));
    }
    msgpack_stream_t s = {args[1].u_obj, NULL, zk_get_stream_raise(args[1].u_obj, ZK_STREAM_OP_WRITE)->write, 0};
    // Output goes straight to the stream, so an exception partway through leaves the bytes already
    // written there.
    pack(args[0].u_obj, &s, handler);
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(msgpack_pack_obj, 0, msgpack_pack);

static zk_obj_t msgpack_unpack(size_t n_args, const zk_obj_t *pos_args, zk_map_t *kw_args) {
    static const zk_arg_t allowed_args[] = {
        {ZK_QSTR_stream, ZK_ARG_REQUIRED | ZK_ARG_OBJ, {.u_obj = ZK_OBJ_NULL}},
        {ZK_QSTR_ext_hook, ZK_ARG_KW_ONLY | ZK_ARG_OBJ, {.u_rom_obj = ZK_ROM_NONE}},
        {ZK_QSTR_use_list, ZK_ARG_KW_ONLY | ZK_ARG_BOOL, {.u_bool = true}},
    };
    zk_arg_val_t args[3];
    zk_arg_parse_all(n_args, pos_args, kw_args, 3, allowed_args, args);
    zk_obj_t hook = args[1].u_obj;
    if (hook != zk_const_none && !is_function(hook)) {
        zk_raise_ValueError(ZK_ERROR_TEXT("ext_hook is not a function"));
    }
    msgpack_stream_t s = {args[0].u_obj, zk_get_stream_raise(args[0].u_obj, ZK_STREAM_OP_READ)->read, NULL, 0};
    // Reads exactly one value and stops, so further values in the stream can be fetched by calling
    // again.
    return unpack(&s, hook, args[2].u_bool);
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(msgpack_unpack_obj, 0, msgpack_unpack);

static const zk_rom_map_elem_t msgpack_globals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___name__), ZK_ROM_QSTR(ZK_QSTR_msgpack)},
    {ZK_ROM_QSTR(ZK_QSTR_ExtType), ZK_ROM_PTR(&msgpack_ext_type)},
    {ZK_ROM_QSTR(ZK_QSTR_pack), ZK_ROM_PTR(&msgpack_pack_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_unpack), ZK_ROM_PTR(&msgpack_unpack_obj)},
};
static ZK_DEFINE_CONST_DICT(msgpack_globals, msgpack_globals_table);

// A const object at file scope is internal to its file in C++; this earlier extern declaration
// makes the definition below visible to others.
extern const zk_obj_module_t zk_module_msgpack;
const zk_obj_module_t zk_module_msgpack = {{&zk_type_module}, (zk_obj_dict_t *)&msgpack_globals};
ZK_REGISTER_MODULE(ZK_QSTR_msgpack, zk_module_msgpack);
