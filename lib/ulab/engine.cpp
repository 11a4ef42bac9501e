// Numeric engine of the array module (see engine.h).
#include "lib/ulab/engine.h"
#include <math.h>
#include <string.h>
#include <float.h>

// Does the number crunching for arrays on raw buffers supplied by the caller, without allocating.
// Elements of each type pass through the load and store routines as runs of float or int32, with
// strides in bytes, and ulab_promote picks the result type of a mixed operation. The transforms
// and matrix routines work on packed float data, matrices in row-major order, and mostly overwrite
// their input, so a caller that still needs it must pass a copy. Routines that can fail
// numerically return false and may leave their buffers half processed.
const uint8_t ulab_itemsize[ULAB_NUM_DTYPES] = {1, 1, 1, 2, 2, 4, 8};

// The order of the arguments doesn't matter. Bool yields to the other type, and two different
// integer types get one that holds both ranges: uint8 with int8 gives int16, uint8 with uint16
// gives uint16. Where 16 bits can't hold both, the result is float.
uint8_t ulab_promote(uint8_t a, uint8_t b) {
    if (a == b) {
        return a;
    }
    if (a == ULAB_COMPLEX || b == ULAB_COMPLEX) {
        return ULAB_COMPLEX;
    }
    if (a == ULAB_FLOAT || b == ULAB_FLOAT) {
        return ULAB_FLOAT;
    }
    if (a == ULAB_BOOL) {
        return b;
    }
    if (b == ULAB_BOOL) {
        return a;
    }
    if (a > b) {
        uint8_t t = a;
        a = b;
        b = t;
    }
    // a < b, both integers: uint8 < int8 < uint16 < int16
    if (a == ULAB_UINT8) {
        return b == ULAB_INT8 ? (uint8_t)ULAB_INT16 : b;
    }
    if (a == ULAB_INT8) {
        return b == ULAB_INT16 ? ULAB_INT16 : ULAB_FLOAT;   // int8 with uint16 needs int32
    }
    return ULAB_FLOAT;   // uint16 with int16 needs int32
}

int32_t ulab_float_to_int(float f) {
    // Converting a float outside the int32 range is undefined, so such values become 0. Writing
    // the test as a negation sends NaN the same way, since its comparisons are false. In range,
    // the cast truncates toward zero: -2.7 gives -2.
    if (!(f > -2147483648.0f && f < 2147483648.0f)) {
        return 0;
    }
    return (int32_t)f;
}

// Reduces v to what an element of type dt would hold: 300 as uint8 is 44, 200 as int8 is -56, and
// any non-zero bool is 1. Float and complex types leave v as it is.
int32_t ulab_wrap(uint8_t dt, int32_t v) {
    switch (dt) {
        case ULAB_BOOL: return v != 0;
        case ULAB_UINT8: return (uint8_t)v;
        case ULAB_INT8: return (int8_t)v;
        case ULAB_UINT16: return (uint16_t)v;
        case ULAB_INT16: return (int16_t)v;
        default: return v;
    }
}

template <class T, class C> static inline void load_t(const uint8_t *p, int32_t stride, size_t n, C *out) {
    // Packed elements are read through a typed pointer, so p must be aligned for T here. Other
    // strides, negative ones included, go through memcpy, which needs no alignment.
    if (stride == (int32_t)sizeof(T)) {
        const T *q = (const T *)p;
        for (size_t i = 0; i < n; i++) {
            out[i] = (C)q[i];
        }
    } else {
        for (size_t i = 0; i < n; i++, p += stride) {
            T v;
            memcpy(&v, p, sizeof(T));
            out[i] = (C)v;
        }
    }
}

