// Arbitrary-precision integer arithmetic on 16-bit digits with 32-bit intermediates.
// Magnitude routines (mpn_*) work on raw digit arrays; mpz_* add signs and storage.
#include "py/bigint.h"
#include "py/misc.h"
#include "py/runtime.h"
#include <math.h>

#define DIG_BASE ((mpz_dbl_dig_t)1 << MPZ_DIG_SIZE)
#define MIN_ALLOC (2)

// Background work (USB and the like) keeps running during long multiplications. The
// supervisor provides it on the board; builds without one leave the symbol unresolved.
extern void background_callback_run_all(void) __attribute__((weak));

// ---------------------------------------------------------------------------
// Storage
// ---------------------------------------------------------------------------
static mpz_dig_t *mpz_dig_alloc(size_t n) {
    // 30-bit capacity field; refuse sizes that would overflow it or the byte count.
    if (n >= ((size_t)1 << 29)) {
        zk_raise_MemoryError();
    }
    return (mpz_dig_t *)m_malloc_without_collect(n * sizeof(mpz_dig_t));
}

// Makes room for at least need digits, keeping the digits in use.
static void mpz_need_dig(mpz_t *z, size_t need) {
    if (need < MIN_ALLOC) {
        need = MIN_ALLOC;
    }
    if (z->dig == NULL || need > z->alloc) {
        zk_assert(!z->fixed_dig);
        mpz_dig_t *d = mpz_dig_alloc(need);
        if (z->dig != NULL) {
            memcpy(d, z->dig, z->len * sizeof(mpz_dig_t));
            m_free(z->dig);
        }
        z->dig = d;
        z->alloc = need;
    }
}

// Replaces z's digit array by an array the caller allocated (of capacity alloc).
static void mpz_adopt_dig(mpz_t *z, mpz_dig_t *dig, size_t alloc, size_t len, bool neg) {
    if (z->fixed_dig) {
        zk_assert(len <= z->alloc);
        memcpy(z->dig, dig, len * sizeof(mpz_dig_t));
        m_free(dig);
    } else {
        if (z->dig != NULL) {
            m_free(z->dig);
        }
        z->dig = dig;
        z->alloc = alloc;
    }
    z->len = len;
    z->neg = (len != 0 && neg) ? 1 : 0;
}

static inline size_t mpn_strip(const mpz_dig_t *d, size_t len) {
    while (len > 0 && d[len - 1] == 0) {
        --len;
    }
    return len;
}

void mpz_init_zero(mpz_t *z) {
    z->neg = 0;
    z->fixed_dig = 0;
    z->alloc = 0;
    z->len = 0;
    z->dig = NULL;
}

void mpz_init_from_int(mpz_t *z, zk_int_t val) {
    mpz_init_zero(z);
    mpz_set_from_int(z, val);
}

void mpz_init_fixed_from_int(mpz_t *z, mpz_dig_t *dig, size_t dig_alloc, zk_int_t val) {
    z->neg = 0;
    z->fixed_dig = 1;
    z->alloc = dig_alloc;
    z->len = 0;
    z->dig = dig;
    mpz_set_from_int(z, val);
}

void mpz_deinit(mpz_t *z) {
    if (z != NULL && !z->fixed_dig && z->dig != NULL) {
        m_free(z->dig);
    }
    if (z != NULL) {
        z->dig = NULL;
        z->alloc = 0;
        z->len = 0;
    }
}

void mpz_free(mpz_t *z) {
    if (z != NULL) {
        mpz_deinit(z);
        m_free(z);
    }
}

mpz_t *mpz_clone(const mpz_t *src) {
    // The record is scanned so that its digit array stays reachable.
    mpz_t *z = (mpz_t *)m_malloc(sizeof(mpz_t));
    mpz_init_zero(z);
    mpz_set(z, src);
    return z;
}

void mpz_set(mpz_t *dest, const mpz_t *src) {
    if (dest == src) {
        return;
    }
    mpz_need_dig(dest, src->len);
    if (src->len != 0) {   // a zero may have no digit array
        memmove(dest->dig, src->dig, src->len * sizeof(mpz_dig_t));
    }
    dest->len = src->len;
    dest->neg = src->neg;
}

void mpz_set_from_int(mpz_t *z, zk_int_t val) {
    mpz_set_from_ll(z, val, true);
}

void mpz_set_from_ll(mpz_t *z, long long val, bool is_signed) {
    unsigned long long uval;
    bool neg = false;
    if (is_signed && val < 0) {
        uval = 0ULL - (unsigned long long)val;
        neg = true;
    } else {
        uval = (unsigned long long)val;
    }
    size_t need = 0;
    for (unsigned long long t = uval; t != 0; t >>= MPZ_DIG_SIZE) {
        ++need;
    }
    mpz_need_dig(z, need);
    size_t n = 0;
    while (uval != 0) {
        z->dig[n++] = (mpz_dig_t)(uval & MPZ_DIG_MASK);
        uval >>= MPZ_DIG_SIZE;
    }
    z->len = n;
    z->neg = (n != 0 && neg) ? 1 : 0;
}

void mpz_set_from_float(mpz_t *z, zk_float_t src) {
    union { zk_float_t f; uint32_t u; } u = {src};
    bool neg = (u.u >> 31) != 0;
    int exp = (int)((u.u >> 23) & 0xff);
    uint32_t frc = u.u & 0x7fffff;
    if (exp == 0xff) {
        // inf/nan: callers reject them before; treat as 0 rather than loop on garbage
        z->len = 0;
        z->neg = 0;
        return;
    }
    if (exp < 127) {
        z->len = 0;
        z->neg = 0;
        return;
    }
    if (exp == 127) {
        mpz_set_from_int(z, neg ? -1 : 1);
        return;
    }
    // value = (2^23 + frc) * 2^(exp - 150)
    uint32_t sig = frc | (1u << 23);
    int shift = exp - 150;
    if (shift <= 0) {
        mpz_set_from_ll(z, (long long)(sig >> (-shift)), false);
    } else {
        mpz_set_from_ll(z, (long long)sig, false);
        mpz_shl_inpl(z, z, (size_t)shift);
    }
    z->neg = (z->len != 0 && neg) ? 1 : 0;
}

static inline int dig_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c |= 0x20;
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 10;
    }
    return 99;
}

// z = z * mul + add on the magnitude (mul, add < 2^16); z->dig has room for one more digit.
static void mpn_mul_add_small(mpz_t *z, mpz_dbl_dig_t mul, mpz_dbl_dig_t add) {
    mpz_dbl_dig_t carry = add;
    mpz_dig_t *d = z->dig;
    for (size_t i = 0; i < z->len; ++i) {
        carry += (mpz_dbl_dig_t)d[i] * mul;
        d[i] = (mpz_dig_t)carry;
        carry >>= MPZ_DIG_SIZE;
    }
    if (carry != 0) {
        d[z->len++] = (mpz_dig_t)carry;
    }
}

// A power-of-two base: the characters' bits are packed straight into digits, from the
// last character up, in time linear in the length.
static size_t mpz_set_from_str_pow2(mpz_t *z, const char *str, size_t len, unsigned int base) {
    unsigned lg = (unsigned)__builtin_ctz(base);
    const char *top = str;
    for (const char *e = str + len; top < e; ++top) {
        if (*top != '_' && dig_value(*top) >= (int)base) {
            break;
        }
    }
    size_t n = 0;
    mpz_dbl_dig_t acc = 0;
    unsigned bits = 0;
    for (const char *cur = top; cur > str;) {
        char c = *--cur;
        if (c == '_') {
            continue;
        }
        acc |= (mpz_dbl_dig_t)dig_value(c) << bits;
        bits += lg;
        if (bits >= MPZ_DIG_SIZE) {
            z->dig[n++] = (mpz_dig_t)acc;
            acc >>= MPZ_DIG_SIZE;
            bits -= MPZ_DIG_SIZE;
        }
    }
    if (bits > 0) {
        z->dig[n++] = (mpz_dig_t)acc;
    }
    z->len = mpn_strip(z->dig, n);
    return (size_t)(top - str);
}

// Long texts in other bases are converted by halves, hi * base^k + lo, with k a power
// of two times STR_SPLIT_CHARS so the powers of the base are shared by all the splits;
// with splitting products this is far below the quadratic cost of digit by digit.
#define STR_SPLIT_CHARS (600)

