// ulab.scipy.linalg, .optimize, .signal, .special and ulab.utils.
#include "shared-module/ulab/funcs.h"
#include "py/formatfloat.h"
#include <math.h>
#include <string.h>

zk_obj_t ulab_spectrum(zk_obj_t o);

// ---------------------------------------------------------------------------
// scipy.linalg
// ---------------------------------------------------------------------------
// Solves t x = b (or t^T x = b) for a square triangular t and a vector or matrix b.
static zk_obj_t triangular(zk_obj_t t_in, zk_obj_t b_in, bool lower, bool trans) {
    ulab_ndarray_t *t = ulab_as_array(t_in), *b = ulab_as_array(b_in);
    ulab_require_real(t);
    ulab_require_real(b);
    if (t->ndim != 2 || ulab_dim(t, 0) != ulab_dim(t, 1)) {
        zk_raise_ValueError(ZK_ERROR_TEXT("expected square matrix"));
    }
    size_t n = (size_t)ulab_dim(t, 0);
    if (b->ndim < 1 || b->ndim > 2 || (size_t)ulab_dim(b, 0) != n) {
        zk_raise_ValueError(ZK_ERROR_TEXT("shapes of a and b are incompatible"));
    }
    size_t nrhs = b->ndim == 2 ? (size_t)ulab_dim(b, 1) : 1;
    float *tf = ulab_floats(t);
    ulab_ndarray_t *x = ulab_copy(b, ULAB_FLOAT);
    bool ok = ulab_solve_triangular(tf, n, (float *)x->data, nrhs, lower, trans);
    m_free(tf);
    if (!ok) {
        zk_raise_ValueError(ZK_ERROR_TEXT("singular matrix: resolution failed"));
    }
    return ZK_OBJ_FROM_PTR(x);
}

static zk_obj_t linalg_solve_triangular(size_t n_args, const zk_obj_t *args, zk_map_t *kw) {
    static const zk_arg_t allowed[] = {
        {ZK_QSTR_a, ZK_ARG_OBJ | ZK_ARG_REQUIRED, {.u_obj = ZK_OBJ_NULL}},
        {ZK_QSTR_b, ZK_ARG_OBJ | ZK_ARG_REQUIRED, {.u_obj = ZK_OBJ_NULL}},
        {ZK_QSTR_trans, ZK_ARG_INT, {.u_int = 0}},
        {ZK_QSTR_lower, ZK_ARG_BOOL, {.u_bool = false}},
    };
    zk_arg_val_t v[4];
    zk_arg_parse_all(n_args, args, kw, 4, allowed, v);
    return triangular(v[0].u_obj, v[1].u_obj, v[3].u_bool, v[2].u_int != 0);
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(linalg_solve_triangular_obj, 2, linalg_solve_triangular);

// cho_solve((c, lower), b): c is the Cholesky factor, lower says which triangle holds it.
static zk_obj_t linalg_cho_solve(zk_obj_t c_and_lower, zk_obj_t b) {
    size_t n;
    zk_obj_t *items;
    if (!zk_obj_is_type(c_and_lower, &zk_type_tuple) && !zk_obj_is_type(c_and_lower, &zk_type_list)) {
        zk_raise_TypeError(ZK_ERROR_TEXT("c_and_lower must be a tuple (c, lower)"));
    }
    zk_obj_get_array(c_and_lower, &n, &items);
    if (n != 2) {
        zk_raise_TypeError(ZK_ERROR_TEXT("c_and_lower must be a tuple (c, lower)"));
    }
    bool lower = zk_obj_is_true(items[1]);
    // lower: L L^T x = b; upper: U^T U x = b
    zk_obj_t y = triangular(items[0], b, lower, !lower);
    return triangular(items[0], y, lower, lower);
}
static ZK_DEFINE_CONST_FUN_OBJ_2(linalg_cho_solve_obj, linalg_cho_solve);

static const zk_rom_map_elem_t scipy_linalg_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___name__), ZK_ROM_QSTR(ZK_QSTR_ulab_dot_scipy_dot_linalg)},
    {ZK_ROM_QSTR(ZK_QSTR_solve_triangular), ZK_ROM_PTR(&linalg_solve_triangular_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_cho_solve), ZK_ROM_PTR(&linalg_cho_solve_obj)},
};
static ZK_DEFINE_CONST_DICT(scipy_linalg_globals, scipy_linalg_table);
extern const zk_obj_module_t ulab_scipy_linalg_module;
const zk_obj_module_t ulab_scipy_linalg_module = {{&zk_type_module}, (zk_obj_dict_t *)&scipy_linalg_globals};
ZK_REGISTER_MODULE(ZK_QSTR_ulab_dot_scipy_dot_linalg, ulab_scipy_linalg_module);

