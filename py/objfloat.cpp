// The float type: single-precision values carried in the value word (never allocated).
#include "py/obj.h"
#include "py/runtime.h"
#include "py/parsenum.h"
#include "py/formatfloat.h"
#include "py/bigint.h"
#include "py/objint.h"
#include <math.h>

// Converts objects to floats and implements float printing, hashing, arithmetic and comparison,
// plus two helpers for building floats and comparing them with ints. Operators enter through the
// type table: float_binary_op hands complex operands to the complex code and passes the rest, with
// the left value unpacked, to zk_obj_float_binary_op. There, comparisons with ints branch off to
// zk_float_int_compare before the right operand is rounded to a float. Floor division and divmod
// share zk_obj_float_divmod, which leaves the zero check to its caller.
static zk_obj_t float_make_new(const zk_obj_type_t *type_in, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    (void)type_in;
    zk_arg_check_num(n_args, n_kw, 0, 1, false);
    if (n_args == 0) {
        return zk_obj_new_float(0.0f);
    }
    zk_obj_t x = args[0];
    if (zk_obj_is_float(x)) {
        return x;
    }
    if (zk_obj_is_str_or_bytes(x)) {
        GET_STR_DATA_LEN(x, data, len);
        return zk_parse_num_decimal((const char *)data, len, false, false, NULL);
    }
    zk_buffer_info_t bufinfo;
    if (zk_get_buffer(x, &bufinfo, ZK_BUFFER_READ)) {
        return zk_parse_num_decimal((const char *)bufinfo.buf, bufinfo.len, false, false, NULL);
    }
    return zk_obj_new_float(zk_obj_get_float(x));
}

static void float_print(const zk_print_t *print, zk_obj_t o_in, zk_print_kind_t kind) {
    (void)kind;
    // The print kind is ignored, so a float's str and repr texts are the same.
    zk_print_float(print, zk_obj_float_get(o_in), 'g', PF_FLAG_ALWAYS_DECIMAL, '\0', 0, ZK_FLOAT_REPR_PREC);
}

// Truncation toward zero, saturating at the 32-bit limits; NaN gives 0. A float beyond
// the small-int range is integral, and hashes like the equal int so that equal keys of
// the two types find each other in dicts and sets.
static zk_int_t float_hash_value(zk_float_t f) {
    if (f != f) {
        return 0;
    }
    if (isinf(f)) {
        return f > 0 ? 0x7fffffff : (zk_int_t)0x80000000u;
    }
    // The test is lopsided because -2^30 is itself a small int and can take the plain cast, while
    // +2^30 is one past the largest.
    if (f >= 1073741824.0f || f < -1073741824.0f) {
        mpz_dig_t dig[12];
        mpz_t z;
        mpz_init_fixed_from_int(&z, dig, ZK_ARRAY_SIZE(dig), 0);
        mpz_set_from_float(&z, f);
        return mpz_hash(&z);
    }
    return (zk_int_t)f;
}

static zk_obj_t float_unary_op(int op, zk_obj_t o_in) {
    zk_float_t val = zk_obj_float_get(o_in);
    switch (op) {
        case ZK_UNARY_OP_BOOL: return ZK_OBJ_NEW_BOOL(val != 0.0f);
        case ZK_UNARY_OP_HASH: return ZK_OBJ_NEW_SMALL_INT(float_hash_value(val));
        case ZK_UNARY_OP_POSITIVE: return o_in;
        case ZK_UNARY_OP_NEGATIVE: return zk_obj_new_float(-val);
        // Testing the sign bit instead of val < 0 turns -0.0 into 0.0 as well.
        case ZK_UNARY_OP_ABS: return signbit(val) ? zk_obj_new_float(-val) : o_in;
        default: return ZK_OBJ_NULL;
    }
}