void ulab_load_f(uint8_t dt, const uint8_t *p, int32_t stride, size_t n, float *out) {
    switch (dt) {
        case ULAB_BOOL:
        case ULAB_UINT8: load_t<uint8_t>(p, stride, n, out); break;
        case ULAB_INT8: load_t<int8_t>(p, stride, n, out); break;
        case ULAB_UINT16: load_t<uint16_t>(p, stride, n, out); break;
        case ULAB_INT16: load_t<int16_t>(p, stride, n, out); break;
        default: load_t<float>(p, stride, n, out); break;   // complex: the real part
    }
}

void ulab_load_i(uint8_t dt, const uint8_t *p, int32_t stride, size_t n, int32_t *out) {
    switch (dt) {
        case ULAB_BOOL:
        case ULAB_UINT8: load_t<uint8_t>(p, stride, n, out); break;
        case ULAB_INT8: load_t<int8_t>(p, stride, n, out); break;
        case ULAB_UINT16: load_t<uint16_t>(p, stride, n, out); break;
        case ULAB_INT16: load_t<int16_t>(p, stride, n, out); break;
        default:
            // Complex elements also come here: v takes the first four bytes, the real part, while
            // the stride steps over the imaginary one.
            for (size_t i = 0; i < n; i++, p += stride) {
                float v;
                memcpy(&v, p, sizeof(float));
                out[i] = ulab_float_to_int(v);
            }
            break;
    }
}

template <class T> static inline void store_int_t(uint8_t *p, int32_t stride, size_t n, const int32_t *in) {
    if (stride == (int32_t)sizeof(T)) {
        T *q = (T *)p;
        for (size_t i = 0; i < n; i++) {
            q[i] = (T)in[i];
        }
    } else {
        for (size_t i = 0; i < n; i++, p += stride) {
            T v = (T)in[i];
            memcpy(p, &v, sizeof(T));
        }
    }
}

void ulab_store_i(uint8_t dt, uint8_t *p, int32_t stride, size_t n, const int32_t *in) {
    switch (dt) {
        case ULAB_BOOL:
            // Testing the whole int32 matters: 256 must store 1, while a cast to uint8 would give
            // 0.
            for (size_t i = 0; i < n; i++, p += stride) {
                *p = in[i] != 0;
            }
            break;
        case ULAB_UINT8: store_int_t<uint8_t>(p, stride, n, in); break;
        case ULAB_INT8: store_int_t<int8_t>(p, stride, n, in); break;
        case ULAB_UINT16: store_int_t<uint16_t>(p, stride, n, in); break;
        case ULAB_INT16: store_int_t<int16_t>(p, stride, n, in); break;
        case ULAB_FLOAT:
            for (size_t i = 0; i < n; i++, p += stride) {
                float v = (float)in[i];
                memcpy(p, &v, sizeof(float));
            }
            break;
        default:
            for (size_t i = 0; i < n; i++, p += stride) {
                float v[2] = {(float)in[i], 0.0f};
                memcpy(p, v, sizeof(v));
            }
            break;
    }
}

void ulab_store_f(uint8_t dt, uint8_t *p, int32_t stride, size_t n, const float *in) {
    if (dt == ULAB_FLOAT) {
        if (stride == 4) {
            memcpy(p, in, n * 4);
        } else {
            for (size_t i = 0; i < n; i++, p += stride) {
                memcpy(p, &in[i], sizeof(float));
            }
        }
        return;
    }
    if (dt == ULAB_COMPLEX) {
        for (size_t i = 0; i < n; i++, p += stride) {
            float v[2] = {in[i], 0.0f};
            memcpy(p, v, sizeof(v));
        }
        return;
    }
    // Handled before the integer path because truncation would turn 0.5 into 0 and so into false.
    if (dt == ULAB_BOOL) {
        for (size_t i = 0; i < n; i++, p += stride) {
            *p = in[i] != 0.0f;
        }
        return;
    }
    // The remaining integer types go through int32 in pieces of ULAB_CHUNK, which bounds the stack
    // use. 300.7 becomes 300 and then wraps to 44 in a uint8.
    int32_t tmp[ULAB_CHUNK];
    while (n > 0) {
        size_t k = n < ULAB_CHUNK ? n : ULAB_CHUNK;
        for (size_t i = 0; i < k; i++) {
            tmp[i] = ulab_float_to_int(in[i]);
        }
        ulab_store_i(dt, p, stride, k, tmp);
        in += k;
        // Both factors are made signed so that a negative stride moves p backwards.
        p += (ptrdiff_t)stride * (ptrdiff_t)k;
        n -= k;
    }
}