// ---------------------------------------------------------------------------
// scipy.optimize
// ---------------------------------------------------------------------------
static float call_f(zk_obj_t f, float x) {
    return ulab_py_float(zk_call_function_1(f, zk_obj_new_float(x)));
}

static ZK_NORETURN void raise_no_convergence(int iters, float x) {
    char buf[24];
    zk_format_float(x, buf, sizeof(buf), 'g', 8, 0);
    zk_raise_msg_varg(&zk_type_RuntimeError, ZK_ERROR_TEXT("Failed to converge after %d iterations, value is %s"), iters, buf);
}

static zk_obj_t optimize_bisect(size_t n_args, const zk_obj_t *args, zk_map_t *kw) {
    static const zk_arg_t allowed[] = {
        {ZK_QSTR_f, ZK_ARG_OBJ | ZK_ARG_REQUIRED, {.u_obj = ZK_OBJ_NULL}},
        {ZK_QSTR_a, ZK_ARG_OBJ | ZK_ARG_REQUIRED, {.u_obj = ZK_OBJ_NULL}},
        {ZK_QSTR_b, ZK_ARG_OBJ | ZK_ARG_REQUIRED, {.u_obj = ZK_OBJ_NULL}},
        {ZK_QSTR_xtol, ZK_ARG_OBJ, {.u_obj = zk_const_none}},
        {ZK_QSTR_rtol, ZK_ARG_OBJ, {.u_obj = zk_const_none}},
        {ZK_QSTR_maxiter, ZK_ARG_INT, {.u_int = 100}},
    };
    zk_arg_val_t v[6];
    zk_arg_parse_all(n_args, args, kw, 6, allowed, v);
    zk_obj_t f = v[0].u_obj;
    float a = ulab_py_float(v[1].u_obj), b = ulab_py_float(v[2].u_obj);
    float xtol = v[3].u_obj != zk_const_none ? ulab_py_float(v[3].u_obj) : 2e-12f;
    float rtol = v[4].u_obj != zk_const_none ? ulab_py_float(v[4].u_obj) : 4.0f * 1.1920929e-07f;
    if (xtol <= 0.0f) {
        zk_raise_ValueError(ZK_ERROR_TEXT("xtol too small (<= 0)"));
    }
    float fa = call_f(f, a), fb = call_f(f, b);
    if (fa == 0.0f) {
        return zk_obj_new_float(a);
    }
    if (fb == 0.0f) {
        return zk_obj_new_float(b);
    }
    if ((fa > 0) == (fb > 0)) {
        zk_raise_ValueError(ZK_ERROR_TEXT("f(a) and f(b) must have different signs"));
    }
    float lo = a, dm = b - a;
    for (zk_int_t i = 0; i < v[5].u_int; i++) {
        dm *= 0.5f;
        float mid = lo + dm;
        float fm = call_f(f, mid);
        if ((fm > 0) == (fa > 0)) {
            lo = mid;
        }
        // single precision ends the halving once the interval cannot shrink any more
        if (fm == 0.0f || fabsf(dm) < xtol + rtol * fabsf(mid) || mid == lo + dm * 2.0f || lo + dm == lo) {
            return zk_obj_new_float(mid);
        }
    }
    raise_no_convergence((int)v[5].u_int, lo + dm);
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(optimize_bisect_obj, 3, optimize_bisect);

static zk_obj_t optimize_newton(size_t n_args, const zk_obj_t *args, zk_map_t *kw) {
    static const zk_arg_t allowed[] = {
        {ZK_QSTR_func, ZK_ARG_OBJ | ZK_ARG_REQUIRED, {.u_obj = ZK_OBJ_NULL}},
        {ZK_QSTR_x0, ZK_ARG_OBJ | ZK_ARG_REQUIRED, {.u_obj = ZK_OBJ_NULL}},
        {ZK_QSTR_fprime, ZK_ARG_OBJ, {.u_obj = zk_const_none}},
        {ZK_QSTR_args, ZK_ARG_OBJ, {.u_obj = zk_const_none}},
        {ZK_QSTR_tol, ZK_ARG_OBJ, {.u_obj = zk_const_none}},
        {ZK_QSTR_maxiter, ZK_ARG_INT, {.u_int = 50}},
    };
    zk_arg_val_t v[6];
    zk_arg_parse_all(n_args, args, kw, 6, allowed, v);
    zk_obj_t f = v[0].u_obj, fprime = v[2].u_obj;
    float tol = v[4].u_obj != zk_const_none ? ulab_py_float(v[4].u_obj) : 1.48e-08f;
    float p0 = ulab_py_float(v[1].u_obj);
    zk_int_t maxiter = v[5].u_int;
    if (maxiter < 1) {
        zk_raise_ValueError(ZK_ERROR_TEXT("maxiter must be greater than 0"));
    }
    if (fprime != zk_const_none) {
        for (zk_int_t i = 0; i < maxiter; i++) {
            float fv = call_f(f, p0);
            if (fv == 0.0f) {
                return zk_obj_new_float(p0);
            }
            float d = call_f(fprime, p0);
            if (d == 0.0f) {
                return zk_obj_new_float(p0);   // a zero derivative ends the search where it stands
            }
            float p = p0 - fv / d;
            if (fabsf(p - p0) <= tol + 4.0f * 1.1920929e-07f * fabsf(p)) {
                return zk_obj_new_float(p);
            }
            p0 = p;
        }
        raise_no_convergence((int)maxiter, p0);
    }
    // secant method, started as the reference implementation does
    float eps = 1e-4f;
    float p1 = p0 * (1.0f + eps);
    p1 += p1 >= 0 ? eps : -eps;
    float q0 = call_f(f, p0), q1 = call_f(f, p1);
    if (fabsf(q1) < fabsf(q0)) {
        float t = p0; p0 = p1; p1 = t;
        t = q0; q0 = q1; q1 = t;
    }
    for (zk_int_t i = 0; i < maxiter; i++) {
        float p;
        if (q1 == q0) {
            return zk_obj_new_float((p1 + p0) / 2.0f);
        }
        if (fabsf(q1) > fabsf(q0)) {
            p = (-q0 / q1 * p1 + p0) / (1.0f - q0 / q1);
        } else {
            p = (-q1 / q0 * p0 + p1) / (1.0f - q1 / q0);
        }
        if (fabsf(p - p1) <= tol + 4.0f * 1.1920929e-07f * fabsf(p)) {
            return zk_obj_new_float(p);
        }
        p0 = p1;
        q0 = q1;
        p1 = p;
        q1 = call_f(f, p1);
        if (q1 == 0.0f) {
            return zk_obj_new_float(p1);
        }
    }
    raise_no_convergence((int)maxiter, p1);
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(optimize_newton_obj, 2, optimize_newton);

// Nelder-Mead simplex minimisation, with the coefficients and stopping rule of fmin.
static float call_vec(zk_obj_t f, const float *x, size_t n) {
    ulab_ndarray_t *a = ulab_new_1d(ULAB_FLOAT, n, false);
    memcpy(a->data, x, n * sizeof(float));
    return ulab_py_float(zk_call_function_1(f, ZK_OBJ_FROM_PTR(a)));
}

static zk_obj_t optimize_fmin(size_t n_args, const zk_obj_t *args, zk_map_t *kw) {
    static const zk_arg_t allowed[] = {
        {ZK_QSTR_func, ZK_ARG_OBJ | ZK_ARG_REQUIRED, {.u_obj = ZK_OBJ_NULL}},
        {ZK_QSTR_x0, ZK_ARG_OBJ | ZK_ARG_REQUIRED, {.u_obj = ZK_OBJ_NULL}},
        {ZK_QSTR_args, ZK_ARG_OBJ, {.u_obj = zk_const_none}},
        {ZK_QSTR_xtol, ZK_ARG_OBJ, {.u_obj = zk_const_none}},
        {ZK_QSTR_ftol, ZK_ARG_OBJ, {.u_obj = zk_const_none}},
        {ZK_QSTR_maxiter, ZK_ARG_OBJ, {.u_obj = zk_const_none}},
        {ZK_QSTR_maxfun, ZK_ARG_OBJ, {.u_obj = zk_const_none}},
        {ZK_QSTR_full_output, ZK_ARG_BOOL, {.u_bool = false}},
        {ZK_QSTR_disp, ZK_ARG_OBJ, {.u_obj = zk_const_none}},
    };
    zk_arg_val_t v[9];
    zk_arg_parse_all(n_args, args, kw, 9, allowed, v);
    zk_obj_t f = v[0].u_obj;
    ulab_ndarray_t *x0 = ulab_float_array(v[1].u_obj);
    size_t n = ulab_len(x0);
    if (n == 0 || n > 16) {
        zk_raise_ValueError(ZK_ERROR_TEXT("fmin takes 1 to 16 variables"));
    }
    float xtol = v[3].u_obj != zk_const_none ? ulab_py_float(v[3].u_obj) : 1e-4f;
    float ftol = v[4].u_obj != zk_const_none ? ulab_py_float(v[4].u_obj) : 1e-4f;
    zk_int_t maxiter = v[5].u_obj != zk_const_none ? zk_obj_get_int(v[5].u_obj) : (zk_int_t)(200 * n);
    zk_int_t maxfun = v[6].u_obj != zk_const_none ? zk_obj_get_int(v[6].u_obj) : (zk_int_t)(200 * n);
    float *sim = (float *)m_malloc_without_collect((n + 1) * n * sizeof(float));
    float fsim[17], xbar[16], xr[16], xe[16], xc[16];
    const float *x = (const float *)x0->data;
    for (size_t i = 0; i <= n; i++) {
        for (size_t j = 0; j < n; j++) {
            float y = x[j];
            if (i == j + 1) {
                y = y != 0.0f ? 1.05f * y : 0.00025f;
            }
            sim[i * n + j] = y;
        }
    }
    zk_int_t fcalls = 0;
    for (size_t i = 0; i <= n; i++) {
        fsim[i] = call_vec(f, sim + i * n, n);
        fcalls++;
    }
    auto order = [&]() {
        // insertion sort of the vertices by value
        for (size_t i = 1; i <= n; i++) {
            float fv = fsim[i];
            float row[16];
            memcpy(row, sim + i * n, n * sizeof(float));
            size_t j = i;
            for (; j > 0 && fsim[j - 1] > fv; j--) {
                fsim[j] = fsim[j - 1];
                memcpy(sim + j * n, sim + (j - 1) * n, n * sizeof(float));
            }
            fsim[j] = fv;
            memcpy(sim + j * n, row, n * sizeof(float));
        }
    };
    order();
    zk_int_t iters = 1;
    while (fcalls < maxfun && iters < maxiter) {
        float xmax = 0.0f, fmax = 0.0f;
        for (size_t i = 1; i <= n; i++) {
            for (size_t j = 0; j < n; j++) {
                xmax = fmaxf(xmax, fabsf(sim[i * n + j] - sim[j]));
            }
            fmax = fmaxf(fmax, fabsf(fsim[0] - fsim[i]));
        }
        if (xmax <= xtol && fmax <= ftol) {
            break;
        }
        for (size_t j = 0; j < n; j++) {
            float s = 0.0f;
            for (size_t i = 0; i < n; i++) {
                s += sim[i * n + j];
            }
            xbar[j] = s / (float)n;
        }
        float *worst = sim + n * n;
        for (size_t j = 0; j < n; j++) {
            xr[j] = 2.0f * xbar[j] - worst[j];
        }
        float fxr = call_vec(f, xr, n);
        fcalls++;
        bool shrink = false;
        if (fxr < fsim[0]) {
            for (size_t j = 0; j < n; j++) {
                xe[j] = 3.0f * xbar[j] - 2.0f * worst[j];
            }
            float fxe = call_vec(f, xe, n);
            fcalls++;
            if (fxe < fxr) {
                memcpy(worst, xe, n * sizeof(float));
                fsim[n] = fxe;
            } else {
                memcpy(worst, xr, n * sizeof(float));
                fsim[n] = fxr;
            }
        } else if (fxr < fsim[n - 1]) {
            memcpy(worst, xr, n * sizeof(float));
            fsim[n] = fxr;
        } else {
            if (fxr < fsim[n]) {
                for (size_t j = 0; j < n; j++) {
                    xc[j] = 1.5f * xbar[j] - 0.5f * worst[j];
                }
                float fxc = call_vec(f, xc, n);
                fcalls++;
                if (fxc <= fxr) {
                    memcpy(worst, xc, n * sizeof(float));
                    fsim[n] = fxc;
                } else {
                    shrink = true;
                }
            } else {
                for (size_t j = 0; j < n; j++) {
                    xc[j] = 0.5f * xbar[j] + 0.5f * worst[j];
                }
                float fxcc = call_vec(f, xc, n);
                fcalls++;
                if (fxcc < fsim[n]) {
                    memcpy(worst, xc, n * sizeof(float));
                    fsim[n] = fxcc;
                } else {
                    shrink = true;
                }
            }
            if (shrink) {
                for (size_t i = 1; i <= n; i++) {
                    for (size_t j = 0; j < n; j++) {
                        sim[i * n + j] = sim[j] + 0.5f * (sim[i * n + j] - sim[j]);
                    }
                    fsim[i] = call_vec(f, sim + i * n, n);
                    fcalls++;
                }
            }
        }
        order();
        iters++;
    }
    ulab_ndarray_t *out = ulab_new_1d(ULAB_FLOAT, n, false);
    memcpy(out->data, sim, n * sizeof(float));
    m_free(sim);
    return ZK_OBJ_FROM_PTR(out);
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(optimize_fmin_obj, 2, optimize_fmin);

static const zk_rom_map_elem_t scipy_optimize_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___name__), ZK_ROM_QSTR(ZK_QSTR_ulab_dot_scipy_dot_optimize)},
    {ZK_ROM_QSTR(ZK_QSTR_bisect), ZK_ROM_PTR(&optimize_bisect_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_newton), ZK_ROM_PTR(&optimize_newton_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_fmin), ZK_ROM_PTR(&optimize_fmin_obj)},
};
static ZK_DEFINE_CONST_DICT(scipy_optimize_globals, scipy_optimize_table);
extern const zk_obj_module_t ulab_scipy_optimize_module;
const zk_obj_module_t ulab_scipy_optimize_module = {{&zk_type_module}, (zk_obj_dict_t *)&scipy_optimize_globals};
ZK_REGISTER_MODULE(ZK_QSTR_ulab_dot_scipy_dot_optimize, ulab_scipy_optimize_module);