static zk_obj_t float_binary_op(int op, zk_obj_t lhs_in, zk_obj_t rhs_in) {
    zk_float_t lhs_val = zk_obj_float_get(lhs_in);
    if (zk_obj_is_type(rhs_in, &zk_type_complex)) {
        return zk_obj_complex_binary_op(op, lhs_val, 0.0f, rhs_in);
    }
    return zk_obj_float_binary_op(op, lhs_val, rhs_in);
}

// NaN differs from itself, so equality is not reflexive, and a float may equal an int, so a type
// mismatch does not settle equality.
ZK_DEFINE_CONST_OBJ_TYPE(zk_type_float, ZK_QSTR_float,
    ZK_TYPE_FLAG_EQ_NOT_REFLEXIVE | ZK_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | ZK_TYPE_FLAG_PRINT_JSON,
    make_new, float_make_new,
    print, float_print,
    unary_op, float_unary_op,
    binary_op, float_binary_op);

// Replaces *x with the floored quotient and *y with a remainder that has the divisor's sign; *y
// must not be zero on entry. For 7 and -2, fmodf gives 1 and div is -3; the signs of remainder and
// divisor differ, so they become -1 and -4.
void zk_obj_float_divmod(zk_float_t *x, zk_float_t *y) {
    zk_float_t a = *x, b = *y;
    zk_float_t mod = fmodf(a, b);
    zk_float_t div = (a - mod) / b;
    if (mod == 0.0f) {
        mod = copysignf(0.0f, b);
    } else if ((mod < 0.0f) != (b < 0.0f)) {
        mod += b;
        div -= 1.0f;
    }
    zk_float_t floordiv;
    if (div != 0.0f) {
        floordiv = floorf(div);
        if (div - floordiv > 0.5f) {
            floordiv += 1.0f;   // the division above was inexact
        }
    } else {
        // A zero quotient still needs the sign of the true quotient, so -0.0 divided by 2.0 gives
        // -0.0.
        floordiv = copysignf(0.0f, a / b);
    }
    *x = floordiv;
    *y = mod;
}

// Builds the float for m * 2^exp2 from integer arithmetic on its bits, returning infinity with
// *overflow set when the value is too large.
zk_float_t zk_float_from_parts(uint64_t m, int exp2, bool *overflow) {
    *overflow = false;
    // Zero has to leave here because __builtin_clzll is undefined for 0.
    if (m == 0) {
        return 0.0f;
    }
    int n = 64 - __builtin_clzll(m);
    int top = n - 1 + exp2;   // binary exponent of the leading bit
    if (top > 127) {
        *overflow = true;
        return INFINITY;
    }
    // keep 24 bits, or fewer when the result is subnormal (lowest bit worth 2^-149)
    int shift = top >= -126 ? n - 24 : -149 - exp2;
    uint64_t mant;
    if (shift <= 0) {
        mant = m << -shift;
    } else if (shift > 63) {
        mant = 0;   // below half the smallest subnormal
    } else {
        // Rounds to nearest, ties to even. With exp2 0, m = 16777219 has 25 bits, so shift is 1,
        // mant 8388609 and rem equals half; mant is odd and goes up to 8388610, giving 16777220.
        uint64_t rem = m & ((((uint64_t)1) << shift) - 1);
        uint64_t half = ((uint64_t)1) << (shift - 1);
        mant = m >> shift;
        if (rem > half || (rem == half && (mant & 1))) {
            mant++;
        }
    }
    int lsb = exp2 + shift;   // the value is mant * 2^lsb
    uint32_t bits;
    // A subnormal that rounds up to exactly 2^23 takes the other branch, where lsb -149 gives a
    // biased exponent of 1, the smallest normal float.
    if (mant < (1u << 23)) {
        bits = (uint32_t)mant;   // subnormal (lsb is -149)
    } else {
        // Rounding up 0xffffff carries into a 25th bit; halving mant and raising lsb keeps the
        // value.
        if (mant == (1u << 24)) {
            mant >>= 1;
            lsb++;
        }
        // 150 is the bias 127 plus the 23 fraction bits in mant: 1.0 has mant 2^23 and lsb -23,
        // giving 127.
        int biased = lsb + 150;
        // Catches values that passed the check on top but were rounded up to 2^128.
        if (biased >= 255) {
            *overflow = true;
            return INFINITY;
        }
        bits = ((uint32_t)biased << 23) | ((uint32_t)mant & 0x7fffff);
    }
    union { uint32_t u; zk_float_t f; } u = {bits};
    return u.f;
}

