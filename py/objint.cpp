// The int type: constructors, conversions, printing, unary and binary operations for
// small ints (in the value word) and big ints (zk_obj_int_t over an mpz).
#include "py/objint.h"
#include "py/runtime.h"
#include "py/parsenum.h"
#include <math.h>

// ---------------------------------------------------------------------------
// Construction and conversion
// ---------------------------------------------------------------------------
zk_obj_int_t *zk_obj_int_new_mpz(void) {
    // The mpz starts as a valid zero, so callers can hand it straight to an mpz routine as the
    // destination, and the object is usable even before digits are written.
    zk_obj_int_t *o = zk_obj_malloc(zk_obj_int_t, &zk_type_int);
    mpz_init_zero(&o->mpz);
    return o;
}

// The argument must be a big int. A small int keeps its value in the word itself and a bool has no
// mpz, so callers have to rule both out first.
static inline const mpz_t *int_mpz(zk_const_obj_t o) {
    return &((const zk_obj_int_t *)ZK_OBJ_TO_PTR(o))->mpz;
}

// Keeps the rule that a value in the small-int range is held as a small int. It may free the
// object passed in, so call it on a new result that nothing else refers to, and use the returned
// value from then on.
zk_obj_t zk_obj_int_normalize(zk_obj_t o) {
    if (zk_obj_is_small_int(o)) {
        return o;
    }
    zk_obj_int_t *self = ZK_OBJ_TO_PTR(o);
    zk_int_t v;
    // Two tests are needed because a machine word is wider than a small int: 2**30 converts to a
    // word but lies one past the small-int maximum, so it stays big.
    if (mpz_as_int_checked(&self->mpz, &v) && ZK_SMALL_INT_FITS(v)) {
        // nothing else refers to a freshly computed result: give its memory back now
        mpz_deinit(&self->mpz);
        // The digits are a separate block and go first, because their pointer lives inside the
        // object freed here. The value has already been copied to v.
        m_free(self);
        return ZK_OBJ_NEW_SMALL_INT(v);
    }
    return o;
}

// The way to box a word-sized result that may have just left the small-int range, such as the
// negation of -(2**30). No normalizing is needed afterwards, since the range is tested first.
zk_obj_t zk_obj_new_int(zk_int_t value) {
    if (ZK_SMALL_INT_FITS(value)) {
        return ZK_OBJ_NEW_SMALL_INT(value);
    }
    return zk_obj_new_int_from_ll(value);
}

zk_obj_t zk_obj_new_int_from_uint(zk_uint_t value) {
    // A bit outside the mask means the value is above the small-int maximum. Being unsigned, it
    // has no lower bound to test.
    if ((value & ~ZK_SMALL_INT_POSITIVE_MASK) == 0) {
        return ZK_OBJ_NEW_SMALL_INT(value);
    }
    return zk_obj_new_int_from_ull(value);
}

// Builds a big int without looking at the size of val. The callers here test the small-int range
// beforehand; passing 5 directly would give a big object holding 5, which breaks the
// one-form-per-value rule.
zk_obj_t zk_obj_new_int_from_ll(long long val) {
    zk_obj_int_t *o = zk_obj_int_new_mpz();
    mpz_set_from_ll(&o->mpz, val, true);
    return ZK_OBJ_FROM_PTR(o);
}

zk_obj_t zk_obj_new_int_from_ull(unsigned long long val) {
    zk_obj_int_t *o = zk_obj_int_new_mpz();
    // The cast keeps the bit pattern, and the false flag, where the signed constructor passes
    // true, has the top bit taken as part of the magnitude instead of as a sign.
    mpz_set_from_ll(&o->mpz, (long long)val, false);
    return ZK_OBJ_FROM_PTR(o);
}

// Truncates towards zero, so -1.9 becomes -1. NaN and infinity are refused first because neither
// has an integer value to convert.
zk_obj_t zk_obj_new_int_from_float(zk_float_t val) {
    if (val != val) {
        zk_raise_msg_varg(&zk_type_ValueError, ZK_ERROR_TEXT("can't convert %s to int"), "NaN");
    }
    if (isinf(val)) {
        zk_raise_msg_varg(&zk_type_OverflowError, ZK_ERROR_TEXT("can't convert %s to int"), "inf");
    }
    // The bounds are -(2**30) inclusive and 2**30 exclusive, which is exactly the small-int range.
    // Testing before the cast matters, as converting a float that does not fit the integer type is
    // undefined in C++.
    if (val >= -1073741824.0f && val < 1073741824.0f) {
        return ZK_OBJ_NEW_SMALL_INT((zk_int_t)val);
    }
    zk_obj_int_t *o = zk_obj_int_new_mpz();
    mpz_set_from_float(&o->mpz, val);
    return ZK_OBJ_FROM_PTR(o);
}

// Parses digits into a big int and moves *str past the characters consumed, so the caller can see
// where parsing stopped. The result is not normalized: even "7" comes back as a big object, and a
// caller wanting the usual form must pass it to zk_obj_int_normalize.
zk_obj_t zk_obj_new_int_from_str_len(const char **str, size_t len, bool neg, unsigned int base) {
    zk_obj_int_t *o = zk_obj_int_new_mpz();
    size_t n = mpz_set_from_str(&o->mpz, *str, len, neg, base);
    *str += n;
    return ZK_OBJ_FROM_PTR(o);
}

ZK_NORETURN static void raise_overflow_word(void) {
    zk_raise_msg(&zk_type_OverflowError, ZK_ERROR_TEXT("overflow converting long int to machine word"));
}

// Reduces the value to its low machine word instead of raising, as two's complement would. Use
// zk_obj_int_get_checked where losing high bits would be an error.
zk_int_t zk_obj_int_get_truncated(zk_const_obj_t self_in) {
    if (zk_obj_is_small_int(self_in)) {
        return ZK_OBJ_SMALL_INT_VALUE(self_in);
    }
    // Bools are accepted as 0 and 1, and must be caught before int_mpz, which would read them as a
    // big int.
    if (zk_obj_is_bool(self_in)) {
        return self_in == zk_const_true;
    }
    const mpz_t *z = int_mpz(self_in);
    zk_uint_t v = mpz_as_uint_truncated(z);
    // The truncated word comes from the magnitude, so the sign is applied afterwards in unsigned
    // arithmetic, where wrapping is defined. For -(2**32 + 5) the low word is 5 and the result is
    // -5.
    return mpz_is_neg(z) ? (zk_int_t)(0u - v) : (zk_int_t)v;
}

// Same cases as the truncating version, but a big int outside the signed word range raises
// OverflowError. A big int can still succeed: 2**30 is not a small int yet fits a word.
zk_int_t zk_obj_int_get_checked(zk_const_obj_t self_in) {
    if (zk_obj_is_small_int(self_in)) {
        return ZK_OBJ_SMALL_INT_VALUE(self_in);
    }
    if (zk_obj_is_bool(self_in)) {
        return self_in == zk_const_true;
    }
    zk_int_t v;
    if (!mpz_as_int_checked(int_mpz(self_in), &v)) {
        raise_overflow_word();
    }
    return v;
}

zk_uint_t zk_obj_int_get_uint_checked(zk_const_obj_t self_in) {
    if (zk_obj_is_small_int(self_in)) {
        zk_int_t v = ZK_OBJ_SMALL_INT_VALUE(self_in);
        // Negative values are refused here, because the cast below would turn -1 into the largest
        // unsigned word.
        if (v < 0) {
            raise_overflow_word();
        }
        return (zk_uint_t)v;
    }
    if (zk_obj_is_bool(self_in)) {
        return self_in == zk_const_true;
    }
    zk_uint_t v;
    if (!mpz_as_uint_checked(int_mpz(self_in), &v)) {
        raise_overflow_word();
    }
    return v;
}

// Returns -1, 0 or 1, with a bool counting as 0 or 1.
int zk_obj_int_sign(zk_obj_t self_in) {
    if (zk_obj_is_small_int(self_in)) {
        zk_int_t v = ZK_OBJ_SMALL_INT_VALUE(self_in);
        return v < 0 ? -1 : (v > 0 ? 1 : 0);
    }
    if (zk_obj_is_bool(self_in)) {
        return self_in == zk_const_true;
    }
    const mpz_t *z = int_mpz(self_in);
    // Zero is recognised by having no digits, so length is tested before the sign flag.
    return z->len == 0 ? 0 : (mpz_is_neg(z) ? -1 : 1);
}

