// Number text to values: integer literals in bases 2..36 (with "_" separators) and
// decimal float/complex literals, shared by the lexer and the number constructors.
#include "py/parsenum.h"
#include "py/runtime.h"
#include "py/objint.h"
#include "py/floatdec.h"
#include <math.h>
#if __has_include("py/lexer.h")
#include "py/lexer.h"
// Without the lexer header struct _zk_lexer_t is only forward-declared, so raise_exc may read its
// fields only under this macro.
#define ZK_PARSENUM_HAVE_LEXER (1)
#endif

// The exponent stops growing once it passes this, so the largest value reached is 107374180 * 10 +
// 9 = 1073741809, which still fits a 32-bit int and leaves room for adding point.
#define EXPONENT_MAX (107374180)

static inline bool is_ws(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Raises exc; for a literal being compiled it becomes a SyntaxError at the lexer's line.
ZK_NORETURN static void raise_exc(zk_obj_t exc, struct _zk_lexer_t *lex) {
#ifdef ZK_PARSENUM_HAVE_LEXER
    // The exception object is retyped in place, so callers build a ValueError in both cases and
    // its message is kept.
    if (lex != NULL) {
        ((zk_obj_base_t *)ZK_OBJ_TO_PTR(exc))->type = &zk_type_SyntaxError;
        zk_obj_exception_add_traceback(exc, lex->source_name, lex->tok_line, ZK_QSTRnull);
    }
#else
    (void)lex;
#endif
    nlr_raise(exc);
}

size_t zk_parse_num_base(const char *str, size_t len, int *base) {
    if (len >= 2 && str[0] == '0') {
        // Setting bit 0x20 folds ASCII upper case to lower, so "0X" is read like "0x".
        char c = (char)(str[1] | 0x20);
        int b = *base;
        // An explicit base accepts only its own prefix. In base 16, "0b1" has no prefix and reads
        // as the hex digits b1, giving 177.
        if (c == 'x' && (b == 0 || b == 16)) {
            *base = 16;
            return 2;
        }
        if (c == 'o' && (b == 0 || b == 8)) {
            *base = 8;
            return 2;
        }
        if (c == 'b' && (b == 0 || b == 2)) {
            *base = 2;
            return 2;
        }
        if (b == 0) {
            // a leading zero admits only more zeros ("00" yes, "012" no)
            *base = 1;
        }
        return 0;
    }
    if (*base == 0) {
        *base = 10;
    }
    return 0;
}

static inline int digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    char l = (char)(c | 0x20);
    if (l >= 'a' && l <= 'z') {
        return l - 'a' + 10;
    }
    // Larger than the highest base, 36, so any other character ends the digit loop.
    return 99;
}

// Accumulates in a machine word and restarts as a big integer only when the value outgrows a small
// int.
zk_obj_t zk_parse_num_integer(const char *str, size_t len, int base, struct _zk_lexer_t *lex) {
    const char *top = str + len;
    if (base != 0 && (base < 2 || base > 36)) {
        zk_raise_msg_varg(&zk_type_ValueError, ZK_ERROR_TEXT("%q must be %d-%d"), ZK_QSTR_base, 2, 36);
    }
    while (str < top && is_ws(*str)) {
        ++str;
    }
    bool neg = false;
    if (str < top && (*str == '+' || *str == '-')) {
        neg = *str == '-';
        ++str;
    }
    // The sign is taken before the prefix, so "-0x10" gives -16.
    str += zk_parse_num_base(str, (size_t)(top - str), &base);
    const char *digits = str;
    bool any_digit = false;
    zk_obj_t ret;
    zk_uint_t val = 0;
    for (; str < top; ++str) {
        char c = *str;
        if (c == '_') {
            continue;
        }
        int d = digit_value(c);
        if (d >= base) {
            break;
        }
        // Must be set before the overflow test, because the jump to big skips the rest of the loop
        // and the check at tail still needs it.
        any_digit = true;
        zk_uint_t next;
        // The limit is tested on the magnitude, before the sign is applied. A negative number
        // whose magnitude is above ZK_SMALL_INT_MAX therefore also takes the big path.
        if (__builtin_mul_overflow(val, (zk_uint_t)base, &next) || __builtin_add_overflow(next, (zk_uint_t)d, &next)
            || next > (zk_uint_t)ZK_SMALL_INT_MAX) {
            goto big;
        }
        val = next;
    }
    ret = ZK_OBJ_NEW_SMALL_INT(neg ? -(zk_int_t)val : (zk_int_t)val);
    goto tail;

big:
    // The partial val is dropped and the digits are read again from the start. str goes by address
    // because the tail check needs it to end up after the digits.
    str = digits;
    ret = zk_obj_new_int_from_str_len(&str, (size_t)(top - str), neg, (unsigned)base);
    ret = zk_obj_int_normalize(ret);

tail:
    while (str < top && is_ws(*str)) {
        ++str;
    }
    // Rejects text without a digit, such as "0x", and anything left over. "012" in base 0 stops at
    // the 1, since base 1 admits only the digit 0.
    if (!any_digit || str != top) {
        zk_obj_t exc = zk_obj_new_exception_msg_varg(&zk_type_ValueError,
            ZK_ERROR_TEXT("invalid syntax for integer with base %d"), base == 1 ? 0 : base);
        raise_exc(exc, lex);
    }
    return ret;
}