// ---------------------------------------------------------------------------
// FFT
// ---------------------------------------------------------------------------
// cos and sin of 2 pi t for t in [0, 1/2), folded into the first octant so that the
// quarter and half turns come out exact and the values keep their symmetries.
static void turn(float t, float *c, float *s) {
    const float two_pi = 6.283185307179586f;
    if (t <= 0.125f) {
        *c = cosf(two_pi * t);
        *s = sinf(two_pi * t);
    } else if (t <= 0.25f) {
        // Here cos(2 pi t) equals sin(2 pi u). At t = 0.25, u is 0 and the result is exactly (0,
        // 1).
        float u = 0.25f - t;
        *c = sinf(two_pi * u);
        *s = cosf(two_pi * u);
    } else if (t <= 0.375f) {
        float u = t - 0.25f;
        *c = -sinf(two_pi * u);
        *s = cosf(two_pi * u);
    } else {
        // At t = 0.5, which chirp can pass, u is 0 and the result is exactly (-1, 0).
        float u = 0.5f - t;
        *c = -cosf(two_pi * u);
        *s = sinf(two_pi * u);
    }
}

// In-place radix-2 transform; n must be a power of two. Neither direction is scaled, so forward
// followed by inverse gives n times the input. For 1, 2, 3, 4 the reordering gives 1, 3, 2, 4, the
// first stage 4, -2, 6, -2, and the second 10, -2+2i, -2, -2-2i.
void ulab_fft_pow2(float *re, float *im, size_t n, bool inverse) {
    if (n < 2) {
        return;
    }
    // bit-reversal permutation
    for (size_t i = 1, j = 0; i < n; i++) {
        // Adds one to j from the top bit down, carrying toward the low bits, so j stays the bit
        // reversal of i. For n = 8, j runs 4, 2, 6, 1 as i runs 1 to 4.
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        // Each pair is met twice, as (i, j) and (j, i); swapping both times would undo the
        // exchange.
        if (i < j) {
            float t = re[i]; re[i] = re[j]; re[j] = t;
            t = im[i]; im[i] = im[j]; im[j] = t;
        }
    }
    const float sign = inverse ? 1.0f : -1.0f;
    for (size_t len = 2; len <= n; len <<= 1) {
        size_t half = len >> 1;
        // one twiddle evaluation per (stage, offset): about n trig calls in all
        for (size_t j = 0; j < half; j++) {
            float wr, wi;
            turn((float)j / (float)len, &wr, &wi);   // exact: len is a power of two
            wi *= sign;
            for (size_t i = j; i < n; i += len) {
                size_t k = i + half;
                float xr = re[k] * wr - im[k] * wi;
                float xi = re[k] * wi + im[k] * wr;
                // Element k is written first because both results need the old value of element i.
                re[k] = re[i] - xr;
                im[k] = im[i] - xi;
                re[i] += xr;
                im[i] += xi;
            }
        }
    }
}

// Smallest power of two that fits the 2n - 1 distinct lags of the convolution in ulab_fft without
// wrap-around overlap: n = 5 needs 9 and gets 16. n must be at least 1, since 2 * n - 1 wraps for
// 0; both callers deal with 0 first.
static size_t bluestein_len(size_t n) {
    size_t m = 1;
    while (m < 2 * n - 1) {
        m <<= 1;
    }
    return m;
}