// Takes a small or big int. Bools have no branch here, so callers turn them into small ints first,
// as zk_obj_int_binary_op does.
zk_float_t zk_obj_int_as_float(zk_obj_t self_in) {
    if (zk_obj_is_small_int(self_in)) {
        return (zk_float_t)ZK_OBJ_SMALL_INT_VALUE(self_in);
    }
    zk_float_t f = mpz_as_float(int_mpz(self_in));
    // A finite int beyond the float range shows up as infinity after conversion and is reported as
    // an error, not passed on as a value.
    if (isinf(f)) {
        zk_raise_msg(&zk_type_OverflowError, ZK_ERROR_TEXT("int too large to convert to float"));
    }
    return f;
}

// a / b rounded once: the quotient is formed exactly with enough bits for the float's
// mantissa, and any remainder makes the rounding go the right way.
static zk_obj_t mpz_true_divide(const mpz_t *a, const mpz_t *b) {
    // The sign is worked out once and applied at the end, so the division itself runs on
    // magnitudes. The divisor must not be zero; both callers check that.
    bool neg = mpz_is_neg(a) != mpz_is_neg(b);
    // Zero has no leading bit to scale by, so it returns early. Dividing zero by a negative number
    // gives -0.0.
    if (a->len == 0) {
        return zk_obj_new_float(neg ? -0.0f : 0.0f);
    }
    // Chooses a power of two that makes the integer quotient 26 or 27 bits long. For 1 / 3 the bit
    // lengths are 1 and 2, so s is 27 and 2**27 / 3 gives 44739242, a 26-bit number, with
    // remainder 2.
    int s = 26 + (int)mpz_bit_length(b) - (int)mpz_bit_length(a);
    mpz_t num, den, q, r;
    mpz_init_zero(&num);
    mpz_init_zero(&den);
    mpz_init_zero(&q);
    mpz_init_zero(&r);
    mpz_abs_inpl(&num, a);
    mpz_abs_inpl(&den, b);
    // Whichever way the scale goes, one operand is shifted left. Shifting the other right would
    // drop bits and make the remainder test below unreliable.
    if (s > 0) {
        mpz_shl_inpl(&num, &num, (size_t)s);
    } else if (s < 0) {
        mpz_shl_inpl(&den, &den, (size_t)-s);
    }
    mpz_divmod_inpl(&q, &r, &num, &den);
    int e;
    uint64_t m = mpz_top_bits(&q, &e);   // q has 26 or 27 bits, so e is 0
    // A nonzero remainder sets the lowest bit, which lies below the bits the float keeps, so an
    // inexact quotient cannot pass for an exact tie. In the 1 / 3 example 44739242 becomes
    // 44739243.
    m |= r.len != 0;
    // The temporaries are released before the overflow check, since raising does not come back to
    // this point.
    mpz_deinit(&num);
    mpz_deinit(&den);
    mpz_deinit(&q);
    mpz_deinit(&r);
    bool overflow;
    // The exponent takes away the scaling again: the quotient was computed 2**s times too large,
    // so s is subtracted.
    zk_float_t f = zk_float_from_parts(m, e - s, &overflow);
    if (overflow) {
        zk_raise_msg(&zk_type_OverflowError, ZK_ERROR_TEXT("integer division result too large for a float"));
    }
    return zk_obj_new_float(neg ? -f : f);
}

// Gives both operands an mpz form. A small int is written into stack digits, so no heap object is
// built for it; for a big int the stack copy just holds an unused 0 and its own mpz is used. Bools
// must have been converted beforehand.
zk_obj_t zk_obj_int_true_divide(zk_obj_t lhs_in, zk_obj_t rhs_in) {
    MPZ_FIXED_FROM_INT(lhs_fixed, zk_obj_is_small_int(lhs_in) ? ZK_OBJ_SMALL_INT_VALUE(lhs_in) : 0);
    MPZ_FIXED_FROM_INT(rhs_fixed, zk_obj_is_small_int(rhs_in) ? ZK_OBJ_SMALL_INT_VALUE(rhs_in) : 0);
    const mpz_t *a = zk_obj_is_small_int(lhs_in) ? &lhs_fixed : int_mpz(lhs_in);
    const mpz_t *b = zk_obj_is_small_int(rhs_in) ? &rhs_fixed : int_mpz(rhs_in);
    if (b->len == 0) {
        zk_raise_msg(&zk_type_ZeroDivisionError, ZK_ERROR_TEXT("division by zero"));
    }
    return mpz_true_divide(a, b);
}

// ---------------------------------------------------------------------------
// Small-int helpers
// ---------------------------------------------------------------------------
zk_int_t zk_small_int_floor_divide(zk_int_t num, zk_int_t denom) {
    // Dividing by -1 is a plain negation. For -(2**30) the result is 2**30, which fits a word but
    // not a small int, so callers box it with zk_obj_new_int. The divisor must not be zero.
    if (denom == -1) {
        return -num;
    }
    // C++ division truncates towards zero, so when the signs differ the numerator is first moved
    // away from zero by one less than the divisor's magnitude. For 7 // -2 it becomes 8, giving
    // -4; for -7 // 2 it becomes -8, also giving -4. With small-int operands the adjusted value
    // still fits a word.
    if (num >= 0 && denom < 0) {
        num = num - denom - 1;
    } else if (num < 0 && denom >= 0) {
        num = num - denom + 1;
    }
    return num / denom;
}

// Gives the remainder the sign of the divisor, matching the floor division above. The divisor must
// not be zero.
zk_int_t zk_small_int_modulo(zk_int_t dividend, zk_int_t divisor) {
    if (divisor == -1) {
        return 0;
    }
    zk_int_t r = dividend % divisor;
    // The % operator follows the dividend's sign, so a nonzero remainder of the wrong sign is
    // moved by one divisor: -7 and 3 give -1, corrected to 2, while 7 and -3 give 1, corrected to
    // -2.
    if (r != 0 && ((r < 0) != (divisor < 0))) {
        r += divisor;
    }
    return r;
}

bool zk_small_int_mul_overflow(zk_int_t x, zk_int_t y) {
    // The product of two 32-bit words fits 64 bits, so it can be formed exactly and then compared.
    // The limits are those of a small int, not of a word.
    long long p = (long long)x * (long long)y;
    return p < ZK_SMALL_INT_MIN || p > ZK_SMALL_INT_MAX;
}

// ---------------------------------------------------------------------------
// Text
// ---------------------------------------------------------------------------
static const uint8_t log_base2_floor[] = {0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4};

// An upper bound for the buffer a number of num_bits bits needs, including prefix, separators,
// sign and terminator. It may overshoot but must not fall short, because the formatter writes
// without checking for room.
size_t zk_int_format_size(size_t num_bits, int base, const char *prefix, char separator) {
    zk_assert(base >= 2 && base <= 16);
    // Bits per digit are rounded down, which rounds the digit count up. Base 10 uses 3 bits, so 32
    // bits are counted as 10 digits and the total without prefix or separator is 13, enough for
    // "-1073741824" and its terminator.
    size_t digits = num_bits / log_base2_floor[base - 1];
    size_t seps = separator ? (digits + 1) / (base == 10 ? 3 : 4) : 0;
    size_t prefix_len = prefix != NULL ? strlen(prefix) : 0;
    return prefix_len + seps + digits + 3;
}

