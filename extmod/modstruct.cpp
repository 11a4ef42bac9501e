// The struct module: calcsize, pack, pack_into, unpack, unpack_from over the binary layer.
#include "py/runtime.h"
#include "py/binary.h"
#include "py/objtuple.h"

// Reads the byte-order prefix; '!' means big-endian.
static char get_fmt_type(const char **fmt) {
    // Without a prefix the pointer stays put and '@' is returned, which also covers an empty
    // format. With one, the pointer moves past it.
    char t = **fmt;
    switch (t) {
        case '!':
            t = '>';
            break;
        case '@':
        case '=':
        case '<':
        case '>':
            break;
        default:
            return '@';
    }
    (*fmt)++;
    return t;
}

static size_t get_fmt_num(const char **p) {
    // *p must already point at a digit, since the scan starts with the character after it. On
    // return it points at the first character that is not a digit.
    const char *num = *p;
    size_t len = 1;
    while (unichar_isdigit((byte)*++num)) {
        len++;
    }
    size_t val = 0;
    for (size_t i = 0; i < len; i++) {
        size_t d = (size_t)((*p)[i] - '0');
        // Checks the limit before multiplying, so the value can't overflow. With val at 214748364
        // a further 7 just fits as 2147483647, while an 8 is refused.
        if (val > (0x7fffffff - d) / 10) {
            zk_raise_ValueError(ZK_ERROR_TEXT("bad typecode"));
        }
        val = val * 10 + d;
    }
    *p = num;
    return val;
}

// Counts the values a format takes or yields, and its total size.
static size_t calc_size_items(const char *fmt, size_t *total_sz) {
    // fmt is a local copy of the pointer, so callers still hold the start of the format and read
    // the prefix again themselves.
    char fmt_type = get_fmt_type(&fmt);
    size_t total_cnt = 0;
    size_t size;
    for (size = 0; *fmt; fmt++) {
        size_t cnt = 1;
        if (unichar_isdigit((byte)*fmt)) {
            cnt = get_fmt_num(&fmt);
        }
        // A repeat count with no type code after it, as in "4".
        if (*fmt == '\0') {
            zk_raise_ValueError(ZK_ERROR_TEXT("bad typecode"));
        }
        if (*fmt == 's') {
            // For 's' the count is a length: "10s" is one value of 10 bytes, while "10h" is ten
            // values.
            total_cnt = zk_size_add(total_cnt, 1);
            size = zk_size_add(size, cnt);
        } else {
            // 'x' takes up space but has no value.
            if (*fmt != 'x') {
                total_cnt = zk_size_add(total_cnt, cnt);
            }
            size_t align;
            size_t sz = zk_binary_get_size(fmt_type, *fmt, &align);
            // A count of 0 adds neither data nor alignment padding.
            if (cnt != 0) {
                // every item size is a multiple of its alignment: only the first needs padding
                size = zk_size_add(size, align - 1) & ~(align - 1);
                size = zk_size_add(size, zk_size_mul(cnt, sz));
            }
        }
    }
    *total_sz = size;
    return total_cnt;
}

static zk_obj_t struct_calcsize(zk_obj_t fmt_in) {
    const char *fmt = zk_obj_str_get_str(fmt_in);
    size_t size;
    calc_size_items(fmt, &size);
    return zk_obj_new_int_from_uint(size);
}
static ZK_DEFINE_CONST_FUN_OBJ_1(struct_calcsize_obj, struct_calcsize);

static zk_int_t resolve_offset(zk_int_t offset, size_t len) {
    // Negative offsets count from the end: with a length of 10, -4 becomes 6 and -11 raises. The
    // upper end is left to the callers, which know the size they need.
    if (offset < 0) {
        offset += (zk_int_t)len;
        if (offset < 0) {
            zk_raise_msg(&zk_type_RuntimeError, ZK_ERROR_TEXT("Buffer too small"));
        }
    }
    return offset;
}