// exp(sign i pi k^2 / n): k^2 mod 2n keeps the angle exact for large k.
static void chirp(size_t k, size_t n, float sign, float *c, float *s) {
    // Adding 2n to k^2 adds a whole turn, so the remainder is enough. For n = 5, k = 4, 16 mod 10
    // is 6, or 0.6 of a turn; that is mirrored to 4 / 10 = 0.4 with the sine negated, which stays
    // inside the range of turn.
    uint64_t kk = ((uint64_t)k * k) % (2 * n);
    // the turn fraction kk / 2n in [0, 1): the second half mirrors the first
    bool upper = 2 * kk > 2 * n;
    uint64_t num = upper ? 2 * n - kk : kk;
    turn((float)((double)num / (double)(2 * n)), c, s);
    if (upper) {
        *s = -*s;
    }
    *s *= sign;
}

// Counts floats, not bytes: four arrays of the padded length, so n = 5 needs 64. Powers of two
// need none, as ulab_fft returns before touching scratch.
size_t ulab_fft_scratch_len(size_t n) {
    return ulab_is_pow2(n) || n == 0 ? 0 : 4 * bluestein_len(n);
}

// Other lengths are rewritten as a convolution, using jk = (j^2 + k^2 - (k - j)^2) / 2: multiply
// by a chirp, convolve with its conjugate, multiply by the chirp again. The convolution runs
// through power-of-two transforms. As in ulab_fft_pow2, the inverse is left unscaled.
void ulab_fft(float *re, float *im, size_t n, bool inverse, float *scratch) {
    if (n == 0 || ulab_is_pow2(n)) {
        ulab_fft_pow2(re, im, n, inverse);
        return;
    }
    size_t m = bluestein_len(n);
    float *ar = scratch, *ai = scratch + m, *br = scratch + 2 * m, *bi = scratch + 3 * m;
    // The entries past the input and between the two chirp halves must be zero, or they would leak
    // into the convolution.
    memset(scratch, 0, 4 * m * sizeof(float));
    const float sign = inverse ? 1.0f : -1.0f;
    for (size_t k = 0; k < n; k++) {
        // k*k mod 2n keeps the chirp angle accurate for large k
        float wr, wi;
        chirp(k, n, sign, &wr, &wi);
        ar[k] = re[k] * wr - im[k] * wi;
        ai[k] = re[k] * wi + im[k] * wr;
        br[k] = wr;
        bi[k] = -wi;
        if (k != 0) {
            // The convolution also needs negative lags, which wrap to the end of the array; k^2 is
            // the same for k and -k. With n = 5 and m = 16, entries 0 to 4 and 12 to 15 are
            // filled.
            br[m - k] = wr;
            bi[m - k] = -wi;
        }
    }
    // These directions are fixed whatever inverse says; the requested direction enters through the
    // sign of the chirp alone.
    ulab_fft_pow2(ar, ai, m, false);
    ulab_fft_pow2(br, bi, m, false);
    for (size_t k = 0; k < m; k++) {
        float r = ar[k] * br[k] - ai[k] * bi[k];
        float i = ar[k] * bi[k] + ai[k] * br[k];
        ar[k] = r;
        ai[k] = i;
    }
    ulab_fft_pow2(ar, ai, m, true);
    // Makes up for the unscaled inverse transform of length m, and has nothing to do with a
    // scaling by n.
    float scale = 1.0f / (float)m;
    for (size_t k = 0; k < n; k++) {
        float wr, wi;
        chirp(k, n, sign, &wr, &wi);
        float yr = ar[k] * scale, yi = ai[k] * scale;
        re[k] = yr * wr - yi * wi;
        im[k] = yr * wi + yi * wr;
    }
}

// ---------------------------------------------------------------------------
// Linear algebra
// ---------------------------------------------------------------------------
static float max_abs(const float *a, size_t n) {
    float m = 0.0f;
    for (size_t i = 0; i < n; i++) {
        float v = fabsf(a[i]);
        if (v > m) {
            m = v;
        }
    }
    return m;
}