// Formats into *buf when it is large enough, otherwise replaces *buf and *buf_size with a new heap
// block. The returned pointer may lie inside the buffer, so callers free *buf, and only if it is
// no longer the one they supplied. *fmt_size leaves out the terminator.
char *zk_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, zk_const_obj_t self_in,
    int base, const char *prefix, char base_char, char separator) {
    zk_assert(base >= 2 && base <= 16);
    if (zk_obj_is_bool(self_in)) {
        self_in = ZK_OBJ_NEW_SMALL_INT(self_in == zk_const_true);
    }
    if (!zk_obj_is_small_int(self_in)) {
        zk_assert(zk_obj_is_type(self_in, &zk_type_int));
        const mpz_t *z = int_mpz(self_in);
        size_t need = zk_int_format_size(z->len * MPZ_DIG_SIZE, base, prefix, separator);
        size_t need2 = mpz_as_str_size(z, (unsigned)base, prefix, separator);
        // Takes the larger of this file's estimate and the mpz library's own, so the buffer suits
        // both.
        if (need2 > need) {
            need = need2;
        }
        if (need > *buf_size) {
            *buf = m_new(char, need);
            *buf_size = need;
        }
        *fmt_size = mpz_as_str_inpl(z, (unsigned)base, prefix, base_char, separator, *buf);
        return *buf;
    }
    size_t need = zk_int_format_size(ZK_BITS_PER_WORD, base, prefix, separator);
    if (need > *buf_size) {
        *buf = m_new(char, need);
        *buf_size = need;
    }
    zk_int_t v = ZK_OBJ_SMALL_INT_VALUE(self_in);
    bool neg = v < 0;
    // The magnitude is taken in unsigned arithmetic, which is defined even for the most negative
    // word.
    zk_uint_t u = neg ? 0u - (zk_uint_t)v : (zk_uint_t)v;
    // Digits come out lowest first, so the text is built backwards from the end of the buffer and
    // the start moves down. This is why the returned pointer usually differs from *buf.
    char *end = *buf + *buf_size;
    char *s = end;
    *--s = '\0';
    unsigned group = base == 10 ? 3 : 4, in_group = 0;
    do {
        // The separator is written just before the next digit, so a number that ends on a full
        // group gets none in front: 123456 with a comma gives "123,456", not ",123,456".
        if (separator && in_group == group) {
            *--s = separator;
            in_group = 0;
        }
        unsigned d = u % (unsigned)base;
        u /= (unsigned)base;
        *--s = (char)(d < 10 ? '0' + d : base_char + (d - 10));
        ++in_group;
    } while (u != 0);
    // The prefix goes in before the minus sign because the text grows leftwards, which yields
    // "-0xff" and not "0x-ff".
    if (prefix != NULL) {
        size_t pl = strlen(prefix);
        s -= pl;
        memcpy(s, prefix, pl);
    }
    if (neg) {
        *--s = '-';
    }
    *fmt_size = (size_t)(end - s - 1);
    return s;
}

void zk_obj_int_print(const zk_print_t *print, zk_obj_t self_in, zk_print_kind_t kind) {
    (void)kind;
    // A small int in base 10 needs at most 13 bytes by the estimate above, so printing one does
    // not touch the heap.
    char stack_buf[16];
    char *buf = stack_buf;
    size_t buf_size = sizeof(stack_buf);
    size_t fmt_size;
    char *str = zk_obj_int_formatted(&buf, &buf_size, &fmt_size, self_in, 10, NULL, 'a', '\0');
    print->print_strn(print->data, str, fmt_size);
    // buf differs from the stack array only when the formatter had to allocate. str must not be
    // freed, as it may point into the middle of the block.
    if (buf != stack_buf) {
        m_free(buf);
    }
}

// Prints an int with the width, precision, sign, prefix and grouping of a format specification and
// returns the total of the counts from zk_print_strn. Padding falls into two layers: spaces up to
// the width around the number, and zeros up to the precision between sign or prefix and digits.
int zk_print_zk_int(const zk_print_t *print, zk_obj_t x, unsigned int base, int base_char, int flags, char fill, int width, int prec) {
    zk_assert(base == 2 || base == 8 || base == 10 || base == 16);
    if (!zk_obj_is_int(x)) {
        x = zk_obj_new_int(zk_obj_get_int(x));
    }
    // With zero fill and no left or centre alignment, precision and width ask for the same zeros,
    // so the larger becomes the width. Width 5 with precision 8 turns into width 8, and the
    // separate precision handling below is skipped.
    if (!(flags & (PF_FLAG_LEFT_ADJUST | PF_FLAG_CENTER_ADJUST)) && fill == '0') {
        if (prec > width) {
            width = prec;
        }
        prec = 0;
    }
    // Four bytes cover the longest case: a sign character, '0', a base letter and the terminator.
    char prefix_buf[4];
    char *pfx = prefix_buf;
    // A plus or space belongs to non-negative numbers. The minus of a negative one comes from the
    // formatter instead.
    if (zk_obj_int_sign(x) >= 0) {
        if (flags & PF_FLAG_SHOW_SIGN) {
            *pfx++ = '+';
        } else if (flags & PF_FLAG_SPACE_SIGN) {
            *pfx++ = ' ';
        }
    }
    // The base letter is an offset from base_char, so its case matches the digits: 'a' leads to
    // 'x' and 'A' to 'X'. Octal without the letter flag gets a bare '0'.
    if (flags & PF_FLAG_SHOW_PREFIX) {
        if (base == 2) {
            *pfx++ = '0';
            *pfx++ = (char)(base_char + ('b' - 'a'));
        } else if (base == 8) {
            *pfx++ = '0';
            if (flags & PF_FLAG_SHOW_OCTAL_LETTER) {
                *pfx++ = (char)(base_char + ('o' - 'a'));
            }
        } else if (base == 16) {
            *pfx++ = '0';
            *pfx++ = (char)(base_char + ('x' - 'a'));
        }
    }
    *pfx = '\0';
    int prefix_len = (int)(pfx - prefix_buf);
    // The separator character travels in eight bits of the flags word; zero there means no
    // grouping.
    char separator = (char)((flags >> PF_FLAG_SEP_POS) & 0xff);

    char stack_buf[16];
    char *buf = stack_buf;
    size_t buf_size = sizeof(stack_buf);
    size_t fmt_size = 0;
    char sign = 0;
    if (prec > 1) {
        flags |= PF_FLAG_PAD_AFTER_SIGN;
    }
    char *str;
    if (flags & PF_FLAG_PAD_AFTER_SIGN) {
        // padding goes between the sign/prefix and the digits, so format digits alone
        str = zk_obj_int_formatted(&buf, &buf_size, &fmt_size, x, (int)base, NULL, (char)base_char, separator);
        // The minus is taken off the text so that zeros can be put after it. str moves on by one,
        // while buf still holds the address to free.
        if (*str == '-') {
            sign = *str++;
            --fmt_size;
        }
    } else {
        str = zk_obj_int_formatted(&buf, &buf_size, &fmt_size, x, (int)base, prefix_buf, (char)base_char, separator);
    }

    int spaces_before = 0, spaces_after = 0;
    // Works out how wide the number is with its precision zeros, and what is left of the width
    // becomes spaces. For -42 with width 8 and precision 5, the body is 5 digits plus the sign, 6
    // in all, leaving 2 spaces: "  -00042".
    if (prec > 1) {
        int body = (int)fmt_size;
        if (body < prec) {
            body = prec;
        }
        if (sign) {
            ++body;
        }
        body += prefix_len;
        if (body < width) {
            if (flags & PF_FLAG_LEFT_ADJUST) {
                spaces_after = width - body;
            } else {
                spaces_before = width - body;
            }
        }
        fill = '0';
        // Precision zeros belong on the left of the digits, so left alignment is cleared now that
        // it has been turned into trailing spaces.
        flags &= ~PF_FLAG_LEFT_ADJUST;
    }

    int len = 0;
    if (spaces_before) {
        // An empty string with a width prints just the padding.
        len += zk_print_strn(print, "", 0, 0, ' ', spaces_before);
    }
    if (flags & PF_FLAG_PAD_AFTER_SIGN) {
        if (sign) {
            len += zk_print_strn(print, &sign, 1, flags, fill, 1);
            // The sign and the prefix use up part of the field, so the digits are padded to what
            // remains.
            --width;
        }
        if (prefix_len) {
            len += zk_print_strn(print, prefix_buf, (size_t)prefix_len, flags, fill, 1);
            width -= prefix_len;
        }
    }
    if (prec > 1) {
        // The spaces have been accounted for separately, so the digits themselves are padded just
        // to the precision.
        width = prec;
    }
    len += zk_print_strn(print, str, fmt_size, (unsigned)flags, fill, width);
    if (spaces_after) {
        len += zk_print_strn(print, "", 0, 0, ' ', spaces_after);
    }
    if (buf != stack_buf) {
        m_free(buf);
    }
    return len;
}

// ---------------------------------------------------------------------------
// Bytes
// ---------------------------------------------------------------------------
zk_obj_t zk_obj_int_from_bytes_impl(bool big_endian, size_t len, const byte *buf) {
    // Collects bytes from the most significant end while the value stays within a small int. An
    // empty buffer gives 0, and leading zero bytes, however many, do not force a big int.
    zk_uint_t v = 0;
    for (size_t i = 0; i < len; ++i) {
        // Below 2**22, one more byte gives at most 2**30 - 1, still a small int. At or above it
        // the next byte would reach 2**30, so the whole buffer is read again from the start into
        // an mpz. That result is at least 2**30 and needs no normalizing.
        if (v >= (1u << 22)) {
            zk_obj_int_t *o = zk_obj_int_new_mpz();
            mpz_set_from_bytes(&o->mpz, big_endian, len, buf);
            return ZK_OBJ_FROM_PTR(o);
        }
        v = (v << 8) | (big_endian ? buf[i] : buf[len - 1 - i]);
    }
    return zk_obj_new_int_from_uint(v);
}

