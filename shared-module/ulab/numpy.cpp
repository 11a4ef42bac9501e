// The functions of ulab.numpy: creation, element-wise maths, reductions, sorting and the
// small numeric helpers (dot, convolve, interp, polyfit ...).
#include "shared-module/ulab/funcs.h"
#include <math.h>
#include <string.h>

#define ARG_OBJ(name) {name, ZK_ARG_OBJ, {.u_obj = ZK_OBJ_NULL}}
#define ARG_REQ(name) {name, ZK_ARG_OBJ | ZK_ARG_REQUIRED, {.u_obj = ZK_OBJ_NULL}}
// Leaves None in the slot when the caller omits the argument, so given() and dtype_or() treat an
// omitted argument and an explicit None alike.
#define ARG_NONE(name) {name, ZK_ARG_OBJ, {.u_obj = zk_const_none}}

// A null slot and None both count as not passed. A caller writing axis=None or dtype=None
// therefore gets the same path as one who leaves the argument out.
static bool given(zk_obj_t o) {
    return o != ZK_OBJ_NULL && o != zk_const_none;
}

// Callers pass either a concrete dtype as the fallback or -1, which ulab_from_obj takes as a
// request to infer the dtype from the data.
static int dtype_or(zk_obj_t o, int dflt) {
    return given(o) ? ulab_parse_dtype(o) : dflt;
}