// z = the number whose digit values (each below base) are v[0..n), most significant first.
static void mpz_from_digit_values(mpz_t *z, const byte *v, size_t n, unsigned base, mpz_t *powers) {
    if (n <= STR_SPLIT_CHARS) {
        mpz_need_dig(z, n / 2 + 2);
        z->len = 0;
        z->neg = 0;
        mpz_dbl_dig_t chunk = 0, mult = 1;
        for (size_t i = 0; i < n; ++i) {
            chunk = chunk * base + v[i];
            mult *= base;
            if (mult * base > MPZ_DIG_MASK) {
                mpn_mul_add_small(z, mult, chunk);
                chunk = 0;
                mult = 1;
            }
        }
        if (mult > 1) {
            mpn_mul_add_small(z, mult, chunk);
        }
        z->len = mpn_strip(z->dig, z->len);
        return;
    }
    size_t j = 0;
    while (((size_t)STR_SPLIT_CHARS << (j + 1)) < n) {
        ++j;
    }
    size_t k = (size_t)STR_SPLIT_CHARS << j;
    // powers[i] = base^(STR_SPLIT_CHARS * 2^i), each the square of the one before
    for (size_t i = 0; i <= j; ++i) {
        if (powers[i].len != 0) {
            continue;
        }
        if (i == 0) {
            mpz_t b, e;
            mpz_init_from_int(&b, (zk_int_t)base);
            mpz_init_from_int(&e, STR_SPLIT_CHARS);
            mpz_pow_inpl(&powers[0], &b, &e);
            mpz_deinit(&b);
            mpz_deinit(&e);
        } else {
            mpz_mul_inpl(&powers[i], &powers[i - 1], &powers[i - 1]);
        }
    }
    mpz_t lo;
    mpz_init_zero(&lo);
    mpz_from_digit_values(z, v, n - k, base, powers);
    mpz_from_digit_values(&lo, v + n - k, k, base, powers);
    mpz_mul_inpl(z, z, &powers[j]);
    mpz_add_inpl(z, z, &lo);
    mpz_deinit(&lo);
}

static size_t mpz_set_from_str_split(mpz_t *z, const char *str, size_t len, unsigned int base) {
    byte *v = (byte *)m_malloc_without_collect(len);
    size_t n = 0;
    const char *cur = str;
    for (const char *top = str + len; cur < top; ++cur) {
        if (*cur == '_') {
            continue;
        }
        int d = dig_value(*cur);
        if (d >= (int)base) {
            break;
        }
        v[n++] = (byte)d;
    }
    mpz_t powers[8 * sizeof(size_t)];
    for (size_t i = 0; i < ZK_ARRAY_SIZE(powers); ++i) {
        mpz_init_zero(&powers[i]);
    }
    mpz_from_digit_values(z, v, n, base, powers);
    for (size_t i = 0; i < ZK_ARRAY_SIZE(powers); ++i) {
        mpz_deinit(&powers[i]);
    }
    m_free(v);
    return (size_t)(cur - str);
}

size_t mpz_set_from_str(mpz_t *z, const char *str, size_t len, bool neg, unsigned int base) {
    zk_assert(base >= 2 && base <= 36);
    // Each character adds at most log2(36) < 6 bits, well within len/2 + 1 digits.
    mpz_need_dig(z, len / 2 + 2);
    z->len = 0;
    z->neg = 0;
    if ((base & (base - 1)) == 0) {
        size_t used = mpz_set_from_str_pow2(z, str, len, base);
        z->neg = (z->len != 0 && neg) ? 1 : 0;
        return used;
    }
    if (len > STR_SPLIT_CHARS) {
        size_t used = mpz_set_from_str_split(z, str, len, base);
        z->neg = (z->len != 0 && neg) ? 1 : 0;
        return used;
    }
    const char *top = str + len;
    const char *cur = str;
    // Digits are gathered in groups whose multiplier still fits one digit, so the
    // magnitude is multiplied once per group rather than once per character.
    mpz_dbl_dig_t chunk = 0, mult = 1;
    for (; cur < top; ++cur) {
        char c = *cur;
        if (c == '_') {
            continue;
        }
        int v = dig_value(c);
        if (v >= (int)base) {
            break;
        }
        chunk = chunk * base + (mpz_dbl_dig_t)v;
        mult *= base;
        if (mult * base > MPZ_DIG_MASK) {
            mpn_mul_add_small(z, mult, chunk);
            chunk = 0;
            mult = 1;
        }
    }
    if (mult > 1) {
        mpn_mul_add_small(z, mult, chunk);
    }
    z->len = mpn_strip(z->dig, z->len);
    z->neg = (z->len != 0 && neg) ? 1 : 0;
    return (size_t)(cur - str);
}

void mpz_set_from_bytes(mpz_t *z, bool big_endian, size_t len, const byte *buf) {
    mpz_need_dig(z, (len + 1) / 2);
    size_t n = 0;
    mpz_dbl_dig_t acc = 0;
    unsigned bits = 0;
    for (size_t i = 0; i < len; ++i) {
        byte b = big_endian ? buf[len - 1 - i] : buf[i];
        acc |= (mpz_dbl_dig_t)b << bits;
        bits += 8;
        if (bits >= MPZ_DIG_SIZE) {
            z->dig[n++] = (mpz_dig_t)acc;
            acc >>= MPZ_DIG_SIZE;
            bits -= MPZ_DIG_SIZE;
        }
    }
    if (bits > 0) {
        z->dig[n++] = (mpz_dig_t)acc;
    }
    z->len = mpn_strip(z->dig, n);
    z->neg = 0;
}

// ---------------------------------------------------------------------------
// Magnitude primitives
// ---------------------------------------------------------------------------
static int mpn_cmp(const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen) {
    if (alen != blen) {
        return alen < blen ? -1 : 1;
    }
    for (size_t i = alen; i-- > 0;) {
        if (a[i] != b[i]) {
            return a[i] < b[i] ? -1 : 1;
        }
    }
    return 0;
}

// out = a + b, alen >= blen; out may alias a or b. Returns the length.
static size_t mpn_add(mpz_dig_t *out, const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen) {
    mpz_dbl_dig_t carry = 0;
    size_t i = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // two digits per step (each position is read before it is written, so aliasing holds)
    uint64_t c64 = 0;
    for (; i + 2 <= blen; i += 2) {
        uint32_t x, y;
        memcpy(&x, a + i, 4);
        memcpy(&y, b + i, 4);
        c64 += (uint64_t)x + y;
        x = (uint32_t)c64;
        memcpy(out + i, &x, 4);
        c64 >>= 32;
    }
    carry = (mpz_dbl_dig_t)c64;
#endif
    for (; i < blen; ++i) {
        carry += (mpz_dbl_dig_t)a[i] + b[i];
        out[i] = (mpz_dig_t)carry;
        carry >>= MPZ_DIG_SIZE;
    }
    for (; i < alen && carry != 0; ++i) {
        carry += a[i];
        out[i] = (mpz_dig_t)carry;
        carry >>= MPZ_DIG_SIZE;
    }
    if (i < alen) {
        // no carry left: the rest is a's digits
        if (out != a) {
            memcpy(out + i, a + i, (alen - i) * sizeof(mpz_dig_t));
        }
        i = alen;
    }
    if (carry != 0) {
        out[i++] = (mpz_dig_t)carry;
    }
    return i;
}

// out = a - b, |a| >= |b|; out may alias a or b. Returns the stripped length.
static size_t mpn_sub(mpz_dig_t *out, const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen) {
    mpz_dbl_dig_signed_t borrow = 0;
    size_t i = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    int64_t b64 = 0;
    for (; i + 2 <= blen; i += 2) {
        uint32_t x, y;
        memcpy(&x, a + i, 4);
        memcpy(&y, b + i, 4);
        b64 += (int64_t)x - (int64_t)y;
        x = (uint32_t)b64;
        memcpy(out + i, &x, 4);
        b64 >>= 32;   // 0 or -1
    }
    borrow = (mpz_dbl_dig_signed_t)b64;
#endif
    for (; i < blen; ++i) {
        borrow += (mpz_dbl_dig_signed_t)a[i] - (mpz_dbl_dig_signed_t)b[i];
        out[i] = (mpz_dig_t)borrow;
        borrow >>= MPZ_DIG_SIZE;   // arithmetic: 0 or -1
    }
    for (; i < alen && borrow != 0; ++i) {
        borrow += a[i];
        out[i] = (mpz_dig_t)borrow;
        borrow >>= MPZ_DIG_SIZE;
    }
    if (i < alen && out != a) {
        memcpy(out + i, a + i, (alen - i) * sizeof(mpz_dig_t));
    }
    return mpn_strip(out, alen);
}

// Schoolbook products run on 32-bit limbs (pairs of digits) with 64-bit intermediates:
// a quarter of the multiply steps of digit by digit, and one multiply-accumulate
// instruction each on the processors this runs on. Digits are packed into limbs in
// little-endian order, so this needs a little-endian machine.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define MUL_LIMBS (1)
#else
#define MUL_LIMBS (0)
#endif

#if MUL_LIMBS
// Limbs of n digits (the last limb's top half zero when n is odd).
static void limbs_from_digits(uint32_t *w, const mpz_dig_t *d, size_t n) {
    memcpy(w, d, n * sizeof(mpz_dig_t));
    if (n & 1) {
        w[n / 2] &= 0xffffu;
    }
}

