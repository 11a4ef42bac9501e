// The float type: single-precision values carried in the value word (never allocated).
#include "py/obj.h"
#include "py/runtime.h"
#include "py/parsenum.h"
#include "py/formatfloat.h"
#include "py/bigint.h"
#include <math.h>

// Implements construction, printing, hashing and the operators of floats. Binary operators with a
// complex right operand go to the complex code; the others go to zk_obj_float_binary_op, which
// converts the right operand and returns null if it cannot. Zero divisors are rejected there
// before dividing, and zk_obj_float_divmod relies on its caller having done so.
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
    // Text and bytes go to the number parser, and other objects that expose a buffer are parsed
    // the same way. Numeric conversion comes last.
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
    zk_print_float(print, zk_obj_float_get(o_in), 'g', PF_FLAG_ALWAYS_DECIMAL, '\0', 0, ZK_FLOAT_REPR_PREC);
}

// Truncation toward zero, saturating at the 32-bit limits; NaN gives 0. A float beyond
// the small-int range is integral, and hashes like the equal int so that equal keys of
// the two types find each other in dicts and sets.
static zk_int_t float_hash_value(zk_float_t f) {
    // Only NaN differs from itself. It has to leave here, because casting NaN to an integer is
    // undefined.
    if (f != f) {
        return 0;
    }
    if (isinf(f)) {
        return f > 0 ? 0x7fffffff : (zk_int_t)0x80000000u;
    }
    // 1073741824 is 2 to the power 30, the first value above the small-int range, while its
    // negative still fits; hence >= on one side and < on the other.
    if (f >= 1073741824.0f || f < -1073741824.0f) {
        mpz_dig_t dig[12];
        mpz_t z;
        mpz_init_fixed_from_int(&z, dig, ZK_ARRAY_SIZE(dig), 0);
        mpz_set_from_float(&z, f);
        return mpz_hash(&z);
    }
    // 2.0 hashes to 2 like the equal int. 2.5 gives 2 as well, which is only a collision, not
    // equality.
    return (zk_int_t)f;
}

static zk_obj_t float_unary_op(int op, zk_obj_t o_in) {
    zk_float_t val = zk_obj_float_get(o_in);
    switch (op) {
        case ZK_UNARY_OP_BOOL: return ZK_OBJ_NEW_BOOL(val != 0.0f);
        case ZK_UNARY_OP_HASH: return ZK_OBJ_NEW_SMALL_INT(float_hash_value(val));
        case ZK_UNARY_OP_POSITIVE: return o_in;
        case ZK_UNARY_OP_NEGATIVE: return zk_obj_new_float(-val);
        // signbit is used instead of a comparison with zero so that -0.0 becomes 0.0.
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

// NaN is not equal to itself, so being the same object does not prove equality for this type.
ZK_DEFINE_CONST_OBJ_TYPE(zk_type_float, ZK_QSTR_float,
    ZK_TYPE_FLAG_EQ_NOT_REFLEXIVE | ZK_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | ZK_TYPE_FLAG_PRINT_JSON,
    make_new, float_make_new,
    print, float_print,
    unary_op, float_unary_op,
    binary_op, float_binary_op);

// Replaces x by the floored quotient and y by the remainder, which takes the sign of the divisor.
// For -7 and 2, fmodf gives -1 and the quotient is -3; the signs differ, so the remainder becomes
// 1 and the quotient -4. The divisor must not be zero.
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
        // A zero quotient keeps its sign: 0.0 floor-divided by -2.0 gives -0.0.
        floordiv = copysignf(0.0f, a / b);
    }
    *x = floordiv;
    *y = mod;
}

ZK_NORETURN static void raise_zero_division(void) {
    zk_raise_msg(&zk_type_ZeroDivisionError, ZK_ERROR_TEXT("division by zero"));
}

zk_obj_t zk_obj_float_binary_op(int op, zk_float_t lhs_val, zk_obj_t rhs_in) {
    zk_float_t rhs_val;
    if (!zk_obj_get_float_maybe(rhs_in, &rhs_val)) {
        return ZK_OBJ_NULL;
    }
    // Maps an in-place operator to its plain form by a fixed offset, so both groups must list
    // their operators in the same order.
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
            // The quotient is not needed, so only the sign correction is applied: for -7 % 2,
            // fmodf gives -1, and -1 + 2 = 1.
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
            // An exponent of minus infinity is let through, since powf defines the result for a
            // zero base as infinity.
            if (lhs_val == 0.0f && rhs_val < 0.0f && !isinf(rhs_val)) {
                raise_zero_division();
            }
            // NaN is excluded and an infinite exponent equals its own floor, so only finite
            // fractional exponents qualify. (-8) ** 0.5 becomes complex, while (-2) ** 3 stays
            // real at -8.
            if (lhs_val < 0.0f && rhs_val == rhs_val && floorf(rhs_val) != rhs_val) {
                // a negative base to a fractional power is complex
                return zk_obj_complex_binary_op(ZK_BINARY_OP_POWER, lhs_val, 0.0f, zk_obj_new_complex(rhs_val, 0.0f));
            }
            return zk_obj_new_float(powf(lhs_val, rhs_val));
        default:
            return ZK_OBJ_NULL;
    }
}