// Gauss-Jordan elimination: the row operations that turn a into the identity turn inv from the
// identity into the inverse. For rows (2, 1), (4, 4) the rows are swapped, the pivots are 4 and
// -1, and inv ends as (1, -0.25), (-1, 0.5).
bool ulab_inv(float *a, size_t n, float *inv) {
    // The singularity limit scales with the largest element, so multiplying the whole matrix by a
    // constant doesn't change the verdict by itself.
    float tol = (float)n * FLT_EPSILON * max_abs(a, n * n);
    for (size_t i = 0; i < n; i++) {
        for (size_t j = 0; j < n; j++) {
            inv[i * n + j] = i == j ? 1.0f : 0.0f;
        }
    }
    for (size_t c = 0; c < n; c++) {
        size_t p = c;
        for (size_t r = c + 1; r < n; r++) {
            if (fabsf(a[r * n + c]) > fabsf(a[p * n + c])) {
                p = r;
            }
        }
        // The negated comparison also rejects a NaN pivot.
        if (!(fabsf(a[p * n + c]) > tol)) {
            return false;
        }
        if (p != c) {
            for (size_t j = 0; j < n; j++) {
                float t = a[c * n + j]; a[c * n + j] = a[p * n + j]; a[p * n + j] = t;
                t = inv[c * n + j]; inv[c * n + j] = inv[p * n + j]; inv[p * n + j] = t;
            }
        }
        float d = 1.0f / a[c * n + c];
        for (size_t j = 0; j < n; j++) {
            a[c * n + j] *= d;
            inv[c * n + j] *= d;
        }
        for (size_t r = 0; r < n; r++) {
            if (r == c) {
                continue;
            }
            // Saved first, because the loop below overwrites this element when j reaches c.
            float f = a[r * n + c];
            if (f != 0.0f) {
                for (size_t j = 0; j < n; j++) {
                    a[r * n + j] -= f * a[c * n + j];
                    inv[r * n + j] -= f * inv[c * n + j];
                }
            }
        }
    }
    return true;
}

// Reduces a to upper triangular form and multiplies the pivots. For rows (0, 2), (3, 4) the swap
// makes det -1, and the pivots 3 and 2 give -6. With n = 0 the result is 1.
float ulab_det(float *a, size_t n) {
    float det = 1.0f;
    for (size_t c = 0; c < n; c++) {
        size_t p = c;
        for (size_t r = c + 1; r < n; r++) {
            if (fabsf(a[r * n + c]) > fabsf(a[p * n + c])) {
                p = r;
            }
        }
        // p holds the largest magnitude left in the column, so a zero here means the whole rest of
        // the column is zero.
        if (a[p * n + c] == 0.0f) {
            return 0.0f;
        }
        if (p != c) {
            for (size_t j = 0; j < n; j++) {
                float t = a[c * n + j]; a[c * n + j] = a[p * n + j]; a[p * n + j] = t;
            }
            det = -det;
        }
        float piv = a[c * n + c];
        det *= piv;
        for (size_t r = c + 1; r < n; r++) {
            float f = a[r * n + c] / piv;
            for (size_t j = c; j < n; j++) {
                a[r * n + j] -= f * a[c * n + j];
            }
        }
    }
    return det;
}

// Replaces a by the lower factor L with a = L L^T. Just the lower triangle is read, so symmetry
// isn't checked, and the upper one is zeroed. Rows (4, 2), (2, 5) become (2, 0), (1, 2).
bool ulab_cholesky(float *a, size_t n) {
    for (size_t j = 0; j < n; j++) {
        float s = a[j * n + j];
        for (size_t k = 0; k < j; k++) {
            s -= a[j * n + k] * a[j * n + k];
        }
        // A pivot that is zero, negative or NaN means the matrix isn't positive definite to
        // working precision; the square root and the division below rely on s > 0.
        if (!(s > 0.0f)) {
            return false;
        }
        float d = sqrtf(s);
        a[j * n + j] = d;
        for (size_t i = j + 1; i < n; i++) {
            float t = a[i * n + j];
            for (size_t k = 0; k < j; k++) {
                t -= a[i * n + k] * a[j * n + k];
            }
            a[i * n + j] = t / d;
        }
        for (size_t k = j + 1; k < n; k++) {
            a[j * n + k] = 0.0f;
        }
    }
    return true;
}