// o[0 .. an + bn) = a * b over limbs.
static void limbs_mul(uint32_t *o, const uint32_t *a, size_t an, const uint32_t *b, size_t bn) {
    uint64_t carry = 0;
    uint32_t b0 = b[0];
    for (size_t i = 0; i < an; ++i) {
        carry += (uint64_t)a[i] * b0;
        o[i] = (uint32_t)carry;
        carry >>= 32;
    }
    o[an] = (uint32_t)carry;
    for (size_t j = 1; j < bn; ++j) {
        uint32_t bj = b[j];
        uint32_t *r = o + j;
        carry = 0;
        for (size_t i = 0; i < an; ++i) {
            carry += (uint64_t)a[i] * bj + r[i];
            r[i] = (uint32_t)carry;
            carry >>= 32;
        }
        r[an] = (uint32_t)carry;
        if (background_callback_run_all && an > 32) {
            background_callback_run_all();
        }
    }
}

// o[0 .. 2n) = a * a over limbs: cross products once, doubled, plus the squares.
static void limbs_sqr(uint32_t *o, const uint32_t *a, size_t n) {
    memset(o, 0, 2 * n * sizeof(uint32_t));
    for (size_t i = 0; i + 1 < n; ++i) {
        uint32_t ai = a[i];
        if (ai == 0) {
            continue;
        }
        uint64_t carry = 0;
        uint32_t *r = o + 2 * i + 1;
        for (size_t k = i + 1; k < n; ++k) {
            carry += (uint64_t)a[k] * ai + *r;
            *r++ = (uint32_t)carry;
            carry >>= 32;
        }
        *r = (uint32_t)carry;   // o[i + n], not yet written by any row
    }
    uint32_t top = 0;
    for (size_t i = 0; i < 2 * n; ++i) {
        uint32_t v = o[i];
        o[i] = (v << 1) | top;
        top = v >> 31;
    }
    uint64_t carry = 0;
    for (size_t i = 0; i < n; ++i) {
        uint64_t sq = (uint64_t)a[i] * a[i];
        carry += (uint64_t)o[2 * i] + (uint32_t)sq;
        o[2 * i] = (uint32_t)carry;
        carry >>= 32;
        carry += (uint64_t)o[2 * i + 1] + (uint32_t)(sq >> 32);
        o[2 * i + 1] = (uint32_t)carry;
        carry >>= 32;
    }
}

// Limb scratch for operands of up to this many digits is taken from the C stack.
#define LIMB_STACK_DIGITS (128)

// out (alen + blen digits, all written) = a * b, or a * a when sqr, through limbs.
static void mpn_mul_limbs(mpz_dig_t *out, const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen, bool sqr) {
    size_t an = (alen + 1) / 2, bn = (blen + 1) / 2;
    uint32_t stack_buf[2 * (LIMB_STACK_DIGITS / 2) * 2];
    uint32_t *buf = stack_buf;
    size_t words = an + bn + an + bn;
    if (words > ZK_ARRAY_SIZE(stack_buf)) {
        buf = (uint32_t *)mpz_dig_alloc(2 * words);
    }
    uint32_t *wa = buf, *wb = buf + an, *wo = buf + an + bn;
    limbs_from_digits(wa, a, alen);
    if (sqr) {
        limbs_sqr(wo, wa, an);
    } else {
        limbs_from_digits(wb, b, blen);
        limbs_mul(wo, wa, an, wb, bn);
    }
    // the product has at most alen + blen digits: any padding digit on top is zero
    memcpy(out, wo, (alen + blen) * sizeof(mpz_dig_t));
    if (buf != stack_buf) {
        m_free(buf);
    }
}
#endif

// out (alen + blen digits, all written) = a * b, schoolbook; out aliases neither. The
// first row is stored rather than added, so out needs no clearing beforehand.
static void mpn_mul_basecase(mpz_dig_t *out, const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen) {
#if MUL_LIMBS
    if (blen >= 3) {
        mpn_mul_limbs(out, a, alen, b, blen, false);
        return;
    }
    if (blen <= 2) {
        // a times one 32-bit limb, two digits of a per step
        uint32_t b32 = blen == 2 ? (uint32_t)b[0] | ((uint32_t)b[1] << 16) : b[0];
        uint64_t carry = 0;
        size_t i = 0;
        for (; i + 2 <= alen; i += 2) {
            uint32_t w;
            memcpy(&w, a + i, sizeof(w));
            carry += (uint64_t)w * b32;
            w = (uint32_t)carry;
            memcpy(out + i, &w, sizeof(w));
            carry >>= 32;
        }
        if (i < alen) {
            carry += (uint64_t)a[i] * b32;
            out[i++] = (mpz_dig_t)carry;
            carry >>= 16;
        }
        // i == alen: the carry fills the last blen digits
        out[i] = (mpz_dig_t)carry;
        if (blen == 2) {
            out[i + 1] = (mpz_dig_t)(carry >> 16);
        }
        return;
    }
#endif
    mpz_dbl_dig_t b0 = b[0], carry = 0;
    for (size_t i = 0; i < alen; ++i) {
        carry += (mpz_dbl_dig_t)a[i] * b0;
        out[i] = (mpz_dig_t)carry;
        carry >>= MPZ_DIG_SIZE;
    }
    out[alen] = (mpz_dig_t)carry;
    for (size_t j = 1; j < blen; ++j) {
        mpz_dbl_dig_t bj = b[j];
        mpz_dig_t *o = out + j;
        carry = 0;
        if (bj != 0) {
            for (size_t i = 0; i < alen; ++i) {
                carry += (mpz_dbl_dig_t)o[i] + (mpz_dbl_dig_t)a[i] * bj;
                o[i] = (mpz_dig_t)carry;
                carry >>= MPZ_DIG_SIZE;
            }
        }
        o[alen] = (mpz_dig_t)carry;
        if (background_callback_run_all && alen > 64) {
            background_callback_run_all();
        }
    }
}

// out (2 n digits, all written) = a * a: each cross product once, doubled, plus the
// squares of the digits.
static void mpn_sqr_basecase(mpz_dig_t *out, const mpz_dig_t *a, size_t n) {
#if MUL_LIMBS
    if (n >= 3) {
        mpn_mul_limbs(out, a, n, a, n, true);
        return;
    }
#endif
    memset(out, 0, 2 * n * sizeof(mpz_dig_t));
    for (size_t i = 0; i + 1 < n; ++i) {
        mpz_dbl_dig_t ai = a[i], carry = 0;
        if (ai == 0) {
            continue;
        }
        mpz_dig_t *o = out + 2 * i + 1;
        for (size_t k = i + 1; k < n; ++k) {
            carry += (mpz_dbl_dig_t)*o + (mpz_dbl_dig_t)a[k] * ai;
            *o++ = (mpz_dig_t)carry;
            carry >>= MPZ_DIG_SIZE;
        }
        *o = (mpz_dig_t)carry;   // out[i + n], not yet written by any row
    }
    mpz_dbl_dig_t carry = 0;
    for (size_t i = 0; i < n; ++i) {
        mpz_dbl_dig_t sq = (mpz_dbl_dig_t)a[i] * a[i];
        // out[2i..2i+1] = 2 * out[2i..2i+1] + sq + carry, taking the carry out of 33 bits
        uint64_t lo = ((uint64_t)out[2 * i] << 1) + (sq & MPZ_DIG_MASK) + carry;
        out[2 * i] = (mpz_dig_t)lo;
        uint64_t hi = ((uint64_t)out[2 * i + 1] << 1) + (sq >> MPZ_DIG_SIZE) + (lo >> MPZ_DIG_SIZE);
        out[2 * i + 1] = (mpz_dig_t)hi;
        carry = (mpz_dbl_dig_t)(hi >> MPZ_DIG_SIZE);
    }
}

// Operands of at least this many digits are multiplied by splitting (Karatsuba).
#define MUL_SPLIT_THRESHOLD (64)
#define SQR_SPLIT_THRESHOLD (96)

// a[0..n) += b[0..m) (n >= m), returning the carry out of a[n-1].
static mpz_dig_t mpn_add_into(mpz_dig_t *a, size_t n, const mpz_dig_t *b, size_t m) {
    mpz_dbl_dig_t carry = 0;
    size_t i = 0;
    for (; i < m; ++i) {
        carry += (mpz_dbl_dig_t)a[i] + b[i];
        a[i] = (mpz_dig_t)carry;
        carry >>= MPZ_DIG_SIZE;
    }
    for (; carry != 0 && i < n; ++i) {
        carry += a[i];
        a[i] = (mpz_dig_t)carry;
        carry >>= MPZ_DIG_SIZE;
    }
    return (mpz_dig_t)carry;
}

