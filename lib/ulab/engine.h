// Numeric engine of the array module: element types, strided row conversion, FFT,
// dense linear algebra and special functions. Works on plain memory; knows nothing of
// Python objects, so it can be tested and reused on its own.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum ulab_dtype_t : uint8_t {
    ULAB_BOOL, ULAB_UINT8, ULAB_INT8, ULAB_UINT16, ULAB_INT16, ULAB_FLOAT, ULAB_COMPLEX,
    ULAB_NUM_DTYPES,
};
#define ULAB_MAX_DIMS (4)
// Elements converted per pass of the element-wise loops (lives on the C stack).
#define ULAB_CHUNK (64)

extern const uint8_t ulab_itemsize[ULAB_NUM_DTYPES];
static inline bool ulab_dtype_is_int(uint8_t dt) { return dt >= ULAB_UINT8 && dt <= ULAB_INT16; }

// The smallest supported type that holds every value of both: numpy's promotion,
// except that where numpy goes to int32 (int8 or int16 with uint16) float is used.
uint8_t ulab_promote(uint8_t a, uint8_t b);

// Reads n elements of type dt at p (stride in bytes) as float or int32.
void ulab_load_f(uint8_t dt, const uint8_t *p, int32_t stride, size_t n, float *out);
void ulab_load_i(uint8_t dt, const uint8_t *p, int32_t stride, size_t n, int32_t *out);
// Writes n values, converting to type dt: integers wrap, floats truncate toward zero
// (out-of-range and NaN values become 0 rather than undefined behaviour), bool is != 0.
void ulab_store_f(uint8_t dt, uint8_t *p, int32_t stride, size_t n, const float *in);
void ulab_store_i(uint8_t dt, uint8_t *p, int32_t stride, size_t n, const int32_t *in);
int32_t ulab_float_to_int(float f);
int32_t ulab_wrap(uint8_t dt, int32_t v);

// ---- FFT ----
static inline bool ulab_is_pow2(size_t n) { return n != 0 && (n & (n - 1)) == 0; }
// In-place radix-2 transform of a power-of-two length; inverse does not scale.
void ulab_fft_pow2(float *re, float *im, size_t n, bool inverse);
// Size of the float scratch area ulab_fft needs for length n (0 for powers of two).
size_t ulab_fft_scratch_len(size_t n);
// Any length: powers of two directly, others by the chirp-z (Bluestein) method.
void ulab_fft(float *re, float *im, size_t n, bool inverse, float *scratch);

// ---- linear algebra on row-major float matrices ----
// Inverts the n x n matrix a in place (Gauss-Jordan, partial pivoting); false if singular.
bool ulab_inv(float *a, size_t n, float *work_n2);
// Determinant by LU with partial pivoting; destroys a.
float ulab_det(float *a, size_t n);
// Lower Cholesky factor in place (upper part zeroed); false if not positive definite.
bool ulab_cholesky(float *a, size_t n);
// Symmetric eigen-decomposition by Jacobi rotations: a is destroyed, w gets the
// eigenvalues, v (n x n) the eigenvectors as columns. False if it did not converge.
bool ulab_eigh(float *a, size_t n, float *w, float *v);
// Reduced QR of the m x n matrix a (k = min(m, n)), destroying a: q is m x k, r is k x n,
// tau holds k floats. Householder reflections with the sign convention of LAPACK.
void ulab_qr(float *a, size_t m, size_t n, float *q, float *r, float *tau);
// Solves the triangular n x n system t x = b for nrhs columns of b (n x nrhs, in place).
// False if a diagonal element is zero.
bool ulab_solve_triangular(const float *t, size_t n, float *b, size_t nrhs, bool lower, bool trans);

// ---- special functions ----
float ulab_erf(float x);
float ulab_erfc(float x);
float ulab_gamma(float x);
float ulab_gammaln(float x);

// ---- fast element-wise functions over float rows (in may equal out) ----
// Single-precision polynomial kernels, within a few units in the last place of the
// correctly rounded results; arguments outside their ranges fall back to the C library.
void ulab_vsin(const float *in, float *out, size_t n);
void ulab_vcos(const float *in, float *out, size_t n);
void ulab_vexp(const float *in, float *out, size_t n);
void ulab_vlog(const float *in, float *out, size_t n);
void ulab_vsqrt(const float *in, float *out, size_t n);
