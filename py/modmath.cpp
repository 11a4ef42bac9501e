// The math module: single-precision functions of the C library over float words.
#include <math.h>
#include "py/runtime.h"

// Exposes single-precision C math to Python. Arguments are converted to floats through arg_float,
// the result is computed, usually by an f-suffixed library function, and then boxed as a float,
// integer, bool or pair. Four macros generate the one-expression functions together with their
// function objects, while those needing domain checks, clamping or two results are written out by
// hand. The globals table refers to the objects by their generated names, so a macro use and its
// table entry must agree.
static zk_float_t arg_float(zk_obj_t o) {
    return zk_obj_get_float(o);
}

// Does not return, so sqrt and log reach the C function only with arguments that passed their
// checks.
ZK_NORETURN static void math_domain_error(void) {
    zk_raise_ValueError(ZK_ERROR_TEXT("math domain error"));
}

// The expression is pasted into the body and must call the converted argument x. MATH_FUN_1(exp,
// expf(x)) yields the function math_exp and the object math_exp_obj.
#define MATH_FUN_1(name, expr)                               \
    static zk_obj_t math_##name(zk_obj_t x_in) {             \
        zk_float_t x = arg_float(x_in);                      \
        return zk_obj_new_float(expr);                       \
    }                                                        \
    static ZK_DEFINE_CONST_FUN_OBJ_1(math_##name##_obj, math_##name)

// The expression may use x and y, which are converted in that order.
#define MATH_FUN_2(name, expr)                                       \
    static zk_obj_t math_##name(zk_obj_t x_in, zk_obj_t y_in) {      \
        zk_float_t x = arg_float(x_in);                              \
        zk_float_t y = arg_float(y_in);                              \
        return zk_obj_new_float(expr);                               \
    }                                                                \
    static ZK_DEFINE_CONST_FUN_OBJ_2(math_##name##_obj, math_##name)

// The rounding direction comes from the expression: for -2.5, ceil gives -2, floor gives -3 and
// trunc gives -2.
#define MATH_FUN_1_TO_INT(name, expr)                        \
    static zk_obj_t math_##name(zk_obj_t x_in) {             \
        zk_float_t x = arg_float(x_in);                      \
        return zk_obj_new_int_from_float(expr);              \
    }                                                        \
    static ZK_DEFINE_CONST_FUN_OBJ_1(math_##name##_obj, math_##name)

#define MATH_FUN_1_TO_BOOL(name, expr)                       \
    static zk_obj_t math_##name(zk_obj_t x_in) {             \
        zk_float_t x = arg_float(x_in);                      \
        return ZK_OBJ_NEW_BOOL(expr);                        \
    }                                                        \
    static ZK_DEFINE_CONST_FUN_OBJ_1(math_##name##_obj, math_##name)

static zk_obj_t math_sqrt(zk_obj_t x_in) {
    zk_float_t x = arg_float(x_in);
    // Negative zero and NaN are not below zero, so both pass this test and sqrtf hands them back.
    if (x < 0) {
        math_domain_error();
    }
    return zk_obj_new_float(sqrtf(x));
}
static ZK_DEFINE_CONST_FUN_OBJ_1(math_sqrt_obj, math_sqrt);

static zk_obj_t math_log(size_t n_args, const zk_obj_t *args) {
    zk_float_t x = arg_float(args[0]);
    // Zero is refused along with the negatives because its logarithm is infinite. NaN makes the
    // comparison false and comes out as NaN.
    if (x <= 0) {
        math_domain_error();
    }
    zk_float_t l = logf(x);
    if (n_args == 2) {
        zk_float_t base = arg_float(args[1]);
        // A base of 1 is refused as well, since its logarithm is 0 and would become the divisor
        // below.
        if (base <= 0 || base == 1) {
            math_domain_error();
        }
        // Change of base: log(8, 2) is about 2.0794 / 0.6931, which is 3 up to rounding.
        l /= logf(base);
    }
    return zk_obj_new_float(l);
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(math_log_obj, 1, 2, math_log);

MATH_FUN_2(pow, powf(x, y));
MATH_FUN_1(exp, expf(x));
MATH_FUN_1(cos, cosf(x));
MATH_FUN_1(sin, sinf(x));
MATH_FUN_1(tan, tanf(x));
MATH_FUN_1(acos, acosf(x));
MATH_FUN_1(asin, asinf(x));
MATH_FUN_1(atan, atanf(x));
MATH_FUN_2(atan2, atan2f(x, y));
MATH_FUN_1_TO_INT(ceil, ceilf(x));
MATH_FUN_2(copysign, copysignf(x, y));
MATH_FUN_1(fabs, fabsf(x));
MATH_FUN_1_TO_INT(floor, floorf(x));
MATH_FUN_2(fmod, fmodf(x, y));
// Infinity lies above the bound and NaN compares false, so both give False. isinf uses the same
// bound, which keeps the two tests from overlapping.
MATH_FUN_1_TO_BOOL(isfinite, fabsf(x) <= 3.40282347e38f);
MATH_FUN_1_TO_BOOL(isinf, fabsf(x) > 3.40282347e38f);
// NaN is the only float unequal to itself; compiler options that assume there are no NaNs would
// break this test.
MATH_FUN_1_TO_BOOL(isnan, x != x);
MATH_FUN_1_TO_INT(trunc, truncf(x));

// Reinterprets a 32-bit pattern without numeric conversion: 0x3F800000 gives 1.0, not 1065353216.
// It needs zk_float_t to be 32 bits wide.
static zk_float_t float_of_bits(uint32_t u) {
    union {
        uint32_t u;
        zk_float_t f;
    } v = {u};
    return v.f;
}
MATH_FUN_1(radians, x * float_of_bits(0x3C8EFA35u));
MATH_FUN_1(degrees, x * float_of_bits(0x42652EE0u));

// Splits a finite nonzero x into a fraction of magnitude 0.5 up to but excluding 1, and a power of
// two: 8 gives (0.5, 4).
static zk_obj_t math_frexp(zk_obj_t x_in) {
    int e;
    zk_float_t m = frexpf(arg_float(x_in), &e);
    zk_obj_t items[2] = {zk_obj_new_float(m), ZK_OBJ_NEW_SMALL_INT(e)};
    return zk_obj_new_tuple(2, items);
}
static ZK_DEFINE_CONST_FUN_OBJ_1(math_frexp_obj, math_frexp);

// Computes x * 2**n, so ldexp(1.5, 3) is 12.0. The exponent arrives as a float and is clamped
// first, because converting an out-of-range float to int is undefined in C++.
static zk_obj_t math_ldexp(zk_obj_t x_in, zk_obj_t n_in) {
    zk_float_t nf = arg_float(n_in);
    int n;
    // NaN fails both range comparisons, so without this test it would reach the cast.
    if (nf != nf) {
        n = 0;
    } else if (nf >= 2147483648.0f) {
        n = INT32_MAX;
    } else if (nf < -2147483648.0f) {
        n = INT32_MIN;
    } else {
        // Drops any fraction toward zero, so 2.9 becomes 2. The value -2**31 also arrives here,
        // since it still fits.
        n = (int)nf;
    }
    return zk_obj_new_float(ldexpf(arg_float(x_in), n));
}
static ZK_DEFINE_CONST_FUN_OBJ_2(math_ldexp_obj, math_ldexp);

// Both parts keep the sign of x: -3.25 gives (-0.25, -3.0).
static zk_obj_t math_modf(zk_obj_t x_in) {
    zk_float_t ip;
    zk_float_t fp = modff(arg_float(x_in), &ip);
    zk_obj_t items[2] = {zk_obj_new_float(fp), zk_obj_new_float(ip)};
    return zk_obj_new_tuple(2, items);
}
static ZK_DEFINE_CONST_FUN_OBJ_1(math_modf_obj, math_modf);

static const zk_rom_map_elem_t zk_module_math_globals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___name__), ZK_ROM_QSTR(ZK_QSTR_math)},
    {ZK_ROM_QSTR(ZK_QSTR_e), ZK_OBJ_NEW_CONST_FLOAT(0x402df854u)},
    {ZK_ROM_QSTR(ZK_QSTR_pi), ZK_OBJ_NEW_CONST_FLOAT(0x40490fdbu)},
    {ZK_ROM_QSTR(ZK_QSTR_sqrt), ZK_ROM_PTR(&math_sqrt_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_pow), ZK_ROM_PTR(&math_pow_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_exp), ZK_ROM_PTR(&math_exp_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_log), ZK_ROM_PTR(&math_log_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_cos), ZK_ROM_PTR(&math_cos_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_sin), ZK_ROM_PTR(&math_sin_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_tan), ZK_ROM_PTR(&math_tan_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_acos), ZK_ROM_PTR(&math_acos_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_asin), ZK_ROM_PTR(&math_asin_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_atan), ZK_ROM_PTR(&math_atan_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_atan2), ZK_ROM_PTR(&math_atan2_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_ceil), ZK_ROM_PTR(&math_ceil_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_copysign), ZK_ROM_PTR(&math_copysign_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_fabs), ZK_ROM_PTR(&math_fabs_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_floor), ZK_ROM_PTR(&math_floor_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_fmod), ZK_ROM_PTR(&math_fmod_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_frexp), ZK_ROM_PTR(&math_frexp_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_ldexp), ZK_ROM_PTR(&math_ldexp_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_modf), ZK_ROM_PTR(&math_modf_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_isfinite), ZK_ROM_PTR(&math_isfinite_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_isinf), ZK_ROM_PTR(&math_isinf_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_isnan), ZK_ROM_PTR(&math_isnan_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_trunc), ZK_ROM_PTR(&math_trunc_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_radians), ZK_ROM_PTR(&math_radians_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_degrees), ZK_ROM_PTR(&math_degrees_obj)},
};
static ZK_DEFINE_CONST_DICT(zk_module_math_globals, zk_module_math_globals_table);

extern const zk_obj_module_t zk_module_math;
const zk_obj_module_t zk_module_math = {
    {&zk_type_module},
    (zk_obj_dict_t *)&zk_module_math_globals,
};
ZK_REGISTER_MODULE(ZK_QSTR_math, zk_module_math);