// ---------------------------------------------------------------------------
// scipy.signal
// ---------------------------------------------------------------------------
static zk_obj_t signal_sosfilt(size_t n_args, const zk_obj_t *args, zk_map_t *kw) {
    static const zk_arg_t allowed[] = {
        {ZK_QSTR_sos, ZK_ARG_OBJ | ZK_ARG_REQUIRED, {.u_obj = ZK_OBJ_NULL}},
        {ZK_QSTR_x, ZK_ARG_OBJ | ZK_ARG_REQUIRED, {.u_obj = ZK_OBJ_NULL}},
        {ZK_QSTR_axis, ZK_ARG_INT, {.u_int = -1}},
        {ZK_QSTR_zi, ZK_ARG_OBJ, {.u_obj = zk_const_none}},
    };
    zk_arg_val_t v[4];
    zk_arg_parse_all(n_args, args, kw, 4, allowed, v);
    ulab_ndarray_t *sos = ulab_float_array(v[0].u_obj);
    if (sos->ndim != 2 || ulab_dim(sos, 1) != 6) {
        zk_raise_ValueError(ZK_ERROR_TEXT("sos array must be shape (n_sections, 6)"));
    }
    size_t ns = (size_t)ulab_dim(sos, 0);
    const float *c = (const float *)sos->data;
    for (size_t s = 0; s < ns; s++) {
        if (c[s * 6 + 3] != 1.0f) {
            zk_raise_ValueError(ZK_ERROR_TEXT("sos[:, 3] should be all ones"));
        }
    }
    ulab_ndarray_t *y = ulab_float_array(v[1].u_obj);
    if (y->ndim != 1) {
        zk_raise_ValueError(ZK_ERROR_TEXT("sosfilt works on one-dimensional signals"));
    }
    ulab_ndarray_t *zi;
    if (v[3].u_obj != zk_const_none) {
        zi = ulab_float_array(v[3].u_obj);
        if (zi->ndim != 2 || (size_t)ulab_dim(zi, 0) != ns || ulab_dim(zi, 1) != 2) {
            zk_raise_ValueError(ZK_ERROR_TEXT("Invalid zi shape. With axis=-1, an input with shape (n,), and an sos array with n_sections sections, zi must have shape (n_sections, 2)"));
        }
    } else {
        int32_t shape[2] = {(int32_t)ns, 2};
        zi = ulab_new(ULAB_FLOAT, 2, shape, true);
    }
    float *z = (float *)zi->data, *d = (float *)y->data;
    // each section in transposed direct form II
    for (size_t s = 0; s < ns; s++) {
        const float *k = c + s * 6;
        float z0 = z[2 * s], z1 = z[2 * s + 1];
        for (size_t i = 0; i < ulab_len(y); i++) {
            float x = d[i];
            float out = k[0] * x + z0;
            z0 = k[1] * x - k[4] * out + z1;
            z1 = k[2] * x - k[5] * out;
            d[i] = out;
        }
        z[2 * s] = z0;
        z[2 * s + 1] = z1;
    }
    if (v[3].u_obj != zk_const_none) {
        zk_obj_t t[2] = {ZK_OBJ_FROM_PTR(y), ZK_OBJ_FROM_PTR(zi)};
        return zk_obj_new_tuple(2, t);
    }
    return ZK_OBJ_FROM_PTR(y);
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(signal_sosfilt_obj, 2, signal_sosfilt);

static const zk_rom_map_elem_t scipy_signal_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___name__), ZK_ROM_QSTR(ZK_QSTR_ulab_dot_scipy_dot_signal)},
    {ZK_ROM_QSTR(ZK_QSTR_sosfilt), ZK_ROM_PTR(&signal_sosfilt_obj)},
};
static ZK_DEFINE_CONST_DICT(scipy_signal_globals, scipy_signal_table);
extern const zk_obj_module_t ulab_scipy_signal_module;
const zk_obj_module_t ulab_scipy_signal_module = {{&zk_type_module}, (zk_obj_dict_t *)&scipy_signal_globals};
ZK_REGISTER_MODULE(ZK_QSTR_ulab_dot_scipy_dot_signal, ulab_scipy_signal_module);

