// The binary field layer shared by struct and the typed arrays.
#include "py/binary.h"
#include "py/runtime.h"

// Converts numbers to and from fixed-size binary fields. The struct path, zk_binary_get_val and
// zk_binary_set_val, sizes and aligns a field, advances the caller's pointer, then moves bytes
// through zk_binary_get_int and zk_binary_set_int; its integer writes are range-checked first. The
// array path indexes native elements directly and stores integers without a range check. Both
// paths share the half-precision converters. Signedness comes from letter case: lowercase codes
// lie above 'Z' and are signed, while uppercase codes and BYTEARRAY_TYPECODE (1) lie below and are
// unsigned.
static bool is_signed_code(char c) {
    return c > 'Z';
}

// Size 0 doubles as the "unknown code" marker, so every unsupported combination ends in the same
// ValueError. palign may be NULL when the caller needs just the size.
size_t zk_binary_get_size(char struct_type, char val_type, size_t *palign) {
    size_t size = 0;
    if (struct_type != '@' && struct_type != '<' && struct_type != '>') {
        zk_raise_ValueError(ZK_ERROR_TEXT("bad typecode"));
    }
    switch (val_type) {
        case BYTEARRAY_TYPECODE:
            // A raw bytearray element is accepted in native mode alone; under '<' or '>' the size
            // stays 0 and the call raises.
            if (struct_type == '@') {
                size = 1;
            }
            break;
        case 'b': case 'B': case 'x':
            size = 1;
            break;
        case 'h': case 'H': case 'e':
            size = 2;
            break;
        case 'i': case 'I': case 'l': case 'L': case 'f':
            size = 4;
            break;
        case 'q': case 'Q': case 'd':
            size = 8;
            break;
        default:
            break;
    }
    if (size == 0) {
        zk_raise_ValueError(ZK_ERROR_TEXT("bad typecode"));
    }
    if (palign != NULL) {
        *palign = struct_type == '@' ? size : 1;
    }
    return size;
}

// Rebuilds the value from its single-precision bits: sign, 8-bit exponent and 23-bit mantissa
// become sign, 5-bit exponent and 10-bit mantissa. Overflow gives infinity and underflow gives
// zero, both keeping the sign.
uint16_t zk_binary_float_to_half(zk_float_t f) {
    union { zk_float_t f; uint32_t u; } fu = {f};
    uint32_t u = fu.u;
    uint16_t sign = (uint16_t)((u >> 16) & 0x8000);
    int exp = (int)((u >> 23) & 0xff);
    uint32_t mant = u & 0x7fffff;
    if (exp == 255) {
        return (uint16_t)(sign | 0x7c00 | (mant >> 13));
    }
    // Zeros and single-precision subnormals end up here; the latter are far below half of the
    // smallest half-precision step, so they become signed zero.
    if (exp == 0) {
        return sign;
    }
    // Rebiases the exponent from 127 to 15. For 1.0, exp is 127 and e is 15, which gives 0x3c00.
    int e = exp - 112;
    if (e >= 1 && e <= 30) {
        uint32_t m = (mant >> 13) + ((mant >> 12) & 1);   // round half up
        uint32_t r = ((uint32_t)e << 10) + m;             // a carry may bump the exponent
        // Rounding can carry out of the largest finite value. For 65520.0, e is 30 and m rounds up
        // to 0x400, so r is 0x7800 + 0x400 = 0x7c00, which is infinity.
        if (r >= 0x7c00) {
            return (uint16_t)(sign | 0x7c00);
        }
        return (uint16_t)(sign | r);
    }
    if (e > 30) {
        return (uint16_t)(sign | 0x7c00);
    }
    // Results below 2^-14 become half-precision subnormals, with no exponent field and the
    // implicit leading 1 made explicit. 2^-24 has exp 103, so shift is 23 and m is 1. If rounding
    // carries m to 0x400, the bits already spell the smallest normal number.
    if (exp >= 101) {
        uint32_t full = mant | 0x800000;
        int shift = 113 - exp + 13;   // to the 10-bit subnormal mantissa
        uint32_t m = full >> shift;
        m += (full >> (shift - 1)) & 1;
        return (uint16_t)(sign | m);
    }
    return sign;
}

