// Fast float sin, cos, exp, log and sqrt over rows of values. Four lanes at a time with
// the compiler's vector extension: SSE on the host, plain single-precision code on the
// Cortex-M4F. Range reduction and polynomials follow the classic single-precision
// designs (Cody-Waite reduction, minimax polynomials on a quarter period or half octave).
#include "lib/ulab/engine.h"
#include <math.h>
#include <string.h>

typedef float v4f __attribute__((vector_size(16)));
// int, not int32_t: vector comparisons give int lanes, and int32_t is long on arm-none-eabi.
typedef int v4i __attribute__((vector_size(16)));

static inline v4f splat(float x) { return v4f{x, x, x, x}; }

// Four values at a time; a lane whose argument the polynomial does not cover (ok(x) is
// false: large, non-finite ...) is redone by the C library. in may equal out.
template <class V, class OK, class S> static inline void rows(const float *in, float *out, size_t n, V vec, OK ok, S scalar) {
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        v4f x;
        memcpy(&x, in + i, sizeof(x));
        v4f y = vec(x);
        v4i good = ok(x);
        if (good[0] & good[1] & good[2] & good[3]) {
            memcpy(out + i, &y, sizeof(y));
            continue;
        }
        for (int j = 0; j < 4; j++) {
            out[i + j] = good[j] ? y[j] : scalar(x[j]);
        }
    }
    for (; i < n; i++) {
        v4f x = splat(in[i]);
        v4f y = vec(x);
        v4i good = ok(x);
        out[i] = good[0] ? y[0] : scalar(x[0]);
    }
}

static inline v4f vabs(v4f x) {
    v4i b;
    memcpy(&b, &x, sizeof(b));
    b &= 0x7fffffff;
    memcpy(&x, &b, sizeof(x));
    return x;
}

static inline v4i within(v4f x, float limit) { return vabs(x) <= splat(limit); }

// sin and cos: x = k * pi/2 + r with |r| <= pi/4; the quadrant picks the polynomial and sign.
static inline v4f sincos_poly(v4f x, bool want_cos) {
    v4f k = x * splat(0.636619772f);
    v4i ki = __builtin_convertvector(k + (v4f)((k >= 0.0f) ? splat(0.5f) : splat(-0.5f)), v4i);
    v4f kf = __builtin_convertvector(ki, v4f);
    v4f r = x - kf * splat(1.5703125f);
    r = r - kf * splat(4.837512969970703125e-4f);
    r = r - kf * splat(7.549789948768648e-8f);
    v4f z = r * r;
    v4f s = ((splat(-1.9515295891e-4f) * z + splat(8.3321608736e-3f)) * z + splat(-1.6666654611e-1f)) * z * r + r;
    v4f c = ((splat(2.443315711809948e-5f) * z + splat(-1.388731625493765e-3f)) * z + splat(4.166664568298827e-2f)) * z * z
        - splat(0.5f) * z + splat(1.0f);
    v4i q = ki + (want_cos ? v4i{1, 1, 1, 1} : v4i{0, 0, 0, 0});
    v4i odd = (q & 1) != 0;
    v4f res = odd ? c : s;
    v4i neg = (q & 2) != 0;
    return neg ? -res : res;
}

static float lib_sin(float x) { return sinf(x); }
static float lib_cos(float x) { return cosf(x); }
static float lib_exp(float x) { return expf(x); }
static float lib_log(float x) { return logf(x); }

void ulab_vsin(const float *in, float *out, size_t n) {
    rows(in, out, n, [](v4f x) { return sincos_poly(x, false); }, [](v4f x) { return within(x, 8192.0f); }, lib_sin);
}

void ulab_vcos(const float *in, float *out, size_t n) {
    rows(in, out, n, [](v4f x) { return sincos_poly(x, true); }, [](v4f x) { return within(x, 8192.0f); }, lib_cos);
}

// exp: x = n ln2 + r, e^r by a polynomial, 2^n put into the exponent bits.
static inline v4f exp_poly(v4f x) {
    v4f t = x * splat(1.44269504088896341f);
    v4i ni = __builtin_convertvector(t + (v4f)((t >= 0.0f) ? splat(0.5f) : splat(-0.5f)), v4i);
    v4f nf = __builtin_convertvector(ni, v4f);
    v4f r = x - nf * splat(0.693359375f);
    r = r - nf * splat(-2.12194440e-4f);
    v4f z = r * r;
    v4f p = ((((splat(1.9875691500e-4f) * r + splat(1.3981999507e-3f)) * r + splat(8.3334519073e-3f)) * r
        + splat(4.1665795894e-2f)) * r + splat(1.6666665459e-1f)) * r + splat(5.0000001201e-1f);
    p = p * z + r + splat(1.0f);
    v4i bits = (ni + 127) << 23;
    v4f scale;
    memcpy(&scale, &bits, sizeof(scale));
    return p * scale;
}

void ulab_vexp(const float *in, float *out, size_t n) {
    // beyond +-87 the result overflows or goes subnormal: the library handles those
    rows(in, out, n, exp_poly, [](v4f x) { return within(x, 87.0f); }, lib_exp);
}

// log: x = m 2^e with m in [sqrt(1/2), sqrt(2)), log(m) by a polynomial in m - 1.
static inline v4f log_poly(v4f x) {
    v4i bits;
    memcpy(&bits, &x, sizeof(bits));
    v4i e = ((bits >> 23) & 0xff) - 126;
    v4i mb = (bits & 0x007fffff) | 0x3f000000;   // m in [0.5, 1)
    v4f m;
    memcpy(&m, &mb, sizeof(m));
    v4i small = m < splat(0.707106781186547524f);
    e = small ? e - 1 : e;
    m = small ? m + m : m;
    m = m - splat(1.0f);
    v4f z = m * m;
    v4f y = ((((((((splat(7.0376836292e-2f) * m + splat(-1.1514610310e-1f)) * m + splat(1.1676998740e-1f)) * m
        + splat(-1.2420140846e-1f)) * m + splat(1.4249322787e-1f)) * m + splat(-1.6668057665e-1f)) * m
        + splat(2.0000714765e-1f)) * m + splat(-2.4999993993e-1f)) * m + splat(3.3333331174e-1f)) * m * z;
    v4f ef = __builtin_convertvector(e, v4f);
    y = y + ef * splat(-2.12194440e-4f);
    y = y - splat(0.5f) * z;
    return m + y + ef * splat(0.693359375f);
}

void ulab_vlog(const float *in, float *out, size_t n) {
    // the polynomial covers positive normal numbers; zero, negatives, subnormals,
    // infinity and NaN go to the library
    rows(in, out, n, log_poly, [](v4f x) { return (x >= splat(1.17549435e-38f)) & (x <= splat(3.40282347e+38f)); }, lib_log);
}

void ulab_vsqrt(const float *in, float *out, size_t n) {
    for (size_t i = 0; i < n; i++) {
        float x = in[i];
        out[i] = x >= 0.0f ? __builtin_sqrtf(x) : NAN;
    }
}
