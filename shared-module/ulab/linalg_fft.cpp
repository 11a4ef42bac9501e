// ulab.numpy.linalg and ulab.numpy.fft.
#include "shared-module/ulab/funcs.h"
#include <math.h>
#include <string.h>

// A square float matrix copy of o; n receives its order.
static float *square_matrix(zk_obj_t o, size_t *n) {
    // The returned buffer belongs to the caller, who releases it with m_free before returning or
    // raising an error of its own. Elements are row by row, so row i, column j is at i * n + j.
    ulab_ndarray_t *a = ulab_as_array(o);
    ulab_require_real(a);
    if (a->ndim != 2) {
        zk_raise_msg_varg(&zk_type_ValueError,
            ZK_ERROR_TEXT("%d-dimensional array given. Array must be at least two-dimensional"), a->ndim);
    }
    if (ulab_dim(a, 0) != ulab_dim(a, 1)) {
        zk_raise_ValueError(ZK_ERROR_TEXT("Last 2 dimensions of the array must be square"));
    }
    *n = (size_t)ulab_dim(a, 0);
    return ulab_floats(a);
}

static ulab_ndarray_t *matrix_from(const float *m, size_t rows, size_t cols) {
    int32_t shape[2] = {(int32_t)rows, (int32_t)cols};
    ulab_ndarray_t *out = ulab_new(ULAB_FLOAT, 2, shape, false);
    // Expects m to be packed row by row without gaps, as the strides of the source array are
    // already gone by then.
    memcpy(out->data, m, rows * cols * sizeof(float));
    return out;
}

static zk_obj_t linalg_inv(zk_obj_t o) {
    size_t n;
    float *a = square_matrix(o, &n);
    ulab_ndarray_t *out = matrix_from(a, n, n);
    // Both buffers hold the input matrix when ulab_inv starts. A false result is reported as a
    // singular matrix, and out is then simply dropped.
    if (!ulab_inv(a, n, (float *)out->data)) {
        // The raise leaves the function for good, so the work buffer has to be freed first.
        m_free(a);
        zk_raise_ValueError(ZK_ERROR_TEXT("Singular matrix"));
    }
    m_free(a);
    return ZK_OBJ_FROM_PTR(out);
}
static ZK_DEFINE_CONST_FUN_OBJ_1(linalg_inv_obj, linalg_inv);

static zk_obj_t linalg_det(zk_obj_t o) {
    size_t n;
    float *a = square_matrix(o, &n);
    float d = ulab_det(a, n);
    m_free(a);
    return zk_obj_new_float(d);
}
static ZK_DEFINE_CONST_FUN_OBJ_1(linalg_det_obj, linalg_det);

static zk_obj_t linalg_cholesky(zk_obj_t o) {
    size_t n;
    float *a = square_matrix(o, &n);
    // The factor is left in a itself, so the result array can be built only after this call,
    // unlike in linalg_inv.
    if (!ulab_cholesky(a, n)) {
        m_free(a);
        zk_raise_ValueError(ZK_ERROR_TEXT("Matrix is not positive definite"));
    }
    ulab_ndarray_t *out = matrix_from(a, n, n);
    m_free(a);
    return ZK_OBJ_FROM_PTR(out);
}
static ZK_DEFINE_CONST_FUN_OBJ_1(linalg_cholesky_obj, linalg_cholesky);

static zk_obj_t linalg_eig(zk_obj_t o) {
    size_t n;
    float *a = square_matrix(o, &n);
    // The largest magnitude sets the tolerance for the symmetry test. With a largest element of
    // 1000, mirrored elements may differ by 0.001. An all-zero matrix gives a tolerance of 0 and
    // still passes, because the comparison is strict.
    float scale = 0.0f;
    for (size_t i = 0; i < n * n; i++) {
        scale = fabsf(a[i]) > scale ? fabsf(a[i]) : scale;
    }
    for (size_t i = 0; i < n; i++) {
        // Only pairs above the diagonal are visited, each compared with its mirror below.
        for (size_t j = i + 1; j < n; j++) {
            if (fabsf(a[i * n + j] - a[j * n + i]) > 1e-6f * scale) {
                m_free(a);
                zk_raise_ValueError(ZK_ERROR_TEXT("input matrix is not symmetric"));
            }
        }
    }
    ulab_ndarray_t *w = ulab_new_1d(ULAB_FLOAT, n, false);
    int32_t shape[2] = {(int32_t)n, (int32_t)n};
    ulab_ndarray_t *v = ulab_new(ULAB_FLOAT, 2, shape, false);
    // The outcome is kept in ok so that a is freed once for both success and failure; w receives
    // the eigenvalues and v the eigenvectors.
    bool ok = ulab_eigh(a, n, (float *)w->data, (float *)v->data);
    m_free(a);
    if (!ok) {
        zk_raise_ValueError(ZK_ERROR_TEXT("Eigenvalues did not converge"));
    }
    zk_obj_t t[2] = {ZK_OBJ_FROM_PTR(w), ZK_OBJ_FROM_PTR(v)};
    return zk_obj_new_tuple(2, t);
}
static ZK_DEFINE_CONST_FUN_OBJ_1(linalg_eig_obj, linalg_eig);