// ---------------------------------------------------------------------------
// scipy.special
// ---------------------------------------------------------------------------
static zk_obj_t special_erf(zk_obj_t x) { return ulab_map_float(x, ulab_erf); }
static zk_obj_t special_erfc(zk_obj_t x) { return ulab_map_float(x, ulab_erfc); }
static zk_obj_t special_gamma(zk_obj_t x) { return ulab_map_float(x, ulab_gamma); }
static zk_obj_t special_gammaln(zk_obj_t x) { return ulab_map_float(x, ulab_gammaln); }
static ZK_DEFINE_CONST_FUN_OBJ_1(special_erf_obj, special_erf);
static ZK_DEFINE_CONST_FUN_OBJ_1(special_erfc_obj, special_erfc);
static ZK_DEFINE_CONST_FUN_OBJ_1(special_gamma_obj, special_gamma);
static ZK_DEFINE_CONST_FUN_OBJ_1(special_gammaln_obj, special_gammaln);

static const zk_rom_map_elem_t scipy_special_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___name__), ZK_ROM_QSTR(ZK_QSTR_ulab_dot_scipy_dot_special)},
    {ZK_ROM_QSTR(ZK_QSTR_erf), ZK_ROM_PTR(&special_erf_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_erfc), ZK_ROM_PTR(&special_erfc_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_gamma), ZK_ROM_PTR(&special_gamma_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_gammaln), ZK_ROM_PTR(&special_gammaln_obj)},
};
static ZK_DEFINE_CONST_DICT(scipy_special_globals, scipy_special_table);
extern const zk_obj_module_t ulab_scipy_special_module;
const zk_obj_module_t ulab_scipy_special_module = {{&zk_type_module}, (zk_obj_dict_t *)&scipy_special_globals};
ZK_REGISTER_MODULE(ZK_QSTR_ulab_dot_scipy_dot_special, ulab_scipy_special_module);