// Each half-precision value fits in single precision, so this direction needs no rounding.
zk_float_t zk_binary_half_to_float(uint16_t h) {
    uint32_t sign = (uint32_t)(h & 0x8000) << 16;
    uint32_t exp = (h >> 10) & 0x1f;
    uint32_t mant = h & 0x3ff;
    uint32_t u;
    if (exp == 31) {
        u = sign | 0x7f800000 | (mant << 13);
    } else if (exp == 0) {
        if (mant == 0) {
            u = sign;
        } else {
            // A subnormal has no implicit leading 1, so the mantissa is shifted until bit 10 is
            // set, lowering the exponent at each step. A mantissa of 1 takes ten shifts and ends
            // with e = 103, that is 2^-24. The loop ends because zero was handled above.
            uint32_t e = 113;
            while (!(mant & 0x400)) {
                mant <<= 1;
                e--;
            }
            mant &= 0x3ff;
            u = sign | (e << 23) | (mant << 13);
        }
    } else {
        u = sign | ((exp + 112) << 23) | (mant << 13);
    }
    union { uint32_t u; zk_float_t f; } fu = {u};
    return fu.f;
}

// Reads from the most significant byte down, whatever the byte order. size must be 1 to 8, since
// the top byte is inspected before the loop.
long long zk_binary_get_int(size_t size, bool is_signed, bool big_endian, const byte *src) {
    int delta = 1;
    if (!big_endian) {
        delta = -1;
        src += size - 1;
    }
    unsigned long long val = 0;
    // Starting from all ones makes the bits above a short negative field its sign extension: the
    // single byte 0xfe gives -2 when signed and 254 when unsigned.
    if (is_signed && *src & 0x80) {
        val = ~0ULL;
    }
    for (size_t i = 0; i < size; i++) {
        val = (val << 8) | *src;
        src += delta;
    }
    return (long long)val;
}

// Carries at most 32 bits of value; bytes past the fourth are written as zero. Callers with a
// wider value must split it or fill the upper half themselves.
void zk_binary_set_int(size_t val_sz, bool big_endian, byte *dest, zk_uint_t val) {
    for (size_t i = 0; i < val_sz; i++) {
        size_t pos = big_endian ? val_sz - 1 - i : i;
        dest[pos] = i < 4 ? (byte)(val >> (8 * i)) : 0;
    }
}

// Selects how the 64 bits are read: all ones become -1 when signed and 2^64 - 1 when unsigned.
static zk_obj_t int_from_ll(long long v, bool is_signed) {
    if (is_signed) {
        return zk_obj_new_int_from_ll(v);
    }
    return zk_obj_new_int_from_ull((unsigned long long)v);
}

zk_obj_t zk_binary_get_val(char struct_type, char val_type, byte *p_base, byte **ptr) {
    size_t align;
    size_t size = zk_binary_get_size(struct_type, val_type, &align);
    // Padding is counted from p_base, not from the absolute address. With offset 5 and alignment
    // 4, the field starts at (5 + 3) & ~3 = 8. The mask works because the sizes are powers of two.
    if (struct_type == '@') {
        size_t off = (size_t)(*ptr - p_base);
        *ptr = p_base + ((off + align - 1) & ~(align - 1));
    }
    bool big_endian = struct_type == '>';
    byte *p = *ptr;
    *ptr += size;
    if (val_type == 'f' || val_type == 'd' || val_type == 'e') {
        // Floats are fetched as unsigned raw bits so that byte order is settled before the bits
        // are reinterpreted.
        long long raw = zk_binary_get_int(size, false, big_endian, p);
        if (val_type == 'f') {
            union { uint32_t u; zk_float_t f; } fu = {(uint32_t)raw};
            return zk_obj_new_float(fu.f);
        } else if (val_type == 'd') {
            union { unsigned long long u; double d; } du = {(unsigned long long)raw};
            return zk_obj_new_float((zk_float_t)du.d);
        }
        return zk_obj_new_float(zk_binary_half_to_float((uint16_t)raw));
    }
    bool is_signed = is_signed_code(val_type);
    long long v = zk_binary_get_int(size, is_signed, big_endian, p);
    return int_from_ll(v, is_signed);
}