// a[0..n) -= b[0..m) (n >= m, a >= b).
static void mpn_sub_from(mpz_dig_t *a, size_t n, const mpz_dig_t *b, size_t m) {
    mpz_dbl_dig_signed_t borrow = 0;
    size_t i = 0;
    for (; i < m; ++i) {
        borrow += (mpz_dbl_dig_signed_t)a[i] - (mpz_dbl_dig_signed_t)b[i];
        a[i] = (mpz_dig_t)borrow;
        borrow >>= MPZ_DIG_SIZE;
    }
    for (; borrow != 0 && i < n; ++i) {
        borrow += a[i];
        a[i] = (mpz_dig_t)borrow;
        borrow >>= MPZ_DIG_SIZE;
    }
}

// Scratch digits mpn_mul_split needs for operands of up to n digits.
static size_t mpn_mul_scratch(size_t n) {
    return 4 * n + 8 * (MPZ_DIG_SIZE * sizeof(size_t)) + 16;
}

// out (alen + blen digits, all written) = a * b, alen >= blen >= 1; out aliases neither.
// Above the threshold each operand is split at m digits, a = a1 B^m + a0, and
// a b = z2 B^2m + ((a0 + a1)(b0 + b1) - z0 - z2) B^m + z0 with three half-size products.
// An operand much shorter than the other multiplies the longer one a slice at a time.
static void mpn_mul_split(mpz_dig_t *out, const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen, mpz_dig_t *scratch) {
    bool sqr = a == b && alen == blen;
    if (blen < (sqr ? SQR_SPLIT_THRESHOLD : MUL_SPLIT_THRESHOLD)) {
        if (sqr) {
            mpn_sqr_basecase(out, a, alen);
        } else {
            mpn_mul_basecase(out, a, alen, b, blen);
        }
        return;
    }
    if (alen >= 2 * blen) {
        // slices of blen digits of a, each times b, added in at their offsets
        mpn_mul_split(out, a, blen, b, blen, scratch);
        memset(out + 2 * blen, 0, (alen - blen) * sizeof(mpz_dig_t));
        mpz_dig_t *t = scratch;
        for (size_t i = blen; i < alen; i += blen) {
            size_t n = alen - i < blen ? alen - i : blen;
            if (n >= blen) {
                mpn_mul_split(t, a + i, n, b, blen, scratch + 2 * blen);
            } else {
                mpn_mul_split(t, b, blen, a + i, n, scratch + 2 * blen);
            }
            mpn_add_into(out + i, alen + blen - i, t, n + blen);
        }
        return;
    }
    size_t m = alen / 2;
    size_t a1n = alen - m, b1n = blen - m;   // blen > alen / 2 >= m
    // z0 = a0 b0 in out[0, 2m), z2 = a1 b1 in out[2m, alen + blen)
    mpn_mul_split(out, a, m, sqr ? a : b, m, scratch);
    if (a1n >= b1n) {
        mpn_mul_split(out + 2 * m, a + m, a1n, b + m, b1n, scratch);
    } else {
        mpn_mul_split(out + 2 * m, b + m, b1n, a + m, a1n, scratch);
    }
    // sa = a0 + a1 (a1n + 1 digits), sb = b0 + b1 (up to max(m, b1n) + 1 digits)
    mpz_dig_t *sa = scratch;
    memcpy(sa, a + m, a1n * sizeof(mpz_dig_t));
    sa[a1n] = mpn_add_into(sa, a1n, a, m);
    size_t san = mpn_strip(sa, a1n + 1);
    mpz_dig_t *sb = sa + a1n + 1;
    size_t sbn;
    mpz_dig_t *z1;
    if (sqr) {
        sb = sa;
        sbn = san;
        z1 = sa + a1n + 1;
    } else {
        size_t bl = m > b1n ? m : b1n;
        if (m >= b1n) {
            memcpy(sb, b, m * sizeof(mpz_dig_t));
            sb[m] = mpn_add_into(sb, m, b + m, b1n);
        } else {
            memcpy(sb, b + m, b1n * sizeof(mpz_dig_t));
            sb[b1n] = mpn_add_into(sb, b1n, b, m);
        }
        sbn = mpn_strip(sb, bl + 1);
        z1 = sb + bl + 1;
    }
    size_t z1n = san + sbn;
    mpz_dig_t *rest = z1 + z1n;
    if (san == 0 || sbn == 0) {
        z1n = 0;
    } else if (san >= sbn) {
        mpn_mul_split(z1, sa, san, sb, sbn, rest);
    } else {
        mpn_mul_split(z1, sb, sbn, sa, san, rest);
    }
    z1n = mpn_strip(z1, z1n);
    // z1 -= z0 + z2 (the difference a0 b1 + a1 b0 is not negative)
    mpn_sub_from(z1, z1n, out, mpn_strip(out, 2 * m));
    mpn_sub_from(z1, z1n, out + 2 * m, mpn_strip(out + 2 * m, alen + blen - 2 * m));
    z1n = mpn_strip(z1, z1n);
    mpn_add_into(out + m, alen + blen - m, z1, z1n);
}

// out (alen + blen digits) = a * b, alen >= blen; out aliases neither. Returns the length.
static size_t mpn_mul(mpz_dig_t *out, const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen) {
    if (blen < MUL_SPLIT_THRESHOLD) {
        mpn_mul_basecase(out, a, alen, b, blen);
    } else {
        mpz_dig_t *scratch = mpz_dig_alloc(mpn_mul_scratch(alen));
        mpn_mul_split(out, a, alen, b, blen, scratch);
        m_free(scratch);
    }
    return mpn_strip(out, alen + blen);
}

// Divides a[0..len) in place by the digit d; returns the remainder.
static mpz_dig_t mpn_div_small(mpz_dig_t *a, size_t len, mpz_dig_t d) {
    mpz_dbl_dig_t rem = 0;
    for (size_t i = len; i-- > 0;) {
        rem = (rem << MPZ_DIG_SIZE) | a[i];
        a[i] = (mpz_dig_t)(rem / d);
        rem %= d;
    }
    return (mpz_dig_t)rem;
}

// (nh:nl) / d with nh < d, so that the quotient fits 32 bits; *rem gets the remainder.
static inline uint32_t div_64_by_32(uint32_t nh, uint32_t nl, uint32_t d, uint32_t *rem) {
#if defined(__i386__) || defined(__x86_64__)
    uint32_t q, r;
    __asm__("divl %4" : "=a"(q), "=d"(r) : "a"(nl), "d"(nh), "rm"(d));
    *rem = r;
    return q;
#else
    uint64_t n = ((uint64_t)nh << 32) | nl;
    *rem = (uint32_t)(n % d);
    return (uint32_t)(n / d);
#endif
}

// Divides a[0..len) in place by d (below 2^32), two digits per step; returns the remainder.
static uint32_t mpn_div_u32(mpz_dig_t *a, size_t len, uint32_t d) {
    uint32_t rem = 0;
    size_t i = len;
    if (i & 1) {
        --i;
        rem = a[i];
        a[i] = 0;
        if (rem >= d) {
            a[i] = (mpz_dig_t)(rem / d);
            rem %= d;
        }
    }
    while (i >= 2) {
        i -= 2;
        uint32_t w = (uint32_t)a[i] | ((uint32_t)a[i + 1] << 16);
        uint32_t qw = div_64_by_32(rem, w, d, &rem);
        a[i] = (mpz_dig_t)qw;
        a[i + 1] = (mpz_dig_t)(qw >> 16);
    }
    return rem;
}

static inline unsigned clz16(mpz_dig_t d) {
    return (unsigned)__builtin_clz((unsigned)d) - 16;
}

#if MUL_LIMBS
// The long division below on 32-bit limbs (a quarter of the multiply steps), for
// divisors of at least LIMB_DIV_DIGITS digits. Same contract as mpn_divmod_long.
#define LIMB_DIV_DIGITS (8)