// Jacobi method for a symmetric matrix: each rotation zeroes one off-diagonal pair, and sweeps
// repeat until the rest is negligible. a is destroyed. w[i] belongs to column i of v, and the
// values come out unsorted. False means that 60 sweeps didn't reach the limit.
bool ulab_eigh(float *a, size_t n, float *w, float *v) {
    for (size_t i = 0; i < n; i++) {
        for (size_t j = 0; j < n; j++) {
            v[i * n + j] = i == j ? 1.0f : 0.0f;
        }
    }
    bool converged = n < 2;
    for (int sweep = 0; sweep < 60 && !converged; sweep++) {
        float off = 0.0f, diag = 0.0f;
        for (size_t i = 0; i < n; i++) {
            diag += a[i * n + i] * a[i * n + i];
            for (size_t j = i + 1; j < n; j++) {
                off += a[i * n + j] * a[i * n + j];
            }
        }
        // Both sums are of squares, so 1e-14 corresponds to a ratio of about 1e-7 in magnitude,
        // near float precision.
        if (off <= 1e-14f * diag || off == 0.0f) {
            converged = true;
            break;
        }
        for (size_t p = 0; p < n; p++) {
            for (size_t q = p + 1; q < n; q++) {
                float apq = a[p * n + q];
                if (apq == 0.0f) {
                    continue;
                }
                float theta = (a[q * n + q] - a[p * n + p]) / (2.0f * apq);
                // Takes the smaller of the two possible tangents, keeping the rotation within 45
                // degrees. For rows (2, 1), (1, 2), theta is 0 and t is 1, and the diagonal
                // becomes 1 and 3.
                float t = (theta >= 0 ? 1.0f : -1.0f) / (fabsf(theta) + sqrtf(theta * theta + 1.0f));
                float c = 1.0f / sqrtf(t * t + 1.0f), s = t * c;
                for (size_t k = 0; k < n; k++) {
                    float akp = a[k * n + p], akq = a[k * n + q];
                    a[k * n + p] = c * akp - s * akq;
                    a[k * n + q] = s * akp + c * akq;
                }
                // The row pass must use the matrix already changed by the column pass; together
                // they form J^T a J, which keeps the eigenvalues.
                for (size_t k = 0; k < n; k++) {
                    float apk = a[p * n + k], aqk = a[q * n + k];
                    a[p * n + k] = c * apk - s * aqk;
                    a[q * n + k] = s * apk + c * aqk;
                }
                for (size_t k = 0; k < n; k++) {
                    float vkp = v[k * n + p], vkq = v[k * n + q];
                    v[k * n + p] = c * vkp - s * vkq;
                    v[k * n + q] = s * vkp + c * vkq;
                }
            }
        }
    }
    for (size_t i = 0; i < n; i++) {
        w[i] = a[i * n + i];
    }
    return converged;
}