// Returns -1, 0 or 1 for less, equal or greater, and 2 when f is NaN. The object must be a bool, a
// small int or an int object, since anything else would be read as one.
int zk_float_int_compare(zk_float_t f, zk_obj_t i) {
    if (f != f) {
        return 2;
    }
    if (zk_obj_is_bool(i)) {
        i = ZK_OBJ_NEW_SMALL_INT(i == zk_const_true);
    }
    if (zk_obj_is_small_int(i)) {
        zk_int_t v = ZK_OBJ_SMALL_INT_VALUE(i);
        // Beyond 2^24 a conversion may round: 16777217 would become 16777216.0 and wrongly compare
        // equal to it.
        if (v >= -(1 << 24) && v <= (1 << 24)) {
            zk_float_t fv = (zk_float_t)v;   // exact
            return f < fv ? -1 : (f > fv ? 1 : 0);
        }
    }
    // Infinity has no integer floor, so it must be settled before the big-number path.
    if (isinf(f)) {
        return f > 0 ? 1 : -1;
    }
    // floor(f) is an integer held exactly by a big number; f lies in [floor, floor + 1)
    zk_float_t fl = floorf(f);
    mpz_t zf;
    mpz_init_zero(&zf);
    mpz_set_from_float(&zf, fl);
    int c;
    if (zk_obj_is_small_int(i)) {
        MPZ_FIXED_FROM_INT(zi, ZK_OBJ_SMALL_INT_VALUE(i));
        c = mpz_cmp(&zf, &zi);
    } else {
        // This number is borrowed from the int object, so only zf is released below.
        const mpz_t *zi = &((const zk_obj_int_t *)ZK_OBJ_TO_PTR(i))->mpz;
        c = mpz_cmp(&zf, zi);
    }
    mpz_deinit(&zf);
    if (c < 0) {
        return -1;          // floor(f) < i, and f < floor(f) + 1 <= i
    }
    if (c > 0 || fl != f) {
        return 1;           // f > floor(f) >= i
    }
    return 0;
}

ZK_NORETURN static void raise_zero_division(void) {
    zk_raise_msg(&zk_type_ZeroDivisionError, ZK_ERROR_TEXT("division by zero"));
}