static zk_obj_t struct_unpack_helper(size_t n_args, const zk_obj_t *args, bool from) {
    const char *fmt = zk_obj_str_get_str(args[0]);
    size_t total_sz;
    // This first walk over the format gives the tuple size and the bytes needed, so the second
    // walk below can fill the slots by index.
    size_t num_items = calc_size_items(fmt, &total_sz);
    char fmt_type = get_fmt_type(&fmt);
    zk_obj_tuple_t *res = ZK_OBJ_TO_PTR(zk_obj_new_tuple(num_items, NULL));
    zk_buffer_info_t bufinfo;
    zk_get_buffer_raise(args[1], &bufinfo, ZK_BUFFER_READ);
    byte *p = (byte *)bufinfo.buf;
    byte *end_p = p + bufinfo.len;
    if (from) {
        zk_int_t offset = n_args > 2 ? resolve_offset(zk_obj_get_int(args[2]), bufinfo.len) : 0;
        p += offset;
        // The offset is compared first, because past the end the pointer difference would be
        // negative and turn into a huge unsigned number.
        if ((size_t)offset > bufinfo.len || (size_t)(end_p - p) < total_sz) {
            zk_raise_msg(&zk_type_RuntimeError, ZK_ERROR_TEXT("buffer too small"));
        }
    } else if (bufinfo.len != total_sz) {
        zk_raise_msg(&zk_type_RuntimeError, ZK_ERROR_TEXT("buffer size must match format"));
    }
    // Alignment is measured from here and not from the start of the buffer, so the same format has
    // the same layout at any offset.
    byte *p_base = p;
    // Stops when all values have been produced; pad bytes at the end of the format need no work.
    for (size_t i = 0; i < num_items;) {
        size_t cnt = 1;
        if (unichar_isdigit((byte)*fmt)) {
            cnt = get_fmt_num(&fmt);
        }
        zk_obj_t item;
        if (*fmt == 's') {
            item = zk_obj_new_bytes(p, cnt);
            p += cnt;
            res->items[i++] = item;
        } else if (*fmt == 'x') {
            p += cnt;
        } else {
            while (cnt--) {
                // Moves p past the item, including any alignment gap before it.
                item = zk_binary_get_val(fmt_type, *fmt, p_base, &p);
                res->items[i++] = item;
            }
        }
        fmt++;
    }
    return ZK_OBJ_FROM_PTR(res);
}