// Stores the two's-complement low len bytes of an int (bytes beyond the value repeat
// its sign).
void zk_obj_int_to_bytes_impl(zk_obj_t self_in, bool big_endian, size_t len, byte *buf) {
    if (zk_obj_is_small_int(self_in) || zk_obj_is_bool(self_in)) {
        zk_int_t v = zk_obj_int_get_truncated(self_in);
        // The sign fill is written first and the low bytes over it, so -2 in six big-endian bytes
        // ends as five 0xff bytes followed by 0xfe. No range check is made here: int_to_bytes does
        // that before calling.
        memset(buf, v < 0 ? 0xff : 0x00, len);
        // A word has four bytes, and a shift by 32 or more would be undefined, so further bytes
        // keep the fill.
        size_t n = len < 4 ? len : 4;
        for (size_t i = 0; i < n; ++i) {
            byte b = (byte)((zk_uint_t)v >> (8 * i));
            buf[big_endian ? len - 1 - i : i] = b;
        }
        return;
    }
    const mpz_t *z = int_mpz(self_in);
    mpz_as_bytes(z, big_endian, mpz_is_neg(z), len, buf);
}

// ---------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------
static size_t small_bit_length(zk_int_t v) {
    zk_uint_t u = v < 0 ? 0u - (zk_uint_t)v : (zk_uint_t)v;
    // __builtin_clz is undefined for 0, hence the separate case. Only the magnitude counts: -5 is
    // 101 in binary and has length 3.
    return u == 0 ? 0 : 32 - (size_t)__builtin_clz(u);
}

// Returns ZK_OBJ_NULL for an operation ints do not support. Bools become small ints first, so
// +True is the int 1.
zk_obj_t zk_obj_int_unary_op(int op, zk_obj_t o_in) {
    if (zk_obj_is_bool(o_in)) {
        o_in = ZK_OBJ_NEW_SMALL_INT(o_in == zk_const_true);
    }
    if (zk_obj_is_small_int(o_in)) {
        zk_int_t v = ZK_OBJ_SMALL_INT_VALUE(o_in);
        switch (op) {
            case ZK_UNARY_OP_BOOL: return ZK_OBJ_NEW_BOOL(v != 0);
            case ZK_UNARY_OP_HASH:
            case ZK_UNARY_OP_POSITIVE:
            case ZK_UNARY_OP_INT_MAYBE: return o_in;
            // The result can leave the small range at one point, -(2**30), whose negation is
            // 2**30, so it goes through zk_obj_new_int. ABS does the same for that reason.
            case ZK_UNARY_OP_NEGATIVE: return zk_obj_new_int(-v);
            case ZK_UNARY_OP_ABS: return zk_obj_new_int(v < 0 ? -v : v);
            // Inverting maps the small-int range onto itself, with -(2**30) and 2**30 - 1 changing
            // places, so no range check is needed.
            case ZK_UNARY_OP_INVERT: return ZK_OBJ_NEW_SMALL_INT(~v);
            case ZK_UNARY_OP_FLOAT_MAYBE: return zk_obj_new_float((zk_float_t)v);
            default: return ZK_OBJ_NULL;
        }
    }
    zk_obj_int_t *o = ZK_OBJ_TO_PTR(o_in);
    switch (op) {
        case ZK_UNARY_OP_BOOL: return ZK_OBJ_NEW_BOOL(o->mpz.len != 0);
        case ZK_UNARY_OP_HASH: return ZK_OBJ_NEW_SMALL_INT(mpz_hash(&o->mpz));
        case ZK_UNARY_OP_INT_MAYBE: return o_in;
        case ZK_UNARY_OP_FLOAT_MAYBE: return zk_obj_new_float(zk_obj_int_as_float(o_in));
        case ZK_UNARY_OP_POSITIVE: return o_in;
        case ZK_UNARY_OP_NEGATIVE: {
            // -(2**30) and ~(2**30 - 1) come back into the small-int range
            zk_obj_int_t *r = zk_obj_int_new_mpz();
            mpz_neg_inpl(&r->mpz, &o->mpz);
            return zk_obj_int_normalize(ZK_OBJ_FROM_PTR(r));
        }
        case ZK_UNARY_OP_INVERT: {
            zk_obj_int_t *r = zk_obj_int_new_mpz();
            mpz_not_inpl(&r->mpz, &o->mpz);
            return zk_obj_int_normalize(ZK_OBJ_FROM_PTR(r));
        }
        case ZK_UNARY_OP_ABS: {
            // Ints do not change once built, so a non-negative value can be returned as the same
            // object.
            if (!mpz_is_neg(&o->mpz)) {
                return o_in;
            }
            zk_obj_int_t *r = zk_obj_int_new_mpz();
            mpz_abs_inpl(&r->mpz, &o->mpz);
            // A normalized negative big int is below -(2**30), so its magnitude is above the
            // small-int maximum and does not need normalizing.
            return ZK_OBJ_FROM_PTR(r);
        }
        case ZK_UNARY_OP_SIZEOF:
            // Counts the digits allocated, not the digits in use, as that is the memory actually
            // held.
            return ZK_OBJ_NEW_SMALL_INT(sizeof(zk_obj_int_t) + o->mpz.alloc * sizeof(mpz_dig_t));
        default: return ZK_OBJ_NULL;
    }
}

ZK_NORETURN static void raise_zero_division(void) {
    zk_raise_msg(&zk_type_ZeroDivisionError, ZK_ERROR_TEXT("division by zero"));
}

ZK_NORETURN static void raise_negative_shift(void) {
    zk_raise_ValueError(ZK_ERROR_TEXT("negative shift count"));
}

// Operations on two ints through the mpz library; small operands go through stack digits.
// The value of a small int, or of a big int of at most three digits (48 bits), as a
// 64-bit number; false for anything longer.
static inline bool int_as_ll_maybe(zk_const_obj_t o, long long *v) {
    if (zk_obj_is_small_int(o)) {
        *v = ZK_OBJ_SMALL_INT_VALUE(o);
        return true;
    }
    const mpz_t *z = int_mpz(o);
    // The length limit keeps magnitudes below 2**48, which int_binary_op_ll relies on: sums and
    // differences of two such values cannot overflow 64 bits.
    if (z->len > 3) {
        return false;
    }
    unsigned long long m = 0;
    // Digits are stored lowest first, so the loop starts at the top one and shifts each into
    // place.
    for (size_t i = z->len; i > 0; i--) {
        m = (m << MPZ_DIG_SIZE) | z->dig[i - 1];
    }
    *v = z->neg ? -(long long)m : (long long)m;
    return true;
}

static inline zk_obj_t int_from_ll(long long v) {
    if (v >= ZK_SMALL_INT_MIN && v <= ZK_SMALL_INT_MAX) {
        return ZK_OBJ_NEW_SMALL_INT((zk_int_t)v);
    }
    return zk_obj_new_int_from_ll(v);
}

// Operands of up to 48 bits: 64-bit arithmetic gives the same results as the digit
// routines without building temporaries (the common case of hash and random-number
// arithmetic that just overflows a small int). Null when the operation is not covered.
static zk_obj_t int_binary_op_ll(int op, long long a, long long b) {
    // Expects plain operation codes, as the caller has already mapped the in-place ones. Shifts,
    // powers, true division and divmod are not handled and return null, which sends the caller on
    // to the digit routines.
    switch (op) {
        case ZK_BINARY_OP_LESS: return ZK_OBJ_NEW_BOOL(a < b);
        case ZK_BINARY_OP_MORE: return ZK_OBJ_NEW_BOOL(a > b);
        case ZK_BINARY_OP_EQUAL: return ZK_OBJ_NEW_BOOL(a == b);
        case ZK_BINARY_OP_NOT_EQUAL: return ZK_OBJ_NEW_BOOL(a != b);
        case ZK_BINARY_OP_LESS_EQUAL: return ZK_OBJ_NEW_BOOL(a <= b);
        case ZK_BINARY_OP_MORE_EQUAL: return ZK_OBJ_NEW_BOOL(a >= b);
        case ZK_BINARY_OP_OR: return int_from_ll(a | b);
        case ZK_BINARY_OP_XOR: return int_from_ll(a ^ b);
        case ZK_BINARY_OP_AND: return int_from_ll(a & b);
        case ZK_BINARY_OP_ADD: return int_from_ll(a + b);
        case ZK_BINARY_OP_SUBTRACT: return int_from_ll(a - b);
        case ZK_BINARY_OP_MULTIPLY: {
            long long p;
            // Two 48-bit operands can have a product of up to 96 bits. One that does not fit 64
            // bits gives null, and the caller repeats the multiplication with digits.
            if (__builtin_mul_overflow(a, b, &p)) {
                return ZK_OBJ_NULL;
            }
            return int_from_ll(p);
        }
        case ZK_BINARY_OP_FLOOR_DIVIDE:
        case ZK_BINARY_OP_MODULO: {
            if (b == 0) {
                raise_zero_division();
            }
            // Floor division: the quotient rounds towards minus infinity and the
            // remainder takes the divisor's sign.
            long long q = a / b;
            long long r = a % b;
            // C++ rounds the quotient towards zero, so it is stepped down by one when the signs
            // disagree: -7 and 2 give q = -3 and r = -1, corrected to -4 and 1.
            if (r != 0 && ((r < 0) != (b < 0))) {
                q -= 1;
                r += b;
            }
            return int_from_ll(op == ZK_BINARY_OP_FLOOR_DIVIDE ? q : r);
        }
        default:
            return ZK_OBJ_NULL;
    }
}