// Raises OverflowError unless the value fits the field.
static void check_int_range(zk_obj_t val_in, size_t size, bool is_signed) {
    if (zk_obj_is_small_int(val_in)) {
        zk_int_t v = ZK_OBJ_SMALL_INT_VALUE(val_in);
        if (v == 0) {
            return;
        }
        bool ok;
        // The shifts are evaluated just for 1- and 2-byte fields, where they fit in an int. A
        // signed byte accepts -128 to 127, and an unsigned 2-byte field accepts 0 to 65535.
        if (is_signed) {
            ok = size >= 4 || (v >= -(1 << (8 * size - 1)) && v < (1 << (8 * size - 1)));
        } else {
            ok = v >= 0 && (size >= 4 || v < (1 << (8 * size)));
        }
        if (!ok) {
            zk_raise_OverflowError_varg(ZK_ERROR_TEXT("value must fit in %d byte(s)"), (int)size);
        }
        return;
    }
    // Big integers: compare against the field's bounds as big integers.
    zk_obj_t one = ZK_OBJ_NEW_SMALL_INT(1);
    // A signed field gives one bit to the sign: for 8 bytes the limit is 2^63, itself excluded,
    // and the low bound is -2^63, included.
    zk_obj_t bits = ZK_OBJ_NEW_SMALL_INT((int)(8 * size - (is_signed ? 1 : 0)));
    zk_obj_t limit = zk_binary_op(ZK_BINARY_OP_LSHIFT, one, bits);
    zk_obj_t low = is_signed ? zk_unary_op(ZK_UNARY_OP_NEGATIVE, limit) : ZK_OBJ_NEW_SMALL_INT(0);
    if (zk_binary_op(ZK_BINARY_OP_LESS, val_in, low) == zk_const_true
        || zk_binary_op(ZK_BINARY_OP_MORE_EQUAL, val_in, limit) == zk_const_true) {
        zk_raise_OverflowError_varg(ZK_ERROR_TEXT("value must fit in %d byte(s)"), (int)size);
    }
}

// The range check comes before the first write, so a rejected value leaves the destination bytes
// unchanged.
static void set_int_field(zk_obj_t val_in, size_t size, bool is_signed, bool big_endian, byte *p) {
    check_int_range(val_in, size, is_signed);
    if (!zk_obj_is_small_int(val_in) && zk_obj_is_type(val_in, &zk_type_int)) {
        zk_obj_int_to_bytes_impl(val_in, big_endian, size, p);
        return;
    }
    zk_int_t v = zk_obj_get_int(val_in);
    if (size == 8) {
        // Prefills the upper half with the sign, because zk_binary_set_int supplies the low four
        // bytes alone. These sit at p + 4 in big-endian order. For -2 in a little-endian 'q', the
        // bytes are fe ff ff ff followed by four ff.
        memset(p, v < 0 && is_signed ? 0xff : 0x00, 8);
        zk_binary_set_int(4, big_endian, big_endian ? p + 4 : p, (zk_uint_t)v);
    } else {
        zk_binary_set_int(size, big_endian, p, (zk_uint_t)v);
    }
}

void zk_binary_set_val(char struct_type, char val_type, zk_obj_t val_in, byte *p_base, byte **ptr) {
    size_t align;
    size_t size = zk_binary_get_size(struct_type, val_type, &align);
    if (struct_type == '@') {
        size_t off = (size_t)(*ptr - p_base);
        *ptr = p_base + ((off + align - 1) & ~(align - 1));
    }
    bool big_endian = struct_type == '>';
    // The caller's pointer moves before the value is converted, so it is already past the field if
    // the conversion raises.
    byte *p = *ptr;
    *ptr += size;
    if (val_type == 'f') {
        union { zk_float_t f; uint32_t u; } fu = {zk_obj_get_float(val_in)};
        zk_binary_set_int(4, big_endian, p, fu.u);
    } else if (val_type == 'd') {
        // A double exceeds what zk_binary_set_int can carry, so it goes out as two words. w[0] is
        // treated as the low word, which relies on a little-endian host.
        union { double d; uint32_t w[2]; } du;
        du.d = (double)zk_obj_get_float(val_in);
        if (big_endian) {
            zk_binary_set_int(4, true, p, du.w[1]);
            zk_binary_set_int(4, true, p + 4, du.w[0]);
        } else {
            zk_binary_set_int(4, false, p, du.w[0]);
            zk_binary_set_int(4, false, p + 4, du.w[1]);
        }
    } else if (val_type == 'e') {
        zk_binary_set_int(2, big_endian, p, zk_binary_float_to_half(zk_obj_get_float(val_in)));
    } else {
        set_int_field(val_in, size, is_signed_code(val_type), big_endian, p);
    }
}