// ---------------------------------------------------------------------------
// utils: raw sample buffers (ADC, microphone) into float arrays, and a spectrogram
// ---------------------------------------------------------------------------
static zk_obj_t from_buffer(int kind, size_t n_args, const zk_obj_t *args, zk_map_t *kw) {
    static const zk_arg_t allowed[] = {
        {ZK_QSTR_buffer, ZK_ARG_OBJ | ZK_ARG_REQUIRED, {.u_obj = ZK_OBJ_NULL}},
        {ZK_QSTR_count, ZK_ARG_INT, {.u_int = -1}},
        {ZK_QSTR_offset, ZK_ARG_INT, {.u_int = 0}},
        {ZK_QSTR_out, ZK_ARG_OBJ, {.u_obj = zk_const_none}},
        {ZK_QSTR_byteswap, ZK_ARG_BOOL, {.u_bool = false}},
    };
    zk_arg_val_t v[5];
    zk_arg_parse_all(n_args, args, kw, 5, allowed, v);
    zk_buffer_info_t info;
    zk_get_buffer_raise(v[0].u_obj, &info, ZK_BUFFER_READ);
    size_t sz = kind < 2 ? 2 : 4;
    zk_int_t offset = v[2].u_int, count = v[1].u_int;
    if (offset < 0 || (size_t)offset > info.len) {
        zk_raise_ValueError(ZK_ERROR_TEXT("offset must be non-negative and no greater than buffer length"));
    }
    size_t avail = (info.len - (size_t)offset) / sz;
    if (count < 0) {
        if ((info.len - (size_t)offset) % sz) {
            zk_raise_ValueError(ZK_ERROR_TEXT("buffer size must be a multiple of element size"));
        }
        count = (zk_int_t)avail;
    } else if ((size_t)count > avail) {
        zk_raise_ValueError(ZK_ERROR_TEXT("buffer is smaller than requested size"));
    }
    ulab_ndarray_t *out;
    if (v[3].u_obj != zk_const_none) {
        if (!ulab_is_ndarray(v[3].u_obj)) {
            zk_raise_TypeError(ZK_ERROR_TEXT("out must be an ndarray"));
        }
        out = ZK_OBJ_TO_PTR(v[3].u_obj);
        if (out->dtype != ULAB_FLOAT || !ulab_is_contiguous(out) || ulab_len(out) != (uint32_t)count) {
            zk_raise_ValueError(ZK_ERROR_TEXT("out must be a contiguous float array of the sample count"));
        }
    } else {
        out = ulab_new_1d(ULAB_FLOAT, (size_t)count, false);
    }
    const uint8_t *p = (const uint8_t *)info.buf + offset;
    float *o = (float *)out->data;
    bool swap = v[4].u_bool;
    for (zk_int_t i = 0; i < count; i++, p += sz) {
        uint8_t b[4];
        for (size_t k = 0; k < sz; k++) {
            b[k] = swap ? p[sz - 1 - k] : p[k];
        }
        switch (kind) {
            case 0: { int16_t x; memcpy(&x, b, 2); o[i] = (float)x; break; }
            case 1: { uint16_t x; memcpy(&x, b, 2); o[i] = (float)x; break; }
            case 2: { int32_t x; memcpy(&x, b, 4); o[i] = (float)x; break; }
            default: { uint32_t x; memcpy(&x, b, 4); o[i] = (float)x; break; }
        }
    }
    return ZK_OBJ_FROM_PTR(out);
}