// Returns ZK_OBJ_NULL when the right operand has no float value or the operator has no float
// meaning.
zk_obj_t zk_obj_float_binary_op(int op, zk_float_t lhs_val, zk_obj_t rhs_in) {
    if (op >= ZK_BINARY_OP_LESS && op <= ZK_BINARY_OP_NOT_EQUAL
        && (zk_obj_is_small_int(rhs_in) || zk_obj_is_bool(rhs_in) || zk_obj_is_exact_type(rhs_in, &zk_type_int))) {
        // ints are compared exactly, not rounded to a float first
        int c = zk_float_int_compare(lhs_val, rhs_in);
        // NaN's result of 2 fails the ordering and equality tests and makes not-equal true.
        switch (op) {
            case ZK_BINARY_OP_LESS: return ZK_OBJ_NEW_BOOL(c == -1);
            case ZK_BINARY_OP_MORE: return ZK_OBJ_NEW_BOOL(c == 1);
            case ZK_BINARY_OP_EQUAL: return ZK_OBJ_NEW_BOOL(c == 0);
            case ZK_BINARY_OP_LESS_EQUAL: return ZK_OBJ_NEW_BOOL(c == -1 || c == 0);
            case ZK_BINARY_OP_MORE_EQUAL: return ZK_OBJ_NEW_BOOL(c == 1 || c == 0);
            default: return ZK_OBJ_NEW_BOOL(c != 0);
        }
    }
    zk_float_t rhs_val;
    if (!zk_obj_get_float_maybe(rhs_in, &rhs_val)) {
        return ZK_OBJ_NULL;
    }
    // In-place operators become their plain forms by a constant offset, which relies on both
    // groups being numbered in the same order.
    if (op >= ZK_BINARY_OP_INPLACE_OR && op <= ZK_BINARY_OP_INPLACE_POWER) {
        op += ZK_BINARY_OP_OR - ZK_BINARY_OP_INPLACE_OR;
    }
    switch (op) {
        case ZK_BINARY_OP_LESS: return ZK_OBJ_NEW_BOOL(lhs_val < rhs_val);
        case ZK_BINARY_OP_MORE: return ZK_OBJ_NEW_BOOL(lhs_val > rhs_val);
        case ZK_BINARY_OP_EQUAL: return ZK_OBJ_NEW_BOOL(lhs_val == rhs_val);
        case ZK_BINARY_OP_NOT_EQUAL: return ZK_OBJ_NEW_BOOL(lhs_val != rhs_val);
        case ZK_BINARY_OP_LESS_EQUAL: return ZK_OBJ_NEW_BOOL(lhs_val <= rhs_val);
        case ZK_BINARY_OP_MORE_EQUAL: return ZK_OBJ_NEW_BOOL(lhs_val >= rhs_val);
        case ZK_BINARY_OP_ADD: return zk_obj_new_float(lhs_val + rhs_val);
        case ZK_BINARY_OP_SUBTRACT: return zk_obj_new_float(lhs_val - rhs_val);
        case ZK_BINARY_OP_MULTIPLY: return zk_obj_new_float(lhs_val * rhs_val);
        case ZK_BINARY_OP_TRUE_DIVIDE:
            if (rhs_val == 0.0f) {
                raise_zero_division();
            }
            return zk_obj_new_float(lhs_val / rhs_val);
        case ZK_BINARY_OP_FLOOR_DIVIDE:
            if (rhs_val == 0.0f) {
                raise_zero_division();
            }
            zk_obj_float_divmod(&lhs_val, &rhs_val);
            return zk_obj_new_float(lhs_val);
        case ZK_BINARY_OP_MODULO: {
            if (rhs_val == 0.0f) {
                raise_zero_division();
            }
            // Same sign rule as zk_obj_float_divmod, without the quotient: -7 % 3 starts as -1 and
            // becomes 2.
            zk_float_t r = fmodf(lhs_val, rhs_val);
            if (r == 0.0f) {
                r = copysignf(0.0f, rhs_val);
            } else if ((r < 0.0f) != (rhs_val < 0.0f)) {
                r += rhs_val;
            }
            return zk_obj_new_float(r);
        }
        case ZK_BINARY_OP_DIVMOD: {
            if (rhs_val == 0.0f) {
                raise_zero_division();
            }
            zk_obj_float_divmod(&lhs_val, &rhs_val);
            zk_obj_t items[2] = {zk_obj_new_float(lhs_val), zk_obj_new_float(rhs_val)};
            return zk_obj_new_tuple(2, items);
        }
        case ZK_BINARY_OP_POWER:
            // A power of minus infinity is let through to powf, which gives infinity for a zero
            // base.
            if (lhs_val == 0.0f && rhs_val < 0.0f && !isinf(rhs_val)) {
                raise_zero_division();
            }
            // The self-comparison keeps NaN powers out of the complex path; infinite powers equal
            // their own floor and also go to powf.
            if (lhs_val < 0.0f && rhs_val == rhs_val && floorf(rhs_val) != rhs_val) {
                // a negative base to a fractional power is complex
                return zk_obj_complex_binary_op(ZK_BINARY_OP_POWER, lhs_val, 0.0f, zk_obj_new_complex(rhs_val, 0.0f));
            }
            return zk_obj_new_float(powf(lhs_val, rhs_val));
        default:
            return ZK_OBJ_NULL;
    }
}