static void mpn_divmod_limbs(mpz_dig_t *q, mpz_dig_t *r, const mpz_dig_t *u_in, size_t ulen, const mpz_dig_t *v_in, size_t vlen) {
    size_t un = (ulen + 1) / 2, vn = (vlen + 1) / 2;
    uint32_t *buf = (uint32_t *)mpz_dig_alloc(2 * (un + 1 + vn + 2 * vn + (un - vn + 1)));
    uint32_t *u = buf;                  // un + 1 limbs
    uint32_t *v = u + un + 1;           // vn limbs
    uint32_t *vt = v + vn;              // vn limbs: the unshifted divisor
    uint32_t *ut = vt + vn;             // vn limbs spare (keeps the layout simple)
    uint32_t *qw = ut + vn;             // un - vn + 1 limbs
    limbs_from_digits(u, u_in, ulen);
    limbs_from_digits(vt, v_in, vlen);
    unsigned sh = (unsigned)__builtin_clz(vt[vn - 1]);
    if (sh == 0) {
        memcpy(v, vt, vn * sizeof(uint32_t));
        u[un] = 0;
    } else {
        for (size_t i = vn - 1; i > 0; --i) {
            v[i] = (vt[i] << sh) | (vt[i - 1] >> (32 - sh));
        }
        v[0] = vt[0] << sh;
        u[un] = u[un - 1] >> (32 - sh);
        for (size_t i = un - 1; i > 0; --i) {
            u[i] = (u[i] << sh) | (u[i - 1] >> (32 - sh));
        }
        u[0] <<= sh;
    }
    uint32_t vtop = v[vn - 1], vnext = vn >= 2 ? v[vn - 2] : 0;
    for (size_t j = un - vn + 1; j-- > 0;) {
        uint32_t nh = u[j + vn], nl = u[j + vn - 1];
        uint64_t qhat, rhat;
        if (nh >= vtop) {
            // the quotient limb would not fit: start from its largest value
            qhat = 0xffffffffu;
            rhat = (((uint64_t)nh << 32) | nl) - qhat * vtop;
        } else {
            uint32_t rr;
            qhat = div_64_by_32(nh, nl, vtop, &rr);
            rhat = rr;
        }
        uint32_t u2 = vn >= 2 ? u[j + vn - 2] : 0;
        while (rhat <= 0xffffffffu && qhat * vnext > ((rhat << 32) | u2)) {
            --qhat;
            rhat += vtop;
        }
        // u[j .. j+vn] -= qhat * v
        uint64_t carry = 0;
        int64_t borrow = 0;
        for (size_t i = 0; i < vn; ++i) {
            uint64_t p = qhat * v[i] + carry;
            carry = p >> 32;
            borrow += (int64_t)u[i + j] - (int64_t)(uint32_t)p;
            u[i + j] = (uint32_t)borrow;
            borrow >>= 32;
        }
        borrow += (int64_t)u[j + vn] - (int64_t)carry;
        u[j + vn] = (uint32_t)borrow;
        if (borrow < 0) {
            --qhat;
            uint64_t c = 0;
            for (size_t i = 0; i < vn; ++i) {
                c += (uint64_t)u[i + j] + v[i];
                u[i + j] = (uint32_t)c;
                c >>= 32;
            }
            u[j + vn] += (uint32_t)c;
        }
        qw[j] = (uint32_t)qhat;
    }
    // quotient: un - vn + 1 limbs, of which ulen - vlen + 1 digits are wanted (the rest 0)
    size_t qd = ulen - vlen + 1;
    memcpy(q, qw, (qd < 2 * (un - vn + 1) ? qd : 2 * (un - vn + 1)) * sizeof(mpz_dig_t));
    for (size_t i = 2 * (un - vn + 1); i < qd; ++i) {
        q[i] = 0;
    }
    // remainder: u[0 .. vn) >> sh, vlen digits
    if (sh != 0) {
        for (size_t i = 0; i + 1 < vn; ++i) {
            u[i] = (u[i] >> sh) | (u[i + 1] << (32 - sh));
        }
        u[vn - 1] >>= sh;
    }
    memcpy(r, u, vlen * sizeof(mpz_dig_t));
    m_free(buf);
}
#endif

// Long division of magnitudes: u (ulen digits, ulen >= vlen >= 2) by v. The quotient
// goes to q (ulen - vlen + 1 digits) and the remainder to r (vlen digits). Returns
// nothing; the caller strips. Scratch is allocated here.
static void mpn_divmod_long(mpz_dig_t *q, mpz_dig_t *r, const mpz_dig_t *u_in, size_t ulen, const mpz_dig_t *v_in, size_t vlen) {
#if MUL_LIMBS
    if (vlen >= LIMB_DIV_DIGITS) {
        mpn_divmod_limbs(q, r, u_in, ulen, v_in, vlen);
        return;
    }
#endif
    unsigned s = clz16(v_in[vlen - 1]);
    mpz_dig_t *buf = mpz_dig_alloc(ulen + 1 + vlen);
    mpz_dig_t *u = buf;            // ulen + 1 digits
    mpz_dig_t *v = buf + ulen + 1; // vlen digits
    // normalise: shift both left by s so v's top digit has its top bit set
    if (s == 0) {
        memcpy(v, v_in, vlen * sizeof(mpz_dig_t));
        memcpy(u, u_in, ulen * sizeof(mpz_dig_t));
        u[ulen] = 0;
    } else {
        for (size_t i = vlen - 1; i > 0; --i) {
            v[i] = (mpz_dig_t)((v_in[i] << s) | (v_in[i - 1] >> (MPZ_DIG_SIZE - s)));
        }
        v[0] = (mpz_dig_t)(v_in[0] << s);
        u[ulen] = (mpz_dig_t)(u_in[ulen - 1] >> (MPZ_DIG_SIZE - s));
        for (size_t i = ulen - 1; i > 0; --i) {
            u[i] = (mpz_dig_t)((u_in[i] << s) | (u_in[i - 1] >> (MPZ_DIG_SIZE - s)));
        }
        u[0] = (mpz_dig_t)(u_in[0] << s);
    }
    mpz_dbl_dig_t vtop = v[vlen - 1];
    mpz_dbl_dig_t vnext = v[vlen - 2];
    for (size_t j = ulen - vlen + 1; j-- > 0;) {
        mpz_dbl_dig_t num = ((mpz_dbl_dig_t)u[j + vlen] << MPZ_DIG_SIZE) | u[j + vlen - 1];
        mpz_dbl_dig_t qhat = num / vtop;
        mpz_dbl_dig_t rhat = num % vtop;
        while (qhat >= DIG_BASE || qhat * vnext > ((rhat << MPZ_DIG_SIZE) | u[j + vlen - 2])) {
            --qhat;
            rhat += vtop;
            if (rhat >= DIG_BASE) {
                break;
            }
        }
        // u[j .. j+vlen] -= qhat * v
        mpz_dbl_dig_t carry = 0;
        mpz_dbl_dig_signed_t borrow = 0;
        for (size_t i = 0; i < vlen; ++i) {
            mpz_dbl_dig_t p = qhat * v[i] + carry;
            carry = p >> MPZ_DIG_SIZE;
            borrow += (mpz_dbl_dig_signed_t)u[i + j] - (mpz_dbl_dig_signed_t)(p & MPZ_DIG_MASK);
            u[i + j] = (mpz_dig_t)borrow;
            borrow >>= MPZ_DIG_SIZE;
        }
        borrow += (mpz_dbl_dig_signed_t)u[j + vlen] - (mpz_dbl_dig_signed_t)carry;
        u[j + vlen] = (mpz_dig_t)borrow;
        if (borrow < 0) {
            // qhat was one too large: add v back
            --qhat;
            mpz_dbl_dig_t c = 0;
            for (size_t i = 0; i < vlen; ++i) {
                c += (mpz_dbl_dig_t)u[i + j] + v[i];
                u[i + j] = (mpz_dig_t)c;
                c >>= MPZ_DIG_SIZE;
            }
            u[j + vlen] = (mpz_dig_t)(u[j + vlen] + c);
        }
        q[j] = (mpz_dig_t)qhat;
    }
    // remainder = u[0..vlen) >> s
    if (s == 0) {
        memcpy(r, u, vlen * sizeof(mpz_dig_t));
    } else {
        for (size_t i = 0; i < vlen - 1; ++i) {
            r[i] = (mpz_dig_t)((u[i] >> s) | (u[i + 1] << (MPZ_DIG_SIZE - s)));
        }
        r[vlen - 1] = (mpz_dig_t)(u[vlen - 1] >> s);
    }
    m_free(buf);
}

// ---------------------------------------------------------------------------
// Signed operations
// ---------------------------------------------------------------------------
int mpz_cmp(const mpz_t *lhs, const mpz_t *rhs) {
    bool ln = mpz_is_neg(lhs), rn = mpz_is_neg(rhs);
    if (ln != rn) {
        return ln ? -1 : 1;
    }
    int c = mpn_cmp(lhs->dig, lhs->len, rhs->dig, rhs->len);
    return ln ? -c : c;
}

void mpz_abs_inpl(mpz_t *dest, const mpz_t *z) {
    mpz_set(dest, z);
    dest->neg = 0;
}

void mpz_neg_inpl(mpz_t *dest, const mpz_t *z) {
    mpz_set(dest, z);
    dest->neg = (dest->len != 0 && !dest->neg) ? 1 : 0;
}

static void mpz_add_signed(mpz_t *dest, const mpz_t *a, bool aneg, const mpz_t *b, bool bneg) {
    if (mpn_cmp(a->dig, a->len, b->dig, b->len) < 0) {
        const mpz_t *t = a;
        a = b;
        b = t;
        bool tn = aneg;
        aneg = bneg;
        bneg = tn;
    }
    size_t alen = a->len, blen = b->len;
    if (aneg == bneg) {
        mpz_need_dig(dest, alen + 1);
        dest->len = mpn_add(dest->dig, a->dig, alen, b->dig, blen);
    } else {
        mpz_need_dig(dest, alen);
        dest->len = mpn_sub(dest->dig, a->dig, alen, b->dig, blen);
    }
    dest->neg = (dest->len != 0 && aneg) ? 1 : 0;
}

void mpz_add_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_add_signed(dest, lhs, mpz_is_neg(lhs), rhs, mpz_is_neg(rhs));
}