static zk_obj_t struct_unpack(size_t n_args, const zk_obj_t *args) {
    return struct_unpack_helper(n_args, args, false);
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(struct_unpack_obj, 2, 3, struct_unpack);

static zk_obj_t struct_unpack_from(size_t n_args, const zk_obj_t *pos_args, zk_map_t *kw_args) {
    static const zk_arg_t allowed_args[] = {
        {ZK_QSTR_format, ZK_ARG_REQUIRED | ZK_ARG_OBJ, {.u_obj = ZK_OBJ_NULL}},
        {ZK_QSTR_buffer, ZK_ARG_REQUIRED | ZK_ARG_OBJ, {.u_obj = ZK_OBJ_NULL}},
        {ZK_QSTR_offset, ZK_ARG_INT, {.u_int = 0}},
    };
    zk_arg_val_t args[3];
    zk_arg_parse_all(n_args, pos_args, kw_args, 3, allowed_args, args);
    // Brings keyword and positional arguments into the fixed order the helper expects; a missing
    // offset arrives as 0.
    zk_obj_t a[3] = {args[0].u_obj, args[1].u_obj, ZK_OBJ_NEW_SMALL_INT(args[2].u_int)};
    return struct_unpack_helper(3, a, true);
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(struct_unpack_from_obj, 0, struct_unpack_from);

// p must have room for the size that calc_size_items gives for this format; both callers arrange
// that before the call.
static void struct_pack_into_internal(zk_obj_t fmt_in, byte *p, size_t n_args, const zk_obj_t *args) {
    const char *fmt = zk_obj_str_get_str(fmt_in);
    char fmt_type = get_fmt_type(&fmt);
    byte *p_base = p;
    size_t i = 0;
    while (*fmt) {
        size_t cnt = 1;
        if (unichar_isdigit((byte)*fmt)) {
            cnt = get_fmt_num(&fmt);
        }
        if (*fmt == 's') {
            if (i < n_args) {
                zk_buffer_info_t bufinfo;
                zk_get_buffer_raise(args[i], &bufinfo, ZK_BUFFER_READ);
                // Short data is filled up with zeros and long data is cut: b"abc" in "5s" gives
                // three bytes and two zeros.
                size_t to_copy = cnt < bufinfo.len ? cnt : bufinfo.len;
                memcpy(p, bufinfo.buf, to_copy);
                memset(p + to_copy, 0, cnt - to_copy);
            }
            p += cnt;
            i++;
        } else if (*fmt == 'x') {
            // Written out explicitly because the target of pack_into can hold older data.
            memset(p, 0, cnt);
            p += cnt;
        } else {
            while (cnt--) {
                if (i < n_args) {
                    zk_binary_set_val(fmt_type, *fmt, args[i], p_base, &p);
                } else {
                    // The values have run out, but the walk goes on so that i ends up as the
                    // number the format needs. p follows the same alignment rule as
                    // calc_size_items.
                    size_t align;
                    size_t sz = zk_binary_get_size(fmt_type, *fmt, &align);
                    size_t off = (size_t)(p - p_base);
                    p = p_base + ((off + align - 1) & ~(align - 1)) + sz;
                }
                i++;
            }
        }
        fmt++;
    }
    // Catches too few as well as too many values: "hhh" with one value reports that 3 are needed.
    // By then the values that were given have been written to the target.
    if (i != n_args) {
        zk_raise_ValueError_varg(ZK_ERROR_TEXT("%q length must be %d"), ZK_QSTR_values, (int)i);
    }
}

static zk_obj_t struct_pack(size_t n_args, const zk_obj_t *args) {
    size_t size;
    calc_size_items(zk_obj_str_get_str(args[0]), &size);
    vstr_t vstr;
    vstr_init_len(&vstr, size);
    byte *p = (byte *)vstr.buf;
    // Bytes that no item writes, such as alignment gaps, come out as 0.
    memset(p, 0, size);
    struct_pack_into_internal(args[0], p, n_args - 1, &args[1]);
    return zk_obj_new_bytes_from_vstr(&vstr);
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR(struct_pack_obj, 1, struct_pack);

static zk_obj_t struct_pack_into(size_t n_args, const zk_obj_t *args) {
    zk_buffer_info_t bufinfo;
    zk_get_buffer_raise(args[1], &bufinfo, ZK_BUFFER_WRITE);
    zk_int_t offset = resolve_offset(zk_obj_get_int(args[2]), bufinfo.len);
    size_t size;
    calc_size_items(zk_obj_str_get_str(args[0]), &size);
    // Once the offset is known to lie within the buffer, the subtraction can't wrap. The whole
    // range is checked before the first byte is written.
    if ((size_t)offset > bufinfo.len || bufinfo.len - (size_t)offset < size) {
        zk_raise_msg(&zk_type_RuntimeError, ZK_ERROR_TEXT("Buffer too small"));
    }
    // The first three arguments are the format, the buffer and the offset; the rest are the
    // values.
    struct_pack_into_internal(args[0], (byte *)bufinfo.buf + offset, n_args - 3, &args[3]);
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR(struct_pack_into_obj, 3, struct_pack_into);

static const zk_rom_map_elem_t struct_globals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___name__), ZK_ROM_QSTR(ZK_QSTR_struct)},
    {ZK_ROM_QSTR(ZK_QSTR_calcsize), ZK_ROM_PTR(&struct_calcsize_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_pack), ZK_ROM_PTR(&struct_pack_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_pack_into), ZK_ROM_PTR(&struct_pack_into_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_unpack), ZK_ROM_PTR(&struct_unpack_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_unpack_from), ZK_ROM_PTR(&struct_unpack_from_obj)},
};
static ZK_DEFINE_CONST_DICT(struct_globals, struct_globals_table);

// Needed for external linkage, since the definition below is const.
extern const zk_obj_module_t zk_module_struct;
const zk_obj_module_t zk_module_struct = {{&zk_type_module}, (zk_obj_dict_t *)&struct_globals};
ZK_REGISTER_MODULE(ZK_QSTR_struct, zk_module_struct);