static zk_obj_t utils_from_int16(size_t n, const zk_obj_t *a, zk_map_t *kw) { return from_buffer(0, n, a, kw); }
static zk_obj_t utils_from_uint16(size_t n, const zk_obj_t *a, zk_map_t *kw) { return from_buffer(1, n, a, kw); }
static zk_obj_t utils_from_int32(size_t n, const zk_obj_t *a, zk_map_t *kw) { return from_buffer(2, n, a, kw); }
static zk_obj_t utils_from_uint32(size_t n, const zk_obj_t *a, zk_map_t *kw) { return from_buffer(3, n, a, kw); }
static ZK_DEFINE_CONST_FUN_OBJ_KW(utils_from_int16_obj, 1, utils_from_int16);
static ZK_DEFINE_CONST_FUN_OBJ_KW(utils_from_uint16_obj, 1, utils_from_uint16);
static ZK_DEFINE_CONST_FUN_OBJ_KW(utils_from_int32_obj, 1, utils_from_int32);
static ZK_DEFINE_CONST_FUN_OBJ_KW(utils_from_uint32_obj, 1, utils_from_uint32);

static zk_obj_t utils_spectrogram(zk_obj_t x) {
    return ulab_spectrum(x);
}
static ZK_DEFINE_CONST_FUN_OBJ_1(utils_spectrogram_obj, utils_spectrogram);

static const zk_rom_map_elem_t utils_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___name__), ZK_ROM_QSTR(ZK_QSTR_ulab_dot_utils)},
    {ZK_ROM_QSTR(ZK_QSTR_from_int16_buffer), ZK_ROM_PTR(&utils_from_int16_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_from_uint16_buffer), ZK_ROM_PTR(&utils_from_uint16_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_from_int32_buffer), ZK_ROM_PTR(&utils_from_int32_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_from_uint32_buffer), ZK_ROM_PTR(&utils_from_uint32_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_spectrogram), ZK_ROM_PTR(&utils_spectrogram_obj)},
};
static ZK_DEFINE_CONST_DICT(utils_globals, utils_table);
extern const zk_obj_module_t ulab_utils_module;
const zk_obj_module_t ulab_utils_module = {{&zk_type_module}, (zk_obj_dict_t *)&utils_globals};
ZK_REGISTER_MODULE(ZK_QSTR_ulab_dot_utils, ulab_utils_module);