void mpz_sub_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_add_signed(dest, lhs, mpz_is_neg(lhs), rhs, !mpz_is_neg(rhs) && rhs->len != 0);
}

// ~x = -x - 1
void mpz_not_inpl(mpz_t *dest, const mpz_t *z) {
    static const mpz_dig_t one_dig[1] = {1};
    bool neg = mpz_is_neg(z);
    size_t len = z->len;
    if (neg) {
        mpz_need_dig(dest, len);
        dest->len = mpn_sub(dest->dig, z->dig, len, one_dig, 1);
        dest->neg = 0;
    } else {
        mpz_need_dig(dest, len + 1);
        dest->len = mpn_add(dest->dig, z->dig, len, one_dig, len == 0 ? 0 : 1);
        if (len == 0) {
            dest->dig[0] = 1;
            dest->len = 1;
        }
        dest->neg = 1;
    }
}

void mpz_shl_inpl(mpz_t *dest, const mpz_t *lhs, size_t rhs) {
    size_t len = lhs->len;
    bool neg = mpz_is_neg(lhs);
    if (len == 0) {
        mpz_need_dig(dest, 0);
        dest->len = 0;
        dest->neg = 0;
        return;
    }
    size_t dshift = rhs / MPZ_DIG_SIZE;
    unsigned bshift = rhs % MPZ_DIG_SIZE;
    if (dshift >= ((size_t)1 << 29)) {
        zk_raise_MemoryError();
    }
    mpz_need_dig(dest, len + dshift + 1);
    mpz_dig_t *o = dest->dig;
    const mpz_dig_t *a = lhs->dig;   // may be o (dest == lhs), so go from the top
    if (bshift == 0) {
        memmove(o + dshift, a, len * sizeof(mpz_dig_t));
        o[len + dshift] = 0;
    } else {
        o[len + dshift] = (mpz_dig_t)(a[len - 1] >> (MPZ_DIG_SIZE - bshift));
        for (size_t i = len - 1; i > 0; --i) {
            o[i + dshift] = (mpz_dig_t)((a[i] << bshift) | (a[i - 1] >> (MPZ_DIG_SIZE - bshift)));
        }
        o[dshift] = (mpz_dig_t)(a[0] << bshift);
    }
    memset(o, 0, dshift * sizeof(mpz_dig_t));
    dest->len = mpn_strip(o, len + dshift + 1);
    dest->neg = neg ? 1 : 0;
}

void mpz_shr_inpl(mpz_t *dest, const mpz_t *lhs, size_t rhs) {
    size_t len = lhs->len;
    bool neg = mpz_is_neg(lhs);
    size_t dshift = rhs / MPZ_DIG_SIZE;
    unsigned bshift = rhs % MPZ_DIG_SIZE;
    if (dshift >= len) {
        mpz_need_dig(dest, 1);
        if (neg) {
            dest->dig[0] = 1;
            dest->len = 1;
            dest->neg = 1;
        } else {
            dest->len = 0;
            dest->neg = 0;
        }
        return;
    }
    // was any 1 bit shifted out? (decides rounding toward minus infinity)
    bool lost = false;
    if (neg) {
        for (size_t i = 0; i < dshift && !lost; ++i) {
            lost = lhs->dig[i] != 0;
        }
        if (!lost && bshift != 0) {
            lost = (lhs->dig[dshift] & ((1u << bshift) - 1)) != 0;
        }
    }
    mpz_need_dig(dest, len - dshift + 1);
    mpz_dig_t *o = dest->dig;
    const mpz_dig_t *a = lhs->dig;   // may be o; go from the bottom
    size_t n = len - dshift;
    if (bshift == 0) {
        memmove(o, a + dshift, n * sizeof(mpz_dig_t));
    } else {
        for (size_t i = 0; i + 1 < n; ++i) {
            o[i] = (mpz_dig_t)((a[i + dshift] >> bshift) | (a[i + dshift + 1] << (MPZ_DIG_SIZE - bshift)));
        }
        o[n - 1] = (mpz_dig_t)(a[len - 1] >> bshift);
    }
    n = mpn_strip(o, n);
    if (lost) {
        static const mpz_dig_t one_dig[1] = {1};
        n = mpn_add(o, o, n, one_dig, n == 0 ? 0 : 1);
        if (n == 0) {
            o[0] = 1;
            n = 1;
        }
    }
    dest->len = n;
    dest->neg = (n != 0 && neg) ? 1 : 0;
}

enum { BITOP_AND, BITOP_OR, BITOP_XOR };

// Two's-complement bitwise operation on signed magnitudes.
static void mpz_bitop(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs, int op) {
    bool an = mpz_is_neg(lhs), bn = mpz_is_neg(rhs);
    bool rn;
    switch (op) {
        case BITOP_AND: rn = an && bn; break;
        case BITOP_OR: rn = an || bn; break;
        default: rn = an != bn; break;
    }
    size_t alen = lhs->len, blen = rhs->len;
    size_t n = alen > blen ? alen : blen;
    if (an || bn) {
        ++n;
    }
    mpz_need_dig(dest, n);
    const mpz_dig_t *a = lhs->dig, *b = rhs->dig;
    mpz_dig_t *o = dest->dig;
    mpz_dbl_dig_t ma = an ? MPZ_DIG_MASK : 0, mb = bn ? MPZ_DIG_MASK : 0, mr = rn ? MPZ_DIG_MASK : 0;
    mpz_dbl_dig_t ca = an, cb = bn, cr = rn;
    for (size_t i = 0; i < n; ++i) {
        mpz_dbl_dig_t da = ((i < alen ? a[i] : 0) ^ ma) + ca;
        ca = da >> MPZ_DIG_SIZE;
        mpz_dbl_dig_t db = ((i < blen ? b[i] : 0) ^ mb) + cb;
        cb = db >> MPZ_DIG_SIZE;
        mpz_dbl_dig_t dr;
        switch (op) {
            case BITOP_AND: dr = da & db; break;
            case BITOP_OR: dr = da | db; break;
            default: dr = da ^ db; break;
        }
        dr = ((dr & MPZ_DIG_MASK) ^ mr) + cr;
        cr = dr >> MPZ_DIG_SIZE;
        o[i] = (mpz_dig_t)dr;
    }
    dest->len = mpn_strip(o, n);
    dest->neg = (dest->len != 0 && rn) ? 1 : 0;
}

void mpz_and_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) { mpz_bitop(dest, lhs, rhs, BITOP_AND); }
void mpz_or_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) { mpz_bitop(dest, lhs, rhs, BITOP_OR); }
void mpz_xor_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) { mpz_bitop(dest, lhs, rhs, BITOP_XOR); }

void mpz_mul_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    if (lhs->len == 0 || rhs->len == 0) {
        mpz_need_dig(dest, 0);
        dest->len = 0;
        dest->neg = 0;
        return;
    }
    bool neg = mpz_is_neg(lhs) != mpz_is_neg(rhs);
    size_t n = lhs->len + rhs->len;
    mpz_dig_t *out = mpz_dig_alloc(n);
    // The longer operand runs in the inner loop.
    size_t len;
    if (lhs->len >= rhs->len) {
        len = mpn_mul(out, lhs->dig, lhs->len, rhs->dig, rhs->len);
    } else {
        len = mpn_mul(out, rhs->dig, rhs->len, lhs->dig, lhs->len);
    }
    // A fresh array is written and then adopted, so dest may alias either operand.
    mpz_adopt_dig(dest, out, n, len, neg);
}