// ---------------------------------------------------------------------------
// Creation
// ---------------------------------------------------------------------------
zk_obj_t ulab_array_from_args(size_t n_args, const zk_obj_t *args, zk_map_t *kw) {
    static const zk_arg_t allowed[] = {ARG_REQ(ZK_QSTR_object), ARG_NONE(ZK_QSTR_dtype)};
    zk_arg_val_t v[2];
    zk_arg_parse_all(n_args, args, kw, 2, allowed, v);
    // With no dtype argument the -1 reaches ulab_from_obj, which infers float, or bool when the
    // elements are all bools, and keeps the dtype of an existing array.
    return ZK_OBJ_FROM_PTR(ulab_from_obj(v[0].u_obj, dtype_or(v[1].u_obj, -1)));
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(ulab_array_obj, 1, ulab_array_from_args);

static zk_obj_t ulab_asarray(size_t n_args, const zk_obj_t *args, zk_map_t *kw) {
    static const zk_arg_t allowed[] = {ARG_REQ(ZK_QSTR_a), ARG_NONE(ZK_QSTR_dtype)};
    zk_arg_val_t v[2];
    zk_arg_parse_all(n_args, args, kw, 2, allowed, v);
    int dt = dtype_or(v[1].u_obj, -1);
    // An existing array is handed back as the same object when no dtype was asked for (dt < 0) or
    // when it already has the one asked for. Writes through the result then reach the caller's
    // array, unlike with a converted copy.
    if (ulab_is_ndarray(v[0].u_obj) && (dt < 0 || ((ulab_ndarray_t *)ZK_OBJ_TO_PTR(v[0].u_obj))->dtype == dt)) {
        return v[0].u_obj;
    }
    return ZK_OBJ_FROM_PTR(ulab_from_obj(v[0].u_obj, dt));
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(ulab_asarray_obj, 1, ulab_asarray);

// Common body of zeros, ones and full. The memory comes zeroed, so a null value means there is
// nothing more to do; a non-null value is broadcast over the whole array by ulab_assign, which
// also converts it to dtype.
static zk_obj_t filled(zk_obj_t shape_obj, zk_obj_t value, uint8_t dtype) {
    int32_t shape[ULAB_MAX_DIMS];
    int nd = ulab_parse_shape(shape_obj, shape);
    ulab_ndarray_t *a = ulab_new(dtype, nd, shape, true);
    if (value != ZK_OBJ_NULL) {
        ulab_assign(a, value);
    }
    return ZK_OBJ_FROM_PTR(a);
}

static zk_obj_t ulab_zeros(size_t n_args, const zk_obj_t *args, zk_map_t *kw) {
    static const zk_arg_t allowed[] = {ARG_REQ(ZK_QSTR_shape), ARG_NONE(ZK_QSTR_dtype)};
    zk_arg_val_t v[2];
    zk_arg_parse_all(n_args, args, kw, 2, allowed, v);
    return filled(v[0].u_obj, ZK_OBJ_NULL, (uint8_t)dtype_or(v[1].u_obj, ULAB_FLOAT));
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(ulab_zeros_obj, 1, ulab_zeros);

static zk_obj_t ulab_ones(size_t n_args, const zk_obj_t *args, zk_map_t *kw) {
    static const zk_arg_t allowed[] = {ARG_REQ(ZK_QSTR_shape), ARG_NONE(ZK_QSTR_dtype)};
    zk_arg_val_t v[2];
    zk_arg_parse_all(n_args, args, kw, 2, allowed, v);
    // The integer 1 is converted to the chosen dtype when it is assigned, so one constant serves
    // float, integer and bool arrays alike.
    return filled(v[0].u_obj, ZK_OBJ_NEW_SMALL_INT(1), (uint8_t)dtype_or(v[1].u_obj, ULAB_FLOAT));
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(ulab_ones_obj, 1, ulab_ones);

static zk_obj_t ulab_full(size_t n_args, const zk_obj_t *args, zk_map_t *kw) {
    static const zk_arg_t allowed[] = {ARG_REQ(ZK_QSTR_shape), ARG_REQ(ZK_QSTR_fill_value), ARG_NONE(ZK_QSTR_dtype)};
    zk_arg_val_t v[3];
    zk_arg_parse_all(n_args, args, kw, 3, allowed, v);
    // The default dtype follows the fill value only for bool and complex. An integer fill such as
    // full(3, 7) gives a float array unless dtype says otherwise.
    int dflt = zk_obj_is_bool(v[1].u_obj) ? ULAB_BOOL : zk_obj_is_type(v[1].u_obj, &zk_type_complex) ? ULAB_COMPLEX : ULAB_FLOAT;
    return filled(v[0].u_obj, v[1].u_obj, (uint8_t)dtype_or(v[2].u_obj, dflt));
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(ulab_full_obj, 2, ulab_full);

static zk_obj_t ulab_arange(size_t n_args, const zk_obj_t *args, zk_map_t *kw) {
    static const zk_arg_t allowed[] = {ARG_REQ(ZK_QSTR_start), ARG_NONE(ZK_QSTR_stop), ARG_NONE(ZK_QSTR_step), ARG_NONE(ZK_QSTR_dtype)};
    zk_arg_val_t v[4];
    zk_arg_parse_all(n_args, args, kw, 4, allowed, v);
    zk_obj_t ostart = v[0].u_obj, ostop = v[1].u_obj, ostep = v[2].u_obj;
    // With a single bound, that bound is the stop and counting starts at 0, so arange(5) becomes
    // start 0, stop 5. The swap has to come before the integer test below, which looks at the
    // final three values.
    if (!given(ostop)) {
        ostop = ostart;
        ostart = ZK_OBJ_NEW_SMALL_INT(0);
    }
    if (!given(ostep)) {
        ostep = ZK_OBJ_NEW_SMALL_INT(1);
    }
    // One non-integer among start, stop and step is enough to move the whole range to floating
    // point.
    bool ints = zk_obj_is_int(ostart) && zk_obj_is_int(ostop) && zk_obj_is_int(ostep);
    double start = ulab_py_double(ostart), stop = ulab_py_double(ostop), step = ulab_py_double(ostep);
    // Must come before the division that computes the element count.
    if (step == 0.0) {
        zk_raise_msg(&zk_type_ZeroDivisionError, ZK_ERROR_TEXT("division by zero"));
    }
    // Rounding up keeps stop exclusive while counting a last partial step: arange(0, 10, 3) gives
    // ceil(3.33) = 4 elements, 0, 3, 6 and 9. A step pointing away from stop gives a count of zero
    // or less, which becomes an empty array on the next line.
    double count_f = ceil((stop - start) / step);
    size_t n = count_f > 0 ? (size_t)count_f : 0;
    // Very long ranges are refused here, ahead of the allocation.
    if (count_f > 1e8) {
        zk_raise_MemoryError();
    }
    int dflt = ULAB_FLOAT;
    if (ints) {
        // The values run in one direction, so checking the first and the last is enough to know
        // that they all fit. For an empty range last equals start. As an example, arange(40000)
        // ends at 39999, which is above 32767, so it defaults to float; arange(100) stays int16.
        double last = start + step * (double)(n ? n - 1 : 0);
        dflt = (start >= -32768 && start <= 32767 && last >= -32768 && last <= 32767) ? ULAB_INT16 : ULAB_FLOAT;
    }
    // An explicit dtype overrides the default worked out above. The memory is left uninitialised
    // because the loop writes each element.
    ulab_ndarray_t *a = ulab_new_1d((uint8_t)dtype_or(v[3].u_obj, dflt), n, false);
    for (size_t i = 0; i < n; i++) {
        if (ints) {
            // Integer ranges are computed in integer arithmetic straight from the arguments, so no
            // value passes through a float on its way to storage.
            int32_t x = (int32_t)zk_obj_get_int(ostart) + (int32_t)i * (int32_t)zk_obj_get_int(ostep);
            ulab_store_i(a->dtype, a->data + i * ulab_isz(a), 0, 1, &x);
        } else {
            // Multiplying the step by the index in double, instead of adding the step repeatedly,
            // keeps rounding errors from building up along the array.
            ulab_set_float(a->dtype, a->data + i * ulab_isz(a), (float)(start + step * (double)i));
        }
    }
    return ZK_OBJ_FROM_PTR(a);
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(ulab_arange_obj, 1, ulab_arange);

// Fills num evenly spaced floats for linspace and logspace and reports the spacing through
// step_out. The returned array is float; callers convert it afterwards if another dtype was
// requested. A num of 0 gives an empty array, a negative one raises ValueError.
static ulab_ndarray_t *spaced(double start, double stop, zk_int_t num, bool endpoint, int dtype, float *step_out) {
    if (num < 0) {
        zk_raise_msg_varg(&zk_type_ValueError, ZK_ERROR_TEXT("Number of samples, %d, must be non-negative."), (int)num);
    }
    ulab_ndarray_t *a = ulab_new_1d(ULAB_FLOAT, (size_t)num, false);
    // in double, as numpy does, so that every point is the float nearest its exact value
    double div = endpoint ? (double)(num - 1) : (double)num;
    // Going from 0 to 1 with 5 samples divides by 4 when the endpoint is included (step 0.25) and
    // by 5 when it is not (step 0.2). With one sample or none and the endpoint included, div is 0
    // or -1, and the step is set to 0 instead of dividing.
    double dstep = div > 0 ? (stop - start) / div : 0.0;
    float step = (float)dstep;
    float *d = (float *)a->data;
    for (zk_int_t i = 0; i < num; i++) {
        d[i] = (float)(start + dstep * (double)i);
    }
    // start + dstep * (num - 1) can round to a neighbour of stop, so the last sample is written
    // directly. A single sample is left alone and stays at start.
    if (endpoint && num > 1) {
        d[num - 1] = (float)stop;
    }
    *step_out = step;
    (void)dtype;
    return a;
}

static zk_obj_t ulab_linspace(size_t n_args, const zk_obj_t *args, zk_map_t *kw) {
    static const zk_arg_t allowed[] = {
        ARG_REQ(ZK_QSTR_start), ARG_REQ(ZK_QSTR_stop), {ZK_QSTR_num, ZK_ARG_INT, {.u_int = 50}},
        {ZK_QSTR_endpoint, ZK_ARG_BOOL, {.u_bool = true}}, {ZK_QSTR_retstep, ZK_ARG_BOOL, {.u_bool = false}},
        ARG_NONE(ZK_QSTR_dtype),
    };
    zk_arg_val_t v[6];
    zk_arg_parse_all(n_args, args, kw, 6, allowed, v);
    float step;
    ulab_ndarray_t *a = spaced(ulab_py_double(v[0].u_obj), ulab_py_double(v[1].u_obj), v[2].u_int, v[3].u_bool,
        ULAB_FLOAT, &step);
    int dt = dtype_or(v[5].u_obj, ULAB_FLOAT);
    // The samples are computed as float first, and a converted copy is made just when a different
    // dtype was asked for.
    zk_obj_t res = ZK_OBJ_FROM_PTR(dt == ULAB_FLOAT ? a : ulab_copy(a, (uint8_t)dt));
    // retstep changes the return type: the caller gets a tuple of the array and the spacing
    // instead of the bare array.
    if (v[4].u_bool) {
        zk_obj_t t[2] = {res, zk_obj_new_float(step)};
        return zk_obj_new_tuple(2, t);
    }
    return res;
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(ulab_linspace_obj, 2, ulab_linspace);

static zk_obj_t ulab_logspace(size_t n_args, const zk_obj_t *args, zk_map_t *kw) {
    static const zk_arg_t allowed[] = {
        ARG_REQ(ZK_QSTR_start), ARG_REQ(ZK_QSTR_stop), {ZK_QSTR_num, ZK_ARG_INT, {.u_int = 50}},
        {ZK_QSTR_endpoint, ZK_ARG_BOOL, {.u_bool = true}}, ARG_NONE(ZK_QSTR_base), ARG_NONE(ZK_QSTR_dtype),
    };
    zk_arg_val_t v[6];
    zk_arg_parse_all(n_args, args, kw, 6, allowed, v);
    float step;
    // These are the exponents, not yet the results. The loop below replaces them in place, so
    // logspace(0, 2, 3) goes from 0, 1, 2 to 1, 10, 100.
    ulab_ndarray_t *a = spaced(ulab_py_double(v[0].u_obj), ulab_py_double(v[1].u_obj), v[2].u_int, v[3].u_bool,
        ULAB_FLOAT, &step);
    float base = given(v[4].u_obj) ? ulab_py_float(v[4].u_obj) : 10.0f;
    float *d = (float *)a->data;
    for (size_t i = 0; i < ulab_len(a); i++) {
        d[i] = powf(base, d[i]);
    }
    // The conversion has to follow the power. Converting the exponents to an integer type first
    // would lose their fractions and change the results.
    int dt = dtype_or(v[5].u_obj, ULAB_FLOAT);
    return ZK_OBJ_FROM_PTR(dt == ULAB_FLOAT ? a : ulab_copy(a, (uint8_t)dt));
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(ulab_logspace_obj, 2, ulab_logspace);

static zk_obj_t ulab_eye(size_t n_args, const zk_obj_t *args, zk_map_t *kw) {
    static const zk_arg_t allowed[] = {
        {ZK_QSTR_N, ZK_ARG_INT | ZK_ARG_REQUIRED, {.u_int = 0}}, ARG_NONE(ZK_QSTR_M),
        {ZK_QSTR_k, ZK_ARG_INT, {.u_int = 0}}, ARG_NONE(ZK_QSTR_dtype),
    };
    zk_arg_val_t v[4];
    zk_arg_parse_all(n_args, args, kw, 4, allowed, v);
    // M falls back to N, which gives a square matrix.
    int32_t shape[2] = {(int32_t)v[0].u_int, given(v[1].u_obj) ? (int32_t)zk_obj_get_int(v[1].u_obj) : (int32_t)v[0].u_int};
    ulab_ndarray_t *a = ulab_new((uint8_t)dtype_or(v[3].u_obj, ULAB_FLOAT), 2, shape, true);
    zk_int_t k = v[2].u_int;
    for (int32_t i = 0; i < shape[0]; i++) {
        // Row i holds its one in column i + k, so a positive k moves the diagonal up and to the
        // right. With N = 3 and k = 1, rows 0 and 1 get columns 1 and 2, while row 2 would need
        // column 3 and stays zero.
        zk_int_t j = i + k;
        if (j >= 0 && j < shape[1]) {
            // The flat index i * columns + j is valid because ulab_new returns contiguous memory.
            ulab_set_float(a->dtype, a->data + ((size_t)i * shape[1] + (size_t)j) * ulab_isz(a), 1.0f);
        }
    }
    return ZK_OBJ_FROM_PTR(a);
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(ulab_eye_obj, 1, ulab_eye);

// Works in both directions: a 1-D input becomes the k-th diagonal of a new square matrix, and a
// 2-D input has its k-th diagonal copied out into a new 1-D array. The elements are moved as raw
// bytes, so the dtype is kept and complex works too.
static zk_obj_t ulab_diag(size_t n_args, const zk_obj_t *args, zk_map_t *kw) {
    static const zk_arg_t allowed[] = {ARG_REQ(ZK_QSTR_v), {ZK_QSTR_k, ZK_ARG_INT, {.u_int = 0}}};
    zk_arg_val_t v[2];
    zk_arg_parse_all(n_args, args, kw, 2, allowed, v);
    ulab_ndarray_t *a = ulab_as_array(v[0].u_obj);
    zk_int_t k = v[1].u_int;
    size_t isz = ulab_isz(a);
    if (a->ndim == 1) {
        // The side grows by the distance from the main diagonal so that the whole input fits: 3
        // values with k = -1 need a 4 by 4 matrix.
        int32_t n = ulab_dim(a, 0) + (int32_t)(k < 0 ? -k : k);
        int32_t shape[2] = {n, n};
        ulab_ndarray_t *out = ulab_new(a->dtype, 2, shape, true);
        for (int32_t i = 0; i < ulab_dim(a, 0); i++) {
            // A negative k pushes the row down and a positive k pushes the column right. With k =
            // -1, element 0 lands at row 1, column 0.
            int32_t r = k >= 0 ? i : i - (int32_t)k, c = k >= 0 ? i + (int32_t)k : i;
            // The source is addressed through its stride since it may be a view with gaps or a
            // reversed one; the destination is contiguous.
            memcpy(out->data + ((size_t)r * n + c) * isz, a->data + (ptrdiff_t)i * ulab_stride(a, 0), isz);
        }
        return ZK_OBJ_FROM_PTR(out);
    }
    if (a->ndim != 2) {
        zk_raise_ValueError(ZK_ERROR_TEXT("Input must be 1- or 2-d."));
    }
    int32_t rows = ulab_dim(a, 0), cols = ulab_dim(a, 1);
    // The first cell of the wanted diagonal: on the top edge for k >= 0, on the left edge for a
    // negative k.
    int32_t r0 = k >= 0 ? 0 : (int32_t)-k, c0 = k >= 0 ? (int32_t)k : 0;
    int32_t n = 0;
    // Counts cells until either edge is reached. A diagonal that starts outside the matrix counts
    // 0 and gives an empty array.
    while (r0 + n < rows && c0 + n < cols) {
        n++;
    }
    ulab_ndarray_t *out = ulab_new_1d(a->dtype, (size_t)n, false);
    for (int32_t i = 0; i < n; i++) {
        // One step along the diagonal moves by a row stride and a column stride together.
        memcpy(out->data + i * isz, a->data + (ptrdiff_t)(r0 + i) * ulab_stride(a, 0) + (ptrdiff_t)(c0 + i) * ulab_stride(a, 1), isz);
    }
    return ZK_OBJ_FROM_PTR(out);
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(ulab_diag_obj, 1, ulab_diag);

// Runs in two passes over the inputs. The first checks the shapes, adds up the lengths along axis
// and finds a dtype to hold them; the second copies each input into its window of the result.
// Nothing is allocated for the result until the inputs have passed the checks.
static zk_obj_t ulab_concatenate(size_t n_args, const zk_obj_t *args, zk_map_t *kw) {
    static const zk_arg_t allowed[] = {ARG_REQ(ZK_QSTR_arrays), {ZK_QSTR_axis, ZK_ARG_OBJ, {.u_obj = ZK_OBJ_NEW_SMALL_INT(0)}}};
    zk_arg_val_t v[2];
    zk_arg_parse_all(n_args, args, kw, 2, allowed, v);
    size_t n;
    zk_obj_t *items;
    zk_obj_get_array(v[0].u_obj, &n, &items);
    if (n == 0) {
        zk_raise_ValueError(ZK_ERROR_TEXT("need at least one array to concatenate"));
    }
    // The first input sets the number of dimensions and the sizes off the axis that the others
    // must match.
    ulab_ndarray_t *first = ulab_as_array(items[0]);
    if (first->ndim == 0) {
        zk_raise_ValueError(ZK_ERROR_TEXT("zero-dimensional arrays cannot be concatenated"));
    }
    // The axis is normalised against the first input's ndim, which holds for the rest because a
    // different ndim raises in the loop below.
    int axis = ulab_axis(v[1].u_obj, first->ndim);
    uint8_t dt = first->dtype;
    int32_t total = 0;
    for (size_t i = 0; i < n; i++) {
        ulab_ndarray_t *a = ulab_as_array(items[i]);
        if (a->ndim != first->ndim) {
            zk_raise_msg_varg(&zk_type_ValueError,
                ZK_ERROR_TEXT("all the input arrays must have same number of dimensions, but the array at index 0 has %d dimension(s) and the array at index %d has %d dimension(s)"),
                (int)first->ndim, (int)i, (int)a->ndim);
        }
        for (int d = 0; d < a->ndim; d++) {
            if (d != axis && ulab_dim(a, d) != ulab_dim(first, d)) {
                zk_raise_msg_varg(&zk_type_ValueError,
                    ZK_ERROR_TEXT("all the input array dimensions except for the concatenation axis must match exactly, but along dimension %d, the array at index 0 has size %d and the array at index %d has size %d"),
                    d, (int)ulab_dim(first, d), (int)i, (int)ulab_dim(a, d));
            }
        }
        total += ulab_dim(a, axis);
        // The promoted dtype is folded over the inputs, so one float array among integer ones
        // makes the result float.
        dt = ulab_promote(dt, a->dtype);
    }
    int32_t shape[ULAB_MAX_DIMS];
    for (int d = 0; d < first->ndim; d++) {
        shape[d] = ulab_dim(first, d);
    }
    // The other sizes come from the first input. Joining (2, 3) and (4, 3) along axis 0 gives (6,
    // 3).
    shape[axis] = total;
    ulab_ndarray_t *out = ulab_new(dt, first->ndim, shape, false);
    int32_t pos = 0;
    // shape and strides are right-aligned in the header, so a numpy axis has to be shifted before
    // indexing them directly: axis 0 of a 2-D array is slot 2 of the 4.
    int ax = ULAB_MAX_DIMS - first->ndim + axis;
    for (size_t i = 0; i < n; i++) {
        ulab_ndarray_t *a = ulab_as_array(items[i]);
        // A temporary header on the stack that shares the result's memory. Moving data by pos and
        // narrowing the axis to this input's length turns it into the window the input belongs in,
        // and ulab_assign converts to the result's dtype while copying.
        ulab_ndarray_t part = *out;
        part.data = out->data + (ptrdiff_t)pos * out->strides[ax];
        part.shape[ax] = a->shape[ax];
        ulab_assign(&part, ZK_OBJ_FROM_PTR(a));
        // The window start moves past the elements just written. The total added up in the first
        // pass uses the same lengths, so the last window ends exactly at the end of the result.
        pos += a->shape[ax];
    }
    return ZK_OBJ_FROM_PTR(out);
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(ulab_concatenate_obj, 1, ulab_concatenate);

// Makes a 1-D array over the buffer's own memory without copying, so changes to the buffer show
// through the array and the other way round.
static zk_obj_t ulab_frombuffer(size_t n_args, const zk_obj_t *args, zk_map_t *kw) {
    static const zk_arg_t allowed[] = {
        ARG_REQ(ZK_QSTR_buffer), ARG_NONE(ZK_QSTR_dtype), {ZK_QSTR_count, ZK_ARG_INT, {.u_int = -1}},
        {ZK_QSTR_offset, ZK_ARG_INT, {.u_int = 0}},
    };
    zk_arg_val_t v[4];
    zk_arg_parse_all(n_args, args, kw, 4, allowed, v);
    uint8_t dt = (uint8_t)dtype_or(v[1].u_obj, ULAB_FLOAT);
    zk_buffer_info_t info;
    // Write access is tried first, and its outcome decides whether the array is read-only. If that
    // fails, the buffer is asked for again for reading, this time raising an error when the object
    // has no buffer at all.
    bool writable = zk_get_buffer(v[0].u_obj, &info, ZK_BUFFER_WRITE);
    if (!writable) {
        zk_get_buffer_raise(v[0].u_obj, &info, ZK_BUFFER_READ);
    }
    zk_int_t offset = v[3].u_int, count = v[2].u_int;
    size_t isz = ulab_itemsize[dt];
    // Has to precede the subtraction below: the sizes are unsigned, and an offset past the end
    // would wrap to a huge remainder.
    if (offset < 0 || (size_t)offset > info.len) {
        zk_raise_ValueError(ZK_ERROR_TEXT("offset must be non-negative and no greater than buffer length"));
    }
    size_t avail = info.len - (size_t)offset;
    // A negative count, the default, means everything after the offset, which must then be a whole
    // number of elements. A 10-byte buffer with offset 2 and int16 leaves 8 bytes, so 4 elements.
    if (count < 0) {
        if (avail % isz != 0) {
            zk_raise_ValueError(ZK_ERROR_TEXT("buffer size must be a multiple of element size"));
        }
        count = (zk_int_t)(avail / isz);
    } else if ((size_t)count * isz > avail) {
        zk_raise_ValueError(ZK_ERROR_TEXT("buffer is smaller than requested size"));
    }
    // the array looks at the buffer's memory (as numpy's does) and keeps it alive
    ulab_ndarray_t *a = ulab_new_1d(dt, 0, false);
    // The header was created with length 0, so its data pointer, size and stride are replaced by
    // hand. The last slot is the one used by a 1-D array.
    a->data = (uint8_t *)info.buf + offset;
    a->shape[ULAB_MAX_DIMS - 1] = (int32_t)count;
    a->strides[ULAB_MAX_DIMS - 1] = (int32_t)isz;
    // Holding the buffer object as owner is what keeps its memory reachable while the array
    // exists.
    a->owner = v[0].u_obj;
    a->readonly = !writable;
    return ZK_OBJ_FROM_PTR(a);
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(ulab_frombuffer_obj, 1, ulab_frombuffer);

// ---------------------------------------------------------------------------
// Element-wise functions
// ---------------------------------------------------------------------------
static float f_degrees(float x) { return x * (180.0f / 3.14159265358979f); }
// Multiplies by a factor worked out as a float constant, like f_degrees, so a call costs one
// multiplication.
static float f_radians(float x) { return x * (3.14159265358979f / 180.0f); }

// Defines the wrapper and its function object for an operation that works on one float at a time.
// Whether the argument is a number or an array is sorted out in ulab_map_float.
#define MAP_FUN(name, fn)                                               \
    static zk_obj_t ulab_##name(zk_obj_t x) { return ulab_map_float(x, fn); } \
    static ZK_DEFINE_CONST_FUN_OBJ_1(ulab_##name##_obj, ulab_##name);
// The counterpart for functions that process a whole row per call. Such a function must accept the
// same pointer for input and output.
#define MAP_ROWS(name, fn)                                              \
    static zk_obj_t ulab_##name(zk_obj_t x) { return ulab_map_rows(x, fn); } \
    static ZK_DEFINE_CONST_FUN_OBJ_1(ulab_##name##_obj, ulab_##name);
// A base-2 logarithm is the natural one times 1 / ln 2, about 1.4427: for 8, 2.0794 * 1.4427 is 3.
// The second loop reads just the output, so the function still works when in and out are the same
// memory.
static void v_log2(const float *in, float *out, size_t n) {
    ulab_vlog(in, out, n);
    for (size_t i = 0; i < n; i++) {
        out[i] *= 1.44269504088896341f;
    }
}
static void v_log10(const float *in, float *out, size_t n) {
    ulab_vlog(in, out, n);
    for (size_t i = 0; i < n; i++) {
        // The factor is 1 / ln 10, which turns the natural logarithm into a base-10 one.
        out[i] *= 0.434294481903251828f;
    }
}
// Every line below produces a ulab_<name> function and a ulab_<name>_obj that the module table
// refers to. The choice of macro has to match the signature of the function: a row function for
// MAP_ROWS, a float-to-float one for MAP_FUN.
MAP_ROWS(sin, ulab_vsin)
MAP_ROWS(cos, ulab_vcos)
MAP_FUN(tan, tanf)
MAP_FUN(arcsin, asinf)
MAP_FUN(arccos, acosf)
MAP_FUN(arctan, atanf)
MAP_FUN(sinh, sinhf)
MAP_FUN(cosh, coshf)
MAP_FUN(tanh, tanhf)
MAP_ROWS(exp, ulab_vexp)
MAP_FUN(expm1, expm1f)
MAP_ROWS(log, ulab_vlog)
MAP_ROWS(log2, v_log2)
MAP_ROWS(log10, v_log10)
MAP_ROWS(sqrt, ulab_vsqrt)
MAP_FUN(ceil, ceilf)
MAP_FUN(floor, floorf)
MAP_FUN(degrees, f_degrees)
MAP_FUN(radians, f_radians)

static bool is_number(zk_obj_t o) {
    // Complex numbers are not counted here, so they take the array path in the functions that use
    // this test.
    return zk_obj_is_int(o) || zk_obj_is_float(o) || zk_obj_is_bool(o);
}

// Integer arrays keep their type where numpy keeps it (sign, around with decimals >= 0).
static zk_obj_t ulab_sign(zk_obj_t x) {
    if (is_number(x)) {
        float f = ulab_py_float(x);
        // The last branch returns f itself, which leaves zero as zero and lets NaN through, since
        // both comparisons are false for NaN.
        float s = f > 0 ? 1.0f : f < 0 ? -1.0f : f;
        // A Python int or bool is answered with an int, a float with a float.
        return zk_obj_is_float(x) ? zk_obj_new_float(s) : ZK_OBJ_NEW_SMALL_INT((int)s);
    }
    ulab_ndarray_t *a = ulab_as_array(x);
    ulab_require_real(a);
    // Bool arrays are widened to int8 for the result; other dtypes are kept. The copy is
    // contiguous whatever the layout of a, so the loop can index it by i * isz and overwrite it in
    // place.
    ulab_ndarray_t *out = ulab_copy(a, a->dtype == ULAB_BOOL ? (uint8_t)ULAB_INT8 : a->dtype);
    size_t isz = ulab_isz(out);
    for (size_t i = 0; i < ulab_len(out); i++) {
        float f = ulab_get_float(out->dtype, out->data + i * isz);
        ulab_set_float(out->dtype, out->data + i * isz, f > 0 ? 1.0f : f < 0 ? -1.0f : f);
    }
    return ZK_OBJ_FROM_PTR(out);
}
static ZK_DEFINE_CONST_FUN_OBJ_1(ulab_sign_obj, ulab_sign);

static zk_obj_t ulab_around(size_t n_args, const zk_obj_t *args, zk_map_t *kw) {
    static const zk_arg_t allowed[] = {ARG_REQ(ZK_QSTR_a), {ZK_QSTR_decimals, ZK_ARG_INT, {.u_int = 0}}};
    zk_arg_val_t v[2];
    zk_arg_parse_all(n_args, args, kw, 2, allowed, v);
    zk_int_t dec = v[1].u_int;
    // Rounding to a decimal place is done by scaling, rounding to an integer and scaling back.
    // With decimals = 1, 0.25 becomes 2.5, rounds to 2 and returns 0.2. Negative decimals give a
    // scale below 1 and round to tens, hundreds and so on.
    float scale = powf(10.0f, (float)dec);
    if (is_number(v[0].u_obj)) {
        float f = ulab_py_float(v[0].u_obj);
        // A single number is answered with a float, even if it came in as an int.
        return zk_obj_new_float(nearbyintf(f * scale) / scale);
    }
    ulab_ndarray_t *a = ulab_as_array(v[0].u_obj);
    ulab_require_real(a);
    // Integers have no decimals to round away, so the values stand; a copy is returned so that the
    // result does not share memory with the argument.
    if (a->dtype != ULAB_FLOAT && dec >= 0) {
        return ZK_OBJ_FROM_PTR(ulab_copy(a, a->dtype));
    }
    ulab_ndarray_t *out = ulab_copy(a, a->dtype);
    size_t isz = ulab_isz(out);
    // Reached by float arrays, and by integer arrays with negative decimals, which do change:
    // rounding to tens applies to integers as well.
    for (size_t i = 0; i < ulab_len(out); i++) {
        float f = ulab_get_float(out->dtype, out->data + i * isz);
        // halves go to the even neighbour, as numpy rounds
        ulab_set_float(out->dtype, out->data + i * isz, nearbyintf(f * scale) / scale);
    }
    return ZK_OBJ_FROM_PTR(out);
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(ulab_around_obj, 1, ulab_around);

// A binary function on two numbers answers a number, as numpy's scalars do.
static zk_obj_t scalar_result(zk_obj_t r, zk_obj_t x, zk_obj_t y) {
    // ulab_binary wraps even two plain numbers in an array, so the single element is read back
    // out. Its dtype decides the kind of Python number returned. If either operand is a list or an
    // array, the result passes through untouched.
    if (is_number(x) && is_number(y)) {
        ulab_ndarray_t *a = ZK_OBJ_TO_PTR(r);
        return ulab_get_item(a->dtype, a->data);
    }
    return r;
}

static zk_obj_t ulab_maximum(zk_obj_t x, zk_obj_t y) {
    return scalar_result(ulab_binary(ULAB_OP_MAXIMUM, x, y, nullptr), x, y);
}
static ZK_DEFINE_CONST_FUN_OBJ_2(ulab_maximum_obj, ulab_maximum);

static zk_obj_t ulab_minimum(zk_obj_t x, zk_obj_t y) {
    return scalar_result(ulab_binary(ULAB_OP_MINIMUM, x, y, nullptr), x, y);
}
static ZK_DEFINE_CONST_FUN_OBJ_2(ulab_minimum_obj, ulab_minimum);

static zk_obj_t ulab_arctan2(zk_obj_t y, zk_obj_t x) {
    // The order matters here: the first argument is y and the second x, as in the C function
    // atan2.
    return scalar_result(ulab_binary(ULAB_OP_ARCTAN2, y, x, nullptr), y, x);
}
static ZK_DEFINE_CONST_FUN_OBJ_2(ulab_arctan2_obj, ulab_arctan2);

static zk_obj_t ulab_clip(zk_obj_t a, zk_obj_t lo, zk_obj_t hi) {
    zk_obj_t r = a;
    // The lower bound is applied first, so the upper one wins if they cross: clipping 5 to the
    // range 8 to 3 gives max(5, 8) = 8, then min(8, 3) = 3. A bound of None skips its step.
    if (lo != zk_const_none) {
        r = ulab_binary(ULAB_OP_MAXIMUM, r, lo, nullptr);
    }
    if (hi != zk_const_none) {
        r = ulab_binary(ULAB_OP_MINIMUM, r, hi, nullptr);
    }
    // With both bounds None no operation has run and r may still be a list or a number, so it is
    // converted here to make the result an array.
    if (r == a) {
        r = ZK_OBJ_FROM_PTR(ulab_from_obj(a, -1));
    }
    return scalar_result(r, a, is_number(lo) ? lo : hi);
}
static ZK_DEFINE_CONST_FUN_OBJ_3(ulab_clip_obj, ulab_clip);

// Builds full-size copies of y, x and the condition in one common shape, then overwrites the
// elements of y with those of x where the condition holds. Both x and y are evaluated in full; the
// condition just selects between them.
static zk_obj_t ulab_where(zk_obj_t cond, zk_obj_t x, zk_obj_t y) {
    ulab_ndarray_t *c = ulab_as_array(cond);
    // promote x, y and shape them like the condition
    ulab_ndarray_t *xx = ulab_as_array(x), *yy = ulab_as_array(y);
    // A plain Python int beside an integer array takes on that array's dtype. Without this the int
    // would be converted to float and where(c, int8_array, 0) would come out as float. In the
    // other cases the dtypes of both sides are promoted as usual.
    uint8_t dt = ulab_promote(is_number(x) && ulab_dtype_is_int(yy->dtype) && zk_obj_is_int(x) ? yy->dtype : xx->dtype,
        is_number(y) && ulab_dtype_is_int(xx->dtype) && zk_obj_is_int(y) ? xx->dtype : yy->dtype);
    int32_t shape[ULAB_MAX_DIMS];
    int nd = ulab_broadcast_shape(c, xx, shape);
    // ulab_broadcast_shape takes two arrays, so the three-way shape is found in two steps:
    // condition with x, then that result with y. This stack header carries the intermediate shape
    // and is used for nothing else. A condition of (3, 1) and x of (4) give (3, 4), which y must
    // then fit.
    ulab_ndarray_t tmp = *c;
    tmp.ndim = (uint8_t)nd;
    for (int d = 0; d < ULAB_MAX_DIMS; d++) {
        tmp.shape[d] = shape[d];
    }
    nd = ulab_broadcast_shape(&tmp, yy, shape);
    // The broadcast shape is right-aligned in 4 entries while ulab_new expects the first real
    // dimension at the front, so the unused leading entries are skipped.
    ulab_ndarray_t *out = ulab_new(dt, nd, shape + ULAB_MAX_DIMS - nd, false);
    ulab_ndarray_t *bx = ulab_new(dt, nd, shape + ULAB_MAX_DIMS - nd, false);
    ulab_assign(out, y);
    ulab_assign(bx, x);
    // The condition is expanded to the same shape as a bool array. It holds one byte per element,
    // so bc->data[i] lines up with element i of the other two contiguous arrays.
    ulab_ndarray_t *bc = ulab_new(ULAB_BOOL, nd, shape + ULAB_MAX_DIMS - nd, false);
    ulab_assign(bc, ZK_OBJ_FROM_PTR(c));
    size_t isz = ulab_isz(out);
    for (size_t i = 0; i < ulab_len(out); i++) {
        if (bc->data[i]) {
            memcpy(out->data + i * isz, bx->data + i * isz, isz);
        }
    }
    return ZK_OBJ_FROM_PTR(out);
}
static ZK_DEFINE_CONST_FUN_OBJ_3(ulab_where_obj, ulab_where);

// Picks a method by dtype: the magnitude for complex, fabsf for float, a plain copy for types that
// cannot be negative, and a negate-and-restore step for the signed integers.
zk_obj_t ulab_abs(zk_obj_t x) {
    if (is_number(x)) {
        // Left to the runtime, so a Python int stays an int and does not go through float.
        return zk_unary_op(ZK_UNARY_OP_ABS, x);
    }
    ulab_ndarray_t *a = ulab_as_array(x);
    if (a->dtype == ULAB_COMPLEX) {
        ulab_ndarray_t *out = ulab_new_like(a, ULAB_FLOAT, false);
        float *o = (float *)out->data;
        size_t k = 0;
        // ulab_each visits the elements in order whatever the strides of a, so a simple counter
        // addresses the contiguous output. The two floats of an element are the real and imaginary
        // parts, and hypotf gives their length without overflowing in the squares.
        ulab_each(a, [&](uint8_t *p) {
            float v[2];
            memcpy(v, p, sizeof(v));
            o[k++] = hypotf(v[0], v[1]);
        });
        return ZK_OBJ_FROM_PTR(out);
    }
    if (a->dtype == ULAB_FLOAT) {
        return ulab_map_float(x, fabsf);
    }
    // These types hold no negative values, so a copy is already the answer.
    if (a->dtype == ULAB_BOOL || a->dtype == ULAB_UINT8 || a->dtype == ULAB_UINT16) {
        return ZK_OBJ_FROM_PTR(ulab_copy(a, a->dtype));
    }
    // The signed integers are left. Everything is negated first, then the elements that were not
    // negative are put back from the original: -3, 4 becomes 3, -4 and ends as 3, 4.
    zk_obj_t neg = ulab_binary(ULAB_OP_MUL, x, ZK_OBJ_NEW_SMALL_INT(-1), nullptr);
    ulab_ndarray_t *out = ZK_OBJ_TO_PTR(neg);
    // A contiguous copy of the input makes element i sit at the same offset as in the negated
    // result, even when a is a strided view.
    ulab_ndarray_t *src = ulab_copy(a, a->dtype);
    size_t isz = ulab_isz(out);
    for (size_t i = 0; i < ulab_len(out); i++) {
        int32_t s;
        ulab_load_i(a->dtype, src->data + i * isz, 0, 1, &s);
        if (s >= 0) {
            memcpy(out->data + i * isz, src->data + i * isz, isz);
        }
    }
    return neg;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(ulab_abs_obj, ulab_abs);

// Shared by the three tests below: kind 0 asks for finite, 1 for infinite of either sign, 2 for
// NaN. A number gives a Python bool, anything else a bool array of the same shape.
static zk_obj_t classify(zk_obj_t x, int kind) {
    if (is_number(x)) {
        float f = ulab_py_float(x);
        bool r = kind == 0 ? isfinite(f) : kind == 1 ? isinf(f) : isnan(f);
        return ZK_OBJ_NEW_BOOL(r);
    }
    ulab_ndarray_t *a = ulab_as_array(x);
    ulab_require_real(a);
    ulab_ndarray_t *out = ulab_new_like(a, ULAB_BOOL, false);
    size_t k = 0;
    // The bool output uses one byte per element and is filled in visiting order, so k is both the
    // element number and the byte offset.
    ulab_each(a, [&](uint8_t *p) {
        float f = ulab_get_float(a->dtype, p);
        out->data[k++] = kind == 0 ? isfinite(f) : kind == 1 ? isinf(f) : isnan(f);
    });
    return ZK_OBJ_FROM_PTR(out);
}
static zk_obj_t ulab_isfinite(zk_obj_t x) { return classify(x, 0); }
static zk_obj_t ulab_isinf(zk_obj_t x) { return classify(x, 1); }
static zk_obj_t ulab_isnan(zk_obj_t x) { return classify(x, 2); }
static ZK_DEFINE_CONST_FUN_OBJ_1(ulab_isfinite_obj, ulab_isfinite);
static ZK_DEFINE_CONST_FUN_OBJ_1(ulab_isinf_obj, ulab_isinf);
static ZK_DEFINE_CONST_FUN_OBJ_1(ulab_isnan_obj, ulab_isnan);

// ---------------------------------------------------------------------------
// Reductions
// ---------------------------------------------------------------------------
enum { R_SUM, R_MEAN, R_STD, R_MIN, R_MAX, R_ARGMIN, R_ARGMAX, R_ALL, R_ANY, R_MEDIAN };

// Indexed by kind, so the entries must stay in the order of the enum above. That order matters
// elsewhere too: reduce_lane uses kind >= R_ARGMIN to tell the index reductions from R_MIN and
// R_MAX.
static const char *const reduce_names[] = {"add", "mean", "std", "minimum", "maximum", "argmin", "argmax", "all", "any", "median"};

// The result of reducing one lane of n elements (stride st bytes).
static double reduce_lane(int kind, uint8_t dt, const uint8_t *p, int32_t st, size_t n, int ddof, float *scratch) {
    // Lanes are read in pieces of ULAB_CHUNK elements, converted to float and packed. The loops
    // below can then ignore the dtype and the stride, and the memory needed does not depend on n.
    float buf[ULAB_CHUNK];
    switch (kind) {
        case R_SUM:
        case R_MEAN: {
            // Integer and bool lanes are added exactly. The elements have at most 16 bits, so a
            // 64-bit total has room for far more of them than memory could hold.
            if (dt != ULAB_FLOAT) {
                int32_t ib[ULAB_CHUNK];
                int64_t acc = 0;
                for (size_t i = 0; i < n;) {
                    size_t k = n - i < ULAB_CHUNK ? n - i : ULAB_CHUNK;
                    ulab_load_i(dt, p + (ptrdiff_t)i * st, st, k, ib);
                    for (size_t j = 0; j < k; j++) {
                        acc += ib[j];
                    }
                    i += k;
                }
                // An empty lane sums to 0 and has a mean of NaN.
                return kind == R_SUM ? (double)acc : (n ? (double)acc / (double)n : NAN);
            }
            // each chunk is summed on its own before joining the total: the rounding
            // error grows with the chunk count, not the element count
            float total = 0.0f;
            for (size_t i = 0; i < n;) {
                size_t k = n - i < ULAB_CHUNK ? n - i : ULAB_CHUNK;
                ulab_load_f(dt, p + (ptrdiff_t)i * st, st, k, buf);
                // Four partial sums take turns over the chunk, so each one goes through about a
                // quarter of the additions and collects less rounding. With 6 elements, the first
                // four go to s0 to s3 and the remaining two are added to s0.
                float s0 = 0, s1 = 0, s2 = 0, s3 = 0;
                size_t j = 0;
                for (; j + 4 <= k; j += 4) {
                    s0 += buf[j];
                    s1 += buf[j + 1];
                    s2 += buf[j + 2];
                    s3 += buf[j + 3];
                }
                for (; j < k; j++) {
                    s0 += buf[j];
                }
                // Only here does the chunk join the total, after its four parts have been added in
                // pairs.
                total += (s0 + s1) + (s2 + s3);
                i += k;
            }
            return kind == R_SUM ? (double)total : (n ? (double)total / (double)n : NAN);
        }
        case R_STD: {
            // Two passes: the mean is found first by a recursive call, then the squared distances
            // from it are added up. The divisor is n - ddof, so ddof must be applied below and not
            // to the mean.
            double mean = reduce_lane(R_MEAN, dt, p, st, n, 0, scratch);
            float m = (float)mean, total = 0.0f;
            for (size_t i = 0; i < n;) {
                size_t k = n - i < ULAB_CHUNK ? n - i : ULAB_CHUNK;
                ulab_load_f(dt, p + (ptrdiff_t)i * st, st, k, buf);
                float s = 0.0f;
                for (size_t j = 0; j < k; j++) {
                    float d = buf[j] - m;
                    s += d * d;
                }
                total += s;
                i += k;
            }
            // For 1, 2, 3, 4 the mean is 2.5 and the squares add up to 5, giving sqrt(5 / 4) =
            // 1.118 with ddof 0 and sqrt(5 / 3) = 1.291 with ddof 1. If ddof leaves nothing to
            // divide by, the answer is NaN.
            int dof = (int)n - ddof;
            return dof > 0 ? sqrt((double)total / dof) : NAN;
        }
        case R_MIN:
        case R_MAX:
        case R_ARGMIN:
        case R_ARGMAX: {
            bool want_max = kind == R_MAX || kind == R_ARGMAX;
            // Packed floats with a stride of 4 need no loading into the chunk buffer. The shortcut
            // covers the values only, because it does not keep track of an index; argmin and
            // argmax take the general loop.
            if ((kind == R_MAX || kind == R_MIN) && dt == ULAB_FLOAT && st == 4 && n > 0) {
                // straight over the memory: compare-and-select, NaN noted on the side
                const float *q = (const float *)p;
                float m = q[0];
                bool nan = false;
                if (want_max) {
                    for (size_t i = 0; i < n; i++) {
                        // A comparison with NaN is false, so a later NaN would leave m unchanged.
                        // That is why it has to be noted separately on the next line, using the
                        // fact that NaN is the one value unequal to itself.
                        m = q[i] > m ? q[i] : m;
                        nan |= q[i] != q[i];
                    }
                } else {
                    for (size_t i = 0; i < n; i++) {
                        m = q[i] < m ? q[i] : m;
                        nan |= q[i] != q[i];
                    }
                }
                return nan ? (double)NAN : (double)m;
            }
            float best = 0.0f;
            size_t at = 0;
            for (size_t i = 0; i < n;) {
                size_t k = n - i < ULAB_CHUNK ? n - i : ULAB_CHUNK;
                ulab_load_f(dt, p + (ptrdiff_t)i * st, st, k, buf);
                for (size_t j = 0; j < k; j++) {
                    float v = buf[j];
                    // The very first element seeds best, so the initial 0.0 is not compared with
                    // anything. An all-negative lane therefore gives its true maximum.
                    if (i + j == 0) {
                        best = v;
                        at = 0;
                        if (v != v) {
                            // Nothing can displace a NaN, so the search ends at once with its
                            // index or the NaN itself.
                            return kind >= R_ARGMIN ? 0.0 : (double)v;
                        }
                        continue;
                    }
                    if (v != v) {
                        // NaN wins, as in numpy
                        return kind >= R_ARGMIN ? (double)(i + j) : (double)v;
                    }
                    // The comparison is strict, so the first of several equal extremes is kept:
                    // argmax of 1, 3, 3 is 1.
                    if (want_max ? v > best : v < best) {
                        best = v;
                        at = i + j;
                    }
                }
                i += k;
            }
            // The index travels back as a double, which holds whole numbers of this size exactly;
            // reduce turns it into an integer again.
            return kind >= R_ARGMIN ? (double)at : (double)best;
        }
        case R_ALL:
        case R_ANY: {
            for (size_t i = 0; i < n;) {
                size_t k = n - i < ULAB_CHUNK ? n - i : ULAB_CHUNK;
                ulab_load_f(dt, p + (ptrdiff_t)i * st, st, k, buf);
                for (size_t j = 0; j < k; j++) {
                    // NaN is unequal to zero and so counts as true, as it does in Python. Both
                    // loops stop at the first element that settles the answer.
                    bool nz = buf[j] != 0.0f;
                    if (kind == R_ALL && !nz) {
                        return 0.0;
                    }
                    if (kind == R_ANY && nz) {
                        return 1.0;
                    }
                }
                i += k;
            }
            // Reached when nothing settled the answer early, including for an empty lane: all is
            // then true and any is false.
            return kind == R_ALL ? 1.0 : 0.0;
        }
        case R_MEDIAN: {
            if (n == 0) {
                return NAN;
            }
            // Unlike the other kinds, the median needs the whole lane at once. The caller must
            // supply a scratch buffer of at least n floats; the lane is sorted there and the array
            // itself is not touched.
            ulab_load_f(dt, p, st, n, scratch);
            // partial selection sort would do; a full sort keeps it simple and exact
            for (size_t i = 1; i < n; i++) {
                float v = scratch[i];
                size_t j = i;
                // Insertion sort shifts larger values right to make room for v. The second
                // condition also shifts a NaN when v is a real number, which collects the NaNs at
                // the end.
                for (; j > 0 && (scratch[j - 1] > v || (v == v && scratch[j - 1] != scratch[j - 1])); j--) {
                    scratch[j] = scratch[j - 1];
                }
                scratch[j] = v;
            }
            // With NaNs sorted last, looking at the final element is enough to know whether there
            // were any, and one makes the median NaN.
            if (scratch[n - 1] != scratch[n - 1]) {
                return NAN;
            }
            // An odd count has a middle element; an even one averages the two around the middle.
            // 4, 1, 3, 2 sorts to 1, 2, 3, 4 and gives 0.5 * (2 + 3) = 2.5.
            return n % 2 ? (double)scratch[n / 2] : 0.5 * ((double)scratch[n / 2 - 1] + (double)scratch[n / 2]);
        }
    }
    return 0.0;
}

// Common front end of the reductions. It parses the arguments, then either treats the whole array
// as one lane and returns a Python value, or runs reduce_lane once per lane along axis and returns
// an array with that axis removed.
static zk_obj_t reduce(int kind, size_t n_args, const zk_obj_t *args, zk_map_t *kw) {
    static const zk_arg_t allowed[] = {ARG_REQ(ZK_QSTR_a), ARG_NONE(ZK_QSTR_axis), {ZK_QSTR_ddof, ZK_ARG_INT, {.u_int = 0}}};
    zk_arg_val_t v[3];
    // ddof is the last entry of the table and is offered for std alone. For the other kinds v[2]
    // is not filled in, which is why the read of it below is guarded by the same test.
    zk_arg_parse_all(n_args, args, kw, kind == R_STD ? 3 : 2, allowed, v);
    ulab_ndarray_t *a = ulab_as_array(v[0].u_obj);
    ulab_require_real(a);
    int ddof = kind == R_STD ? (int)v[2].u_int : 0;
    bool is_arg = kind == R_ARGMIN || kind == R_ARGMAX;
    bool needs_elems = kind == R_MIN || kind == R_MAX || is_arg;
    uint8_t dt = a->dtype;
    // A 1-D array reduced along its single axis is the same as reducing all of it, so it gives a
    // Python value too. The axis is still checked, so a wrong one raises instead of being ignored.
    if (!given(v[1].u_obj) || a->ndim <= 1) {
        if (given(v[1].u_obj)) {
            ulab_axis(v[1].u_obj, a->ndim ? a->ndim : 1);
        }
        // A sum of nothing is 0, but a smallest or largest element does not exist, so these kinds
        // refuse an empty array.
        if (needs_elems && ulab_len(a) == 0) {
            if (is_arg) {
                zk_raise_msg_varg(&zk_type_ValueError, ZK_ERROR_TEXT("attempt to get %s of an empty sequence"), reduce_names[kind]);
            }
            zk_raise_msg_varg(&zk_type_ValueError,
                ZK_ERROR_TEXT("zero-size array to reduction operation %s which has no identity"), reduce_names[kind]);
        }
        // reduce_lane walks a single stride, so an array with gaps or several dimensions has to be
        // packed before it can be passed as one lane.
        ulab_ndarray_t *c = ulab_contiguous(a, a->dtype);
        // Only the median uses scratch. One byte is requested for an empty array so that the size
        // is not zero.
        float *scratch = kind == R_MEDIAN ? (float *)m_malloc_without_collect(ulab_len(c) ? ulab_len(c) * sizeof(float) : 1) : nullptr;
        double r = reduce_lane(kind, dt, c->data, ulab_isz(c), ulab_len(c), ddof, scratch);
        if (scratch) {
            m_free(scratch);
        }
        switch (kind) {
            case R_SUM:
                // The sum of integer or bool elements is returned as a Python int, that of floats
                // as a float.
                if (dt != ULAB_FLOAT) {
                    return zk_obj_new_int_from_ll((long long)r);
                }
                return zk_obj_new_float((float)r);
            case R_MIN:
            case R_MAX: {
                // Writing the result into an element of the array's dtype and reading it back
                // gives the matching Python type: an int for an int16 array, a float for a float
                // one. Eight bytes are room for any element type.
                uint8_t buf[8];
                ulab_set_float(dt, buf, (float)r);
                return ulab_get_item(dt, buf);
            }
            case R_ARGMIN:
            case R_ARGMAX:
                return zk_obj_new_int((zk_int_t)r);
            case R_ALL:
            case R_ANY:
                return ZK_OBJ_NEW_BOOL(r != 0.0);
            default:
                return zk_obj_new_float((float)r);
        }
    }
    int axis = ulab_axis(v[1].u_obj, a->ndim);
    // Just the reduced axis matters here. If another axis is empty there are no lanes, and the
    // result is simply empty.
    if (needs_elems && ulab_dim(a, axis) == 0) {
        zk_raise_msg_varg(&zk_type_ValueError,
            ZK_ERROR_TEXT("zero-size array to reduction operation %s which has no identity"), reduce_names[kind]);
    }
    int32_t shape[ULAB_MAX_DIMS];
    int nd = 0;
    // Keeps the remaining sizes in order: (2, 3, 4) reduced along axis 1 gives (2, 4).
    for (int i = 0; i < a->ndim; i++) {
        if (i != axis) {
            shape[nd++] = ulab_dim(a, i);
        }
    }
    // Minimum and maximum keep the dtype, index results are stored as uint16 and all/any as bool.
    // The rest are float, so a sum along an axis is float even for integer input, while the sum
    // over a whole integer array is a Python int.
    uint8_t out_dt = kind == R_MIN || kind == R_MAX ? dt : is_arg ? (uint8_t)ULAB_UINT16
        : (kind == R_ALL || kind == R_ANY) ? (uint8_t)ULAB_BOOL : (uint8_t)ULAB_FLOAT;
    ulab_ndarray_t *out = ulab_new(out_dt, nd, shape, false);
    size_t osz = ulab_isz(out);
    float *scratch = kind == R_MEDIAN ? (float *)m_malloc_without_collect(ulab_dim(a, axis) * sizeof(float) + 1) : nullptr;
    // ulab_lanes numbers the lanes in the order of the remaining axes, which is also the element
    // order of the contiguous result. For (2, 3) along axis 0, lanes 0 to 2 are the columns and
    // fill out[0] to out[2].
    ulab_lanes(a, axis, [&](uint8_t *p, int32_t st, size_t n, size_t lane) {
        double r = reduce_lane(kind, dt, p, st, n, ddof, scratch);
        ulab_set_float(out_dt, out->data + lane * osz, (float)r);
    });
    if (scratch) {
        m_free(scratch);
    }
    return ZK_OBJ_FROM_PTR(out);
}

// The generated functions differ just in the kind they hand to reduce, so argument handling and
// result types are changed in one place.
#define REDUCE_FUN(name, kind)                                                            \
    static zk_obj_t ulab_##name(size_t n_args, const zk_obj_t *args, zk_map_t *kw) {      \
        return reduce(kind, n_args, args, kw);                                            \
    }                                                                                     \
    ZK_DEFINE_CONST_FUN_OBJ_KW(ulab_##name##_obj, 1, ulab_##name);
REDUCE_FUN(sum, R_SUM)
REDUCE_FUN(mean, R_MEAN)
REDUCE_FUN(std, R_STD)
REDUCE_FUN(min, R_MIN)
REDUCE_FUN(max, R_MAX)
REDUCE_FUN(argmin, R_ARGMIN)
REDUCE_FUN(argmax, R_ARGMAX)
REDUCE_FUN(all, R_ALL)
REDUCE_FUN(any, R_ANY)
REDUCE_FUN(median, R_MEDIAN)

// Reads (a, axis) where axis defaults to default_axis; None means the flattened array.
static ulab_ndarray_t *array_axis(zk_obj_t arr, zk_obj_t axis_obj, int *axis) {
    ulab_ndarray_t *a = ulab_as_array(arr);
    // None yields a fresh 1-D copy, which the caller may overwrite. Otherwise the array comes back
    // as it is, possibly the user's own object, and must not be modified. sort relies on this
    // difference.
    if (axis_obj == zk_const_none) {
        *axis = 0;
        return ulab_flat_copy(a);
    }
    *axis = ulab_axis(axis_obj, a->ndim);
    return a;
}

static zk_obj_t ulab_cumsum(size_t n_args, const zk_obj_t *args, zk_map_t *kw) {
    static const zk_arg_t allowed[] = {ARG_REQ(ZK_QSTR_a), ARG_NONE(ZK_QSTR_axis)};
    zk_arg_val_t v[2];
    zk_arg_parse_all(n_args, args, kw, 2, allowed, v);
    int axis;
    ulab_ndarray_t *a = array_axis(v[0].u_obj, v[1].u_obj, &axis);
    ulab_require_real(a);
    // Running totals are kept as float whatever the input dtype.
    ulab_ndarray_t *out = ulab_new_like(a, ULAB_FLOAT, false);
    int ax = ULAB_MAX_DIMS - a->ndim + axis;
    // out is contiguous: its lanes follow the same order with its own strides
    ulab_ndarray_t *dst = out;
    int32_t ost = out->strides[ax];
    // Input and output can have different strides, but they have the same shape and so the same
    // lane numbers. The lanes of the output are counted, their start addresses are recorded by
    // number, and the input walk then looks up where each of its lanes has to be written.
    size_t lane_no = 0;
    // map a lane number to the output's lane start
    ulab_lanes(dst, axis, [&](uint8_t *q, int32_t, size_t, size_t) { (void)q; lane_no++; });
    // The extra byte keeps the request above zero when the array has no lanes.
    uint8_t **starts = (uint8_t **)m_malloc_without_collect(lane_no * sizeof(uint8_t *) + 1);
    ulab_lanes(dst, axis, [&](uint8_t *q, int32_t, size_t, size_t lane) { starts[lane] = q; });
    ulab_lanes(a, axis, [&](uint8_t *p, int32_t st, size_t n, size_t lane) {
        float acc = 0.0f;
        uint8_t *q = starts[lane];
        for (size_t i = 0; i < n; i++) {
            // The total is stored after each addition, so 1, 2, 3 gives 1, 3, 6. A NaN carries on
            // into the rest of its lane.
            acc += ulab_get_float(a->dtype, p + (ptrdiff_t)i * st);
            memcpy(q + (ptrdiff_t)i * ost, &acc, 4);
        }
    });
    m_free(starts);
    return ZK_OBJ_FROM_PTR(out);
}
ZK_DEFINE_CONST_FUN_OBJ_KW(ulab_cumsum_obj, 1, ulab_cumsum);

// Takes differences of neighbours along axis, n times over, and each round shortens the axis by
// one: 1, 4, 9 becomes 3, 5 and then 2.
static zk_obj_t ulab_diff(size_t n_args, const zk_obj_t *args, zk_map_t *kw) {
    static const zk_arg_t allowed[] = {ARG_REQ(ZK_QSTR_a), {ZK_QSTR_n, ZK_ARG_INT, {.u_int = 1}}, {ZK_QSTR_axis, ZK_ARG_INT, {.u_int = -1}}};
    zk_arg_val_t v[3];
    zk_arg_parse_all(n_args, args, kw, 3, allowed, v);
    ulab_ndarray_t *a = ulab_as_array(v[0].u_obj);
    ulab_require_real(a);
    if (v[1].u_int < 0) {
        zk_raise_msg_varg(&zk_type_ValueError, ZK_ERROR_TEXT("order must be non-negative but got %d"), (int)v[1].u_int);
    }
    int axis = ulab_axis(ZK_OBJ_NEW_SMALL_INT(v[2].u_int), a->ndim);
    zk_obj_t cur = ZK_OBJ_FROM_PTR(a);
    for (zk_int_t k = 0; k < v[1].u_int; k++) {
        ulab_ndarray_t *c = ZK_OBJ_TO_PTR(cur);
        int ax = ULAB_MAX_DIMS - c->ndim + axis;
        // An empty axis has no neighbours left, and going on would make its length negative.
        // Asking for more rounds than there are elements therefore ends in an empty array.
        if (c->shape[ax] == 0) {
            break;
        }
        // Two stack headers over the same memory, both one shorter than c: lo leaves out the last
        // element and hi starts one stride later, so element i of hi is the right-hand neighbour
        // of element i of lo.
        ulab_ndarray_t hi = *c, lo = *c;
        hi.shape[ax] = lo.shape[ax] = c->shape[ax] - 1;
        hi.data = c->data + c->strides[ax];
        zk_obj_t d = ulab_binary(ULAB_OP_SUB, ZK_OBJ_FROM_PTR(&hi), ZK_OBJ_FROM_PTR(&lo), nullptr);
        cur = d;
    }
    // No round has run, either because n is 0 or because the axis is empty. A copy is returned so
    // that the result does not share memory with the input.
    if (cur == ZK_OBJ_FROM_PTR(a)) {
        return ZK_OBJ_FROM_PTR(ulab_copy(a, a->dtype));
    }
    return cur;
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(ulab_diff_obj, 1, ulab_diff);

// ---------------------------------------------------------------------------
// Sorting
// ---------------------------------------------------------------------------
// NaN sorts last, as in numpy.
static inline bool less_nan(float a, float b) {
    // The second part places any real number before NaN. Two NaNs compare as equal, which the
    // sorts below need for a consistent order; a plain < would leave NaN unordered.
    return a < b || (b != b && a == a);
}

static void sort_floats(float *v, size_t n) {
    // heapsort: no recursion, no extra memory
    if (n < 2) {
        return;
    }
    // Restores the heap rule below start, looking no further than end: a parent is not less than
    // its children. The value sinks, changing places with its larger child, until it is no longer
    // less than that child.
    auto sift = [&](size_t start, size_t end) {
        size_t root = start;
        while (2 * root + 1 < end) {
            size_t child = 2 * root + 1;
            if (child + 1 < end && less_nan(v[child], v[child + 1])) {
                child++;
            }
            if (!less_nan(v[root], v[child])) {
                return;
            }
            float t = v[root]; v[root] = v[child]; v[child] = t;
            root = child;
        }
    };
    // Builds the heap from the last parent back to the root; entries from n / 2 on have no
    // children. The decrement inside the test lets the unsigned counter reach 0 without wrapping.
    for (size_t s = n / 2; s-- > 0;) {
        sift(s, n);
    }
    // The root is the largest remaining value, so it is swapped to the end and the heap shrinks by
    // one. From the heap 3, 2, 1 the first swap gives 1, 2, 3 with 3 in place, and sifting the
    // first two gives 2, 1, 3 before the next swap.
    for (size_t end = n - 1; end > 0; end--) {
        float t = v[0]; v[0] = v[end]; v[end] = t;
        sift(0, end);
    }
}

// Stable merge sort of indices by value (equal values keep their order).
static void argsort_floats(const float *v, uint16_t *idx, uint16_t *tmp, size_t n) {
    // Starts from the identity order. The values stay where they are and just the 16-bit indices
    // move, so n must not exceed 65535, which ulab_argsort checks.
    for (size_t i = 0; i < n; i++) {
        idx[i] = (uint16_t)i;
    }
    // Merges sorted runs of 1, 2, 4 and so on without recursion. For 3, 1, 2 the indices 0, 1, 2
    // become 1, 0, 2 after the first pass and 1, 2, 0 after the second.
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t lo = 0; lo < n; lo += 2 * width) {
            // Both bounds are cut off at n, because the last pair of runs may be short or lack its
            // right half.
            size_t mid = lo + width < n ? lo + width : n;
            size_t hi = lo + 2 * width < n ? lo + 2 * width : n;
            size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) {
                // The right run goes first only when its value is strictly less. On a tie the left
                // index is taken, and that is what keeps equal values in their order.
                tmp[k++] = less_nan(v[idx[j]], v[idx[i]]) ? idx[j++] : idx[i++];
            }
            while (i < mid) {
                tmp[k++] = idx[i++];
            }
            while (j < hi) {
                tmp[k++] = idx[j++];
            }
        }
        // Copying back after each pass means the answer is in idx however many passes were needed.
        // tmp must have room for n entries as well.
        memcpy(idx, tmp, n * sizeof(uint16_t));
    }
}

// Sorts in the array's own memory. Each lane is gathered into a packed float buffer, sorted and
// written back through its stride, so views and reversed arrays work; integer elements of up to 16
// bits survive the trip through float unchanged.
static void sort_lanes(ulab_ndarray_t *a, int axis) {
    size_t n = a->ndim ? (size_t)ulab_dim(a, axis) : 0;
    float *buf = (float *)m_malloc_without_collect(n * sizeof(float) + 1);
    ulab_lanes(a, axis, [&](uint8_t *p, int32_t st, size_t len, size_t) {
        ulab_load_f(a->dtype, p, st, len, buf);
        sort_floats(buf, len);
        ulab_store_f(a->dtype, p, st, len, buf);
    });
    m_free(buf);
}

static zk_obj_t ulab_sort(size_t n_args, const zk_obj_t *args, zk_map_t *kw) {
    static const zk_arg_t allowed[] = {ARG_REQ(ZK_QSTR_a), {ZK_QSTR_axis, ZK_ARG_OBJ, {.u_obj = ZK_OBJ_NEW_SMALL_INT(-1)}}};
    zk_arg_val_t v[2];
    zk_arg_parse_all(n_args, args, kw, 2, allowed, v);
    int axis;
    ulab_ndarray_t *a = array_axis(v[0].u_obj, v[1].u_obj, &axis);
    ulab_require_real(a);
    // With axis None, array_axis has already made a flat copy that can be sorted directly.
    // Otherwise a may be the caller's array, so it is copied before sort_lanes overwrites it.
    ulab_ndarray_t *out = v[1].u_obj == zk_const_none ? a : ulab_copy(a, a->dtype);
    sort_lanes(out, axis);
    return ZK_OBJ_FROM_PTR(out);
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(ulab_sort_obj, 1, ulab_sort);

static zk_obj_t ulab_sort_inplace(size_t n_args, const zk_obj_t *args, zk_map_t *kw) {
    static const zk_arg_t allowed[] = {ARG_REQ(ZK_QSTR_a), {ZK_QSTR_axis, ZK_ARG_INT, {.u_int = -1}}};
    zk_arg_val_t v[2];
    zk_arg_parse_all(n_args, args, kw, 2, allowed, v);
    // The first argument must already be an ndarray. It is not converted, because sorting a
    // converted copy would leave the caller's data as it was.
    ulab_ndarray_t *a = ZK_OBJ_TO_PTR(v[0].u_obj);
    ulab_require_real(a);
    // Arrays that frombuffer makes over memory without write access carry this flag, and
    // sort_lanes does not look at it.
    if (a->readonly) {
        zk_raise_ValueError(ZK_ERROR_TEXT("assignment destination is read-only"));
    }
    sort_lanes(a, ulab_axis(ZK_OBJ_NEW_SMALL_INT(v[1].u_int), a->ndim));
    return zk_const_none;
}
ZK_DEFINE_CONST_FUN_OBJ_KW(ulab_sort_inplace_obj, 1, ulab_sort_inplace);

static zk_obj_t ulab_argsort(size_t n_args, const zk_obj_t *args, zk_map_t *kw) {
    static const zk_arg_t allowed[] = {ARG_REQ(ZK_QSTR_a), {ZK_QSTR_axis, ZK_ARG_OBJ, {.u_obj = ZK_OBJ_NEW_SMALL_INT(-1)}}};
    zk_arg_val_t v[2];
    zk_arg_parse_all(n_args, args, kw, 2, allowed, v);
    int axis;
    ulab_ndarray_t *a = array_axis(v[0].u_obj, v[1].u_obj, &axis);
    ulab_require_real(a);
    size_t n = a->ndim ? (size_t)ulab_dim(a, axis) : 0;
    // The result and the work buffers hold indices as uint16.
    if (n > 65535) {
        zk_raise_ValueError(ZK_ERROR_TEXT("argsort is limited to 65535 elements per axis"));
    }
    ulab_ndarray_t *out = ulab_new_like(a, ULAB_UINT16, false);
    float *buf = (float *)m_malloc_without_collect(n * sizeof(float) + 1);
    // One block serves two purposes: the first n entries are the indices and the second n the
    // temporary space for merging.
    uint16_t *idx = (uint16_t *)m_malloc_without_collect(2 * n * sizeof(uint16_t) + 1);
    int ax = ULAB_MAX_DIMS - a->ndim + axis;
    // The same lookup as in ulab_cumsum: output lane starts are recorded by lane number, so that
    // the walk over the input can find where to write.
    size_t lanes = 0;
    ulab_lanes(out, axis, [&](uint8_t *, int32_t, size_t, size_t) { lanes++; });
    uint8_t **starts = (uint8_t **)m_malloc_without_collect(lanes * sizeof(uint8_t *) + 1);
    ulab_lanes(out, axis, [&](uint8_t *q, int32_t, size_t, size_t lane) { starts[lane] = q; });
    ulab_lanes(a, axis, [&](uint8_t *p, int32_t st, size_t len, size_t lane) {
        // The values are only read into buf; the input array is not changed.
        ulab_load_f(a->dtype, p, st, len, buf);
        argsort_floats(buf, idx, idx + n, len);
        for (size_t i = 0; i < len; i++) {
            memcpy(starts[lane] + (ptrdiff_t)i * out->strides[ax], &idx[i], 2);
        }
    });
    m_free(starts);
    m_free(idx);
    m_free(buf);
    return ZK_OBJ_FROM_PTR(out);
}
ZK_DEFINE_CONST_FUN_OBJ_KW(ulab_argsort_obj, 1, ulab_argsort);

// Returns a view instead of a copy, so writing to the flipped array changes the memory it was made
// from.
static zk_obj_t ulab_flip(size_t n_args, const zk_obj_t *args, zk_map_t *kw) {
    static const zk_arg_t allowed[] = {ARG_REQ(ZK_QSTR_m), ARG_NONE(ZK_QSTR_axis)};
    zk_arg_val_t v[2];
    zk_arg_parse_all(n_args, args, kw, 2, allowed, v);
    ulab_ndarray_t *a = ulab_as_array(v[0].u_obj);
    ulab_ndarray_t *r = ulab_view(a);
    // a view that walks the flipped axes backwards
    for (int i = 0; i < a->ndim; i++) {
        // Without an axis all of them are reversed; with one, the others are skipped.
        if (given(v[1].u_obj) && ulab_axis(v[1].u_obj, a->ndim) != i) {
            continue;
        }
        int d = ULAB_MAX_DIMS - a->ndim + i;
        // The start moves to the last element of the axis and the stride changes sign: 4 elements
        // 2 bytes apart start 6 bytes later and step by -2. An empty axis has no last element, and
        // moving there would point before the data.
        if (r->shape[d] > 0) {
            r->data += (ptrdiff_t)(r->shape[d] - 1) * r->strides[d];
        }
        r->strides[d] = -r->strides[d];
    }
    return ZK_OBJ_FROM_PTR(r);
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(ulab_flip_obj, 1, ulab_flip);

static zk_obj_t ulab_roll(size_t n_args, const zk_obj_t *args, zk_map_t *kw) {
    static const zk_arg_t allowed[] = {ARG_REQ(ZK_QSTR_a), {ZK_QSTR_shift, ZK_ARG_INT | ZK_ARG_REQUIRED, {.u_int = 0}}, ARG_NONE(ZK_QSTR_axis)};
    zk_arg_val_t v[3];
    zk_arg_parse_all(n_args, args, kw, 3, allowed, v);
    // Kept for its shape: with axis None, a below is a flat copy, and the result has to get the
    // original dimensions back at the end.
    ulab_ndarray_t *orig = ulab_as_array(v[0].u_obj);
    int axis;
    ulab_ndarray_t *a = array_axis(v[0].u_obj, v[2].u_obj, &axis);
    ulab_ndarray_t *out = ulab_new_like(a, a->dtype, false);
    int ax = ULAB_MAX_DIMS - a->ndim + axis;
    int32_t n = a->shape[ax];
    if (n > 0) {
        // The C++ remainder takes the sign of the shift, so a negative one is brought into 0 to n
        // - 1 by adding n. Shifting 5 elements by -1 gives s = 4, and a shift of 7 gives s = 2.
        // The test for n > 0 keeps this from dividing by zero.
        int32_t s = (int32_t)(v[1].u_int % n);
        if (s < 0) {
            s += n;
        }
        // out[s:] = a[:n-s]; out[:s] = a[n-s:]
        ulab_ndarray_t dst = *out, src = *a;
        // Both windows must have the same length for a plain element-by-element copy. Rolling 1,
        // 2, 3, 4, 5 by 2 first puts 1, 2, 3 at positions 2 to 4, then 4, 5 at the front.
        dst.shape[ax] = src.shape[ax] = n - s;
        dst.data = out->data + (ptrdiff_t)s * out->strides[ax];
        ulab_assign(&dst, ZK_OBJ_FROM_PTR(&src));
        dst = *out;
        src = *a;
        dst.shape[ax] = src.shape[ax] = s;
        src.data = a->data + (ptrdiff_t)(n - s) * a->strides[ax];
        // With s = 0 the first copy already covered the whole axis, and there is no tail to bring
        // to the front.
        if (s > 0) {
            ulab_assign(&dst, ZK_OBJ_FROM_PTR(&src));
        }
    }
    if (v[2].u_obj == zk_const_none) {
        // back to the original shape
        out->ndim = orig->ndim;
        // The flat result has as many elements as the original, so the memory stays and just the
        // header is rewritten.
        for (int d = 0; d < ULAB_MAX_DIMS; d++) {
            out->shape[d] = orig->shape[d];
        }
        int32_t stride = ulab_isz(out);
        // Strides are rebuilt from the last dimension backwards, each being the size of everything
        // after it. A (2, 3) float array gets 4 and then 12, and the unused leading entries are
        // set to 0.
        for (int d = ULAB_MAX_DIMS - 1; d >= 0; d--) {
            out->strides[d] = d >= ULAB_MAX_DIMS - out->ndim ? stride : 0;
            stride *= out->shape[d];
        }
    }
    return ZK_OBJ_FROM_PTR(out);
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(ulab_roll_obj, 2, ulab_roll);

// ---------------------------------------------------------------------------
// Products, polynomials, integration
// ---------------------------------------------------------------------------
zk_obj_t ulab_dot(zk_obj_t x, zk_obj_t y) {
    ulab_ndarray_t *a = ulab_as_array(x), *b = ulab_as_array(y);
    ulab_require_real(a);
    ulab_require_real(b);
    if (a->ndim > 2 || b->ndim > 2) {
        zk_raise_ValueError(ZK_ERROR_TEXT("dot supports arrays of up to 2 dimensions"));
    }
    // treat vectors as a row (left) or a column (right)
    int32_t m = a->ndim == 2 ? ulab_dim(a, 0) : 1;
    // The inner length: the last axis of the left operand has to match the first axis of the right
    // one.
    int32_t k = ulab_dim(a, a->ndim - 1);
    int32_t kb = ulab_dim(b, 0);
    int32_t n = b->ndim == 2 ? ulab_dim(b, 1) : 1;
    if (k != kb) {
        zk_raise_msg_varg(&zk_type_ValueError,
            ZK_ERROR_TEXT("shapes not aligned: %d (dim %d) != %d (dim 0)"), (int)k, a->ndim - 1, (int)kb);
    }
    // Packed float copies let the loops index by plain arithmetic whatever the strides. They
    // belong to this function, which frees them on both ways out.
    float *fa = ulab_floats(a), *fb = ulab_floats(b);
    int32_t shape[2];
    int nd = 0;
    // Only a 2-D operand contributes an axis to the result: (2, 3) with (3) gives (2), and (2, 3)
    // with (3, 4) gives (2, 4).
    if (a->ndim == 2) {
        shape[nd++] = m;
    }
    if (b->ndim == 2) {
        shape[nd++] = n;
    }
    uint8_t dt = ulab_promote(a->dtype, b->dtype);
    // Two vectors leave no axis at all, so the result is a Python number: a float if either side
    // is float, otherwise an int.
    if (nd == 0) {
        float s = 0.0f;
        for (int32_t i = 0; i < k; i++) {
            s += fa[i] * fb[i];
        }
        m_free(fa);
        m_free(fb);
        if (dt == ULAB_FLOAT) {
            return zk_obj_new_float(s);
        }
        return zk_obj_new_int((zk_int_t)s);
    }
    ulab_ndarray_t *out = ulab_new(ULAB_FLOAT, nd, shape, false);
    float *o = (float *)out->data;
    for (int32_t i = 0; i < m; i++) {
        for (int32_t j = 0; j < n; j++) {
            float s = 0.0f;
            for (int32_t t = 0; t < k; t++) {
                // Row i of the left copy starts at i * k. Column j of the right copy is read with
                // a step of n, and n is 1 for a vector, so the same formula serves both cases.
                s += fa[i * k + t] * fb[t * n + j];
            }
            o[i * n + j] = s;
        }
    }
    m_free(fa);
    m_free(fb);
    // The products are worked out in float and converted back to the promoted dtype at the end, so
    // two integer matrices give an integer matrix.
    if (dt != ULAB_FLOAT) {
        return ZK_OBJ_FROM_PTR(ulab_copy(out, dt));
    }
    return ZK_OBJ_FROM_PTR(out);
}
ZK_DEFINE_CONST_FUN_OBJ_2(ulab_dot_obj, ulab_dot);

static zk_obj_t ulab_cross(zk_obj_t x, zk_obj_t y) {
    ulab_ndarray_t *a = ulab_as_array(x), *b = ulab_as_array(y);
    if (a->ndim != 1 || b->ndim != 1 || (ulab_len(a) != 3 && ulab_len(a) != 2) || ulab_len(a) != ulab_len(b)) {
        zk_raise_ValueError(ZK_ERROR_TEXT("incompatible dimensions for cross product (dimension must be 2 or 3)"));
    }
    float *p = ulab_floats(a), *q = ulab_floats(b);
    uint8_t dt = ulab_promote(a->dtype, b->dtype);
    // Vectors of two elements lie in a plane, so just the third component can differ from zero and
    // it is returned as a number: 1, 2 with 3, 4 gives 1 * 4 - 2 * 3 = -2.
    if (ulab_len(a) == 2) {
        float z = p[0] * q[1] - p[1] * q[0];
        m_free(p);
        m_free(q);
        return dt == ULAB_FLOAT ? zk_obj_new_float(z) : zk_obj_new_int((zk_int_t)z);
    }
    ulab_ndarray_t *out = ulab_new_1d(ULAB_FLOAT, 3, false);
    float *o = (float *)out->data;
    // The components follow the cyclic order of the axes, so swapping x and y flips the sign: 1,
    // 0, 0 with 0, 1, 0 gives 0, 0, 1.
    o[0] = p[1] * q[2] - p[2] * q[1];
    o[1] = p[2] * q[0] - p[0] * q[2];
    o[2] = p[0] * q[1] - p[1] * q[0];
    m_free(p);
    m_free(q);
    return ZK_OBJ_FROM_PTR(dt == ULAB_FLOAT ? out : ulab_copy(out, dt));
}
static ZK_DEFINE_CONST_FUN_OBJ_2(ulab_cross_obj, ulab_cross);

static zk_obj_t ulab_trace(zk_obj_t x) {
    ulab_ndarray_t *a = ulab_as_array(x);
    if (a->ndim != 2) {
        zk_raise_ValueError(ZK_ERROR_TEXT("diag requires an array of at least two dimensions"));
    }
    // A matrix need not be square; the diagonal ends at the shorter side.
    int32_t n = ulab_dim(a, 0) < ulab_dim(a, 1) ? ulab_dim(a, 0) : ulab_dim(a, 1);
    double s = 0;
    for (int32_t i = 0; i < n; i++) {
        // Adding both strides steps one row down and one column right at once. In a packed 3 by 3
        // float array that is 12 + 4 = 16 bytes.
        s += ulab_get_float(a->dtype, a->data + (ptrdiff_t)i * (ulab_stride(a, 0) + ulab_stride(a, 1)));
    }
    if (a->dtype == ULAB_FLOAT) {
        return zk_obj_new_float((float)s);
    }
    return zk_obj_new_int((zk_int_t)s);
}
static ZK_DEFINE_CONST_FUN_OBJ_1(ulab_trace_obj, ulab_trace);

static zk_obj_t ulab_convolve(zk_obj_t x, zk_obj_t y) {
    ulab_ndarray_t *a = ulab_as_array(x), *b = ulab_as_array(y);
    if (a->ndim != 1 || b->ndim != 1) {
        zk_raise_ValueError(ZK_ERROR_TEXT("object too deep for desired array"));
    }
    // An empty operand has to be refused before the output size n + m - 1 is worked out.
    if (ulab_len(a) == 0 || ulab_len(b) == 0) {
        zk_raise_ValueError(ulab_len(a) == 0 ? ZK_ERROR_TEXT("a cannot be empty") : ZK_ERROR_TEXT("v cannot be empty"));
    }
    float *p = ulab_floats(a), *q = ulab_floats(b);
    size_t n = ulab_len(a), m = ulab_len(b);
    // The output must start at zero because the loops add into it. Its length covers every overlap
    // of the two inputs: 1, 2 with 1, 1, 1 gives 1, 3, 3, 2.
    ulab_ndarray_t *out = ulab_new_1d(ULAB_FLOAT, n + m - 1, true);
    float *o = (float *)out->data;
    for (size_t i = 0; i < n; i++) {
        for (size_t j = 0; j < m; j++) {
            o[i + j] += p[i] * q[j];
        }
    }
    m_free(p);
    m_free(q);
    return ZK_OBJ_FROM_PTR(out);
}
static ZK_DEFINE_CONST_FUN_OBJ_2(ulab_convolve_obj, ulab_convolve);

static zk_obj_t ulab_interp(size_t n_args, const zk_obj_t *args, zk_map_t *kw) {
    static const zk_arg_t allowed[] = {ARG_REQ(ZK_QSTR_x), ARG_REQ(ZK_QSTR_xp), ARG_REQ(ZK_QSTR_fp), ARG_NONE(ZK_QSTR_left), ARG_NONE(ZK_QSTR_right)};
    zk_arg_val_t v[5];
    zk_arg_parse_all(n_args, args, kw, 5, allowed, v);
    // ulab_float_array makes a fresh array, so the query points can be overwritten with the
    // results and the caller's x is left alone.
    ulab_ndarray_t *xa = ulab_float_array(v[0].u_obj);
    ulab_ndarray_t *xpa = ulab_float_array(v[1].u_obj), *fpa = ulab_float_array(v[2].u_obj);
    if (xpa->ndim != 1 || fpa->ndim != 1 || ulab_len(xpa) != ulab_len(fpa)) {
        zk_raise_ValueError(ZK_ERROR_TEXT("fp and xp are not of the same length."));
    }
    // Needed before the first and last sample are read below.
    if (ulab_len(xpa) == 0) {
        zk_raise_ValueError(ZK_ERROR_TEXT("array of sample points is empty"));
    }
    const float *xp = (const float *)xpa->data, *fp = (const float *)fpa->data;
    size_t n = ulab_len(xpa);
    // Outside the sample range the result is a constant: the given left or right value, or the
    // nearest end sample when none was given.
    float left = given(v[3].u_obj) ? ulab_py_float(v[3].u_obj) : fp[0];
    float right = given(v[4].u_obj) ? ulab_py_float(v[4].u_obj) : fp[n - 1];
    float *o = (float *)xa->data;
    for (size_t i = 0; i < ulab_len(xa); i++) {
        float t = o[i];
        if (t < xp[0]) {
            o[i] = left;
        } else if (t > xp[n - 1]) {
            o[i] = right;
        } else if (t == xp[n - 1]) {
            o[i] = fp[n - 1];
        } else {
            // binary search for xp[j] <= t < xp[j+1]
            size_t lo = 0, hi = n - 1;
            // Keeps xp[lo] <= t < xp[hi] while halving the range, which requires xp to be in
            // increasing order; nothing here checks that.
            while (hi - lo > 1) {
                size_t mid = (lo + hi) / 2;
                if (xp[mid] <= t) {
                    lo = mid;
                } else {
                    hi = mid;
                }
            }
            float dx = xp[hi] - xp[lo];
            // Goes the same fraction of the way between the fp values as t lies between the xp
            // values: with points 0 and 10 and values 0 and 100, t = 2.5 gives 25. Equal sample
            // points would divide by zero, so the lower value is used for them.
            o[i] = dx == 0.0f ? fp[lo] : fp[lo] + (fp[hi] - fp[lo]) * (t - xp[lo]) / dx;
        }
    }
    if (is_number(v[0].u_obj)) {
        return zk_obj_new_float(o[0]);
    }
    return ZK_OBJ_FROM_PTR(xa);
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(ulab_interp_obj, 3, ulab_interp);

static zk_obj_t ulab_polyval(zk_obj_t p_in, zk_obj_t x_in) {
    ulab_ndarray_t *pa = ulab_float_array(p_in);
    const float *p = (const float *)pa->data;
    if (is_number(x_in)) {
        float x = ulab_py_float(x_in), r = 0.0f;
        // Horner's scheme, with the highest power first: each round multiplies the result so far
        // by x and adds the next coefficient. For 2, 3, 4 at x = 2 it runs 2, 7, 18. With no
        // coefficients the result is 0.
        for (size_t i = 0; i < ulab_len(pa); i++) {
            r = r * x + p[i];
        }
        return zk_obj_new_float(r);
    }
    // A fresh float array again, used for both the points and the results; x is read before o[j]
    // is overwritten.
    ulab_ndarray_t *xa = ulab_float_array(x_in);
    float *o = (float *)xa->data;
    for (size_t j = 0; j < ulab_len(xa); j++) {
        float x = o[j], r = 0.0f;
        for (size_t i = 0; i < ulab_len(pa); i++) {
            r = r * x + p[i];
        }
        o[j] = r;
    }
    return ZK_OBJ_FROM_PTR(xa);
}
static ZK_DEFINE_CONST_FUN_OBJ_2(ulab_polyval_obj, ulab_polyval);

static zk_obj_t ulab_polyfit(zk_obj_t x_in, zk_obj_t y_in, zk_obj_t deg_in) {
    ulab_ndarray_t *xa = ulab_float_array(x_in), *ya = ulab_float_array(y_in);
    zk_int_t deg = zk_obj_get_int(deg_in);
    if (deg < 0) {
        zk_raise_ValueError(ZK_ERROR_TEXT("expected deg >= 0"));
    }
    if (xa->ndim != 1 || ya->ndim != 1) {
        zk_raise_TypeError(ZK_ERROR_TEXT("expected 1D vector for x"));
    }
    if (ulab_len(xa) != ulab_len(ya)) {
        zk_raise_TypeError(ZK_ERROR_TEXT("expected x and y to have same length"));
    }
    if (ulab_len(xa) == 0) {
        zk_raise_TypeError(ZK_ERROR_TEXT("expected non-empty vector for x"));
    }
    size_t m = ulab_len(xa), n = (size_t)deg + 1;
    // deg + 1 coefficients cannot be determined from fewer points than that.
    if (m < n) {
        zk_raise_ValueError(ZK_ERROR_TEXT("polyfit needs at least deg + 1 points"));
    }
    // least squares through the QR factors of the Vandermonde matrix, highest power first
    const float *x = (const float *)xa->data, *y = (const float *)ya->data;
    float *vm = (float *)m_malloc_without_collect(m * n * sizeof(float));
    for (size_t i = 0; i < m; i++) {
        float pw = 1.0f;
        // The row is filled from the right so that the powers can be built by multiplication
        // alone. For x = 3 and degree 2 it becomes 9, 3, 1, matching the coefficient order that
        // polyval reads.
        for (size_t j = n; j-- > 0;) {
            vm[i * n + j] = pw;
            pw *= x[i];
        }
    }
    float *q = (float *)m_malloc_without_collect(m * n * sizeof(float));
    float *r = (float *)m_malloc_without_collect(n * n * sizeof(float));
    float *tau = (float *)m_malloc_without_collect(n * sizeof(float));
    ulab_qr(vm, m, n, q, r, tau);
    ulab_ndarray_t *out = ulab_new_1d(ULAB_FLOAT, n, false);
    float *c = (float *)out->data;
    // Forms the transpose of Q times y. With the matrix split into Q and R, the least-squares
    // coefficients are the solution of R c = Q'y, so this is the right-hand side for the
    // triangular solve.
    for (size_t j = 0; j < n; j++) {
        float s = 0.0f;
        for (size_t i = 0; i < m; i++) {
            s += q[i * n + j] * y[i];
        }
        c[j] = s;
    }
    // c goes in as the right-hand side and is replaced by the coefficients. The work buffers are
    // freed before ok is looked at, so they are released in the failing case too.
    bool ok = ulab_solve_triangular(r, n, c, 1, false, false);
    m_free(vm);
    m_free(q);
    m_free(r);
    m_free(tau);
    if (!ok) {
        zk_raise_ValueError(ZK_ERROR_TEXT("SVD did not converge in Linear Least Squares"));
    }
    return ZK_OBJ_FROM_PTR(out);
}
static ZK_DEFINE_CONST_FUN_OBJ_3(ulab_polyfit_obj, ulab_polyfit);

static zk_obj_t ulab_trapz(size_t n_args, const zk_obj_t *args, zk_map_t *kw) {
    static const zk_arg_t allowed[] = {ARG_REQ(ZK_QSTR_y), ARG_NONE(ZK_QSTR_x), ARG_NONE(ZK_QSTR_dx)};
    zk_arg_val_t v[3];
    zk_arg_parse_all(n_args, args, kw, 3, allowed, v);
    ulab_ndarray_t *ya = ulab_float_array(v[0].u_obj);
    if (ya->ndim != 1) {
        zk_raise_ValueError(ZK_ERROR_TEXT("trapz works on one-dimensional arrays"));
    }
    const float *y = (const float *)ya->data;
    float s = 0.0f;
    // A given x takes precedence and dx is then ignored; without x the points are taken as dx
    // apart, 1 by default.
    if (given(v[1].u_obj)) {
        ulab_ndarray_t *xa = ulab_float_array(v[1].u_obj);
        if (ulab_len(xa) != ulab_len(ya)) {
            zk_raise_ValueError(ZK_ERROR_TEXT("x and y must have the same length"));
        }
        const float *x = (const float *)xa->data;
        for (size_t i = 1; i < ulab_len(ya); i++) {
            s += 0.5f * (x[i] - x[i - 1]) * (y[i] + y[i - 1]);
        }
    } else {
        float dx = given(v[2].u_obj) ? ulab_py_float(v[2].u_obj) : 1.0f;
        // The area of each strip is its width times the mean of its two heights: y = 1, 3, 5 with
        // spacing 1 gives 2 + 4 = 6. Starting at 1 means that no points or a single one give 0.
        for (size_t i = 1; i < ulab_len(ya); i++) {
            s += 0.5f * dx * (y[i] + y[i - 1]);
        }
    }
    return zk_obj_new_float(s);
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(ulab_trapz_obj, 1, ulab_trapz);

static zk_obj_t ulab_size(zk_obj_t x) {
    // Going through ulab_as_array lets lists and numbers be measured too, at the cost of
    // converting them first.
    return ZK_OBJ_NEW_SMALL_INT(ulab_len(ulab_as_array(x)));
}
static ZK_DEFINE_CONST_FUN_OBJ_1(ulab_size_obj, ulab_size);

static zk_obj_t ulab_ndim(zk_obj_t x) {
    return ZK_OBJ_NEW_SMALL_INT(ulab_as_array(x)->ndim);
}
static ZK_DEFINE_CONST_FUN_OBJ_1(ulab_ndim_obj, ulab_ndim);

static zk_obj_t ulab_shape(zk_obj_t x) {
    return ulab_shape_tuple(ulab_as_array(x));
}
static ZK_DEFINE_CONST_FUN_OBJ_1(ulab_shape_obj, ulab_shape);

static zk_obj_t ulab_reshape_fn(zk_obj_t a, zk_obj_t shape) {
    zk_obj_t dest[3];
    // Calls the array's own reshape method, so the function and the method cannot drift apart. The
    // lookup fills the first two slots of dest and the argument goes into the third.
    zk_load_method(ZK_OBJ_FROM_PTR(ulab_as_array(a)), ZK_QSTR_reshape, dest);
    dest[2] = shape;
    return zk_call_method_n_kw(1, 0, dest);
}
static ZK_DEFINE_CONST_FUN_OBJ_2(ulab_reshape_obj, ulab_reshape_fn);

extern const zk_obj_fun_builtin_var_t ulab_transpose_obj;

// ---------------------------------------------------------------------------
// The module
// ---------------------------------------------------------------------------
extern const zk_obj_module_t ulab_numpy_fft_module;
extern const zk_obj_module_t ulab_numpy_linalg_module;

// What Python code sees as the module's names. Several names share one object: empty is zeros and
// so returns cleared memory, round is around, amin and amax are min and max, and float32 and
// complex64 are the same dtypes as float and complex. A function defined above is not reachable
// from the module until it has an entry here.
static const zk_rom_map_elem_t numpy_globals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___name__), ZK_ROM_QSTR(ZK_QSTR_ulab_dot_numpy)},
    {ZK_ROM_QSTR(ZK_QSTR_ndarray), ZK_ROM_PTR(&ulab_type_ndarray)},
    {ZK_ROM_QSTR(ZK_QSTR_fft), ZK_ROM_PTR(&ulab_numpy_fft_module)},
    {ZK_ROM_QSTR(ZK_QSTR_linalg), ZK_ROM_PTR(&ulab_numpy_linalg_module)},
    // types
    {ZK_ROM_QSTR(ZK_QSTR_bool), ZK_ROM_PTR(&ulab_dtype_objs[ULAB_BOOL])},
    {ZK_ROM_QSTR(ZK_QSTR_uint8), ZK_ROM_PTR(&ulab_dtype_objs[ULAB_UINT8])},
    {ZK_ROM_QSTR(ZK_QSTR_int8), ZK_ROM_PTR(&ulab_dtype_objs[ULAB_INT8])},
    {ZK_ROM_QSTR(ZK_QSTR_uint16), ZK_ROM_PTR(&ulab_dtype_objs[ULAB_UINT16])},
    {ZK_ROM_QSTR(ZK_QSTR_int16), ZK_ROM_PTR(&ulab_dtype_objs[ULAB_INT16])},
    {ZK_ROM_QSTR(ZK_QSTR_float), ZK_ROM_PTR(&ulab_dtype_objs[ULAB_FLOAT])},
    {ZK_ROM_QSTR(ZK_QSTR_float32), ZK_ROM_PTR(&ulab_dtype_objs[ULAB_FLOAT])},
    {ZK_ROM_QSTR(ZK_QSTR_complex), ZK_ROM_PTR(&ulab_dtype_objs[ULAB_COMPLEX])},
    {ZK_ROM_QSTR(ZK_QSTR_complex64), ZK_ROM_PTR(&ulab_dtype_objs[ULAB_COMPLEX])},
    // constants
    {ZK_ROM_QSTR(ZK_QSTR_pi), ZK_OBJ_NEW_CONST_FLOAT(0x40490fdb)},
    {ZK_ROM_QSTR(ZK_QSTR_e), ZK_OBJ_NEW_CONST_FLOAT(0x402df854)},
    {ZK_ROM_QSTR(ZK_QSTR_inf), ZK_OBJ_NEW_CONST_FLOAT(0x7f800000)},
    {ZK_ROM_QSTR(ZK_QSTR_nan), ZK_OBJ_NEW_CONST_FLOAT(0x7fc00000)},
    // creation
    {ZK_ROM_QSTR(ZK_QSTR_array), ZK_ROM_PTR(&ulab_array_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_asarray), ZK_ROM_PTR(&ulab_asarray_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_zeros), ZK_ROM_PTR(&ulab_zeros_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_ones), ZK_ROM_PTR(&ulab_ones_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_empty), ZK_ROM_PTR(&ulab_zeros_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_full), ZK_ROM_PTR(&ulab_full_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_arange), ZK_ROM_PTR(&ulab_arange_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_linspace), ZK_ROM_PTR(&ulab_linspace_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_logspace), ZK_ROM_PTR(&ulab_logspace_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_eye), ZK_ROM_PTR(&ulab_eye_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_diag), ZK_ROM_PTR(&ulab_diag_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_concatenate), ZK_ROM_PTR(&ulab_concatenate_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_frombuffer), ZK_ROM_PTR(&ulab_frombuffer_obj)},
    // element-wise
    {ZK_ROM_QSTR(ZK_QSTR_sin), ZK_ROM_PTR(&ulab_sin_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_cos), ZK_ROM_PTR(&ulab_cos_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_tan), ZK_ROM_PTR(&ulab_tan_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_arcsin), ZK_ROM_PTR(&ulab_arcsin_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_arccos), ZK_ROM_PTR(&ulab_arccos_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_arctan), ZK_ROM_PTR(&ulab_arctan_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_arctan2), ZK_ROM_PTR(&ulab_arctan2_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_sinh), ZK_ROM_PTR(&ulab_sinh_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_cosh), ZK_ROM_PTR(&ulab_cosh_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_tanh), ZK_ROM_PTR(&ulab_tanh_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_exp), ZK_ROM_PTR(&ulab_exp_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_expm1), ZK_ROM_PTR(&ulab_expm1_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_log), ZK_ROM_PTR(&ulab_log_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_log2), ZK_ROM_PTR(&ulab_log2_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_log10), ZK_ROM_PTR(&ulab_log10_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_sqrt), ZK_ROM_PTR(&ulab_sqrt_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_ceil), ZK_ROM_PTR(&ulab_ceil_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_floor), ZK_ROM_PTR(&ulab_floor_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_around), ZK_ROM_PTR(&ulab_around_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_round), ZK_ROM_PTR(&ulab_around_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_degrees), ZK_ROM_PTR(&ulab_degrees_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_radians), ZK_ROM_PTR(&ulab_radians_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_sign), ZK_ROM_PTR(&ulab_sign_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_clip), ZK_ROM_PTR(&ulab_clip_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_where), ZK_ROM_PTR(&ulab_where_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_maximum), ZK_ROM_PTR(&ulab_maximum_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_minimum), ZK_ROM_PTR(&ulab_minimum_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_abs), ZK_ROM_PTR(&ulab_abs_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_absolute), ZK_ROM_PTR(&ulab_abs_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_isfinite), ZK_ROM_PTR(&ulab_isfinite_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_isinf), ZK_ROM_PTR(&ulab_isinf_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_isnan), ZK_ROM_PTR(&ulab_isnan_obj)},
    // reductions
    {ZK_ROM_QSTR(ZK_QSTR_sum), ZK_ROM_PTR(&ulab_sum_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_mean), ZK_ROM_PTR(&ulab_mean_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_std), ZK_ROM_PTR(&ulab_std_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_min), ZK_ROM_PTR(&ulab_min_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_max), ZK_ROM_PTR(&ulab_max_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_amin), ZK_ROM_PTR(&ulab_min_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_amax), ZK_ROM_PTR(&ulab_max_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_argmin), ZK_ROM_PTR(&ulab_argmin_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_argmax), ZK_ROM_PTR(&ulab_argmax_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_median), ZK_ROM_PTR(&ulab_median_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_all), ZK_ROM_PTR(&ulab_all_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_any), ZK_ROM_PTR(&ulab_any_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_cumsum), ZK_ROM_PTR(&ulab_cumsum_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_diff), ZK_ROM_PTR(&ulab_diff_obj)},
    // ordering and shape
    {ZK_ROM_QSTR(ZK_QSTR_sort), ZK_ROM_PTR(&ulab_sort_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_argsort), ZK_ROM_PTR(&ulab_argsort_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_flip), ZK_ROM_PTR(&ulab_flip_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_roll), ZK_ROM_PTR(&ulab_roll_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_reshape), ZK_ROM_PTR(&ulab_reshape_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_transpose), ZK_ROM_PTR(&ulab_transpose_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_size), ZK_ROM_PTR(&ulab_size_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_ndim), ZK_ROM_PTR(&ulab_ndim_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_shape), ZK_ROM_PTR(&ulab_shape_obj)},
    // products and polynomials
    {ZK_ROM_QSTR(ZK_QSTR_dot), ZK_ROM_PTR(&ulab_dot_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_cross), ZK_ROM_PTR(&ulab_cross_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_trace), ZK_ROM_PTR(&ulab_trace_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_convolve), ZK_ROM_PTR(&ulab_convolve_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_interp), ZK_ROM_PTR(&ulab_interp_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_polyfit), ZK_ROM_PTR(&ulab_polyfit_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_polyval), ZK_ROM_PTR(&ulab_polyval_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_trapz), ZK_ROM_PTR(&ulab_trapz_obj)},
};
static ZK_DEFINE_CONST_DICT(numpy_globals, numpy_globals_table);

// In C++ a const object at file level is private to its file unless it was declared extern first,
// so this declaration is what gives the module external linkage.
extern const zk_obj_module_t ulab_numpy_module;
const zk_obj_module_t ulab_numpy_module = {{&zk_type_module}, (zk_obj_dict_t *)&numpy_globals};
ZK_REGISTER_MODULE(ZK_QSTR_ulab_dot_numpy, ulab_numpy_module);