static zk_obj_t linalg_qr(size_t n_args, const zk_obj_t *args, zk_map_t *kw) {
    static const zk_arg_t allowed[] = {
        {ZK_QSTR_a, ZK_ARG_OBJ | ZK_ARG_REQUIRED, {.u_obj = ZK_OBJ_NULL}},
        {ZK_QSTR_mode, ZK_ARG_OBJ, {.u_obj = ZK_OBJ_NEW_QSTR(ZK_QSTR_reduced)}},
    };
    zk_arg_val_t v[2];
    zk_arg_parse_all(n_args, args, kw, 2, allowed, v);
    ulab_ndarray_t *a = ulab_as_array(v[0].u_obj);
    ulab_require_real(a);
    if (a->ndim != 2) {
        zk_raise_msg_varg(&zk_type_ValueError,
            ZK_ERROR_TEXT("%d-dimensional array given. Array must be at least two-dimensional"), a->ndim);
    }
    bool complete = false;
    // The mode stays reduced unless the string "complete" is given; other strings raise.
    if (zk_obj_is_str(v[1].u_obj)) {
        qstr mode = zk_obj_str_get_qstr(v[1].u_obj);
        if (mode == ZK_QSTR_complete) {
            complete = true;
        } else if (mode != ZK_QSTR_reduced) {
            zk_raise_ValueError(ZK_ERROR_TEXT("Unrecognized mode"));
        }
    }
    size_t m = (size_t)ulab_dim(a, 0), n = (size_t)ulab_dim(a, 1);
    // For a 3 x 2 input k is 2: the reduced form gives q as 3 x 2 and r as 2 x 2, the complete
    // form 3 x 3 and 3 x 2.
    size_t k = m < n ? m : n;
    float *work = ulab_floats(a);
    // The extra element keeps the request above zero bytes when k is 0.
    float *tau = (float *)m_malloc_without_collect((k + 1) * sizeof(float));
    size_t qk = complete ? m : k;
    int32_t qshape[2] = {(int32_t)m, (int32_t)k}, rshape[2] = {(int32_t)k, (int32_t)n};
    ulab_ndarray_t *q = ulab_new(ULAB_FLOAT, 2, qshape, false);
    ulab_ndarray_t *r = ulab_new(ULAB_FLOAT, 2, rshape, false);
    ulab_qr(work, m, n, (float *)q->data, (float *)r->data, tau);
    m_free(work);
    m_free(tau);
    // The sizes differ only when there are more rows than columns. Otherwise k equals m, q is
    // already m x m and r already m x n, so the reduced result is also the complete one.
    if (complete && qk != k) {
        // the complete form: q is m x m (extended by the identity's remaining reflections) and r is m x n
        int32_t mm[2] = {(int32_t)m, (int32_t)m};
        ulab_ndarray_t *ext = ulab_new(ULAB_FLOAT, 2, mm, true);
        // Gram-Schmidt against the columns already found completes an orthonormal basis
        float *Q = (float *)ext->data;
        const float *q0 = (const float *)q->data;
        // Rows grow from k to m elements, so each element needs a new index and one block copy
        // would misplace them.
        for (size_t i = 0; i < m; i++) {
            for (size_t j = 0; j < k; j++) {
                Q[i * m + j] = q0[i * k + j];
            }
        }
        size_t col = k;
        // Tries the unit vectors in turn until all m columns are filled. If a 3 x 1 input gave the
        // first column (1, 0, 0), unit vector 0 leaves nothing and is skipped, and vectors 1 and 2
        // become columns 1 and 2.
        for (size_t e = 0; e < m && col < m; e++) {
            float vec[64];
            // Guards the fixed stack buffer before its first write. A square or wide input does
            // not come here, so the limit applies to tall ones only.
            if (m > 64) {
                zk_raise_ValueError(ZK_ERROR_TEXT("complete mode is limited to 64 rows"));
            }
            for (size_t i = 0; i < m; i++) {
                vec[i] = i == e ? 1.0f : 0.0f;
            }
            // Each projection is measured on the vector already reduced by the earlier columns,
            // not on the original unit vector, which keeps rounding errors smaller.
            for (size_t c = 0; c < col; c++) {
                float d = 0.0f;
                for (size_t i = 0; i < m; i++) {
                    d += Q[i * m + c] * vec[i];
                }
                for (size_t i = 0; i < m; i++) {
                    vec[i] -= d * Q[i * m + c];
                }
            }
            float nrm = 0.0f;
            for (size_t i = 0; i < m; i++) {
                nrm += vec[i] * vec[i];
            }
            nrm = sqrtf(nrm);
            // A unit vector that almost lies in the span of the existing columns leaves mostly
            // rounding noise, and dividing by its tiny length would turn that noise into a column.
            if (nrm > 1e-3f) {
                for (size_t i = 0; i < m; i++) {
                    Q[i * m + col] = vec[i] / nrm;
                }
                col++;
            }
        }
        int32_t mn[2] = {(int32_t)m, (int32_t)n};
        ulab_ndarray_t *rr = ulab_new(ULAB_FLOAT, 2, mn, true);
        // Both arrays have rows of n elements, so the first k rows can be copied as one block. The
        // rows below them are zero in the complete form of R.
        memcpy(rr->data, r->data, k * n * sizeof(float));
        q = ext;
        r = rr;
    }
    zk_obj_t t[2] = {ZK_OBJ_FROM_PTR(q), ZK_OBJ_FROM_PTR(r)};
    return zk_obj_new_tuple(2, t);
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(linalg_qr_obj, 1, linalg_qr);

static zk_obj_t linalg_norm(size_t n_args, const zk_obj_t *args, zk_map_t *kw) {
    static const zk_arg_t allowed[] = {
        {ZK_QSTR_x, ZK_ARG_OBJ | ZK_ARG_REQUIRED, {.u_obj = ZK_OBJ_NULL}},
        {ZK_QSTR_ord, ZK_ARG_OBJ, {.u_obj = zk_const_none}},
        {ZK_QSTR_axis, ZK_ARG_OBJ, {.u_obj = zk_const_none}},
    };
    zk_arg_val_t v[3];
    zk_arg_parse_all(n_args, args, kw, 3, allowed, v);
    // Passing any order other than None raises, even 2.
    if (v[1].u_obj != zk_const_none) {
        zk_raise_NotImplementedError(ZK_ERROR_TEXT("only the default (2-norm / Frobenius) order is supported"));
    }
    ulab_ndarray_t *a = ulab_as_array(v[0].u_obj);
    ulab_require_real(a);
    // The result is scale * sqrt(ssq), with scale the largest magnitude so far. For 3 and 4: the
    // first gives scale 3 and ssq 1, the second gives ssq 1 + 9/16 = 1.5625 and scale 4, and 4 *
    // 1.25 = 5.
    auto lane_norm = [&](const uint8_t *p, int32_t st, size_t n) {
        // scaled sum of squares: no overflow for large elements
        float scale = 0.0f, ssq = 1.0f;
        for (size_t i = 0; i < n; i++) {
            float x = fabsf(ulab_get_float(a->dtype, p + (ptrdiff_t)i * st));
            // Zeros add nothing and must be skipped: while scale is still 0 they would divide 0 by
            // 0. A lane of zeros or an empty one returns 0.
            if (x != 0.0f) {
                if (scale < x) {
                    ssq = 1.0f + ssq * (scale / x) * (scale / x);
                    scale = x;
                } else {
                    ssq += (x / scale) * (x / scale);
                }
            }
        }
        return scale * sqrtf(ssq);
    };
    // Without an axis the elements of any shape are taken as one packed lane, which for a matrix
    // is the Frobenius norm. A one-dimensional array also ends here, whatever axis was given.
    if (v[2].u_obj == zk_const_none || a->ndim <= 1) {
        ulab_ndarray_t *c = ulab_contiguous(a, a->dtype);
        return zk_obj_new_float(lane_norm(c->data, ulab_isz(c), ulab_len(c)));
    }
    int axis = ulab_axis(v[2].u_obj, a->ndim);
    int32_t shape[ULAB_MAX_DIMS];
    int nd = 0;
    // The result keeps the other dimensions in order: shape (2, 3, 4) with axis 1 gives (2, 4).
    for (int i = 0; i < a->ndim; i++) {
        if (i != axis) {
            shape[nd++] = ulab_dim(a, i);
        }
    }
    ulab_ndarray_t *out = ulab_new(ULAB_FLOAT, nd, shape, false);
    float *o = (float *)out->data;
    // Each lane along the axis writes one output element, found by its lane number.
    ulab_lanes(a, axis, [&](uint8_t *p, int32_t st, size_t n, size_t lane) { o[lane] = lane_norm(p, st, n); });
    return ZK_OBJ_FROM_PTR(out);
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(linalg_norm_obj, 1, linalg_norm);

static const zk_rom_map_elem_t linalg_globals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___name__), ZK_ROM_QSTR(ZK_QSTR_ulab_dot_numpy_dot_linalg)},
    {ZK_ROM_QSTR(ZK_QSTR_inv), ZK_ROM_PTR(&linalg_inv_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_det), ZK_ROM_PTR(&linalg_det_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_eig), ZK_ROM_PTR(&linalg_eig_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_cholesky), ZK_ROM_PTR(&linalg_cholesky_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_qr), ZK_ROM_PTR(&linalg_qr_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_norm), ZK_ROM_PTR(&linalg_norm_obj)},
};
static ZK_DEFINE_CONST_DICT(linalg_globals, linalg_globals_table);
// A const object at namespace scope has internal linkage in C++; this earlier extern declaration
// makes the definition below visible to other files. The fft module does the same.
extern const zk_obj_module_t ulab_numpy_linalg_module;
const zk_obj_module_t ulab_numpy_linalg_module = {{&zk_type_module}, (zk_obj_dict_t *)&linalg_globals};
ZK_REGISTER_MODULE(ZK_QSTR_ulab_dot_numpy_dot_linalg, ulab_numpy_linalg_module);