void mpz_divmod_inpl(mpz_t *quo, mpz_t *rem, const mpz_t *lhs, const mpz_t *rhs) {
    zk_assert(rhs->len != 0);
    bool ln = mpz_is_neg(lhs), rn = mpz_is_neg(rhs);
    size_t ulen = lhs->len, vlen = rhs->len;
    mpz_dig_t *q = NULL, *r = NULL;
    size_t qlen = 0, rlen = 0, qalloc = 0, ralloc = 0;
    int c = mpn_cmp(lhs->dig, ulen, rhs->dig, vlen);
    if (c < 0) {
        // quotient 0, remainder the dividend
        ralloc = vlen + 1;   // vlen > ulen: room for divisor - remainder too
        r = mpz_dig_alloc(ralloc);
        memcpy(r, lhs->dig, ulen * sizeof(mpz_dig_t));
        rlen = ulen;
        qalloc = 2;
        q = mpz_dig_alloc(qalloc);
    } else if (c == 0) {
        qalloc = 2;
        q = mpz_dig_alloc(qalloc);
        q[0] = 1;
        qlen = 1;
        ralloc = vlen + 1;
        r = mpz_dig_alloc(ralloc);
    } else {
        qalloc = ulen - vlen + 2;
        q = mpz_dig_alloc(qalloc);
        ralloc = vlen + 1;
        r = mpz_dig_alloc(ralloc);
        if (vlen == 1) {
            memcpy(q, lhs->dig, ulen * sizeof(mpz_dig_t));
            r[0] = mpn_div_small(q, ulen, rhs->dig[0]);
            qlen = mpn_strip(q, ulen);
            rlen = r[0] != 0 ? 1 : 0;
        } else if (vlen == 2) {
            memcpy(q, lhs->dig, ulen * sizeof(mpz_dig_t));
            uint32_t r32 = mpn_div_u32(q, ulen, (uint32_t)rhs->dig[0] | ((uint32_t)rhs->dig[1] << 16));
            r[0] = (mpz_dig_t)r32;
            r[1] = (mpz_dig_t)(r32 >> 16);
            qlen = mpn_strip(q, ulen);
            rlen = mpn_strip(r, 2);
        } else {
            mpn_divmod_long(q, r, lhs->dig, ulen, rhs->dig, vlen);
            qlen = mpn_strip(q, ulen - vlen + 1);
            rlen = mpn_strip(r, vlen);
        }
    }
    bool qneg = ln != rn;
    bool rneg = ln;
    if (qneg && rlen != 0) {
        // floor: quotient magnitude + 1, remainder = divisor - remainder (sign of divisor)
        static const mpz_dig_t one_dig[1] = {1};
        qlen = mpn_add(q, q, qlen, one_dig, qlen == 0 ? 0 : 1);
        if (qlen == 0) {
            q[0] = 1;
            qlen = 1;
        }
        rlen = mpn_sub(r, rhs->dig, vlen, r, rlen);
        rneg = rn;
    }
    if (quo != NULL) {
        mpz_adopt_dig(quo, q, qalloc, qlen, qneg);
    } else {
        m_free(q);
    }
    if (rem != NULL) {
        mpz_adopt_dig(rem, r, ralloc, rlen, rneg);
    } else {
        m_free(r);
    }
}

// Floor remainder modulo m, in place.
static void mpz_mod_inpl(mpz_t *z, const mpz_t *m) {
    mpz_t r;
    mpz_init_zero(&r);
    mpz_divmod_inpl(NULL, &r, z, m);
    mpz_adopt_dig(z, r.dig, r.alloc, r.len, r.neg);
}

static bool mpz_bit(const mpz_t *z, size_t bit) {
    size_t d = bit / MPZ_DIG_SIZE;
    return d < z->len && ((z->dig[d] >> (bit % MPZ_DIG_SIZE)) & 1);
}

static void mpz_pow_common(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs, const mpz_t *mod) {
    if (mpz_is_neg(rhs)) {
        mpz_set_from_int(dest, 0);
        return;
    }
    if (rhs->len == 0) {
        mpz_set_from_int(dest, 1);
        if (mod != NULL) {
            mpz_mod_inpl(dest, mod);
        }
        return;
    }
    if (lhs->len == 0) {
        mpz_set_from_int(dest, 0);
        return;
    }
    // Left to right over the exponent's bits: the result is squared, and multiplied by the
    // (small) base where a bit is set, so no power of the base larger than the result is
    // ever formed.
    mpz_t base, result;
    mpz_init_zero(&base);
    mpz_init_zero(&result);
    mpz_set(&base, lhs);
    if (mod != NULL) {
        mpz_mod_inpl(&base, mod);
    }
    mpz_set(&result, &base);
    size_t nbits = mpz_bit_length(rhs);
    for (size_t i = nbits - 1; i-- > 0;) {
        mpz_mul_inpl(&result, &result, &result);
        if (mod != NULL) {
            mpz_mod_inpl(&result, mod);
        }
        if (mpz_bit(rhs, i)) {
            mpz_mul_inpl(&result, &result, &base);
            if (mod != NULL) {
                mpz_mod_inpl(&result, mod);
            }
        }
    }
    mpz_deinit(&base);
    mpz_adopt_dig(dest, result.dig, result.alloc, result.len, result.neg);
}

void mpz_pow_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_pow_common(dest, lhs, rhs, NULL);
}

void mpz_pow3_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs, const mpz_t *mod) {
    mpz_pow_common(dest, lhs, rhs, mod);
}

// ---------------------------------------------------------------------------
// Conversions out
// ---------------------------------------------------------------------------
zk_int_t mpz_hash(const mpz_t *z) {
    zk_uint_t h = 0;
    for (size_t i = z->len; i-- > 0;) {
        h = (h << MPZ_DIG_SIZE) | z->dig[i];
    }
    if (mpz_is_neg(z)) {
        h = 0u - h;
    }
    return (zk_int_t)h;
}

bool mpz_as_int_checked(const mpz_t *z, zk_int_t *value) {
    zk_uint_t v = 0;
    for (size_t i = z->len; i-- > 0;) {
        if (v >> (31 - MPZ_DIG_SIZE)) {
            return false;
        }
        v = (v << MPZ_DIG_SIZE) | z->dig[i];
    }
    if (v > 0x7fffffffu) {
        return false;
    }
    *value = mpz_is_neg(z) ? -(zk_int_t)v : (zk_int_t)v;
    return true;
}

bool mpz_as_uint_checked(const mpz_t *z, zk_uint_t *value) {
    if (mpz_is_neg(z)) {
        return false;
    }
    zk_uint_t v = 0;
    for (size_t i = z->len; i-- > 0;) {
        if (v >> (32 - MPZ_DIG_SIZE)) {
            return false;
        }
        v = (v << MPZ_DIG_SIZE) | z->dig[i];
    }
    *value = v;
    return true;
}

zk_uint_t mpz_as_uint_truncated(const mpz_t *z) {
    zk_uint_t v = 0;
    if (z->len > 0) {
        v = z->dig[0];
    }
    if (z->len > 1) {
        v |= (zk_uint_t)z->dig[1] << MPZ_DIG_SIZE;
    }
    return v;
}

bool mpz_as_bytes(const mpz_t *z, bool big_endian, bool as_signed, size_t len, byte *buf) {
    bool neg = mpz_is_neg(z) && as_signed;
    byte fill = neg ? 0xff : 0x00;
    memset(buf, fill, len);
    bool ok = true;
    mpz_dbl_dig_t carry = neg ? 1 : 0;
    size_t out = 0;
    for (size_t i = 0; i < z->len; ++i) {
        mpz_dbl_dig_t d = z->dig[i];
        if (neg) {
            d = (d ^ MPZ_DIG_MASK) + carry;
            carry = d >> MPZ_DIG_SIZE;
        }
        for (int k = 0; k < 2; ++k) {
            byte b = (byte)(d >> (8 * k));
            if (out < len) {
                buf[big_endian ? len - 1 - out : out] = b;
            } else if (b != fill) {
                ok = false;
            }
            ++out;
        }
    }
    // A value whose top stored bit disagrees with its sign did not fit a signed field.
    if (as_signed && ok && len > 0 && out >= len) {
        byte top = buf[big_endian ? 0 : len - 1];
        if (((top & 0x80) != 0) != neg) {
            ok = false;
        }
    }
    return ok;
}

uint64_t mpz_top_bits(const mpz_t *z, int *exp2) {
    if (z->len <= 4) {
        uint64_t m = 0;
        for (size_t i = z->len; i-- > 0;) {
            m = (m << MPZ_DIG_SIZE) | z->dig[i];
        }
        *exp2 = 0;
        return m;
    }
    // the top four digits (at least 49 significant bits), halved to make room for a
    // bit that is set when anything cut off was non-zero
    size_t first = z->len - 4;
    uint64_t m = 0;
    for (size_t i = z->len; i-- > first;) {
        m = (m << MPZ_DIG_SIZE) | z->dig[i];
    }
    uint64_t sticky = m & 1;
    for (size_t i = 0; i < first && !sticky; i++) {
        sticky = z->dig[i] != 0;
    }
    *exp2 = (int)(first * MPZ_DIG_SIZE) + 1;
    return (m >> 1) | sticky;
}

zk_float_t mpz_as_float(const mpz_t *z) {
    if (z->len == 0) {
        return 0.0f;
    }
    int e;
    uint64_t m = mpz_top_bits(z, &e);
    bool overflow;
    zk_float_t v = zk_float_from_parts(m, e, &overflow);
    return mpz_is_neg(z) ? -v : v;
}

size_t mpz_bit_length(const mpz_t *z) {
    if (z->len == 0) {
        return 0;
    }
    return (z->len - 1) * MPZ_DIG_SIZE + (MPZ_DIG_SIZE - clz16(z->dig[z->len - 1]));
}

size_t mpz_as_str_size(const mpz_t *z, unsigned int base, const char *prefix, char separator) {
    // bits / floor(log2(base)) digits at most, plus separators, prefix, sign and NUL
    unsigned lg = 1;
    while ((2u << lg) <= base) {
        ++lg;
    }
    size_t digits = (z->len * MPZ_DIG_SIZE) / lg + 1;
    size_t seps = separator ? (digits + 1) / (base == 10 ? 3 : 4) : 0;
    return digits + seps + (prefix ? strlen(prefix) : 0) + 3;
}

