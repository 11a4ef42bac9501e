// The complex type: an immutable pair of single-precision floats.
#include <math.h>
#include "py/runtime.h"
#include "py/parsenum.h"

// Does complex arithmetic on heap objects that are never changed once built, so every new result
// is a new object. An operator with a complex left operand goes through complex_binary_op, which
// unpacks that operand and passes it on as two plain floats. zk_obj_complex_binary_op then
// converts the right operand, works in the left-hand variables and boxes them at the end. An
// operand or operator it can't handle comes back as ZK_OBJ_NULL, while division by zero and floor
// division raise.
typedef struct _zk_obj_complex_t {
    zk_obj_base_t base;
    zk_float_t real;
    zk_float_t imag;
} zk_obj_complex_t;

zk_obj_t zk_obj_new_complex(zk_float_t real, zk_float_t imag) {
    zk_obj_complex_t *o = zk_obj_malloc(zk_obj_complex_t, &zk_type_complex);
    o->real = real;
    o->imag = imag;
    return ZK_OBJ_FROM_PTR(o);
}

// The type is checked by assertion only, so callers test for complex first, as complex_make_new
// does.
void zk_obj_complex_get(zk_obj_t self_in, zk_float_t *real, zk_float_t *imag) {
    zk_assert(zk_obj_is_type(self_in, &zk_type_complex));
    const zk_obj_complex_t *self = (const zk_obj_complex_t *)ZK_OBJ_TO_PTR(self_in);
    *real = self->real;
    *imag = self->imag;
}

static void complex_print(const zk_print_t *print, zk_obj_t o_in, zk_print_kind_t kind) {
    (void)kind;
    zk_obj_complex_t *o = (zk_obj_complex_t *)ZK_OBJ_TO_PTR(o_in);
    // A zero real part is left out along with the brackets, so 0+2j prints as 2j. Negative zero
    // compares equal to 0 and is left out too.
    if (o->real == 0) {
        zk_print_float(print, o->imag, 'g', 0, '\0', 0, 99);
        zk_print_str(print, "j");
    } else {
        zk_print_str(print, "(");
        zk_print_float(print, o->real, 'g', 0, '\0', 0, 99);
        // The forced sign is what separates the two parts: 1 and 2 print as (1+2j).
        zk_print_float(print, o->imag, 'g', PF_FLAG_SHOW_SIGN, '\0', 0, 99);
        zk_print_str(print, "j)");
    }
}

static zk_obj_t complex_make_new(const zk_obj_type_t *type, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    (void)type;
    zk_arg_check_num(n_args, n_kw, 0, 2, false);
    if (n_args == 0) {
        return zk_obj_new_complex(0, 0);
    }
    if (n_args == 1) {
        if (zk_obj_is_str(args[0])) {
            size_t len;
            const char *s = zk_obj_str_get_data(args[0], &len);
            return zk_parse_num_decimal(s, len, true, true, nullptr);
        }
        // The value can't change, so the same object serves as its own copy.
        if (zk_obj_is_type(args[0], &zk_type_complex)) {
            return args[0];
        }
        zk_float_t re, im;
        zk_obj_get_complex(args[0], &re, &im);
        return zk_obj_new_complex(re, im);
    }
    zk_float_t a_re, a_im = 0, b_re, b_im = 0;
    if (zk_obj_is_type(args[0], &zk_type_complex)) {
        zk_obj_complex_get(args[0], &a_re, &a_im);
    } else {
        a_re = zk_obj_get_float(args[0]);
    }
    if (zk_obj_is_type(args[1], &zk_type_complex)) {
        zk_obj_complex_get(args[1], &b_re, &b_im);
    } else {
        b_re = zk_obj_get_float(args[1]);
    }
    // The result is a + b*j, and b may be complex itself: j * (b_re + b_im*j) is -b_im + b_re*j.
    // So complex(1+2j, 3+4j) gives 1-4 and 2+3, which is -3+5j.
    return zk_obj_new_complex(a_re - b_im, a_im + b_re);
}