// ---------------------------------------------------------------------------
// FFT: any length (powers of two directly, others by the chirp-z method)
// ---------------------------------------------------------------------------
// Splits a real or complex 1-D input into fresh real and imaginary float buffers.
static size_t fft_input(zk_obj_t o, float **re, float **im, size_t *scratch_len) {
    ulab_ndarray_t *a = ulab_as_array(o);
    if (a->ndim != 1) {
        zk_raise_ValueError(ZK_ERROR_TEXT("fft works on one-dimensional arrays"));
    }
    size_t n = ulab_len(a);
    // An empty input is refused before the scratch length is computed and before the inverse could
    // divide by n.
    if (n == 0) {
        zk_raise_msg_varg(&zk_type_ValueError, ZK_ERROR_TEXT("Invalid number of FFT data points (%d) specified."), 0);
    }
    *scratch_len = ulab_fft_scratch_len(n);
    // One block holds everything: n real parts, n imaginary parts, then the scratch area. For n =
    // 8, im starts at 8 and the scratch at 16. Callers therefore reach the scratch as im + n and
    // free the whole block through re.
    float *buf = (float *)m_malloc_without_collect((2 * n + *scratch_len) * sizeof(float));
    *re = buf;
    *im = buf + n;
    int32_t st = ulab_stride(a, 0);
    // A complex element is a pair of floats, real part first. The stride counts bytes, so sliced
    // or reversed views are read correctly.
    if (a->dtype == ULAB_COMPLEX) {
        for (size_t i = 0; i < n; i++) {
            float v[2];
            memcpy(v, a->data + (ptrdiff_t)i * st, sizeof(v));
            (*re)[i] = v[0];
            (*im)[i] = v[1];
        }
    } else {
        // Real types are converted to float and get a zero imaginary part, so the transform has a
        // single input form.
        ulab_load_f(a->dtype, a->data, st, n, *re);
        memset(*im, 0, n * sizeof(float));
    }
    return n;
}