// Householder QR in reduced form: with k = min(m, n), q is m by k, r is k by n and tau holds k
// values. a ends up holding r on and above the diagonal and the reflector tails below it.
void ulab_qr(float *a, size_t m, size_t n, float *q, float *r, float *tau) {
    size_t k = m < n ? m : n;
    for (size_t c = 0; c < k; c++) {
        float alpha = a[c * n + c];
        float xnorm = 0.0f;
        for (size_t i = c + 1; i < m; i++) {
            // Accumulating with hypotf avoids the overflow or underflow that squaring large or
            // tiny elements could cause.
            xnorm = hypotf(xnorm, a[i * n + c]);
        }
        if (xnorm == 0.0f) {
            tau[c] = 0.0f;
            continue;
        }
        // Giving beta the sign opposite to alpha keeps alpha - beta from cancelling. A column (3,
        // 4) gives beta = -5, tau = 1.6, scale = 1/8 and a stored tail of 0.5.
        float beta = -copysignf(hypotf(alpha, xnorm), alpha);
        tau[c] = (beta - alpha) / beta;
        float scale = 1.0f / (alpha - beta);
        for (size_t i = c + 1; i < m; i++) {
            a[i * n + c] *= scale;
        }
        a[c * n + c] = beta;
        // apply H = I - tau v v^T to the remaining columns (v[0] = 1)
        for (size_t j = c + 1; j < n; j++) {
            float s = a[c * n + j];
            for (size_t i = c + 1; i < m; i++) {
                s += a[i * n + c] * a[i * n + j];
            }
            s *= tau[c];
            a[c * n + j] -= s;
            for (size_t i = c + 1; i < m; i++) {
                a[i * n + j] -= s * a[i * n + c];
            }
        }
    }
    for (size_t i = 0; i < k; i++) {
        for (size_t j = 0; j < n; j++) {
            r[i * n + j] = j >= i ? a[i * n + j] : 0.0f;
        }
    }
    for (size_t i = 0; i < m; i++) {
        for (size_t j = 0; j < k; j++) {
            q[i * k + j] = i == j ? 1.0f : 0.0f;
        }
    }
    // q is the product H0 H1 ... applied to the identity, so the last reflector goes first.
    // Testing before the decrement lets the unsigned counter stop after 0.
    for (size_t c = k; c-- > 0;) {
        if (tau[c] == 0.0f) {
            continue;
        }
        for (size_t j = 0; j < k; j++) {
            float s = q[c * k + j];
            for (size_t i = c + 1; i < m; i++) {
                s += a[i * n + c] * q[i * k + j];
            }
            s *= tau[c];
            q[c * k + j] -= s;
            for (size_t i = c + 1; i < m; i++) {
                q[i * k + j] -= s * a[i * n + c];
            }
        }
    }
}

// Solves by substitution, overwriting b (n rows, nrhs columns) with x. For lower rows (2, 0), (1,
// 4) and b = (4, 10), x is (2, 2); with trans the order reverses and x is (0.75, 2.5).
bool ulab_solve_triangular(const float *t, size_t n, float *b, size_t nrhs, bool lower, bool trans) {
    // with trans the system is t^T x = b: a lower matrix transposed is upper
    bool forward = lower != trans;
    for (size_t col = 0; col < nrhs; col++) {
        for (size_t s = 0; s < n; s++) {
            size_t i = forward ? s : n - 1 - s;
            float acc = b[i * nrhs + col];
            // Runs over the unknowns already solved, so the other triangle of t is never read and
            // may hold anything.
            for (size_t u = 0; u < s; u++) {
                size_t j = forward ? u : n - 1 - u;
                float tij = trans ? t[j * n + i] : t[i * n + j];
                acc -= tij * b[j * nrhs + col];
            }
            float d = t[i * n + i];
            // Just an exact zero is refused. By then, earlier entries of b have already been
            // replaced by solutions.
            if (d == 0.0f) {
                return false;
            }
            b[i * nrhs + col] = acc / d;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Special functions
// ---------------------------------------------------------------------------
float ulab_erf(float x) { return erff(x); }
// Calling erfcf keeps small results for large x, where 1 - erff(x) would round to 0.
float ulab_erfc(float x) { return erfcf(x); }
float ulab_gamma(float x) {
    // True for 0, -1, -2 and so on, and for minus infinity.
    if (x == floorf(x) && x <= 0.0f) {
        return INFINITY;   // the poles
    }
    return tgammaf(x);
}
// lgammaf gives the logarithm of the absolute value, so the sign of gamma is lost: at -0.5, where
// gamma is about -3.54, the result is about 1.27.
float ulab_gammaln(float x) { return lgammaf(x); }