// The general path, used when at least one operand is big or when small-int arithmetic overflowed.
// It tries 64-bit arithmetic first, then uses a first switch to settle comparisons, true division
// and unsupported operations, and a second to compute into a new big int, which is normalized on
// return.
static zk_obj_t int_binary_op_mpz(int op, zk_obj_t lhs_in, zk_obj_t rhs_in) {
    {
        long long la, lb;
        if (int_as_ll_maybe(lhs_in, &la) && int_as_ll_maybe(rhs_in, &lb)) {
            int bop = op;
            // The in-place codes run in the same order as the plain ones, so one constant offset
            // maps between them. Ints are immutable, so both forms produce a new value.
            if (bop >= ZK_BINARY_OP_INPLACE_OR && bop <= ZK_BINARY_OP_INPLACE_POWER) {
                bop += ZK_BINARY_OP_OR - ZK_BINARY_OP_INPLACE_OR;
            }
            zk_obj_t r = int_binary_op_ll(bop, la, lb);
            if (r != ZK_OBJ_NULL) {
                return r;
            }
        }
    }
    // Small operands get stack digits so that the mpz routines can treat both sides alike. When an
    // operand is big its stack copy is an unused 0.
    MPZ_FIXED_FROM_INT(lhs_fixed, zk_obj_is_small_int(lhs_in) ? ZK_OBJ_SMALL_INT_VALUE(lhs_in) : 0);
    MPZ_FIXED_FROM_INT(rhs_fixed, zk_obj_is_small_int(rhs_in) ? ZK_OBJ_SMALL_INT_VALUE(rhs_in) : 0);
    const mpz_t *a = zk_obj_is_small_int(lhs_in) ? &lhs_fixed : int_mpz(lhs_in);
    const mpz_t *b = zk_obj_is_small_int(rhs_in) ? &rhs_fixed : int_mpz(rhs_in);

    if (op >= ZK_BINARY_OP_INPLACE_OR && op <= ZK_BINARY_OP_INPLACE_POWER) {
        op += ZK_BINARY_OP_OR - ZK_BINARY_OP_INPLACE_OR;
    }
    switch (op) {
        case ZK_BINARY_OP_LESS: return ZK_OBJ_NEW_BOOL(mpz_cmp(a, b) < 0);
        case ZK_BINARY_OP_MORE: return ZK_OBJ_NEW_BOOL(mpz_cmp(a, b) > 0);
        case ZK_BINARY_OP_EQUAL: return ZK_OBJ_NEW_BOOL(mpz_cmp(a, b) == 0);
        case ZK_BINARY_OP_NOT_EQUAL: return ZK_OBJ_NEW_BOOL(mpz_cmp(a, b) != 0);
        case ZK_BINARY_OP_LESS_EQUAL: return ZK_OBJ_NEW_BOOL(mpz_cmp(a, b) <= 0);
        case ZK_BINARY_OP_MORE_EQUAL: return ZK_OBJ_NEW_BOOL(mpz_cmp(a, b) >= 0);
        case ZK_BINARY_OP_TRUE_DIVIDE: {
            if (b->len == 0) {
                raise_zero_division();
            }
            return mpz_true_divide(a, b);
        }
        case ZK_BINARY_OP_POWER:
            // A negative exponent gives a fraction, so the power is computed as a float before any
            // integer result is allocated.
            if (mpz_is_neg(b)) {
                return zk_obj_float_binary_op(ZK_BINARY_OP_POWER, zk_obj_int_as_float(lhs_in), rhs_in);
            }
            break;
        case ZK_BINARY_OP_OR: case ZK_BINARY_OP_XOR: case ZK_BINARY_OP_AND:
        case ZK_BINARY_OP_LSHIFT: case ZK_BINARY_OP_RSHIFT:
        case ZK_BINARY_OP_ADD: case ZK_BINARY_OP_SUBTRACT: case ZK_BINARY_OP_MULTIPLY:
        case ZK_BINARY_OP_FLOOR_DIVIDE: case ZK_BINARY_OP_MODULO: case ZK_BINARY_OP_DIVMOD:
            break;
        // Unsupported operations leave here, before a result object exists. The second switch can
        // then treat its default as divmod.
        default:
            return ZK_OBJ_NULL;
    }

    // Checked ahead of the allocation for the three floor operations; true division made its own
    // check above.
    if ((op == ZK_BINARY_OP_FLOOR_DIVIDE || op == ZK_BINARY_OP_MODULO || op == ZK_BINARY_OP_DIVMOD) && b->len == 0) {
        raise_zero_division();
    }
    zk_int_t shift = 0;
    if (op == ZK_BINARY_OP_LSHIFT || op == ZK_BINARY_OP_RSHIFT) {
        // The count has to fit a machine word, and a larger one raises OverflowError. The sign
        // test must come before the casts to size_t below, which would turn -1 into a huge count.
        shift = zk_obj_int_get_checked(rhs_in);
        if (shift < 0) {
            raise_negative_shift();
        }
    }

    zk_obj_int_t *res = zk_obj_int_new_mpz();
    switch (op) {
        case ZK_BINARY_OP_OR: mpz_or_inpl(&res->mpz, a, b); break;
        case ZK_BINARY_OP_XOR: mpz_xor_inpl(&res->mpz, a, b); break;
        case ZK_BINARY_OP_AND: mpz_and_inpl(&res->mpz, a, b); break;
        case ZK_BINARY_OP_LSHIFT: mpz_shl_inpl(&res->mpz, a, (size_t)shift); break;
        case ZK_BINARY_OP_RSHIFT: mpz_shr_inpl(&res->mpz, a, (size_t)shift); break;
        case ZK_BINARY_OP_ADD: mpz_add_inpl(&res->mpz, a, b); break;
        case ZK_BINARY_OP_SUBTRACT: mpz_sub_inpl(&res->mpz, a, b); break;
        case ZK_BINARY_OP_MULTIPLY: mpz_mul_inpl(&res->mpz, a, b); break;
        case ZK_BINARY_OP_POWER: mpz_pow_inpl(&res->mpz, a, b); break;
        // NULL stands for the half of the division that is not wanted: the remainder here, the
        // quotient in the modulo case.
        case ZK_BINARY_OP_FLOOR_DIVIDE: mpz_divmod_inpl(&res->mpz, NULL, a, b); break;
        case ZK_BINARY_OP_MODULO: mpz_divmod_inpl(NULL, &res->mpz, a, b); break;
        default: {   // DIVMOD
            zk_obj_int_t *rem = zk_obj_int_new_mpz();
            mpz_divmod_inpl(&res->mpz, &rem->mpz, a, b);
            // Normalizing may free res and rem, so the tuple is built from the returned values,
            // and this case returns directly instead of reaching the shared normalize call.
            zk_obj_t items[2] = {zk_obj_int_normalize(ZK_OBJ_FROM_PTR(res)), zk_obj_int_normalize(ZK_OBJ_FROM_PTR(rem))};
            return zk_obj_new_tuple(2, items);
        }
    }
    // Large operands can give a small result, such as 2**60 - 2**60, so the size is settled here
    // for every operation that computed into res.
    return zk_obj_int_normalize(ZK_OBJ_FROM_PTR(res));
}