static zk_obj_t fft_common(zk_obj_t o, bool inverse) {
    float *re, *im;
    size_t scratch;
    size_t n = fft_input(o, &re, &im, &scratch);
    // Transforms re and im in place, with the tail of the same block as scratch.
    ulab_fft(re, im, n, inverse, im + n);
    ulab_ndarray_t *out = ulab_new_1d(ULAB_COMPLEX, n, false);
    float *d = (float *)out->data;
    // Only the inverse is divided by n, so that a forward transform followed by an inverse one
    // gives the input back, up to rounding.
    float scale = inverse ? 1.0f / (float)n : 1.0f;
    for (size_t i = 0; i < n; i++) {
        d[2 * i] = re[i] * scale;
        d[2 * i + 1] = im[i] * scale;
    }
    m_free(re);
    return ZK_OBJ_FROM_PTR(out);
}

static zk_obj_t fft_fft(zk_obj_t o) { return fft_common(o, false); }
static zk_obj_t fft_ifft(zk_obj_t o) { return fft_common(o, true); }
static ZK_DEFINE_CONST_FUN_OBJ_1(fft_fft_obj, fft_fft);
static ZK_DEFINE_CONST_FUN_OBJ_1(fft_ifft_obj, fft_ifft);

// Magnitudes of the transform of a real signal (the utils spectrogram).
zk_obj_t ulab_spectrum(zk_obj_t o) {
    float *re, *im;
    size_t scratch;
    size_t n = fft_input(o, &re, &im, &scratch);
    // Uses the forward transform without scaling, as fft_common does, but writes one float per
    // bin.
    ulab_fft(re, im, n, false, im + n);
    ulab_ndarray_t *out = ulab_new_1d(ULAB_FLOAT, n, false);
    float *d = (float *)out->data;
    for (size_t i = 0; i < n; i++) {
        // hypotf avoids the overflow that squaring large parts by hand could cause.
        d[i] = hypotf(re[i], im[i]);
    }
    m_free(re);
    return ZK_OBJ_FROM_PTR(out);
}

