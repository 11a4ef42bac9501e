// Float to text in single precision. A first mantissa comes from one scaling by a power
// of ten; the text is then parsed back with our own reader and the last digits corrected
// until it reads back to the same float word (or the closest text is found).
#include "py/formatfloat.h"
#include "py/parsenum.h"
#include "py/runtime.h"
#include <math.h>

// zk_format_float settles sign, mode, decimal exponent and digit budget once, then loops: it
// scales the value to an integer mantissa, has zk_format_mantissa lay out the digits, reads the
// text back and nudges the mantissa. The loop begins with at most six digits and adds one when the
// search at that length finds no match, up to the budget, so short texts are tried first. Each
// trial is laid out again from the same inputs, because the layout step changes only its own
// copies of them.
#define FLOAT_CHECK_ROUNDS (12)

static inline uint32_t float_bits(zk_float_t f) {
    union { zk_float_t f; uint32_t u; } u = {f};
    return u.u;
}

// The precision a float word keeps: the two lowest mantissa bits dropped.
static inline zk_float_t word_precision(zk_float_t f) {
    union { zk_float_t f; uint32_t u; } u = {f};
    // Texts that read back with a difference only in these two bits therefore count as equal.
    u.u &= ~3u;
    return u.f;
}

// The last entry is the largest power of ten that fits in 32 bits, so digit counts up to nine can
// index the table directly.
static const uint32_t pow10_u32[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

// dec is the zero-based digit after which the point goes; 255 means the caller has already written
// it. In F mode, mantissa 123450 with six digits and dec 3 gives 1234.50. s may lie past buf,
// which is used only to compute the length.
int zk_format_mantissa(uint32_t mantissa, uint32_t mantissa_cap, char *buf, char *s, int num_digits,
    int max_exp_zeros, int trailing_zeros, int dec, int e, int fmt_flags) {
    int mode = fmt_flags & (FMT_MODE_E | FMT_MODE_G | FMT_MODE_F);
    // 1. rounding produced one more digit
    if (mantissa != 0 && mantissa >= mantissa_cap) {
        // With six digits, a value just under 10 can round to 1000000. E and G drop a digit and
        // raise e; F keeps the digit and moves the point, giving 10.00000.
        if (mode & (FMT_MODE_E | FMT_MODE_G)) {
            mantissa /= 10;
            ++e;
        } else {
            ++dec;
            ++num_digits;
        }
    }
    // 2. G chooses between the plain and the exponent form
    if ((mode & FMT_MODE_G) && e != 0) {
        if (e >= -4 && e < 0) {
            int removed = 0;
            // Zeros at the end make way for those after the point: 0.00125 arrives as 125000 with
            // e = -3, loses three zeros and prints as 0.00 followed by 125.
            while (removed < -e && num_digits > 1 && mantissa % 10 == 0) {
                mantissa /= 10;
                --num_digits;
                ++removed;
            }
            *s++ = '0';
            *s++ = '.';
            for (int i = 0; i < -e - 1; ++i) {
                *s++ = '0';
            }
            dec = 255;
            e = 0;
        } else if (e > 0 && e < max_exp_zeros) {
            dec += e;
            e = 0;
            // The digits stop short of the units place, so zeros fill the gap: 1e10 in repr with
            // six digits has dec 10 and gets 10 - 6 + 1 = 5 zeros, eleven digits in all.
            if (dec >= num_digits) {
                trailing_zeros = dec - num_digits + 1;
            }
        }
    }
    // 3. the digits, leading zeros included, with the point after digit number dec
    bool point = dec == 255;
    for (int i = num_digits - 1; i >= 0; --i) {
        uint32_t p = i < (int)ZK_ARRAY_SIZE(pow10_u32) ? pow10_u32[i] : 0;
        uint32_t d = p ? (mantissa / p) % 10 : 0;
        *s++ = (char)('0' + d);
        int idx = num_digits - 1 - i;
        if (!point && idx == dec && dec + 1 < num_digits) {
            *s++ = '.';
            point = true;
        }
    }
    // 4. trailing zeros, the point among them if it falls there
    int at = point ? -1 : dec - num_digits + 1;
    // at is the index of the zero that the point precedes: 0 for 123456 with dec 5, which gives
    // 123456.000 when three zeros follow.
    for (int i = 0; i < trailing_zeros; ++i) {
        if (i == at) {
            *s++ = '.';
            point = true;
        }
        *s++ = '0';
    }
    // 5. G drops trailing zeros and a bare point
    if ((mode & FMT_MODE_G) && point) {
        // Only zeros behind a point may go; without that condition 100000 would shrink to 1. The
        // point also stops this loop.
        while (s[-1] == '0') {
            --s;
        }
        if (s[-1] == '.') {
            --s;
        }
    }
    // 6. exponent
    if (!(mode & FMT_MODE_F) && (e != 0 || (mode & FMT_MODE_E))) {
        *s++ = (char)('E' | (fmt_flags & 0x20));
        int ae = e;
        if (ae < 0) {
            *s++ = '-';
            ae = -ae;
        } else {
            *s++ = '+';
        }
        if (ae >= 100) {
            *s++ = (char)('0' + ae / 100);
            ae %= 100;
        }
        *s++ = (char)('0' + ae / 10);
        *s++ = (char)('0' + ae % 10);
    }
    *s = '\0';
    return (int)(s - buf);
}

int zk_format_float(zk_float_t f, char *buf, size_t buf_size, char fmt, int prec, char sign) {
    zk_assert(buf_size >= MIN_BUF_SIZE);
    char *s = buf;
    // The sign is taken from the bits so that -0.0 gets its minus, which a test for f < 0 would
    // miss.
    uint32_t bits = float_bits(f);
    bool is_nan = f != f;
    // 1. sign
    if ((bits >> 31) && !is_nan) {
        *s++ = '-';
        f = -f;
    } else if (sign) {
        *s++ = sign;
    }
    int size = (int)buf_size - (int)(s - buf);
    bool upper = (fmt & 0x20) == 0;
    // 2. special values
    if (is_nan || isinf(f)) {
        const char *t = is_nan ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
        memcpy(s, t, 4);
        return (int)(s + 3 - buf);
    }
    // 3. mode
    char lower = (char)(fmt | 0x20);
    int mode = lower == 'f' ? FMT_MODE_F : (lower == 'g' ? FMT_MODE_G : FMT_MODE_E);
    int fmt_flags = mode | (fmt & 0x20);
    int max_digits = size - 3;
    // 4. precision and the G threshold
    int max_exp_zeros;
    if (prec < 0) {
        prec = 6;
        max_exp_zeros = max_digits < 6 ? max_digits : 6;
    } else if (prec == ZK_FLOAT_REPR_PREC) {
        prec = 9;
        // In repr, exponents up to 15 keep the plain form; from 16 on the exponent form is used.
        max_exp_zeros = 16;
    } else {
        max_exp_zeros = prec < max_digits ? prec : max_digits;
    }
    // 5. decimal exponent: 10^e <= f < 10^(e+1)
    int e = 0;
    if (f != 0.0f) {
        int bexp = (int)((float_bits(f) >> 23) & 0xff);
        // Estimates e as the binary exponent times log10(2), cut toward zero. The loops then move
        // it away from zero: 1000 has binary exponent 9, so 2.709 becomes 2 and one step gives 3.
        e = (int)((zk_float_t)(bexp - 127) * 0.30103f);
        if (f < 1.0f) {
            while (zk_decimal_exp(1.0f, e) > f) {
                --e;
            }
        } else {
            while (zk_decimal_exp(1.0f, e + 1) <= f) {
                ++e;
            }
        }
    }
    // 6. digit budget
    int g = 0, extra_zeros = 0, overhead = 7, lead_zeros = 0;
    bool f_layout = false, budget_done = false;
    if (mode == FMT_MODE_F) {
        // F is kept only while integer part and decimals fit the buffer; larger values fall back
        // to G. Below 10, cutting the decimals to the space is enough.
        if (e < 1 || size >= prec + e + 2) {
            int p = prec < size - 3 ? prec : size - 3;
            if (e < 0) {
                g = p + 1;
                if (p >= 3 && e < -2) {
                    // Writes all but one of the zeros after the point as text. The one left in the
                    // mantissa takes a carry: 0.00012345 with six decimals becomes 0.00 followed
                    // by 0123.
                    lead_zeros = (-e < p ? -e : p) - 2;
                    g = p - lead_zeros;
                }
            } else {
                g = e + p + 1;
            }
            f_layout = true;
            if (g <= MAX_MANTISSA_DIGITS) {
                extra_zeros = 0;
                overhead = 3;
                budget_done = true;
            }
        } else {
            mode = FMT_MODE_G;
            fmt_flags = mode | (fmt & 0x20);
            g = prec + 1;
        }
    } else if (mode == FMT_MODE_E) {
        g = prec + 1;
    } else {
        g = prec == 0 ? 1 : prec;
    }
    if (!budget_done) {
        if (g <= MAX_MANTISSA_DIGITS) {
            extra_zeros = 0;
            overhead = 7;
        } else {
            // Digits past the ninth are written as zeros, not computed: precision 12 in E mode
            // gives 9 digits and 4 zeros.
            extra_zeros = g - MAX_MANTISSA_DIGITS;
            g = MAX_MANTISSA_DIGITS;
            overhead = f_layout ? 3 : 7;
        }
    }
    int total = g + extra_zeros;
    if (total > size - overhead) {
        total = size - overhead;
    }
    int num_digits = g < SAFE_MANTISSA_DIGITS ? g : SAFE_MANTISSA_DIGITS;
    if (num_digits > total) {
        num_digits = total;
    }
    if (num_digits < 1) {
        num_digits = 1;
    }

    char *digits_at = s;   // where the text to parse back begins: after the sign
    for (;;) {
        // 7. generation
        int trailing_zeros = total - num_digits;
        if (trailing_zeros < 0) {
            trailing_zeros = 0;
        }
        int dec, decexp;
        char *t = digits_at;
        if (f == 0.0f) {
            dec = 0;
            decexp = 0;
        } else if (!f_layout) {
            dec = 0;
            // 1234.5 with e = 3 and six digits is scaled by 10^2 to 123450, which fills the
            // mantissa.
            decexp = num_digits - e - 1;
        } else if (e >= 0) {
            dec = e;
            decexp = num_digits - e - 1;
        } else if (lead_zeros > 0) {
            *t++ = '0';
            *t++ = '.';
            for (int i = 0; i < lead_zeros; ++i) {
                *t++ = '0';
            }
            dec = 255;
            decexp = lead_zeros + num_digits;
        } else {
            dec = 0;
            decexp = num_digits - 1;
        }
        uint32_t mantissa_cap = pow10_u32[num_digits];
        uint32_t mult = 1;
        // A float holds integers exactly only up to 2^24, so longer mantissas are scaled to fewer
        // digits and multiplied up. The low digits start as zeros and are left to the correction.
        if (num_digits < 7 || decexp < 2) {
            mult = 1;
        } else if (num_digits == 7 || decexp == 2) {
            decexp -= 1;
            mult = 10;
        } else {
            decexp -= 2;
            mult = 100;
        }
        uint32_t mantissa = mult * (uint32_t)(zk_decimal_exp(f, decexp) + 0.5f);
        int layout_mode = f_layout ? (FMT_MODE_F | (fmt & 0x20)) : fmt_flags;
        int len = zk_format_mantissa(mantissa, mantissa_cap, buf, t, num_digits, max_exp_zeros,
            trailing_zeros, dec, e, layout_mode);
        zk_assert(len < (int)buf_size);

        // 8. check by reading the text back
        auto diff_of = [&]() -> zk_float_t {
            zk_float_t parsed = 0.0f;
            zk_parse_float_internal(digits_at, strlen(digits_at), &parsed);
            return word_precision(parsed) - word_precision(f);
        };
        zk_float_t diff = diff_of();
        if (diff == 0.0f) {
            return len;
        }
        // 9. correction of the last digits
        uint32_t best = mantissa, current = mantissa;
        zk_float_t best_diff = diff;
        // The first step grows with the digits left open: 8 for seven digits, 64 for eight, 512
        // for nine. Halving 512 down to 1 takes ten rounds, within the limit.
        uint32_t err_range = num_digits <= 6 ? 1 : (1u << (3 * num_digits - 18));
        bool restart = false;
        for (int round = 0; round < FLOAT_CHECK_ROUNDS; ++round) {
            if (diff < 0.0f) {
                current += err_range;
            } else {
                zk_assert(current >= err_range);
                current -= err_range;
            }
            len = zk_format_mantissa(current, mantissa_cap, buf, t, num_digits, max_exp_zeros,
                trailing_zeros, dec, e, layout_mode);
            diff = diff_of();
            if (diff == 0.0f) {
                return len;
            }
            zk_float_t ad = fabsf(diff), abd = fabsf(best_diff);
            // On a tie the mantissa ending in 0 wins.
            if (ad < abd || (ad == abd && current % 10 == 0)) {
                best = current;
                best_diff = diff;
            }
            if (err_range == 1) {
                if (num_digits >= g) {
                    break;
                }
                ++num_digits;
                if (num_digits > total) {
                    break;
                }
                restart = true;
                break;
            }
            err_range >>= 1;
        }
        if (restart) {
            continue;
        }
        // The buffer holds the last trial, so an earlier, closer one must be written again.
        if (best != current) {
            len = zk_format_mantissa(best, mantissa_cap, buf, t, num_digits, max_exp_zeros,
                trailing_zeros, dec, e, layout_mode);
        }
        return len;
    }
}