// Digits of a magnitude, most significant first: the magnitude, as 32-bit limbs, is
// divided repeatedly by the largest power of the base below 2^32 (10^9 for decimal),
// giving that many digits per pass. Each limb step divides by that invariant divisor
// with a precomputed reciprocal (two multiplications and a correction), which is several
// times faster than a division instruction and needs none on processors without one.

static inline char digit_char(unsigned d, char base_char) {
    return (char)(d < 10 ? '0' + d : base_char + (d - 10));
}

#if !(defined(__i386__) || defined(__x86_64__))
// (nh:nl) / d for a normalised d (top bit set) and nh < d, with v = floor((2^64-1)/d) - 2^32.
static inline uint32_t div_preinv(uint32_t nh, uint32_t nl, uint32_t d, uint32_t v, uint32_t *rem) {
    uint64_t p = (uint64_t)v * nh;
    uint32_t ql = (uint32_t)p + nl;
    uint32_t qh = (uint32_t)(p >> 32) + nh + (ql < nl) + 1;
    uint32_t r = nl - qh * d;
    // taken about half the time, so done without a branch
    uint32_t mask = 0u - (uint32_t)(r > ql);
    qh += mask;
    r += mask & d;
    if (ZK_UNLIKELY(r >= d)) {
        ++qh;
        r -= d;
    }
    *rem = r;
    return qh;
}
#endif

static size_t mpz_digits(const mpz_t *z, unsigned base, char base_char, char *out) {
    size_t len = z->len;
    if (len == 0) {
        *out = '0';
        return 1;
    }
    if ((base & (base - 1)) == 0) {
        // power-of-two base: digits straight from the bits
        unsigned lg = (unsigned)__builtin_ctz(base);
        size_t nbits = mpz_bit_length(z);
        size_t ndig = (nbits + lg - 1) / lg;
        for (size_t i = 0; i < ndig; ++i) {
            size_t bit = (ndig - 1 - i) * lg;
            unsigned d = 0;
            for (unsigned k = 0; k < lg; ++k) {
                d |= (unsigned)mpz_bit(z, bit + k) << k;
            }
            out[i] = digit_char(d, base_char);
        }
        return ndig;
    }
    uint32_t chunk = base;
    unsigned per = 1;
    while ((uint64_t)chunk * base <= 0xffffffffu) {
        chunk *= base;
        ++per;
    }
    unsigned sh = (unsigned)__builtin_clz(chunk);
    uint32_t d = chunk << sh;
    uint32_t v = (uint32_t)(~(uint64_t)0 / d - ((uint64_t)1 << 32));
    size_t n = (len + 1) / 2;
    uint32_t *work = (uint32_t *)m_malloc_without_collect(n * sizeof(uint32_t));
    for (size_t i = 0; i < n; ++i) {
        work[i] = z->dig[2 * i] | (2 * i + 1 < len ? (uint32_t)z->dig[2 * i + 1] << 16 : 0);
    }
    // the text is built backwards from the end of out's room, then moved to the front
    size_t room = len * MPZ_DIG_SIZE + 2;
    char *end = out + room;
    char *t = end;
    while (n > 0) {
        // divide work (shifted left by sh on the fly) by d; quotient limbs replace work
        uint32_t r = sh ? work[n - 1] >> (32 - sh) : 0;
        for (size_t i = n; i-- > 0;) {
            uint32_t nl = work[i] << sh;
            if (sh && i > 0) {
                nl |= work[i - 1] >> (32 - sh);
            }
#if defined(__i386__) || defined(__x86_64__)
            // a one-instruction 64-by-32 division is quicker still where the processor has it
            uint32_t q;
            __asm__("divl %4" : "=a"(q), "=d"(r) : "a"(nl), "d"(r), "rm"(d));
            work[i] = q;
            (void)v;
#else
            work[i] = div_preinv(r, nl, d, v, &r);
#endif
        }
        r >>= sh;
        while (n > 0 && work[n - 1] == 0) {
            --n;
        }
        for (unsigned k = 0; k < per && (n > 0 || r != 0); ++k) {
            *--t = digit_char(r % base, base_char);
            r /= base;
        }
    }
    m_free(work);
    size_t ndig = (size_t)(end - t);
    memmove(out, t, ndig);
    return ndig;
}

// Long numbers in other bases are written by halves: z = q base^k + r with base^k near
// the square root of z, q's text then r's padded to k characters. The divisions are
// then of balanced sizes, and the numbers that remain for the digit-by-digit method
// are short.
#define TEXT_SPLIT_DIGITS (150)

typedef struct _text_split_t {
    unsigned base;
    char base_char;
    mpz_t powers[8 * sizeof(size_t)];   // powers[j] = base^(STR_SPLIT_CHARS * 2^j)
    char *scratch;                       // room for the text of TEXT_SPLIT_DIGITS digits
} text_split_t;

// Writes the text of z (not negative) to out, padded with zeros on the left to width
// characters when width is not 0; returns the length.
static size_t text_split_emit(text_split_t *ts, const mpz_t *z, size_t width, char *out) {
    if (z->len <= TEXT_SPLIT_DIGITS) {
        size_t n = mpz_digits(z, ts->base, ts->base_char, ts->scratch);
        if (n == 1 && ts->scratch[0] == '0' && width > 0) {
            n = 0;
        }
        size_t pad = width > n ? width - n : 0;
        memset(out, '0', pad);
        memcpy(out + pad, ts->scratch, n);
        return pad + n;
    }
    size_t j = 0;
    for (;;) {
        if (ts->powers[j].len == 0) {
            if (j == 0) {
                mpz_t b, e;
                mpz_init_from_int(&b, (zk_int_t)ts->base);
                mpz_init_from_int(&e, STR_SPLIT_CHARS);
                mpz_pow_inpl(&ts->powers[0], &b, &e);
                mpz_deinit(&b);
                mpz_deinit(&e);
            } else {
                mpz_mul_inpl(&ts->powers[j], &ts->powers[j - 1], &ts->powers[j - 1]);
            }
        }
        if (j + 1 >= ZK_ARRAY_SIZE(ts->powers)) {
            break;
        }
        // the next power is a square of this one: stop while it would still fit twice
        if (ts->powers[j].len * 4 > z->len + 2) {
            break;
        }
        ++j;
    }
    const mpz_t *p = &ts->powers[j];
    size_t k = (size_t)STR_SPLIT_CHARS << j;
    if (p->len * 2 > z->len + 1 && j > 0) {
        p = &ts->powers[--j];
        k >>= 1;
    }
    mpz_t q, r;
    mpz_init_zero(&q);
    mpz_init_zero(&r);
    mpz_divmod_inpl(&q, &r, z, p);
    size_t n = text_split_emit(ts, &q, width > k ? width - k : 0, out);
    mpz_deinit(&q);
    n += text_split_emit(ts, &r, k, out + n);
    mpz_deinit(&r);
    return n;
}

static size_t mpz_digits_any(const mpz_t *z, unsigned base, char base_char, char *out) {
    if ((base & (base - 1)) == 0 || z->len <= TEXT_SPLIT_DIGITS) {
        return mpz_digits(z, base, base_char, out);
    }
    text_split_t ts;
    ts.base = base;
    ts.base_char = base_char;
    for (size_t i = 0; i < ZK_ARRAY_SIZE(ts.powers); ++i) {
        mpz_init_zero(&ts.powers[i]);
    }
    ts.scratch = (char *)m_malloc_without_collect(TEXT_SPLIT_DIGITS * MPZ_DIG_SIZE + 2);
    // the magnitude, viewed without its sign
    mpz_t mag = *z;
    mag.neg = 0;
    mag.fixed_dig = 1;
    size_t n = text_split_emit(&ts, &mag, 0, out);
    m_free(ts.scratch);
    for (size_t i = 0; i < ZK_ARRAY_SIZE(ts.powers); ++i) {
        mpz_deinit(&ts.powers[i]);
    }
    return n;
}

size_t mpz_as_str_inpl(const mpz_t *z, unsigned int base, const char *prefix, char base_char, char separator, char *out) {
    zk_assert(base >= 2 && base <= 36);
    // digits go to a scratch copy first; then sign, prefix and grouped digits to out
    char *digits = (char *)m_malloc_without_collect(z->len * MPZ_DIG_SIZE + 2);
    size_t ndig = mpz_digits_any(z, base, base_char, digits);
    char *s = out;
    if (mpz_is_neg(z)) {
        *s++ = '-';
    }
    if (prefix != NULL) {
        size_t pl = strlen(prefix);
        memcpy(s, prefix, pl);
        s += pl;
    }
    size_t group = base == 10 ? 3 : 4;
    for (size_t i = 0; i < ndig; ++i) {
        if (separator && i > 0 && (ndig - i) % group == 0) {
            *s++ = separator;
        }
        *s++ = digits[i];
    }
    m_free(digits);
    *s = '\0';
    return (size_t)(s - out);
}