// Both operands small: machine-word arithmetic, overflowing into the mpz path.
static zk_obj_t int_binary_op_small(int op, zk_int_t a, zk_int_t b, zk_obj_t lhs_in, zk_obj_t rhs_in) {
    if (op >= ZK_BINARY_OP_INPLACE_OR && op <= ZK_BINARY_OP_INPLACE_POWER) {
        op += ZK_BINARY_OP_OR - ZK_BINARY_OP_INPLACE_OR;
    }
    switch (op) {
        case ZK_BINARY_OP_LESS: return ZK_OBJ_NEW_BOOL(a < b);
        case ZK_BINARY_OP_MORE: return ZK_OBJ_NEW_BOOL(a > b);
        case ZK_BINARY_OP_EQUAL: return ZK_OBJ_NEW_BOOL(a == b);
        case ZK_BINARY_OP_NOT_EQUAL: return ZK_OBJ_NEW_BOOL(a != b);
        case ZK_BINARY_OP_LESS_EQUAL: return ZK_OBJ_NEW_BOOL(a <= b);
        case ZK_BINARY_OP_MORE_EQUAL: return ZK_OBJ_NEW_BOOL(a >= b);
        // Both operands are sign-extended small ints, so their bits above the small-int range
        // agree with their sign. Bitwise results keep that property and always fit; the same goes
        // for XOR and AND.
        case ZK_BINARY_OP_OR: return ZK_OBJ_NEW_SMALL_INT(a | b);
        case ZK_BINARY_OP_XOR: return ZK_OBJ_NEW_SMALL_INT(a ^ b);
        case ZK_BINARY_OP_AND: return ZK_OBJ_NEW_SMALL_INT(a & b);
        case ZK_BINARY_OP_LSHIFT:
            if (b < 0) {
                raise_negative_shift();
            }
            // A small int shifted by at most 31 stays within 64 bits. Longer shifts, and results
            // outside the small range, go to the mpz path.
            if (b < 32) {
                // checked in 64 bits: -1 << 31 passes a 32-bit range test yet does not fit
                long long r = (long long)a << b;
                if (r >= ZK_SMALL_INT_MIN && r <= ZK_SMALL_INT_MAX) {
                    return ZK_OBJ_NEW_SMALL_INT((zk_int_t)r);
                }
            }
            return int_binary_op_mpz(op, lhs_in, rhs_in);
        case ZK_BINARY_OP_RSHIFT:
            if (b < 0) {
                raise_negative_shift();
            }
            // Shifting a 32-bit word by 32 or more is undefined, and 31 already leaves just the
            // sign, so larger counts are clamped: -5 >> 100 is -1 and 5 >> 100 is 0.
            return ZK_OBJ_NEW_SMALL_INT(a >> (b >= 31 ? 31 : b));
        // Two small ints add or subtract within a machine word, so the only question left is
        // whether the result is still small, which zk_obj_new_int decides.
        case ZK_BINARY_OP_ADD: return zk_obj_new_int(a + b);
        case ZK_BINARY_OP_SUBTRACT: return zk_obj_new_int(a - b);
        case ZK_BINARY_OP_MULTIPLY: {
            long long p = (long long)a * (long long)b;
            if (p >= ZK_SMALL_INT_MIN && p <= ZK_SMALL_INT_MAX) {
                return ZK_OBJ_NEW_SMALL_INT((zk_int_t)p);
            }
            return zk_obj_new_int_from_ll(p);
        }
        case ZK_BINARY_OP_FLOOR_DIVIDE:
            if (b == 0) {
                raise_zero_division();
            }
            return zk_obj_new_int(zk_small_int_floor_divide(a, b));
        case ZK_BINARY_OP_MODULO:
            if (b == 0) {
                raise_zero_division();
            }
            // The remainder is smaller in magnitude than the divisor, so it can be boxed directly,
            // unlike the quotient.
            return ZK_OBJ_NEW_SMALL_INT(zk_small_int_modulo(a, b));
        case ZK_BINARY_OP_DIVMOD: {
            if (b == 0) {
                raise_zero_division();
            }
            zk_obj_t items[2] = {zk_obj_new_int(zk_small_int_floor_divide(a, b)), ZK_OBJ_NEW_SMALL_INT(zk_small_int_modulo(a, b))};
            return zk_obj_new_tuple(2, items);
        }
        case ZK_BINARY_OP_TRUE_DIVIDE:
            if (b == 0) {
                raise_zero_division();
            }
            return zk_small_int_true_divide(a, b);
        case ZK_BINARY_OP_POWER: {
            if (b < 0) {
                return zk_obj_float_binary_op(ZK_BINARY_OP_POWER, (zk_float_t)a, rhs_in);
            }
            // Raises to the power by repeated squaring, one exponent bit per round. For 3 ** 5 the
            // result becomes 3, the base goes to 9 and then 81, and the last bit gives 3 * 81 =
            // 243. Result and base are both in small range before each multiplication, so the
            // 64-bit product cannot overflow.
            long long result = 1, base = a;
            zk_int_t e = b;
            while (e != 0) {
                if (e & 1) {
                    result *= base;
                    if (result < ZK_SMALL_INT_MIN || result > ZK_SMALL_INT_MAX) {
                        // The fallback starts again from the original operands and discards the
                        // partial result.
                        return int_binary_op_mpz(op, lhs_in, rhs_in);
                    }
                }
                e >>= 1;
                // Stops before squaring a base that will not be used. Otherwise 40000 ** 1 would
                // square to 1.6 billion, leave the small range and take the mpz path for nothing.
                if (e == 0) {
                    break;
                }
                base *= base;
                // Exponent bits remain at this point, so the oversized base would end up in the
                // result, which therefore cannot be small either.
                if (base < ZK_SMALL_INT_MIN || base > ZK_SMALL_INT_MAX) {
                    return int_binary_op_mpz(op, lhs_in, rhs_in);
                }
            }
            return ZK_OBJ_NEW_SMALL_INT((zk_int_t)result);
        }
        default:
            return ZK_OBJ_NULL;
    }
}

// Chooses the arithmetic by the type of the right operand; the left one must be an int or a bool.
// Bools become small ints first because the helpers have no case for them. Null means the pair of
// types is not supported.
zk_obj_t zk_obj_int_binary_op(int op, zk_obj_t lhs_in, zk_obj_t rhs_in) {
    if (zk_obj_is_bool(lhs_in)) {
        lhs_in = ZK_OBJ_NEW_SMALL_INT(lhs_in == zk_const_true);
    }
    if (zk_obj_is_bool(rhs_in)) {
        rhs_in = ZK_OBJ_NEW_SMALL_INT(rhs_in == zk_const_true);
    }
    if (zk_obj_is_small_int(rhs_in)) {
        if (zk_obj_is_small_int(lhs_in)) {
            // The unpacked values serve the fast path, and the objects go along for a fallback to
            // mpz or float arithmetic.
            return int_binary_op_small(op, ZK_OBJ_SMALL_INT_VALUE(lhs_in), ZK_OBJ_SMALL_INT_VALUE(rhs_in), lhs_in, rhs_in);
        }
        return int_binary_op_mpz(op, lhs_in, rhs_in);
    }
    if (zk_obj_is_type(rhs_in, &zk_type_int)) {
        return int_binary_op_mpz(op, lhs_in, rhs_in);
    }
    if (zk_obj_is_float(rhs_in)) {
        if (op >= ZK_BINARY_OP_LESS && op <= ZK_BINARY_OP_NOT_EQUAL) {
            // exact: the int is not rounded to a float first
            int c = zk_float_int_compare(zk_obj_float_get(rhs_in), lhs_in);
            // The comparison was made with the float first, so the tests look reversed: c == 1
            // means the float is greater, hence the int is less. For a c that is not -1, 0 or 1,
            // only "not equal" holds.
            switch (op) {
                case ZK_BINARY_OP_LESS: return ZK_OBJ_NEW_BOOL(c == 1);
                case ZK_BINARY_OP_MORE: return ZK_OBJ_NEW_BOOL(c == -1);
                case ZK_BINARY_OP_EQUAL: return ZK_OBJ_NEW_BOOL(c == 0);
                case ZK_BINARY_OP_LESS_EQUAL: return ZK_OBJ_NEW_BOOL(c == 1 || c == 0);
                case ZK_BINARY_OP_MORE_EQUAL: return ZK_OBJ_NEW_BOOL(c == -1 || c == 0);
                default: return ZK_OBJ_NEW_BOOL(c != 0);
            }
        }
        // Other operations do round the int to a float first, and an int too large for one raises
        // OverflowError.
        return zk_obj_float_binary_op(op, zk_obj_int_as_float(lhs_in), rhs_in);
    }
    if (zk_obj_is_type(rhs_in, &zk_type_complex)) {
        return zk_obj_complex_binary_op(op, zk_obj_int_as_float(lhs_in), 0.0f, rhs_in);
    }
    // An in-place multiply is passed on as the plain one, because the sequence is the right
    // operand and not the target of the assignment.
    if ((op == ZK_BINARY_OP_MULTIPLY || op == ZK_BINARY_OP_INPLACE_MULTIPLY)
        && (zk_obj_is_str_or_bytes(rhs_in) || zk_obj_is_type(rhs_in, &zk_type_tuple) || zk_obj_is_type(rhs_in, &zk_type_list))) {
        // sequence repetition written with the count first
        return zk_binary_op(ZK_BINARY_OP_MULTIPLY, rhs_in, lhs_in);
    }
    return ZK_OBJ_NULL;
}

