// The binascii module: hex and Base64 conversions and CRC-32.
#include "py/runtime.h"
#include "lib/inflate/inflate.h"

// Converts between binary data and its hex or Base64 text and computes CRC-32 checksums. The hex
// functions hand the work to the bytes type's own hex and fromhex methods, while the Base64 pair
// moves bits through an integer accumulator here. Each function reads its input through the buffer
// protocol and keeps no state between calls, so a running checksum has to be passed back in by the
// caller.
static zk_obj_t binascii_hexlify(size_t n_args, const zk_obj_t *args) {
    // bytes.hex() does the work; the result is bytes.
    zk_buffer_info_t bufinfo;
    zk_get_buffer_raise(args[0], &bufinfo, ZK_BUFFER_READ);
    zk_obj_t dest[4];
    zk_load_method(zk_obj_new_bytes((const byte *)bufinfo.buf, bufinfo.len), ZK_QSTR_hex, dest);
    if (n_args > 1) {
        dest[2] = args[1];
    }
    zk_obj_t hex = zk_call_method_n_kw(n_args - 1, 0, dest);
    size_t len;
    const char *data = zk_obj_str_get_data(hex, &len);
    return zk_obj_new_bytes((const byte *)data, len);
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(binascii_hexlify_obj, 1, 2, binascii_hexlify);

// fromhex takes text, so the raw buffer is wrapped in a str first. Errors for bad digits come from
// fromhex itself.
static zk_obj_t binascii_unhexlify(zk_obj_t data) {
    zk_buffer_info_t bufinfo;
    zk_get_buffer_raise(data, &bufinfo, ZK_BUFFER_READ);
    zk_obj_t dest[3];
    zk_load_method(ZK_OBJ_FROM_PTR(&zk_type_bytes), ZK_QSTR_fromhex, dest);
    dest[2] = zk_obj_new_str((const char *)bufinfo.buf, bufinfo.len);
    return zk_call_method_n_kw(1, 0, dest);
}
static ZK_DEFINE_CONST_FUN_OBJ_1(binascii_unhexlify_obj, binascii_unhexlify);

// Gives the 6-bit value of a Base64 character, or -1 for one outside the alphabet, which the
// decoder then skips; line breaks in the input therefore do no harm.
static int base64_value(byte c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Collects 6 bits per character and emits a byte whenever 8 are ready. For "TQ==", T is 19 and Q
// is 16, so acc is 1232 with 12 bits; shifting by the 4 left over gives 77, the letter M.
static zk_obj_t binascii_a2b_base64(zk_obj_t data) {
    zk_buffer_info_t bufinfo;
    zk_get_buffer_raise(data, &bufinfo, ZK_BUFFER_READ);
    const byte *in = (const byte *)bufinfo.buf;
    vstr_t vstr;
    vstr_init(&vstr, bufinfo.len * 3 / 4 + 1);
    uint32_t acc = 0;
    int nbits = 0;
    byte prev = 0;
    for (size_t i = 0; i < bufinfo.len; i++) {
        byte c = in[i];
        if (c == '=') {
            // Two leftover bits need one '=' and four need two in a row. Valid padding discards
            // those bits and ends the decoding, so later input is ignored.
            if (nbits == 2 || (nbits == 4 && prev == '=')) {
                nbits = 0;
                break;
            }
        } else {
            int v = base64_value(c);
            if (v >= 0) {
                acc = (acc << 6) | (uint32_t)v;
                nbits += 6;
                if (nbits >= 8) {
                    nbits -= 8;
                    vstr_add_byte(&vstr, (byte)(acc >> nbits));
                }
            }
        }
        prev = c;
    }
    // Bits still pending here mean that the last group was cut short or lacked its padding.
    if (nbits != 0) {
        zk_raise_ValueError(ZK_ERROR_TEXT("incorrect padding"));
    }
    return zk_obj_new_bytes_from_vstr(&vstr);
}
static ZK_DEFINE_CONST_FUN_OBJ_1(binascii_a2b_base64_obj, binascii_a2b_base64);

// b2a_base64 and crc32 work on binary data and call this to refuse text, which the two decoders
// leave to the buffer lookup.
static void check_not_str(zk_obj_t o) {
    if (zk_obj_is_str(o)) {
        zk_raise_TypeError(ZK_ERROR_TEXT("a bytes-like object is required"));
    }
}

static zk_obj_t binascii_b2a_base64(size_t n_args, const zk_obj_t *pos_args, zk_map_t *kw_args) {
    static const zk_arg_t allowed_args[] = {
        {ZK_QSTR_newline, ZK_ARG_BOOL | ZK_ARG_KW_ONLY, {.u_bool = true}},
    };
    zk_arg_val_t args[1];
    zk_arg_parse_all(n_args - 1, pos_args + 1, kw_args, 1, allowed_args, args);
    check_not_str(pos_args[0]);
    zk_buffer_info_t bufinfo;
    zk_get_buffer_raise(pos_args[0], &bufinfo, ZK_BUFFER_READ);
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const byte *in = (const byte *)bufinfo.buf;
    vstr_t vstr;
    // Four characters for every started group of three bytes, plus one for the newline.
    vstr_init(&vstr, (bufinfo.len + 2) / 3 * 4 + 1);
    size_t i = 0;
    for (; i + 3 <= bufinfo.len; i += 3) {
        // Three bytes form one 24-bit number that is cut into four 6-bit indices. "Man" is 77, 97,
        // 110, which gives 19, 22, 5, 46 and so "TWFu".
        uint32_t v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        char out[4] = {alphabet[v >> 18], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63], alphabet[v & 63]};
        vstr_add_strn(&vstr, out, 4);
    }
    size_t rest = bufinfo.len - i;
    if (rest > 0) {
        // One or two bytes remain. The missing ones count as zero bits and '=' fills their places:
        // a lone "M" becomes "TQ==".
        uint32_t v = in[i] << 16;
        if (rest == 2) {
            v |= in[i + 1] << 8;
        }
        char out[4] = {alphabet[v >> 18], alphabet[(v >> 12) & 63], rest == 2 ? alphabet[(v >> 6) & 63] : '=', '='};
        vstr_add_strn(&vstr, out, 4);
    }
    if (args[0].u_bool) {
        vstr_add_byte(&vstr, '\n');
    }
    return zk_obj_new_bytes_from_vstr(&vstr);
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(binascii_b2a_base64_obj, 1, binascii_b2a_base64);

static zk_obj_t binascii_crc32(size_t n_args, const zk_obj_t *args) {
    check_not_str(args[0]);
    zk_buffer_info_t bufinfo;
    zk_get_buffer_raise(args[0], &bufinfo, ZK_BUFFER_READ);
    // Passing an earlier result as the second argument continues from that checksum. Truncation
    // lets a negative or oversized integer through by its low bits.
    uint32_t crc = n_args > 1 ? (uint32_t)zk_obj_get_int_truncated(args[1]) : 0;
    crc = zk_crc32(crc, (const uint8_t *)bufinfo.buf, bufinfo.len);
    return zk_obj_new_int_from_uint(crc);
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(binascii_crc32_obj, 1, 2, binascii_crc32);

static const zk_rom_map_elem_t binascii_globals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___name__), ZK_ROM_QSTR(ZK_QSTR_binascii)},
    {ZK_ROM_QSTR(ZK_QSTR_hexlify), ZK_ROM_PTR(&binascii_hexlify_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_unhexlify), ZK_ROM_PTR(&binascii_unhexlify_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_a2b_base64), ZK_ROM_PTR(&binascii_a2b_base64_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_b2a_base64), ZK_ROM_PTR(&binascii_b2a_base64_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_crc32), ZK_ROM_PTR(&binascii_crc32_obj)},
};
static ZK_DEFINE_CONST_DICT(binascii_globals, binascii_globals_table);

extern const zk_obj_module_t zk_module_binascii;
const zk_obj_module_t zk_module_binascii = {{&zk_type_module}, (zk_obj_dict_t *)&binascii_globals};
ZK_REGISTER_MODULE(ZK_QSTR_binascii, zk_module_binascii);