// Saturating truncation to a signed 32-bit integer (NaN gives 0).
static zk_int_t trunc_sat(zk_float_t f) {
    // NaN would fail both range tests below and reach the cast, which is undefined for it.
    if (f != f) {
        return 0;
    }
    // INT32_MAX has no exact single-precision form, so the test uses 2^31. The largest float below
    // that is 2147483520, which still fits.
    if (f >= 2147483648.0f) {
        return INT32_MAX;
    }
    if (f < -2147483648.0f) {
        return INT32_MIN;
    }
    return (zk_int_t)f;
}

static zk_obj_t complex_unary_op(int op, zk_obj_t o_in) {
    zk_obj_complex_t *o = (zk_obj_complex_t *)ZK_OBJ_TO_PTR(o_in);
    switch (op) {
        case ZK_UNARY_OP_BOOL:
            return ZK_OBJ_NEW_BOOL(o->real != 0 || o->imag != 0);
        case ZK_UNARY_OP_HASH:
            // Fractions are dropped, so 3+4j and 3.5+4j both hash to 3 ^ 4 = 7. Equal values
            // truncate alike and so hash alike.
            return ZK_OBJ_NEW_SMALL_INT(trunc_sat(o->real) ^ trunc_sat(o->imag));
        case ZK_UNARY_OP_POSITIVE:
            return o_in;
        case ZK_UNARY_OP_NEGATIVE:
            return zk_obj_new_complex(-o->real, -o->imag);
        case ZK_UNARY_OP_ABS:
            // The fused step rounds only the second square before the sum: 3+4j gives sqrt(9 + 16)
            // = 5.
            return zk_obj_new_float(sqrtf(fmaf(o->real, o->real, o->imag * o->imag)));
        default:
            return ZK_OBJ_NULL;
    }
}

static zk_obj_t complex_binary_op(int op, zk_obj_t lhs_in, zk_obj_t rhs_in) {
    zk_obj_complex_t *lhs = (zk_obj_complex_t *)ZK_OBJ_TO_PTR(lhs_in);
    return zk_obj_complex_binary_op(op, lhs->real, lhs->imag, rhs_in);
}

static void complex_attr(zk_obj_t self_in, qstr attr, zk_obj_t *dest) {
    if (dest[0] != ZK_OBJ_NULL) {
        return;   // store and delete are not supported
    }
    zk_obj_complex_t *self = (zk_obj_complex_t *)ZK_OBJ_TO_PTR(self_in);
    // Any other name leaves dest[0] null, which means no such attribute was found here.
    if (attr == ZK_QSTR_real) {
        dest[0] = zk_obj_new_float(self->real);
    } else if (attr == ZK_QSTR_imag) {
        dest[0] = zk_obj_new_float(self->imag);
    }
}

// A NaN part makes a value unequal to itself, and 2+0j equals a plain 2, so equality can't be
// settled by identity or by a difference in type.
ZK_DEFINE_CONST_OBJ_TYPE(zk_type_complex, ZK_QSTR_complex,
    ZK_TYPE_FLAG_EQ_NOT_REFLEXIVE | ZK_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE,
    make_new, complex_make_new,
    print, complex_print,
    unary_op, complex_unary_op,
    binary_op, complex_binary_op,
    attr, complex_attr);

// (a + bi) * (c + di), each sum as one fused multiply-add with the second product rounded.
static inline void complex_mul(zk_float_t a, zk_float_t b, zk_float_t c, zk_float_t d, zk_float_t *re, zk_float_t *im) {
    *re = fmaf(c, a, -(b * d));
    *im = fmaf(d, a, c * b);
}