static zk_obj_t int_binary_op_slot(int op, zk_obj_t lhs_in, zk_obj_t rhs_in) {
    return zk_obj_int_binary_op(op, lhs_in, rhs_in);
}

// The inverse of a modulo |m| (|m| > 1) in [0, |m|), by the extended Euclidean
// algorithm; false when a and m share a factor.
static bool mpz_inverse_mod(mpz_t *inv, const mpz_t *a, const mpz_t *m) {
    // Each round keeps r0 equal to s0 * a and r1 equal to s1 * a modulo n, so when r1 reaches zero
    // r0 is the common divisor and s0 its multiplier. For a = 3 and m = 7, r0 runs 3, 7, 3, 1 and
    // s0 runs 1, 0, 1, -2; -2 modulo 7 is 5, and 3 * 5 = 15 leaves 1.
    mpz_t n, r0, r1, s0, s1, q, t;
    mpz_init_zero(&n);
    mpz_init_zero(&r0);
    mpz_init_zero(&r1);
    mpz_init_zero(&s0);
    mpz_init_zero(&s1);
    mpz_init_zero(&q);
    mpz_init_zero(&t);
    mpz_abs_inpl(&n, m);
    // Reducing by the positive n first brings a negative or oversized a into [0, n).
    mpz_divmod_inpl(NULL, &r0, a, &n);
    mpz_set(&r1, &n);
    mpz_set_from_int(&s0, 1);
    while (r1.len != 0) {
        mpz_divmod_inpl(&q, &t, &r0, &r1);   // r0 = q * r1 + t
        mpz_set(&r0, &r1);
        mpz_set(&r1, &t);
        // t can serve as scratch now, as the remainder it held has been copied to r1.
        mpz_mul_inpl(&t, &q, &s1);
        mpz_sub_inpl(&t, &s0, &t);
        mpz_set(&s0, &s1);
        mpz_set(&s1, &t);
    }
    // An inverse exists just when the common divisor is 1. Otherwise inv is left as the caller
    // passed it.
    bool ok = r0.len == 1 && r0.dig[0] == 1;
    if (ok) {
        // s0 may be negative, and the floor remainder by a positive n moves it into [0, n).
        mpz_divmod_inpl(NULL, inv, &s0, &n);
    }
    mpz_deinit(&n);
    mpz_deinit(&r0);
    mpz_deinit(&r1);
    mpz_deinit(&s0);
    mpz_deinit(&s1);
    mpz_deinit(&q);
    mpz_deinit(&t);
    return ok;
}

// Computes base ** exponent modulo modulus without forming the full power. The simple cases are
// settled first, and their order matters, since the inverse needs a modulus magnitude above 1.
zk_obj_t zk_obj_int_pow3(zk_obj_t base, zk_obj_t exponent, zk_obj_t modulus) {
    zk_obj_t ops[3] = {base, exponent, modulus};
    for (int i = 0; i < 3; ++i) {
        if (zk_obj_is_bool(ops[i])) {
            ops[i] = ZK_OBJ_NEW_SMALL_INT(ops[i] == zk_const_true);
        }
        if (!zk_obj_is_int(ops[i])) {
            zk_raise_TypeError(ZK_ERROR_TEXT("pow() with 3 arguments requires integers"));
        }
    }
    MPZ_FIXED_FROM_INT(b_fixed, zk_obj_is_small_int(ops[0]) ? ZK_OBJ_SMALL_INT_VALUE(ops[0]) : 0);
    MPZ_FIXED_FROM_INT(e_fixed, zk_obj_is_small_int(ops[1]) ? ZK_OBJ_SMALL_INT_VALUE(ops[1]) : 0);
    MPZ_FIXED_FROM_INT(m_fixed, zk_obj_is_small_int(ops[2]) ? ZK_OBJ_SMALL_INT_VALUE(ops[2]) : 0);
    const mpz_t *b = zk_obj_is_small_int(ops[0]) ? &b_fixed : int_mpz(ops[0]);
    const mpz_t *e = zk_obj_is_small_int(ops[1]) ? &e_fixed : int_mpz(ops[1]);
    const mpz_t *m = zk_obj_is_small_int(ops[2]) ? &m_fixed : int_mpz(ops[2]);
    if (m->len == 0) {
        zk_raise_ValueError(ZK_ERROR_TEXT("divide by zero"));
    }
    zk_obj_int_t *res = zk_obj_int_new_mpz();
    // Everything is 0 modulo 1 or -1, whatever the base or the sign of the exponent, so this comes
    // before the exponent is looked at.
    if (m->len == 1 && m->dig[0] == 1) {
        mpz_set_from_int(&res->mpz, 0);
    } else if (e->len == 0) {
        MPZ_FIXED_FROM_INT(one, 1);
        mpz_divmod_inpl(NULL, &res->mpz, &one, m);   // 1 reduced modulo m (1 - |m| for a negative m)
    } else if (b->len == 0 && !mpz_is_neg(e)) {
        mpz_set_from_int(&res->mpz, 0);
    } else if (mpz_is_neg(e)) {
        // b ** -e is the inverse of b raised to e
        mpz_t inv, pos_e;
        mpz_init_zero(&inv);
        mpz_init_zero(&pos_e);
        // A base of 0 with a negative exponent also arrives here. Its common divisor with the
        // modulus is the modulus itself, which is above 1, so it is reported as not invertible.
        if (!mpz_inverse_mod(&inv, b, m)) {
            mpz_deinit(&inv);
            zk_raise_ValueError(ZK_ERROR_TEXT("base is not invertible for the given modulus"));
        }
        mpz_neg_inpl(&pos_e, e);
        mpz_pow3_inpl(&res->mpz, &inv, &pos_e, m);
        mpz_deinit(&inv);
        mpz_deinit(&pos_e);
    } else {
        mpz_pow3_inpl(&res->mpz, b, e, m);
    }
    return zk_obj_int_normalize(ZK_OBJ_FROM_PTR(res));
}

// ---------------------------------------------------------------------------
// Constructor and methods
// ---------------------------------------------------------------------------
zk_obj_t zk_obj_int_make_new(const zk_obj_type_t *type_in, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    (void)type_in;
    zk_arg_check_num(n_args, n_kw, 0, 2, false);
    if (n_args == 0) {
        return ZK_OBJ_NEW_SMALL_INT(0);
    }
    zk_obj_t x = args[0];
    if (n_args == 1) {
        // The type of x gets the first say. An int of either form comes back unchanged, and a null
        // answer leads on to the text, buffer and float cases below.
        zk_obj_t o = zk_unary_op(ZK_UNARY_OP_INT_MAYBE, x);
        if (o != ZK_OBJ_NULL) {
            return o;
        }
        if (zk_obj_is_str_or_bytes(x)) {
            GET_STR_DATA_LEN(x, data, len);
            return zk_parse_num_integer((const char *)data, len, 10, NULL);
        }
        zk_buffer_info_t bufinfo;
        // Comes after the string test, so this covers other readable buffers, whose bytes are
        // parsed as decimal text and not as a binary number.
        if (zk_get_buffer(x, &bufinfo, ZK_BUFFER_READ)) {
            return zk_parse_num_integer((const char *)bufinfo.buf, bufinfo.len, 10, NULL);
        }
        if (zk_obj_is_float(x)) {
            return zk_obj_new_int_from_float(zk_obj_float_get(x));
        }
        zk_raise_TypeError_varg(ZK_ERROR_TEXT("can't convert %s to int"), zk_obj_get_type_str(x));
    }
    // An explicit base makes sense for text alone, so int(5, 10) raises TypeError.
    if (!zk_obj_is_str_or_bytes(x)) {
        zk_raise_TypeError_varg(ZK_ERROR_TEXT("can't convert %s to int"), zk_obj_get_type_str(x));
    }
    // A big-int base is as out of range as 37 is: report it with the base-range error
    // rather than as an overflow of the conversion to a machine word.
    zk_obj_t base_in = args[1];
    zk_int_t base = (zk_obj_is_int(base_in) && !zk_obj_is_small_int(base_in)) ? -1 : zk_obj_get_int(base_in);
    GET_STR_DATA_LEN(x, data, len);
    return zk_parse_num_integer((const char *)data, len, base, NULL);
}