static zk_obj_t fft_fftfreq(size_t n_args, const zk_obj_t *args) {
    zk_int_t n = zk_obj_get_int(args[0]);
    float d = n_args > 1 ? zk_obj_get_float(args[1]) : 1.0f;
    // Checked before n is converted to size_t, where a negative value would become huge.
    if (n <= 0) {
        zk_raise_ValueError(ZK_ERROR_TEXT("n should be an integer greater than 0"));
    }
    ulab_ndarray_t *out = ulab_new_1d(ULAB_FLOAT, (size_t)n, false);
    float *o = (float *)out->data;
    for (zk_int_t i = 0; i < n; i++) {
        // The first half, rounded up, counts from 0 and the rest holds the negative frequencies. n
        // = 5 gives 0, 1, 2, -2, -1 and n = 4 gives 0, 1, -2, -1.
        zk_int_t k = i < (n + 1) / 2 ? i : i - n;
        // Divides by the total sampling time: with n = 4 and a spacing of 0.5, index 1 is 1 / 2 =
        // 0.5.
        o[i] = (float)k / ((float)n * d);
    }
    return ZK_OBJ_FROM_PTR(out);
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(fft_fftfreq_obj, 1, 2, fft_fftfreq);

// These names are what Python code sees in the module; ulab_spectrum is not among them and is
// reached from C++ instead.
static const zk_rom_map_elem_t fft_globals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___name__), ZK_ROM_QSTR(ZK_QSTR_ulab_dot_numpy_dot_fft)},
    {ZK_ROM_QSTR(ZK_QSTR_fft), ZK_ROM_PTR(&fft_fft_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_ifft), ZK_ROM_PTR(&fft_ifft_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_fftfreq), ZK_ROM_PTR(&fft_fftfreq_obj)},
};
static ZK_DEFINE_CONST_DICT(fft_globals, fft_globals_table);
extern const zk_obj_module_t ulab_numpy_fft_module;
const zk_obj_module_t ulab_numpy_fft_module = {{&zk_type_module}, (zk_obj_dict_t *)&fft_globals};
ZK_REGISTER_MODULE(ZK_QSTR_ulab_dot_numpy_dot_fft, ulab_numpy_fft_module);