// Scans a decimal number; the value is made from its exact digits (the first
// ZK_FDEC_MAX_DIGITS significant ones, the rest only telling whether they were all zero),
// rounded once to the nearest float.
const char *zk_parse_float_internal(const char *str, size_t len, zk_float_t *result) {
    // The value is 0.DIGITS times ten to the power point. "12.5" gives digits 125 and point 2,
    // while "0.0012" gives digits 12 and point -2.
    enum { PARSE_INTPART, PARSE_FRAC, PARSE_EXP } state = PARSE_INTPART;
    const char *top = str + len;
    char digits[ZK_FDEC_MAX_DIGITS];
    int n = 0;
    int point = 0;   // digits before the decimal point, counted from the first significant one
    bool extra_nonzero = false;
    int exp_val = 0;
    bool exp_neg = false;
    bool any_digit = false, exp_digit = false;
    for (; str < top; ++str) {
        char c = *str;
        if (c == '_') {
            continue;
        }
        if (c >= '0' && c <= '9') {
            if (state == PARSE_EXP) {
                exp_digit = true;
                if (exp_val <= EXPONENT_MAX) {
                    exp_val = exp_val * 10 + (c - '0');
                }
                continue;
            }
            any_digit = true;
            if (n == 0 && c == '0') {
                if (state == PARSE_FRAC) {
                    --point;   // a zero between the point and the first significant digit
                }
                continue;
            }
            if (n < ZK_FDEC_MAX_DIGITS) {
                digits[n++] = c;
            } else if (c != '0') {
                extra_nonzero = true;
            }
            // Counted even when the digit no longer fits the buffer, or a long integer part would
            // lose magnitude.
            if (state == PARSE_INTPART) {
                ++point;
            }
            continue;
        }
        if (c == '.' && state == PARSE_INTPART) {
            state = PARSE_FRAC;
            continue;
        }
        if ((c == 'e' || c == 'E') && state != PARSE_EXP) {
            state = PARSE_EXP;
            if (str + 1 < top && (str[1] == '+' || str[1] == '-')) {
                exp_neg = str[1] == '-';
                ++str;
            }
            continue;
        }
        break;
    }
    if (state == PARSE_EXP && !exp_digit) {
        return NULL;
    }
    // Text such as "j" stops in PARSE_INTPART without moving and is not an error here, which lets
    // zk_parse_num_decimal read it as 1j.
    if (!any_digit && state != PARSE_INTPART) {
        return NULL;   // "." or ".e5" without any digit
    }
    *result = zk_fdec_to_float(digits, n, point + (exp_neg ? -exp_val : exp_val), extra_nonzero);
    return str;
}

zk_obj_t zk_parse_num_decimal(const char *str, size_t len, bool allow_imag, bool force_complex, struct _zk_lexer_t *lex) {
    const char *top = str + len;
    zk_float_t real = 0.0f, val = 0.0f;
    bool have_real = false, imag = false;
    // Runs at most twice: once for a lone number or the real part, and again for the imaginary
    // part after a real one.
    for (;;) {
        while (str < top && is_ws(*str)) {
            ++str;
        }
        bool neg = false;
        if (str < top && (*str == '+' || *str == '-')) {
            neg = *str == '-';
            ++str;
        }
        // On the second pass str has already moved, so str[-1] is valid. It rejects "1 2j", where
        // a space precedes the 2, and "1+" with nothing after the sign.
        if (have_real && !neg && (str == top || str[-1] != '+')) {
            goto error;   // the imaginary part of "a+bj" must be signed
        }
        const char *start = str;
        size_t rem = (size_t)(top - str);
        if (rem >= 3 && (str[0] | 0x20) == 'i' && (str[1] | 0x20) == 'n' && (str[2] | 0x20) == 'f') {
            val = INFINITY;
            str += 3;
            // str is already past "inf" here, but rem still counts from start, so 8 covers the
            // whole of "infinity". For "infin" the leftover "in" is rejected below.
            if (rem >= 8 && (str[0] | 0x20) == 'i' && (str[1] | 0x20) == 'n' && (str[2] | 0x20) == 'i'
                && (str[3] | 0x20) == 't' && (str[4] | 0x20) == 'y') {
                str += 5;
            }
        } else if (rem >= 3 && (str[0] | 0x20) == 'n' && (str[1] | 0x20) == 'a' && (str[2] | 0x20) == 'n') {
            val = NAN;
            str += 3;
        } else {
            const char *end = zk_parse_float_internal(str, rem, &val);
            if (end == NULL) {
                goto error;
            }
            str = end;
        }
        bool consumed = str != start;
        if (allow_imag && str < top && (*str | 0x20) == 'j') {
            // A bare "j" has a coefficient of one; the sign is applied later, so "-j" gives -1j.
            if (!consumed) {
                val = 1.0f;
            }
            ++str;
            imag = true;
            consumed = true;
        }
        if (!consumed) {
            goto error;
        }
        if (neg) {
            val = -val;
        }
        while (str < top && is_ws(*str)) {
            ++str;
        }
        if (str == top) {
            break;
        }
        // Only a first number without "j" can become the real part, so "2j+1" is an error while
        // "1+2j" goes round again.
        if (force_complex && !imag && !have_real) {
            real = val;
            have_real = true;
            continue;
        }
        goto error;
    }
    // Two numbers need a "j" on the second: "1+2" ends up here.
    if (have_real && !imag) {
        goto error;
    }
    // real is still 0.0 when there was a single number, so "2j" becomes 0+2j.
    if (imag) {
        return zk_obj_new_complex(real, val);
    }
    if (force_complex) {
        return zk_obj_new_complex(val, 0.0f);
    }
    return zk_obj_new_float(val);

error:
    raise_exc(zk_obj_new_exception_msg(&zk_type_ValueError, ZK_ERROR_TEXT("invalid syntax for number")), lex);
}