// index counts elements, not bytes, and is not checked against a length. Elements of up to 16 bits
// are returned as small integers; wider ones go through constructors that take the full range. An
// unknown typecode yields None.
zk_obj_t zk_binary_get_val_array(char typecode, void *p, size_t index) {
    switch (typecode) {
        case 'b': return ZK_OBJ_NEW_SMALL_INT(((int8_t *)p)[index]);
        case BYTEARRAY_TYPECODE:
        case 'B': return ZK_OBJ_NEW_SMALL_INT(((uint8_t *)p)[index]);
        case 'h': return ZK_OBJ_NEW_SMALL_INT(((int16_t *)p)[index]);
        case 'H': return ZK_OBJ_NEW_SMALL_INT(((uint16_t *)p)[index]);
        case 'i': case 'l': return zk_obj_new_int(((int32_t *)p)[index]);
        case 'I': case 'L': return zk_obj_new_int_from_uint(((uint32_t *)p)[index]);
        case 'q': return zk_obj_new_int_from_ll(((int64_t *)p)[index]);
        case 'Q': return zk_obj_new_int_from_ull(((uint64_t *)p)[index]);
        case 'f': return zk_obj_new_float(((float *)p)[index]);
        case 'd': return zk_obj_new_float((zk_float_t)((double *)p)[index]);
        case 'e': return zk_obj_new_float(zk_binary_half_to_float(((uint16_t *)p)[index]));
        default: return zk_const_none;
    }
}

// Integers are narrowed by cast, without an error: 300 stored under 'B' becomes 44. An unknown
// typecode writes nothing.
void zk_binary_set_val_array_from_int(char typecode, void *p, size_t index, zk_int_t val) {
    switch (typecode) {
        case 'b': ((int8_t *)p)[index] = (int8_t)val; break;
        case BYTEARRAY_TYPECODE:
        case 'B': ((uint8_t *)p)[index] = (uint8_t)val; break;
        case 'h': ((int16_t *)p)[index] = (int16_t)val; break;
        case 'H': ((uint16_t *)p)[index] = (uint16_t)val; break;
        case 'i': case 'l': ((int32_t *)p)[index] = val; break;
        case 'I': case 'L': ((uint32_t *)p)[index] = (uint32_t)val; break;
        case 'q': ((int64_t *)p)[index] = val; break;
        case 'Q': ((uint64_t *)p)[index] = (uint64_t)(int64_t)val; break;
        case 'f': ((float *)p)[index] = (float)val; break;
        case 'd': ((double *)p)[index] = (double)val; break;
        case 'e': ((uint16_t *)p)[index] = zk_binary_float_to_half((zk_float_t)val); break;
        default: break;
    }
}

// Floating codes are handled first, so fractions survive; the final fallback goes through a plain
// integer.
void zk_binary_set_val_array(char typecode, void *p, size_t index, zk_obj_t val_in) {
    switch (typecode) {
        case 'f': ((float *)p)[index] = zk_obj_get_float(val_in); return;
        case 'd': ((double *)p)[index] = zk_obj_get_float(val_in); return;
        case 'e': ((uint16_t *)p)[index] = zk_binary_float_to_half(zk_obj_get_float(val_in)); return;
        case 'q': case 'Q':
            // Big integers are written as eight little-endian bytes directly, since zk_int_t may
            // be too narrow for them.
            if (!zk_obj_is_small_int(val_in) && zk_obj_is_type(val_in, &zk_type_int)) {
                zk_obj_int_to_bytes_impl(val_in, false, 8, (byte *)p + index * 8);
                return;
            }
            break;
        case 'I': case 'L':
            if (!zk_obj_is_small_int(val_in) && zk_obj_is_type(val_in, &zk_type_int)) {
                ((uint32_t *)p)[index] = (uint32_t)zk_obj_int_get_truncated(val_in);
                return;
            }
            break;
        default:
            break;
    }
    zk_binary_set_val_array_from_int(typecode, p, index, zk_obj_get_int(val_in));
}
