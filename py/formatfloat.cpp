// Float to text. The float's exact decimal expansion (a single-precision value has at
// most 112 significant digits) is rounded once, half to even, at the requested place, so
// every format is correctly rounded and the text is the same whatever the C library.
// repr and str use the fewest digits that read back to the same float word.
#include "py/formatfloat.h"
#include "py/floatdec.h"
#include "py/runtime.h"
#include <math.h>

typedef struct _fdigits_t {
    char d[ZK_FDEC_MAX_DIGITS + 1];
    int n;       // significant digits, no trailing zeros; 0 for zero
    int point;   // value = 0.d1d2...dn * 10^point
} fdigits_t;

// Keeps the first `keep` digits, rounding half to even on the exact digits.
static void round_digits(fdigits_t *x, int keep) {
    if (keep >= x->n) {
        return;
    }
    bool up;
    if (keep < 0) {
        up = false;
    } else if (keep == 0) {
        up = x->d[0] > '5' || (x->d[0] == '5' && x->n > 1);   // the digit before is an even 0
    } else {
        char c = x->d[keep];
        up = c > '5' || (c == '5' && (x->n > keep + 1 || ((x->d[keep - 1] - '0') & 1)));
    }
    if (keep <= 0) {
        if (up) {
            // one unit of the place just above the first digit
            x->d[0] = '1';
            x->n = 1;
            x->point++;
        } else {
            x->n = 0;
        }
        return;
    }
    x->n = keep;
    if (up) {
        int i = keep - 1;
        while (i >= 0 && x->d[i] == '9') {
            i--;
        }
        if (i < 0) {
            x->d[0] = '1';
            x->n = 1;
            x->point++;
            return;
        }
        x->d[i]++;
        x->n = i + 1;
    }
    while (x->n > 0 && x->d[x->n - 1] == '0') {
        x->n--;
    }
}

static inline char digit_at(const fdigits_t *x, int i) {
    return i >= 0 && i < x->n ? x->d[i] : '0';
}

// Output with a bound: the text is cut rather than overrun the buffer.
typedef struct _out_t {
    char *p;
    char *end;   // room for the NUL kept
} out_t;

static inline void put(out_t *o, char c) {
    if (o->p < o->end) {
        *o->p++ = c;
    }
}

static void put_exp(out_t *o, int x, char e_char) {
    put(o, e_char);
    put(o, x < 0 ? '-' : '+');
    unsigned v = (unsigned)(x < 0 ? -x : x);
    if (v >= 100) {
        put(o, (char)('0' + v / 100));
    }
    put(o, (char)('0' + v / 10 % 10));
    put(o, (char)('0' + v % 10));
}

// Plain notation with `decimals` digits after the point (x already rounded there).
static void put_fixed(out_t *o, const fdigits_t *x, int decimals) {
    if (x->point <= 0) {
        put(o, '0');
    } else {
        for (int i = 0; i < x->point; i++) {
            put(o, digit_at(x, i));
        }
    }
    if (decimals > 0) {
        put(o, '.');
        for (int i = 0; i < decimals; i++) {
            put(o, digit_at(x, x->point + i));
        }
    }
}

// d.ddd with `decimals` digits after the point, then the exponent (x already rounded).
static void put_sci(out_t *o, const fdigits_t *x, int decimals, char e_char) {
    put(o, digit_at(x, 0));
    if (decimals > 0) {
        put(o, '.');
        for (int i = 1; i <= decimals; i++) {
            put(o, digit_at(x, i));
        }
    }
    put_exp(o, x->n == 0 ? 0 : x->point - 1, e_char);
}

// Removes trailing zeros after a point, then the point itself, in o's text from start.
static void strip_zeros(out_t *o, char *start) {
    char *dot = NULL;
    for (char *q = start; q < o->p; q++) {
        if (*q == '.') {
            dot = q;
        }
    }
    if (dot == NULL) {
        return;
    }
    while (o->p > dot + 1 && o->p[-1] == '0') {
        o->p--;
    }
    if (o->p == dot + 1) {
        o->p--;
    }
}

static inline uint32_t word_bits(zk_float_t f) {
    union { zk_float_t f; uint32_t u; } u = {f};
    return u.u & ~3u;   // the precision a float word keeps
}

// The first k digits, truncated (up false) or raised by one unit in the k-th place.
static fdigits_t cut_digits(const fdigits_t *x, int k, bool up) {
    fdigits_t r = *x;
    r.n = k;
    if (up) {
        int i = k - 1;
        while (i >= 0 && r.d[i] == '9') {
            r.d[i--] = '0';
        }
        if (i < 0) {
            r.d[0] = '1';
            r.n = 1;
            r.point++;
        } else {
            r.d[i]++;
        }
    }
    while (r.n > 0 && r.d[r.n - 1] == '0') {
        r.n--;
    }
    return r;
}