zk_obj_t zk_obj_complex_binary_op(int op, zk_float_t lhs_real, zk_float_t lhs_imag, zk_obj_t rhs_in) {
    zk_float_t rhs_real, rhs_imag;
    // A right operand that isn't a number is reported as unsupported, not raised as an error here.
    if (!zk_obj_get_complex_maybe(rhs_in, &rhs_real, &rhs_imag)) {
        return ZK_OBJ_NULL;
    }
    switch (op) {
        case ZK_BINARY_OP_ADD:
        case ZK_BINARY_OP_INPLACE_ADD:
            lhs_real += rhs_real;
            lhs_imag += rhs_imag;
            break;
        case ZK_BINARY_OP_SUBTRACT:
        case ZK_BINARY_OP_INPLACE_SUBTRACT:
            lhs_real -= rhs_real;
            lhs_imag -= rhs_imag;
            break;
        case ZK_BINARY_OP_MULTIPLY:
        case ZK_BINARY_OP_INPLACE_MULTIPLY: {
            zk_float_t re, im;
            complex_mul(lhs_real, lhs_imag, rhs_real, rhs_imag, &re, &im);
            lhs_real = re;
            lhs_imag = im;
            break;
        }
        case ZK_BINARY_OP_FLOOR_DIVIDE:
        case ZK_BINARY_OP_INPLACE_FLOOR_DIVIDE:
            zk_raise_TypeError(ZK_ERROR_TEXT("can't truncate-divide a complex number"));
        case ZK_BINARY_OP_TRUE_DIVIDE:
        case ZK_BINARY_OP_INPLACE_TRUE_DIVIDE:
            // A real divisor scales both parts directly, which avoids squaring it and the rounding
            // of the general case.
            if (rhs_imag == 0) {
                if (rhs_real == 0) {
                    zk_raise_msg(&zk_type_ZeroDivisionError, ZK_ERROR_TEXT("complex divide by zero"));
                }
                lhs_real /= rhs_real;
                lhs_imag /= rhs_real;
            } else if (rhs_real == 0) {
                // Dividing by d*j gives b/d - (a/d)j, so (4+2j) / 2j is 1-2j. The new real part
                // waits in a temporary because the next line still needs the old one.
                zk_float_t real = lhs_imag / rhs_imag;
                lhs_imag = -lhs_real / rhs_imag;
                lhs_real = real;
            } else {
                // The general case multiplies by the reciprocal of the divisor. For (1+2j) /
                // (1+1j), m is 2, c is 0.5 and d is -0.5, so the product is 1.5+0.5j.
                zk_float_t m = fmaf(rhs_real, rhs_real, rhs_imag * rhs_imag);
                zk_float_t c = rhs_real / m;
                zk_float_t d = -rhs_imag / m;
                zk_float_t re, im;
                complex_mul(lhs_real, lhs_imag, c, d, &re, &im);
                lhs_real = re;
                lhs_imag = im;
            }
            break;
        case ZK_BINARY_OP_POWER:
        case ZK_BINARY_OP_INPLACE_POWER: {
            zk_float_t abs1 = sqrtf(fmaf(lhs_real, lhs_real, lhs_imag * lhs_imag));
            // Zero has no logarithm, so it is handled apart: to the power 0 it gives a real part
            // of 1, to a positive real power 0, and a negative or non-real power raises.
            if (abs1 == 0) {
                if (rhs_imag == 0 && rhs_real >= 0) {
                    lhs_real = rhs_real == 0 ? 1 : 0;
                } else {
                    zk_raise_msg(&zk_type_ZeroDivisionError, ZK_ERROR_TEXT("0.0 to a complex power"));
                }
            } else {
                // Uses lhs ** rhs = exp(rhs * ln(lhs)), where ln(lhs) is ln1 + arg1*j. For 1j **
                // 2, ln1 is 0 and arg1 is pi/2, so x3 is 0 and y3 is pi: magnitude 1 at angle pi,
                // which is -1 apart from rounding.
                zk_float_t ln1 = logf(abs1);
                zk_float_t arg1 = atan2f(lhs_imag, lhs_real);
                zk_float_t x3 = fmaf(rhs_real, ln1, -(rhs_imag * arg1));
                zk_float_t y3 = fmaf(rhs_imag, ln1, rhs_real * arg1);
                zk_float_t mag = expf(x3);
                lhs_real = mag * cosf(y3);
                lhs_imag = mag * sinf(y3);
            }
            break;
        }
        case ZK_BINARY_OP_EQUAL:
            return ZK_OBJ_NEW_BOOL(lhs_real == rhs_real && lhs_imag == rhs_imag);
        default:
            return ZK_OBJ_NULL;
    }
    return zk_obj_new_complex(lhs_real, lhs_imag);
}
