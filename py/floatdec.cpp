// Exact float <-> decimal conversion over a small fixed-size integer (see floatdec.h).
#include "py/floatdec.h"
#include "py/runtime.h"
#include <math.h>

static void big_set(zk_fdec_big_t *b, uint64_t v) {
    b->d[0] = (uint32_t)v;
    b->d[1] = (uint32_t)(v >> 32);
    b->len = b->d[1] ? 2 : (b->d[0] ? 1 : 0);
}

static void big_mul_add(zk_fdec_big_t *b, uint32_t mul, uint32_t add) {
    uint64_t carry = add;
    for (uint32_t i = 0; i < b->len; i++) {
        uint64_t t = (uint64_t)b->d[i] * mul + carry;
        b->d[i] = (uint32_t)t;
        carry = t >> 32;
    }
    if (carry != 0) {
        zk_assert(b->len < ZK_FDEC_LIMBS);
        b->d[b->len++] = (uint32_t)carry;
    }
}

// Divides in place; returns the remainder.
static uint32_t big_div(zk_fdec_big_t *b, uint32_t div) {
    uint64_t rem = 0;
    for (uint32_t i = b->len; i-- > 0;) {
        uint64_t cur = (rem << 32) | b->d[i];
        b->d[i] = (uint32_t)(cur / div);
        rem = cur % div;
    }
    while (b->len > 0 && b->d[b->len - 1] == 0) {
        b->len--;
    }
    return (uint32_t)rem;
}

static void big_shl(zk_fdec_big_t *b, uint32_t bits) {
    if (b->len == 0 || bits == 0) {
        return;
    }
    uint32_t limbs = bits / 32, off = bits % 32;
    zk_assert(b->len + limbs + 1 <= ZK_FDEC_LIMBS);
    b->d[b->len + limbs] = 0;
    for (uint32_t i = b->len; i-- > 0;) {
        uint32_t v = b->d[i];
        if (off != 0) {
            b->d[i + limbs + 1] |= v >> (32 - off);
        }
        b->d[i + limbs] = v << off;
    }
    for (uint32_t i = 0; i < limbs; i++) {
        b->d[i] = 0;
    }
    b->len += limbs + 1;
    while (b->len > 0 && b->d[b->len - 1] == 0) {
        b->len--;
    }
}

static uint32_t big_bitlen(const zk_fdec_big_t *b) {
    return b->len == 0 ? 0 : (b->len - 1) * 32 + (32 - (uint32_t)__builtin_clz(b->d[b->len - 1]));
}

static const uint32_t pow10_u32[10] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
#define POW5_13 (1220703125u)

static void big_mul_pow5(zk_fdec_big_t *b, uint32_t k) {
    for (; k >= 13; k -= 13) {
        big_mul_add(b, POW5_13, 0);
    }
    uint32_t p = 1;
    while (k-- > 0) {
        p *= 5;
    }
    big_mul_add(b, p, 0);
}

int zk_fdec_digits(zk_float_t f, char *digits, int *point) {
    union { zk_float_t f; uint32_t u; } u = {f};
    uint32_t bexp = (u.u >> 23) & 0xff;
    uint32_t m = u.u & 0x7fffff;
    int e2;
    if (bexp == 0) {
        e2 = -149;
    } else {
        m |= 1u << 23;
        e2 = (int)bexp - 150;
    }
    if (m == 0) {
        *point = 0;
        return 0;
    }
    // value = m * 2^e2 = (m * 5^-e2) / 10^-e2 for a negative e2
    zk_fdec_big_t b;
    big_set(&b, m);
    int shift10 = 0;
    if (e2 >= 0) {
        big_shl(&b, (uint32_t)e2);
    } else {
        big_mul_pow5(&b, (uint32_t)-e2);
        shift10 = -e2;
    }
    // nine digits at a time, least significant group first
    uint32_t groups[ZK_FDEC_MAX_DIGITS / 9 + 2];
    int n_groups = 0;
    while (b.len > 0) {
        groups[n_groups++] = big_div(&b, 1000000000u);
    }
    int n = 0;
    for (int g = n_groups; g-- > 0;) {
        uint32_t v = groups[g];
        char tmp[9];
        for (int i = 8; i >= 0; i--) {
            tmp[i] = (char)('0' + v % 10);
            v /= 10;
        }
        int start = 0;
        if (n == 0) {
            while (start < 8 && tmp[start] == '0') {
                start++;
            }
        }
        for (int i = start; i < 9; i++) {
            digits[n++] = tmp[i];
        }
    }
    *point = n - shift10;
    while (n > 0 && digits[n - 1] == '0') {
        n--;
    }
    return n;
}

zk_float_t zk_fdec_to_float(const char *digits, int n, int point, bool extra_nonzero) {
    while (n > 0 && digits[0] == '0') {
        digits++;
        n--;
        point--;
    }
    if (n == 0) {
        return 0.0f;
    }
    if (point > 39) {
        return INFINITY;   // at least 10^39
    }
    if (point < -45) {
        return 0.0f;       // below 10^-46, less than half the smallest subnormal
    }
    zk_fdec_big_t b;
    b.len = 0;
    for (int i = 0; i < n;) {
        int c = n - i < 9 ? n - i : 9;
        uint32_t v = 0;
        for (int j = 0; j < c; j++) {
            v = v * 10 + (uint32_t)(digits[i + j] - '0');
        }
        big_mul_add(&b, pow10_u32[c], v);
        i += c;
    }
    int e10 = point - n;   // value = b * 10^e10
    int e2 = 0;
    bool sticky = extra_nonzero;
    if (e10 >= 0) {
        for (int k = e10; k > 0;) {
            int c = k < 9 ? k : 9;
            big_mul_add(&b, pow10_u32[c], 0);
            k -= c;
        }
    } else {
        // b * 2^s / 5^k, with s giving the quotient more bits than the mantissa needs
        uint32_t k = (uint32_t)-e10;
        int s = 29 + (int)((k * 2322u + 999u) / 1000u) - (int)big_bitlen(&b);
        if (s < 0) {
            s = 0;
        }
        big_shl(&b, (uint32_t)s);
        for (; k >= 13; k -= 13) {
            sticky |= big_div(&b, POW5_13) != 0;
        }
        uint32_t p = 1;
        while (k-- > 0) {
            p *= 5;
        }
        sticky |= big_div(&b, p) != 0;
        e2 = e10 - s;
    }
    // the top 62 bits, and whether anything below them is non-zero
    uint32_t bits = big_bitlen(&b);
    uint64_t m;
    if (bits <= 62) {
        m = b.len == 0 ? 0 : (b.len == 1 ? b.d[0] : ((uint64_t)b.d[1] << 32) | b.d[0]);
    } else {
        uint32_t cut = bits - 62, idx = cut / 32, off = cut % 32;
        uint64_t hi = ((uint64_t)(idx + 2 < b.len ? b.d[idx + 2] : 0) << 32) | b.d[idx + 1];
        uint32_t lo = b.d[idx];
        m = off == 0 ? (hi << 32) | lo : (hi << (32 - off)) | (lo >> off);
        sticky |= off != 0 && (lo & ((1u << off) - 1)) != 0;
        for (uint32_t i = 0; i < idx && !sticky; i++) {
            sticky |= b.d[i] != 0;
        }
        e2 += (int)cut;
    }
    if (m == 0) {
        return 0.0f;
    }
    // room below the rounding point for the sticky bit
    while (m < ((uint64_t)1 << 61)) {
        m <<= 1;
        e2--;
    }
    m |= sticky ? 1 : 0;
    bool overflow;
    return zk_float_from_parts(m, e2, &overflow);
}