static bool reads_back(const fdigits_t *x, uint32_t want) {
    return x->n > 0 && word_bits(zk_fdec_to_float(x->d, x->n, x->point, false)) == want;
}

// The fewest significant digits that read back to the same float word: for each count,
// the nearest text first, then the one on the other side of the value.
static void shortest_digits(zk_float_t f, fdigits_t *x) {
    uint32_t want = word_bits(f);
    for (int k = 1; k <= MAX_MANTISSA_DIGITS && k < x->n; k++) {
        fdigits_t nearest = *x;
        round_digits(&nearest, k);
        if (reads_back(&nearest, want)) {
            *x = nearest;
            return;
        }
        fdigits_t down = cut_digits(x, k, false);
        bool went_up = !(nearest.n == down.n && nearest.point == down.point && memcmp(nearest.d, down.d, (size_t)down.n) == 0);
        fdigits_t other = went_up ? down : cut_digits(x, k, true);
        if (reads_back(&other, want)) {
            *x = other;
            return;
        }
        if (k == MAX_MANTISSA_DIGITS) {
            *x = nearest;   // nine digits always identify the float
            return;
        }
    }
}

size_t zk_format_float_size(char fmt, int prec) {
    if (prec < 0 || prec == ZK_FLOAT_REPR_PREC) {
        prec = 17;
    }
    // sign, 39 integer digits, point, digits, exponent, NUL
    size_t size = (size_t)prec + ((fmt | 0x20) == 'f' ? 48 : 16);
    return size < MIN_BUF_SIZE ? MIN_BUF_SIZE : size;
}

int zk_format_float(zk_float_t f, char *buf, size_t buf_size, char fmt, int prec, char sign) {
    zk_assert(buf_size >= MIN_BUF_SIZE);
    out_t o = {buf, buf + buf_size - 1};
    bool upper = (fmt & 0x20) == 0;
    char lower = (char)(fmt | 0x20);
    if (signbit(f) && f == f) {
        put(&o, '-');
        f = -f;
    } else if (sign) {
        put(&o, sign);
    }
    if (isinf(f) || f != f) {
        const char *t = isinf(f) ? (upper ? "INF" : "inf") : (upper ? "NAN" : "nan");
        for (; *t; t++) {
            put(&o, *t);
        }
        *o.p = '\0';
        return (int)(o.p - buf);
    }
    char e_char = upper ? 'E' : 'e';
    fdigits_t x;
    x.n = zk_fdec_digits(f, x.d, &x.point);
    char *start = o.p;
    if (prec == ZK_FLOAT_REPR_PREC) {
        shortest_digits(f, &x);
        int exp10 = x.n == 0 ? 0 : x.point - 1;
        if (exp10 >= -4 && exp10 < 16) {
            put_fixed(&o, &x, x.n > x.point ? x.n - x.point : 0);
        } else {
            put_sci(&o, &x, x.n - 1, e_char);
        }
    } else {
        if (prec < 0) {
            prec = 6;
        }
        if (lower == 'f') {
            round_digits(&x, x.point + prec);
            put_fixed(&o, &x, prec);
        } else if (lower == 'g') {
            int p = prec == 0 ? 1 : prec;
            fdigits_t r = x;
            round_digits(&r, p);
            int exp10 = r.n == 0 ? 0 : r.point - 1;
            if (exp10 >= -4 && exp10 < p) {
                put_fixed(&o, &r, p - 1 - exp10);
            } else {
                put_sci(&o, &r, p - 1, e_char);
            }
            {
                // trailing zeros go from the digits, never from the exponent
                char *e_pos = NULL;
                for (char *q = start; q < o.p; q++) {
                    if (*q == e_char) {
                        e_pos = q;
                    }
                }
                if (e_pos == NULL) {
                    strip_zeros(&o, start);
                } else {
                    char exp_text[8];
                    size_t exp_len = (size_t)(o.p - e_pos);
                    memcpy(exp_text, e_pos, exp_len);
                    o.p = e_pos;
                    strip_zeros(&o, start);
                    for (size_t i = 0; i < exp_len; i++) {
                        put(&o, exp_text[i]);
                    }
                }
            }
        } else {
            round_digits(&x, prec + 1);
            put_sci(&o, &x, prec, e_char);
        }
    }
    *o.p = '\0';
    return (int)(o.p - buf);
}