// The sign is not counted. A small int needs at most 31 bits, reached by -(2**30).
zk_obj_t zk_obj_int_bit_length(zk_obj_t self_in) {
    if (zk_obj_is_bool(self_in)) {
        self_in = ZK_OBJ_NEW_SMALL_INT(self_in == zk_const_true);
    }
    if (zk_obj_is_small_int(self_in)) {
        return ZK_OBJ_NEW_SMALL_INT(small_bit_length(ZK_OBJ_SMALL_INT_VALUE(self_in)));
    }
    return zk_obj_new_int_from_uint((zk_uint_t)mpz_bit_length(int_mpz(self_in)));
}
static ZK_DEFINE_CONST_FUN_OBJ_1(int_bit_length_obj, zk_obj_int_bit_length);

// "little" / "big" / anything else (-1)
static int byteorder_kind(zk_obj_t o) {
    if (!zk_obj_is_str(o)) {
        return -1;
    }
    GET_STR_DATA_LEN(o, data, len);
    if (len == 6 && memcmp(data, "little", 6) == 0) {
        return 0;
    }
    if (len == 3 && memcmp(data, "big", 3) == 0) {
        return 1;
    }
    return -1;
}

static zk_obj_t int_from_bytes(size_t n_args, const zk_obj_t *pos_args, zk_map_t *kw_args) {
    enum { ARG_bytes, ARG_byteorder, ARG_signed };
    // The entries must stay in the order of the enum above, since the parsed values are picked out
    // by those indexes.
    static const zk_arg_t allowed_args[] = {
        {ZK_QSTR_bytes, ZK_ARG_REQUIRED | ZK_ARG_OBJ, {.u_obj = ZK_OBJ_NULL}},
        {ZK_QSTR_byteorder, ZK_ARG_OBJ, {.u_rom_obj = ZK_ROM_QSTR(ZK_QSTR_big)}},
        {ZK_QSTR_signed, ZK_ARG_KW_ONLY | ZK_ARG_BOOL, {.u_bool = false}},
    };
    zk_arg_val_t args[ZK_ARRAY_SIZE(allowed_args)];
    // pos_args[0] is the class
    zk_arg_parse_all(n_args - 1, pos_args + 1, kw_args, ZK_ARRAY_SIZE(allowed_args), allowed_args, args);
    int order = byteorder_kind(args[ARG_byteorder].u_obj);
    if (order < 0) {
        zk_raise_ValueError_varg(ZK_ERROR_TEXT("Invalid %q"), ZK_QSTR_byteorder);
    }
    if (args[ARG_signed].u_bool) {
        zk_raise_NotImplementedError_varg(ZK_ERROR_TEXT("%q=%q"), ZK_QSTR_signed, ZK_QSTR_True);
    }
    zk_buffer_info_t bufinfo;
    zk_get_buffer_raise(args[ARG_bytes].u_obj, &bufinfo, ZK_BUFFER_READ);
    return zk_obj_int_from_bytes_impl(order == 1, bufinfo.len, (const byte *)bufinfo.buf);
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(int_from_bytes_fun_obj, 2, int_from_bytes);
// The classmethod wrapper makes the class arrive as the first argument, which is why the function
// object asks for at least two and the parser skips one.
static const zk_rom_obj_static_class_method_t int_from_bytes_obj = {{&zk_type_classmethod}, ZK_ROM_PTR(&int_from_bytes_fun_obj)};

ZK_NORETURN static void raise_must_fit(zk_int_t len) {
    zk_raise_OverflowError_varg(ZK_ERROR_TEXT("value must fit in %d byte(s)"), len);
}

// Checks that the value fits the requested length before any buffer is made, then lets
// zk_obj_int_to_bytes_impl write it. The defaults are one byte, big-endian, unsigned.
static zk_obj_t int_to_bytes(size_t n_args, const zk_obj_t *pos_args, zk_map_t *kw_args) {
    enum { ARG_length, ARG_byteorder, ARG_signed };
    static const zk_arg_t allowed_args[] = {
        {ZK_QSTR_length, ZK_ARG_INT, {.u_int = 1}},
        {ZK_QSTR_byteorder, ZK_ARG_OBJ, {.u_rom_obj = ZK_ROM_QSTR(ZK_QSTR_big)}},
        {ZK_QSTR_signed, ZK_ARG_KW_ONLY | ZK_ARG_BOOL, {.u_bool = false}},
    };
    zk_arg_val_t args[ZK_ARRAY_SIZE(allowed_args)];
    zk_obj_t self_in = pos_args[0];
    zk_arg_parse_all(n_args - 1, pos_args + 1, kw_args, ZK_ARRAY_SIZE(allowed_args), allowed_args, args);
    zk_int_t len = args[ARG_length].u_int;
    if (len < 0) {
        nlr_raise(zk_obj_new_exception(&zk_type_ValueError));
    }
    bool big_endian = byteorder_kind(args[ARG_byteorder].u_obj) != 0;
    bool is_signed = args[ARG_signed].u_bool;
    if (zk_obj_is_bool(self_in)) {
        self_in = ZK_OBJ_NEW_SMALL_INT(self_in == zk_const_true);
    }
    // Computed in 64 bits, so a large length cannot wrap the bit count.
    unsigned long long nbits = 8ULL * (unsigned long long)len;
    if (zk_obj_is_small_int(self_in)) {
        zk_int_t v = ZK_OBJ_SMALL_INT_VALUE(self_in);
        // Zero fits every length, including 0 bytes.
        if (v != 0) {
            bool ok;
            if (is_signed) {
                // Any small int fits four bytes, and testing that first keeps the shifts below the
                // word size. The len > 0 test stops nbits - 1 from wrapping for a length of 0. One
                // signed byte accepts -128 to 127.
                ok = len >= 4 || (len > 0 && v >= -(1 << (nbits - 1)) && v < (1 << (nbits - 1)));
            } else {
                ok = v >= 0 && (len >= 4 || v < (1 << nbits));
            }
            if (!ok) {
                raise_must_fit(len);
            }
        }
    } else {
        const mpz_t *z = int_mpz(self_in);
        bool neg = mpz_is_neg(z);
        unsigned long long bits = mpz_bit_length(z);
        bool ok;
        if (!is_signed) {
            ok = !neg && bits <= nbits;
        } else if (!neg) {
            // A signed positive value needs one bit more than its magnitude, to keep the sign bit
            // clear.
            ok = bits + 1 <= nbits;
        } else {
            // -2^(n-1) fits too: a magnitude of exactly one set bit at position n-1
            ok = bits + 1 <= nbits;
            // For -(2**31) in four bytes the magnitude takes all 32 bits, yet the value fits, as
            // it is the lowest one possible. Counting the set bits across the digits tells it
            // apart from -(2**31 + 1), which has two and does not fit.
            if (!ok && bits == nbits && nbits > 0) {
                size_t set = 0;
                for (size_t i = 0; i < z->len; ++i) {
                    set += (size_t)__builtin_popcount(z->dig[i]);
                }
                ok = set == 1;
            }
        }
        if (!ok) {
            raise_must_fit(len);
        }
    }
    vstr_t vstr;
    vstr_init_len(&vstr, (size_t)len);
    zk_obj_int_to_bytes_impl(self_in, big_endian, (size_t)len, (byte *)vstr.buf);
    return zk_obj_new_bytes_from_vstr(&vstr);
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(int_to_bytes_obj, 1, int_to_bytes);

static const zk_rom_map_elem_t int_locals_dict_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR_bit_length), ZK_ROM_PTR(&int_bit_length_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_from_bytes), ZK_ROM_PTR(&int_from_bytes_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_to_bytes), ZK_ROM_PTR(&int_to_bytes_obj)},
};
static ZK_DEFINE_CONST_DICT(int_locals_dict, int_locals_dict_table);

ZK_DEFINE_CONST_OBJ_TYPE(zk_type_int, ZK_QSTR_int, ZK_TYPE_FLAG_PRINT_JSON,
    make_new, zk_obj_int_make_new,
    print, zk_obj_int_print,
    unary_op, zk_obj_int_unary_op,
    binary_op, int_binary_op_slot,
    locals_dict, &int_locals_dict);
