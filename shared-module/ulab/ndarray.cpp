// The ndarray object: creation, conversion, element-wise arithmetic with broadcasting.
#include "shared-module/ulab/ndarray.h"
#include <math.h>
#include <string.h>

// ---------------------------------------------------------------------------
// dtype objects: printing as numpy's, callable to convert a number
// ---------------------------------------------------------------------------
static const uint16_t dtype_names[ULAB_NUM_DTYPES] = {
    ZK_QSTR_bool, ZK_QSTR_uint8, ZK_QSTR_int8, ZK_QSTR_uint16, ZK_QSTR_int16, ZK_QSTR_float32, ZK_QSTR_complex64,
};

// The stored dtype number indexes dtype_names directly, so str() yields the bare name such as
// uint8 while the other print kinds wrap it as dtype('uint8').
static void dtype_print(const zk_print_t *print, zk_obj_t self_in, zk_print_kind_t kind) {
    ulab_dtype_obj_t *self = ZK_OBJ_TO_PTR(self_in);
    if (kind == PRINT_STR) {
        zk_printf(print, "%q", dtype_names[self->dtype]);
    } else {
        zk_printf(print, "dtype('%q')", dtype_names[self->dtype]);
    }
}

// Called with no argument it gives the dtype's zero. An array argument is copied with its elements
// converted. Another value is written into a scratch element and read back, so it picks up the
// rounding or narrowing that storing it in an array of this dtype would cause.
static zk_obj_t dtype_call(zk_obj_t self_in, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    zk_arg_check_num(n_args, n_kw, 0, 1, false);
    ulab_dtype_obj_t *self = ZK_OBJ_TO_PTR(self_in);
    if (n_args == 0) {
        // Eight bytes cover the widest element, a complex64 made of two 4-byte floats.
        uint8_t buf[8] = {0};
        return ulab_get_item(self->dtype, buf);
    }
    if (ulab_is_ndarray(args[0])) {
        return ZK_OBJ_FROM_PTR(ulab_copy((ulab_ndarray_t *)ZK_OBJ_TO_PTR(args[0]), self->dtype));
    }
    uint8_t buf[8];
    ulab_set_item(self->dtype, buf, args[0]);
    return ulab_get_item(self->dtype, buf);
}

static zk_obj_t dtype_binary_op(int op, zk_obj_t lhs, zk_obj_t rhs) {
    if (op == ZK_BINARY_OP_EQUAL) {
        if (zk_obj_is_type(rhs, &ulab_type_dtype)) {
            // Two dtypes compare by object identity, which works because ulab_dtype_objs supplies
            // one object for each dtype. A second object with the same dtype number would compare
            // unequal.
            return ZK_OBJ_NEW_BOOL(lhs == rhs);
        }
        if (zk_obj_is_str(rhs)) {
            ulab_dtype_obj_t *self = ZK_OBJ_TO_PTR(lhs);
            return ZK_OBJ_NEW_BOOL(zk_obj_str_get_qstr(rhs) == dtype_names[self->dtype]);
        }
        return zk_const_false;
    }
    return ZK_OBJ_NULL;
}

// Answers a lookup when dest[0] arrives empty, and otherwise leaves the request untouched. A name
// other than itemsize or name also leaves dest as it was.
static void dtype_attr(zk_obj_t self_in, qstr attr, zk_obj_t *dest) {
    if (dest[0] != ZK_OBJ_NULL) {
        return;
    }
    ulab_dtype_obj_t *self = ZK_OBJ_TO_PTR(self_in);
    if (attr == ZK_QSTR_itemsize) {
        dest[0] = ZK_OBJ_NEW_SMALL_INT(ulab_itemsize[self->dtype]);
    } else if (attr == ZK_QSTR_name) {
        dest[0] = ZK_OBJ_NEW_QSTR(dtype_names[self->dtype]);
    }
}

ZK_DEFINE_CONST_OBJ_TYPE(ulab_type_dtype, ZK_QSTR_dtype, ZK_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE,
    print, dtype_print,
    call, dtype_call,
    binary_op, dtype_binary_op,
    attr, dtype_attr);

// The entries follow the same order as dtype_names. Printing indexes the names by the dtype field
// and ulab_parse_dtype returns a name's index as the dtype, so a new dtype has to take the same
// position in both tables.
const ulab_dtype_obj_t ulab_dtype_objs[ULAB_NUM_DTYPES] = {
    {{&ulab_type_dtype}, ULAB_BOOL}, {{&ulab_type_dtype}, ULAB_UINT8}, {{&ulab_type_dtype}, ULAB_INT8},
    {{&ulab_type_dtype}, ULAB_UINT16}, {{&ulab_type_dtype}, ULAB_INT16}, {{&ulab_type_dtype}, ULAB_FLOAT},
    {{&ulab_type_dtype}, ULAB_COMPLEX},
};

// Accepts a dtype object, the Python types float, bool and complex, or a name string. The Python
// type int is not among them and ends in the TypeError.
uint8_t ulab_parse_dtype(zk_obj_t o) {
    if (zk_obj_is_type(o, &ulab_type_dtype)) {
        return ((ulab_dtype_obj_t *)ZK_OBJ_TO_PTR(o))->dtype;
    }
    if (o == ZK_OBJ_FROM_PTR(&zk_type_float)) {
        return ULAB_FLOAT;
    }
    if (o == ZK_OBJ_FROM_PTR(&zk_type_bool)) {
        return ULAB_BOOL;
    }
    if (o == ZK_OBJ_FROM_PTR(&zk_type_complex)) {
        return ULAB_COMPLEX;
    }
    if (zk_obj_is_str(o)) {
        qstr q = zk_obj_str_get_qstr(o);
        for (int i = 0; i < ULAB_NUM_DTYPES; i++) {
            if (q == dtype_names[i]) {
                return (uint8_t)i;
            }
        }
        // The name table holds float32 but not plain float, so that alias needs its own test.
        if (q == ZK_QSTR_float) {
            return ULAB_FLOAT;
        }
    }
    zk_raise_TypeError(ZK_ERROR_TEXT("data type not understood"));
}

// ---------------------------------------------------------------------------
// Allocation
// ---------------------------------------------------------------------------
static ulab_ndarray_t *new_header(uint8_t dtype, int ndim) {
    ulab_ndarray_t *a = zk_obj_malloc(ulab_ndarray_t, &ulab_type_ndarray);
    a->dtype = dtype;
    a->ndim = (uint8_t)ndim;
    a->readonly = 0;
    a->spare = 0;
    for (int i = 0; i < ULAB_MAX_DIMS; i++) {
        a->shape[i] = 1;
        a->strides[i] = 0;
    }
    a->data = nullptr;
    a->owner = ZK_OBJ_NULL;
    return a;
}

// Builds a packed row-major array from the ndim lengths in shape, which are left-aligned in the
// argument and right-aligned in the header. A float32 array of shape (2, 3) gets shape {1, 1, 2,
// 3} and byte strides {0, 0, 12, 4}.
ulab_ndarray_t *ulab_new(uint8_t dtype, int ndim, const int32_t *shape, bool zero) {
    if (ndim > ULAB_MAX_DIMS) {
        zk_raise_ValueError(ZK_ERROR_TEXT("maximum number of dimensions is 4"));
    }
    size_t len = 1;
    for (int i = 0; i < ndim; i++) {
        if (shape[i] < 0) {
            zk_raise_ValueError(ZK_ERROR_TEXT("negative dimensions are not allowed"));
        }
        // The limit keeps the element count within int32, the type in which axis lengths and
        // flattened lengths are stored. The overflow test is needed as well, because a wrapped
        // product could come out small and pass the limit.
        if (__builtin_mul_overflow(len, (size_t)shape[i], &len) || len > 0x7fffffff) {
            zk_raise_MemoryError();
        }
    }
    ulab_ndarray_t *a = new_header(dtype, ndim);
    size_t isz = ulab_itemsize[dtype];
    // element memory holds no pointers: the collector need not scan it
    a->data = (uint8_t *)m_malloc_without_collect(zk_size_mul_add(len, isz, 0) ? zk_size_mul_add(len, isz, 0) : 1);
    // the collector hands out zeroed blocks, so zero needs no work here
    (void)zero;
    int32_t stride = (int32_t)isz;
    // Strides grow from the last axis outwards, since each one is the byte size of everything to
    // its right.
    for (int i = ndim - 1; i >= 0; i--) {
        int d = ULAB_MAX_DIMS - ndim + i;
        a->shape[d] = shape[i];
        a->strides[d] = stride;
        // A zero length counts as 1 here so that outer strides do not collapse to 0. A uint8 shape
        // of (2, 0, 3) gets strides 3, 3 and 1.
        stride *= shape[i] ? shape[i] : 1;
    }
    return a;
}

ulab_ndarray_t *ulab_new_1d(uint8_t dtype, size_t n, bool zero) {
    // The length has to be tested before the cast, because a larger value could turn negative or
    // wrap to a small one in int32.
    if (n > 0x7fffffff) {
        zk_raise_MemoryError();
    }
    int32_t s = (int32_t)n;
    return ulab_new(dtype, 1, &s, zero);
}

// Skips the padding entries of the right-aligned shape: with ndim 2 it passes the address of entry
// 2. The data is not copied, and the strides are recomputed, so the result is packed even if a is
// a strided view.
ulab_ndarray_t *ulab_new_like(const ulab_ndarray_t *a, uint8_t dtype, bool zero) {
    return ulab_new(dtype, a->ndim, a->shape + ULAB_MAX_DIMS - a->ndim, zero);
}

// Makes a second header on the same element memory, with the same shape, strides and readonly flag
// for the caller to adjust. Writing through the view changes the array it came from.
ulab_ndarray_t *ulab_view(const ulab_ndarray_t *a) {
    ulab_ndarray_t *v = zk_obj_malloc(ulab_ndarray_t, &ulab_type_ndarray);
    *v = *a;
    // The owner is the array that first held the memory, even for a view of a view, so chains of
    // views do not build up. The reference is there to keep that array, and with it the data,
    // reachable.
    v->owner = a->owner != ZK_OBJ_NULL ? a->owner : ZK_OBJ_FROM_PTR(a);
    return v;
}

// Compares each stride with the one a packed row-major layout would have, starting from the last
// axis. Float32 strides (12, 4) for shape (2, 3) pass, while its transpose with shape (3, 2) and
// strides (4, 12) fails at once because 12 is not 4. An array with ndim 0 passes without entering
// the loop.
bool ulab_is_contiguous(const ulab_ndarray_t *a) {
    int32_t stride = ulab_isz(a);
    for (int d = ULAB_MAX_DIMS - 1; d >= ULAB_MAX_DIMS - a->ndim; d--) {
        // The stride of a length-1 axis is never stepped along, so its value does not matter.
        if (a->shape[d] != 1 && a->strides[d] != stride) {
            return false;
        }
        stride *= a->shape[d];
    }
    return true;
}

static void copy_into(ulab_ndarray_t *dst, const ulab_ndarray_t *src);

// Returns a packed, writable array with its own memory, whatever the layout or readonly flag of a.
// Complex input is refused for a real target because the imaginary part would be lost.
ulab_ndarray_t *ulab_copy(const ulab_ndarray_t *a, uint8_t dtype) {
    if (a->dtype == ULAB_COMPLEX && dtype != ULAB_COMPLEX) {
        zk_raise_TypeError(ZK_ERROR_TEXT("can't convert complex to float"));
    }
    ulab_ndarray_t *c = ulab_new_like(a, dtype, false);
    copy_into(c, a);
    return c;
}

// The fresh copy is packed in row order, so flattening needs no second move of data, just a
// rewritten header. A float32 copy of shape (2, 3) becomes {1, 1, 1, 6} with a last stride of 4.
ulab_ndarray_t *ulab_flat_copy(const ulab_ndarray_t *a) {
    ulab_ndarray_t *c = ulab_copy(a, a->dtype);
    int32_t total = (int32_t)ulab_len(c);
    c->ndim = 1;
    for (int d = 0; d < ULAB_MAX_DIMS - 1; d++) {
        c->shape[d] = 1;
        c->strides[d] = 0;
    }
    c->shape[ULAB_MAX_DIMS - 1] = total;
    c->strides[ULAB_MAX_DIMS - 1] = ulab_isz(c);
    return c;
}

// Hands back a itself when it already has the wanted dtype and layout, so the result may share
// memory with the argument. A caller that means to write into it without changing a should use
// ulab_copy.
ulab_ndarray_t *ulab_contiguous(ulab_ndarray_t *a, uint8_t dtype) {
    if (a->dtype == dtype && ulab_is_contiguous(a)) {
        return a;
    }
    return ulab_copy(a, dtype);
}

zk_obj_t ulab_shape_tuple(const ulab_ndarray_t *a) {
    zk_obj_t items[ULAB_MAX_DIMS];
    for (int i = 0; i < a->ndim; i++) {
        items[i] = ZK_OBJ_NEW_SMALL_INT(ulab_dim(a, i));
    }
    return zk_obj_new_tuple(a->ndim, items);
}

// Fills shape from index 0, left-aligned as ulab_new expects, and returns the number of axes. The
// buffer needs room for ULAB_MAX_DIMS entries. With allow_unknown, a -1 is stored as it is for the
// caller to resolve, and several of them are not rejected here. An empty tuple returns 0.
int ulab_parse_shape(zk_obj_t o, int32_t *shape, bool allow_unknown) {
    if (zk_obj_is_int(o)) {
        shape[0] = (int32_t)zk_obj_get_int(o);
        if (shape[0] < 0 && !(allow_unknown && shape[0] == -1)) {
            zk_raise_ValueError(ZK_ERROR_TEXT("negative dimensions are not allowed"));
        }
        return 1;
    }
    size_t n;
    zk_obj_t *items;
    if (!zk_obj_is_type(o, &zk_type_tuple) && !zk_obj_is_type(o, &zk_type_list)) {
        zk_raise_TypeError(ZK_ERROR_TEXT("shape must be an int or a tuple of ints"));
    }
    zk_obj_get_array(o, &n, &items);
    if (n > ULAB_MAX_DIMS) {
        zk_raise_ValueError(ZK_ERROR_TEXT("maximum number of dimensions is 4"));
    }
    for (size_t i = 0; i < n; i++) {
        shape[i] = (int32_t)zk_obj_get_int(items[i]);
        if (shape[i] < 0 && !(allow_unknown && shape[i] == -1)) {
            zk_raise_ValueError(ZK_ERROR_TEXT("negative dimensions are not allowed"));
        }
    }
    return (int)n;
}

// Negative axes count from the end: with ndim 3, -1 becomes 2 and -3 becomes 0, while 3 and -4
// raise. With ndim 0 there is no valid axis, so every value raises.
int ulab_axis(zk_obj_t axis, int ndim) {
    zk_int_t ax = zk_obj_get_int(axis);
    if (ax < -ndim || ax >= ndim) {
        zk_raise_msg_varg(&zk_type_ValueError,
            ZK_ERROR_TEXT("axis %d is out of bounds for array of dimension %d"), (int)ax, ndim);
    }
    return ax < 0 ? (int)(ax + ndim) : (int)ax;
}

// ---------------------------------------------------------------------------
// Elements as Python values
// ---------------------------------------------------------------------------
double ulab_py_double(zk_obj_t o) {
    // Ints, bools and other non-float objects have no decimal digits to recover, so their value is
    // simply widened.
    if (!zk_obj_is_float(o)) {
        return (double)zk_obj_get_float(o);
    }
    float f = zk_obj_float_get(o);
    // Zero has to leave here because log10(0) is minus infinity, and infinities and NaN have no
    // decimal digits to search for.
    if (!isfinite(f) || f == 0.0f) {
        return (double)f;
    }
    double d = fabs((double)f);
    // The scale starts at the power of ten of the leading digit, for instance 1 for 2.5 and 0.1
    // for 0.25.
    double scale = pow(10.0, floor(log10(d)));
    // Looks for the shortest decimal, up to eight digits, that produces the same float object. For
    // 2.5 one digit gives 2, which fails, and two digits give 25 * 0.1 = 2.5, which is returned as
    // a double. A float near 0.1 thus comes back as the double nearest to 0.1 and not as the
    // widened float.
    for (int digits = 1; digits <= 8; digits++, scale /= 10.0) {
        double v = copysign(nearbyint(d / scale) * scale, (double)f);
        // The test compares object words, not numbers, so it succeeds just where equal floats are
        // represented by equal words. Where nothing matches, the function falls through to the
        // plainly widened value.
        if (zk_obj_new_float((float)v) == o) {
            return v;
        }
    }
    return (double)f;
}

float ulab_py_float(zk_obj_t o) {
    return (float)ulab_py_double(o);
}

float ulab_get_float(uint8_t dt, const uint8_t *p) {
    float f;
    // A one-element load: the stride is 0 because there is no second element to step to.
    ulab_load_f(dt, p, 0, 1, &f);
    return f;
}

void ulab_set_float(uint8_t dt, uint8_t *p, float v) {
    ulab_store_f(dt, p, 0, 1, &v);
}

// Reads one element at p and returns a new Python value. A nonzero byte counts as True for bool,
// and the small integer types are widened to int32 first, which holds their full range.
zk_obj_t ulab_get_item(uint8_t dt, const uint8_t *p) {
    switch (dt) {
        case ULAB_BOOL: return ZK_OBJ_NEW_BOOL(*p != 0);
        case ULAB_FLOAT: return zk_obj_new_float(ulab_get_float(dt, p));
        case ULAB_COMPLEX: {
            float v[2];
            // The two floats are copied out bytewise, so p needs no float alignment.
            memcpy(v, p, sizeof(v));
            return zk_obj_new_complex(v[0], v[1]);
        }
        default: {
            int32_t i;
            ulab_load_i(dt, p, 0, 1, &i);
            return ZK_OBJ_NEW_SMALL_INT(i);
        }
    }
}

// Stores one Python value at p, converting it to dt. The tests run from specific to general:
// one-element arrays are unwrapped, complex targets take their own route, integers avoid float so
// that no digits are lost, and what remains must convert to a float or raise.
void ulab_set_item(uint8_t dt, uint8_t *p, zk_obj_t v) {
    if (ulab_is_ndarray(v)) {
        ulab_ndarray_t *a = ZK_OBJ_TO_PTR(v);
        if (ulab_len(a) != 1) {
            zk_raise_ValueError(ZK_ERROR_TEXT("setting an array element with a sequence."));
        }
        // With exactly one element its address is a->data whatever the strides are. The unwrapped
        // value then goes through the same conversions as a plain number.
        v = ulab_get_item(a->dtype, a->data);
    }
    if (dt == ULAB_COMPLEX) {
        float c[2];
        zk_obj_get_complex(v, &c[0], &c[1]);
        memcpy(p, c, sizeof(c));
        return;
    }
    if (zk_obj_is_small_int(v) || zk_obj_is_bool(v)) {
        int32_t i = zk_obj_is_bool(v) ? (v == zk_const_true) : (int32_t)ZK_OBJ_SMALL_INT_VALUE(v);
        ulab_store_i(dt, p, 0, 1, &i);
        return;
    }
    // An int too large for a small int lands here and is narrowed to 32 bits before the store.
    if (zk_obj_is_int(v)) {
        int32_t i = (int32_t)zk_obj_get_int_truncated(v);
        ulab_store_i(dt, p, 0, 1, &i);
        return;
    }
    if (zk_obj_is_type(v, &zk_type_complex)) {
        zk_raise_TypeError(ZK_ERROR_TEXT("can't convert complex to float"));
    }
    float f;
    if (zk_obj_is_float(v)) {
        f = ulab_py_float(v);
    } else if (!zk_obj_get_float_maybe(v, &f)) {
        // Sequences get their own message because the usual cause is a nested list that is deeper
        // than the target, not a value of the wrong type.
        if (zk_obj_is_type(v, &zk_type_list) || zk_obj_is_type(v, &zk_type_tuple)) {
            zk_raise_ValueError(ZK_ERROR_TEXT("setting an array element with a sequence."));
        }
        zk_raise_msg_varg(&zk_type_TypeError, ZK_ERROR_TEXT("can't convert %s to float"), zk_obj_get_type_str(v));
    }
    ulab_store_f(dt, p, 0, 1, &f);
}

void ulab_require_real(const ulab_ndarray_t *a) {
    if (a->dtype == ULAB_COMPLEX) {
        zk_raise_TypeError(ZK_ERROR_TEXT("complex arrays are not supported here"));
    }
}

// Returns a new packed buffer with the elements of a in row order, converted to float. It shares
// no memory with a, so the caller may overwrite it. An empty array still gets a one-byte block.
float *ulab_floats(const ulab_ndarray_t *a) {
    ulab_require_real(a);
    float *out = (float *)m_malloc_without_collect(ulab_len(a) ? ulab_len(a) * sizeof(float) : 1);
    float *q = out;
    if (ulab_is_contiguous(a)) {
        ulab_load_f(a->dtype, a->data, ulab_isz(a), ulab_len(a), out);
        return out;
    }
    // Strided arrays are gathered lane by lane along the last axis, with q moving on by each
    // lane's length, so the order in which lanes are visited decides the order of the output. An
    // ndim of 0 counts as contiguous and has already returned, so the axis here cannot be -1.
    ulab_lanes(a, a->ndim - 1, [&](uint8_t *p, int32_t st, size_t n, size_t) {
        ulab_load_f(a->dtype, p, st, n, q);
        q += n;
    });
    return out;
}

// The final copy is made even if the input is a float array already, so callers can change the
// result in place without touching the argument.
ulab_ndarray_t *ulab_float_array(zk_obj_t o) {
    ulab_ndarray_t *a = ulab_as_array(o);
    ulab_require_real(a);
    return ulab_copy(a, ULAB_FLOAT);
}

// ---------------------------------------------------------------------------
// Conversion from Python objects
// ---------------------------------------------------------------------------
static bool is_seq(zk_obj_t o) {
    // These are the types that add a level of nesting. Anything else, including a string or a
    // range inside a list, is treated as a single element.
    return zk_obj_is_type(o, &zk_type_list) || zk_obj_is_type(o, &zk_type_tuple) || ulab_is_ndarray(o);
}

static size_t seq_len(zk_obj_t o) {
    if (ulab_is_ndarray(o)) {
        ulab_ndarray_t *a = ZK_OBJ_TO_PTR(o);
        // An array without axes stands for one value, so its length is taken as 1.
        return a->ndim ? (size_t)ulab_dim(a, 0) : 1;
    }
    size_t n;
    zk_obj_t *items;
    zk_obj_get_array(o, &n, &items);
    return n;
}

// Shape of a nested sequence, found along its first elements; returns ndim.
static int nested_shape(zk_obj_t o, int32_t *shape) {
    // The shape is read down the first items alone, so siblings of another length go unnoticed
    // until fill_nested checks them. For [[1, 2], [3]] the result is (2, 2), and the fill then
    // raises at the second row.
    int nd = 0;
    while (true) {
        if (ulab_is_ndarray(o)) {
            ulab_ndarray_t *a = ZK_OBJ_TO_PTR(o);
            // The test comes before the loop writes, because shape has just ULAB_MAX_DIMS entries.
            // A list of 4-d arrays would need a fifth.
            if (nd + a->ndim > ULAB_MAX_DIMS) {
                zk_raise_ValueError(ZK_ERROR_TEXT("maximum number of dimensions is 4"));
            }
            for (int i = 0; i < a->ndim; i++) {
                shape[nd++] = ulab_dim(a, i);
            }
            return nd;
        }
        if (!is_seq(o)) {
            return nd;
        }
        if (nd == ULAB_MAX_DIMS) {
            zk_raise_ValueError(ZK_ERROR_TEXT("maximum number of dimensions is 4"));
        }
        size_t n;
        zk_obj_t *items;
        zk_obj_get_array(o, &n, &items);
        shape[nd++] = (int32_t)n;
        // An empty list has no first item to follow, so the descent ends with a length of 0: [[],
        // []] gives (2, 0).
        if (n == 0) {
            return nd;
        }
        o = items[0];
    }
}

static size_t shape_product(const int32_t *shape, int nd) {
    size_t n = 1;
    for (int i = 0; i < nd; i++) {
        n *= (size_t)shape[i];
    }
    return n;
}

// Whether every element is a bool, and whether any is complex.
static void scan_kinds(zk_obj_t o, bool *all_bool, bool *any_complex) {
    // The flags are only ever moved one way, so the caller must start with all_bool true and
    // any_complex false. An array is judged by its dtype without a visit to its elements.
    if (ulab_is_ndarray(o)) {
        ulab_ndarray_t *a = ZK_OBJ_TO_PTR(o);
        if (a->dtype != ULAB_BOOL) {
            *all_bool = false;
        }
        if (a->dtype == ULAB_COMPLEX) {
            *any_complex = true;
        }
        return;
    }
    if (is_seq(o)) {
        size_t n;
        zk_obj_t *items;
        zk_obj_get_array(o, &n, &items);
        for (size_t i = 0; i < n; i++) {
            scan_kinds(items[i], all_bool, any_complex);
        }
        return;
    }
    if (!zk_obj_is_bool(o)) {
        *all_bool = false;
    }
    if (zk_obj_is_type(o, &zk_type_complex)) {
        *any_complex = true;
    }
}

// Walks the nested sequence depth first and writes elements at *pp, which moves forward through
// the destination. The destination therefore has to be packed in row order, as it is when fresh
// from ulab_new. At each level the length is checked against the shape that nested_shape found.
static void fill_nested(ulab_ndarray_t *a, zk_obj_t o, int depth, const int32_t *shape, int nd, uint8_t **pp) {
    if (depth == nd) {
        // At the innermost level a sequence means the nesting is deeper here than along the first
        // items. An array with ndim 0 is let through because it stands for a single value.
        if (is_seq(o) && !(ulab_is_ndarray(o) && ((ulab_ndarray_t *)ZK_OBJ_TO_PTR(o))->ndim == 0)) {
            goto inhomogeneous;
        }
        ulab_set_item(a->dtype, *pp, o);
        *pp += ulab_isz(a);
        return;
    }
    if (!is_seq(o) || (int32_t)seq_len(o) != shape[depth]) {
        goto inhomogeneous;
    }
    if (ulab_is_ndarray(o)) {
        ulab_ndarray_t *src = ZK_OBJ_TO_PTR(o);
        // The sub-array must supply exactly the axes still to be filled, and the loop below checks
        // their lengths. Without this, copy_into would stretch or misread an array of another
        // shape.
        if (src->ndim != nd - depth) {
            goto inhomogeneous;
        }
        for (int i = 0; i < src->ndim; i++) {
            if (ulab_dim(src, i) != shape[depth + i]) {
                goto inhomogeneous;
            }
        }
        // a contiguous block of the destination takes the sub-array
        ulab_ndarray_t part = *a;
        part.ndim = src->ndim;
        part.data = *pp;
        // The trailing axes inherited from a already describe the sub-block, so just the leading
        // ones are reset. When a row of shape (3) goes into a (2, 3) array, part becomes {1, 1, 1,
        // 3}. If the leading 2 stayed, copy_into would write two rows from *pp.
        for (int d = 0; d < ULAB_MAX_DIMS - src->ndim; d++) {
            part.shape[d] = 1;
            part.strides[d] = 0;
        }
        copy_into(&part, src);
        *pp += (size_t)ulab_len(src) * ulab_isz(a);
        return;
    }
    {
        size_t n;
        zk_obj_t *items;
        zk_obj_get_array(o, &n, &items);
        for (size_t i = 0; i < n; i++) {
            fill_nested(a, items[i], depth + 1, shape, nd, pp);
        }
        return;
    }
inhomogeneous:
    zk_raise_ValueError(ZK_ERROR_TEXT("setting an array element with a sequence. The requested array has an inhomogeneous shape"));
}

// Builds a new array from an array, number, nested sequence or iterable, and a negative dtype asks
// for the type to be inferred. The order matters: the shape is found first, then the kinds, then
// memory is allocated and filled, and the filling is what detects irregular nesting.
ulab_ndarray_t *ulab_from_obj(zk_obj_t o, int dtype) {
    if (ulab_is_ndarray(o)) {
        ulab_ndarray_t *a = ZK_OBJ_TO_PTR(o);
        return ulab_copy(a, dtype < 0 ? a->dtype : (uint8_t)dtype);
    }
    if (!is_seq(o) && !zk_obj_is_int(o) && !zk_obj_is_bool(o) && !zk_obj_is_float(o)
        && !zk_obj_is_type(o, &zk_type_complex)) {
        zk_buffer_info_t info;
        // Strings, dicts and objects that expose a buffer are refused here, although some of them
        // could be iterated. The typed array object also exposes a buffer, which is why it is let
        // through by name.
        if (zk_obj_is_str(o) || zk_obj_is_type(o, &zk_type_dict) || zk_get_buffer(o, &info, ZK_BUFFER_READ)) {
            if (!zk_obj_is_type(o, &zk_type_array)) {
                zk_raise_TypeError(ZK_ERROR_TEXT("can't convert this object to an array"));
            }
        }
        // other iterables (range, generators, array.array): their items as a list
        o = zk_call_function_1(ZK_OBJ_FROM_PTR(&zk_type_list), o);
    }
    int32_t shape[ULAB_MAX_DIMS];
    int nd = nested_shape(o, shape);
    bool all_bool = true, any_complex = false;
    scan_kinds(o, &all_bool, &any_complex);
    if (nd > 0 && shape_product(shape, nd) == 0) {
        all_bool = false;   // an empty list is float, as in numpy
    }
    if (dtype < 0) {
        // Python ints are not given an integer dtype by inference: [1, 2] becomes float, [True,
        // False] becomes bool, and [True, 2] becomes float because one element is not a bool. A
        // single complex value makes the whole array complex.
        dtype = any_complex ? ULAB_COMPLEX : all_bool ? ULAB_BOOL : ULAB_FLOAT;
    }
    if (nd == 0) {
        // a number becomes a one-element array (there are no 0-d arrays)
        ulab_ndarray_t *a = ulab_new_1d((uint8_t)dtype, 1, false);
        ulab_set_item(a->dtype, a->data, o);
        return a;
    }
    ulab_ndarray_t *a = ulab_new((uint8_t)dtype, nd, shape, false);
    uint8_t *p = a->data;
    if (ulab_len(a) != 0) {
        fill_nested(a, o, 0, shape, nd, &p);
    } else {
        // an empty nested list must still be regular: [[], [1]] is not
        fill_nested(a, o, 0, shape, nd, &p);
    }
    return a;
}

// An existing array is returned itself, not copied, so callers must treat the result as borrowed
// and copy it before writing.
ulab_ndarray_t *ulab_as_array(zk_obj_t o) {
    if (ulab_is_ndarray(o)) {
        return ZK_OBJ_TO_PTR(o);
    }
    return ulab_from_obj(o, -1);
}

// ---------------------------------------------------------------------------
// Element-wise machinery
// ---------------------------------------------------------------------------
// An operand of an element-wise loop: an array (broadcast to the loop's shape) or a constant.
typedef struct {
    uint8_t *data;
    // These are byte steps per axis of the loop's shape. A 0 makes the loop read the same element
    // again, which is how broadcasting is done.
    int32_t strides[ULAB_MAX_DIMS];
    uint8_t dtype;
    bool scalar;
    // A constant is kept in several forms, f for float, i for integer, and f with im for complex,
    // so each kind of row loader can take the one it needs. For array operands these fields are
    // not set.
    float f;
    int32_t i;
    float im;
} operand_t;

static void shape_text(const ulab_ndarray_t *a, char *buf, size_t size) {
    size_t k = 0;
    buf[k++] = '(';
    // The margin of 16 leaves room for one more number with its separator and for the closing
    // characters, so the unchecked writes after the loop stay inside the buffer.
    for (int i = 0; i < a->ndim && k + 16 < size; i++) {
        k += zk_snprintf(buf + k, size - k, i == 0 ? "%d" : ", %d", (int)ulab_dim(a, i));
    }
    // One axis prints as (3,), the way Python writes a one-item tuple.
    if (a->ndim == 1) {
        buf[k++] = ',';
    }
    buf[k++] = ')';
    buf[k] = 0;
}

// Writes the four right-aligned lengths of the combined shape and returns the larger ndim. Since
// short shapes are padded with leading 1s, no alignment step is needed: (2, 3) with (3) compares
// {1, 1, 2, 3} to {1, 1, 1, 3} and gives (2, 3). A length of 0 against 1 gives 0.
int ulab_broadcast_shape(const ulab_ndarray_t *a, const ulab_ndarray_t *b, int32_t *shape) {
    int nd = a->ndim > b->ndim ? a->ndim : b->ndim;
    for (int d = 0; d < ULAB_MAX_DIMS; d++) {
        int32_t x = a->shape[d], y = b->shape[d];
        if (x == y || y == 1) {
            shape[d] = x;
        } else if (x == 1) {
            shape[d] = y;
        } else {
            char sa[64], sb[64];
            shape_text(a, sa, sizeof(sa));
            shape_text(b, sb, sizeof(sb));
            zk_raise_msg_varg(&zk_type_ValueError,
                ZK_ERROR_TEXT("operands could not be broadcast together with shapes %s %s"), sa, sb);
        }
    }
    return nd;
}

static void operand_from_array(operand_t *op, const ulab_ndarray_t *a, const int32_t *shape) {
    op->data = a->data;
    op->dtype = a->dtype;
    op->scalar = false;
    for (int d = 0; d < ULAB_MAX_DIMS; d++) {
        // An axis whose length differs from the loop's is taken to be a stretched one and gets
        // stride 0. No check is made that its length is 1, so the shapes must have been matched
        // beforehand.
        op->strides[d] = a->shape[d] == shape[d] ? a->strides[d] : 0;
    }
}

// Loads k values of an operand row into a compute buffer.
static inline void load_row_f(const operand_t *op, const uint8_t *p, int32_t st, size_t k, float *buf) {
    // A constant fills the buffer and p is ignored, since such an operand has no data.
    if (op->scalar) {
        for (size_t i = 0; i < k; i++) {
            buf[i] = op->f;
        }
    } else {
        ulab_load_f(op->dtype, p, st, k, buf);
    }
}
static inline void load_row_i(const operand_t *op, const uint8_t *p, int32_t st, size_t k, int32_t *buf) {
    if (op->scalar) {
        for (size_t i = 0; i < k; i++) {
            buf[i] = op->i;
        }
    } else {
        ulab_load_i(op->dtype, p, st, k, buf);
    }
}
// Splits complex values into separate real and imaginary rows, the layout kernel_c works on. Real
// arrays are loaded into re, with im set to zero.
static inline void load_row_c(const operand_t *op, const uint8_t *p, int32_t st, size_t k, float *re, float *im) {
    if (op->scalar) {
        for (size_t i = 0; i < k; i++) {
            re[i] = op->f;
            im[i] = op->im;
        }
    } else if (op->dtype == ULAB_COMPLEX) {
        for (size_t i = 0; i < k; i++, p += st) {
            memcpy(&re[i], p, 4);
            memcpy(&im[i], p + 4, 4);
        }
    } else {
        ulab_load_f(op->dtype, p, st, k, re);
        for (size_t i = 0; i < k; i++) {
            im[i] = 0.0f;
        }
    }
}

static ZK_NORETURN void raise_ufunc(const char *what) {
    zk_raise_msg_varg(&zk_type_TypeError, ZK_ERROR_TEXT("ufunc '%s' not supported for the input types"), what);
}

// Float operands read straight from a contiguous row or repeated from a constant.
struct frow_t {
    const float *p;
    float operator[](size_t i) const { return p[i]; }
};
// Offers the same indexing as frow_t but returns one value for every index, so kernel_f_t is
// compiled for each mix of row and constant without filling a buffer first.
struct fconst_t {
    float v;
    float operator[](size_t) const { return v; }
};

// The switch sits outside the loops so that the operator is chosen once per row. Comparisons write
// 1.0 or 0.0. Element i of the result depends on element i of the inputs alone, so o may be the
// same row as a or b.
template <class A, class B> static void kernel_f_t(int op, A a, B b, float *o, size_t n) {
    switch (op) {
        case ULAB_OP_ADD: for (size_t i = 0; i < n; i++) o[i] = a[i] + b[i]; break;
        case ULAB_OP_SUB: for (size_t i = 0; i < n; i++) o[i] = a[i] - b[i]; break;
        case ULAB_OP_MUL: for (size_t i = 0; i < n; i++) o[i] = a[i] * b[i]; break;
        case ULAB_OP_TRUEDIV: for (size_t i = 0; i < n; i++) o[i] = a[i] / b[i]; break;
        case ULAB_OP_FLOORDIV: for (size_t i = 0; i < n; i++) o[i] = floorf(a[i] / b[i]); break;
        case ULAB_OP_MOD:
            for (size_t i = 0; i < n; i++) {
                float r = fmodf(a[i], b[i]);
                // fmodf gives the sign of the dividend, while Python's remainder follows the
                // divisor. For -7 and 3, fmodf gives -1, the signs differ, and adding 3 gives 2.
                // An exact 0 is left alone.
                if (r != 0.0f && ((r < 0.0f) != (b[i] < 0.0f))) {
                    r += b[i];
                }
                o[i] = r;
            }
            break;
        case ULAB_OP_POW: for (size_t i = 0; i < n; i++) o[i] = powf(a[i], b[i]); break;
        case ULAB_OP_LT: for (size_t i = 0; i < n; i++) o[i] = a[i] < b[i]; break;
        case ULAB_OP_GT: for (size_t i = 0; i < n; i++) o[i] = a[i] > b[i]; break;
        case ULAB_OP_EQ: for (size_t i = 0; i < n; i++) o[i] = a[i] == b[i]; break;
        case ULAB_OP_LE: for (size_t i = 0; i < n; i++) o[i] = a[i] <= b[i]; break;
        case ULAB_OP_GE: for (size_t i = 0; i < n; i++) o[i] = a[i] >= b[i]; break;
        case ULAB_OP_NE: for (size_t i = 0; i < n; i++) o[i] = a[i] != b[i]; break;
        // numpy's maximum and minimum pass NaN through
        case ULAB_OP_MAXIMUM: for (size_t i = 0; i < n; i++) o[i] = (a[i] >= b[i] || a[i] != a[i]) ? a[i] : b[i]; break;
        // The self-comparison catches a NaN in a. A NaN in b makes the <= false, which selects b,
        // so it needs no test of its own.
        case ULAB_OP_MINIMUM: for (size_t i = 0; i < n; i++) o[i] = (a[i] <= b[i] || a[i] != a[i]) ? a[i] : b[i]; break;
        case ULAB_OP_ARCTAN2: for (size_t i = 0; i < n; i++) o[i] = atan2f(a[i], b[i]); break;
        // A copy takes its values from b and does not read a.
        case ULAB_OP_COPY: for (size_t i = 0; i < n; i++) o[i] = b[i]; break;
        default: break;
    }
}

static void kernel_f(int op, const float *a, const float *b, float *o, size_t n) {
    kernel_f_t(op, frow_t{a}, frow_t{b}, o, n);
}

// Float rows that need no conversion run the kernel on the memory itself.
static bool direct_f(int op, const operand_t *a, const uint8_t *pa, int32_t sa, const operand_t *b,
    const uint8_t *pb, int32_t sb, uint8_t *po, size_t n) {
    // An operand qualifies if it is a constant or a packed float row, where a stride of 4 means
    // neighbouring floats. A broadcast operand with stride 0 does not, and goes through the
    // buffers in run_binary.
    bool fa = a->scalar || (a->dtype == ULAB_FLOAT && sa == 4);
    bool fb = b->scalar || (b->dtype == ULAB_FLOAT && sb == 4);
    // Relies on the comparison operators being numbered consecutively from LT to NE. Returning
    // false tells run_binary that nothing was written and that it must process the row in chunks.
    if (!fa || !fb || (op >= ULAB_OP_LT && op <= ULAB_OP_NE)) {
        return false;
    }
    float *o = (float *)po;
    if (a->scalar && b->scalar) {
        kernel_f_t(op, fconst_t{a->f}, fconst_t{b->f}, o, n);
    } else if (a->scalar) {
        kernel_f_t(op, fconst_t{a->f}, frow_t{(const float *)pb}, o, n);
    } else if (b->scalar) {
        kernel_f_t(op, frow_t{(const float *)pa}, fconst_t{b->f}, o, n);
    } else {
        kernel_f_t(op, frow_t{(const float *)pa}, frow_t{(const float *)pb}, o, n);
    }
    return true;
}

// Raises by repeated squaring, using one bit of e per round. For 3 to the power 5, r takes 3 at
// the first bit, b goes 9 then 81, and the last bit gives 3 * 81 = 243. An exponent of 0 gives 1,
// and kernel_i rejects negative ones before calling.
static int32_t ipow(int32_t b, int32_t e) {
    int32_t r = 1;
    while (e > 0) {
        if (e & 1) {
            // Multiplying as unsigned makes overflow wrap modulo 2^32, where a signed overflow
            // would be undefined.
            r = (int32_t)((uint32_t)r * (uint32_t)b);
        }
        b = (int32_t)((uint32_t)b * (uint32_t)b);
        e >>= 1;
    }
    return r;
}

static void kernel_i(int op, const int32_t *a, const int32_t *b, int32_t *o, size_t n) {
    switch (op) {
        case ULAB_OP_ADD: for (size_t i = 0; i < n; i++) o[i] = a[i] + b[i]; break;
        case ULAB_OP_SUB: for (size_t i = 0; i < n; i++) o[i] = a[i] - b[i]; break;
        // Products of 16-bit values can exceed int32: 65535 * 65535 wraps to -131071 through the
        // unsigned cast instead of being undefined.
        case ULAB_OP_MUL: for (size_t i = 0; i < n; i++) o[i] = (int32_t)((uint32_t)a[i] * (uint32_t)b[i]); break;
        case ULAB_OP_FLOORDIV:
            // numpy gives 0 for a division by zero
            for (size_t i = 0; i < n; i++) {
                if (b[i] == 0) {
                    o[i] = 0;
                } else {
                    int32_t q = a[i] / b[i];
                    // C division rounds toward zero, so an inexact quotient with operands of
                    // different sign is one too high for a floor. For -7 and 2, C gives -3 with
                    // remainder -1, and the correction makes it -4.
                    if ((a[i] % b[i] != 0) && ((a[i] < 0) != (b[i] < 0))) {
                        q--;
                    }
                    o[i] = q;
                }
            }
            break;
        case ULAB_OP_MOD:
            for (size_t i = 0; i < n; i++) {
                if (b[i] == 0) {
                    o[i] = 0;
                } else {
                    int32_t r = a[i] % b[i];
                    // The same rule as for floor division, seen from the remainder: -7 and 3 leave
                    // -1 in C, and adding the divisor gives 2, so that q * b + r still equals a.
                    if (r != 0 && ((r < 0) != (b[i] < 0))) {
                        r += b[i];
                    }
                    o[i] = r;
                }
            }
            break;
        case ULAB_OP_POW:
            for (size_t i = 0; i < n; i++) {
                if (b[i] < 0) {
                    zk_raise_ValueError(ZK_ERROR_TEXT("Integers to negative integer powers are not allowed."));
                }
                o[i] = ipow(a[i], b[i]);
            }
            break;
        case ULAB_OP_AND: for (size_t i = 0; i < n; i++) o[i] = a[i] & b[i]; break;
        case ULAB_OP_OR: for (size_t i = 0; i < n; i++) o[i] = a[i] | b[i]; break;
        case ULAB_OP_XOR: for (size_t i = 0; i < n; i++) o[i] = a[i] ^ b[i]; break;
        // Shift counts outside 0 to 31 are undefined in C, so they are answered separately with 0.
        // The shift itself is done unsigned to keep bits moving into the sign position well
        // defined.
        case ULAB_OP_LSHIFT: for (size_t i = 0; i < n; i++) o[i] = (b[i] < 0 || b[i] > 31) ? 0 : (int32_t)((uint32_t)a[i] << b[i]); break;
        // Shifting too far leaves just copies of the sign, so negative values give -1 and others
        // 0.
        case ULAB_OP_RSHIFT: for (size_t i = 0; i < n; i++) o[i] = (b[i] < 0 || b[i] > 31) ? (a[i] < 0 ? -1 : 0) : a[i] >> b[i]; break;
        case ULAB_OP_LT: for (size_t i = 0; i < n; i++) o[i] = a[i] < b[i]; break;
        case ULAB_OP_GT: for (size_t i = 0; i < n; i++) o[i] = a[i] > b[i]; break;
        case ULAB_OP_EQ: for (size_t i = 0; i < n; i++) o[i] = a[i] == b[i]; break;
        case ULAB_OP_LE: for (size_t i = 0; i < n; i++) o[i] = a[i] <= b[i]; break;
        case ULAB_OP_GE: for (size_t i = 0; i < n; i++) o[i] = a[i] >= b[i]; break;
        case ULAB_OP_NE: for (size_t i = 0; i < n; i++) o[i] = a[i] != b[i]; break;
        case ULAB_OP_MAXIMUM: for (size_t i = 0; i < n; i++) o[i] = a[i] >= b[i] ? a[i] : b[i]; break;
        case ULAB_OP_MINIMUM: for (size_t i = 0; i < n; i++) o[i] = a[i] <= b[i] ? a[i] : b[i]; break;
        case ULAB_OP_COPY: memcpy(o, b, n * sizeof(int32_t)); break;
        default: break;
    }
}

// Works on split real and imaginary rows. For a product, (1+2i)(3+4i) gives r = 3 - 8 = -5 and m =
// 4 + 6 = 10. Equality puts its 0 or 1 in the real part and leaves the imaginary part 0. Operators
// without a case produce 0, so ulab_binary rejects ordering, remainder and the like for complex
// input beforehand.
static void kernel_c(int op, const float *ar, const float *ai, const float *br, const float *bi,
    float *orr, float *oi, size_t n) {
    for (size_t i = 0; i < n; i++) {
        float r = 0, m = 0;
        switch (op) {
            case ULAB_OP_ADD: r = ar[i] + br[i]; m = ai[i] + bi[i]; break;
            case ULAB_OP_SUB: r = ar[i] - br[i]; m = ai[i] - bi[i]; break;
            case ULAB_OP_MUL: r = ar[i] * br[i] - ai[i] * bi[i]; m = ar[i] * bi[i] + ai[i] * br[i]; break;
            case ULAB_OP_TRUEDIV: {
                // Division multiplies by the conjugate and divides by the squared magnitude of b.
                // For (1+2i)/(3+4i), d is 25 and the result is 11/25 + 2/25i. A zero divisor gives
                // infinities or NaN, not an exception.
                float d = br[i] * br[i] + bi[i] * bi[i];
                r = (ar[i] * br[i] + ai[i] * bi[i]) / d;
                m = (ai[i] * br[i] - ar[i] * bi[i]) / d;
                break;
            }
            case ULAB_OP_EQ: r = ar[i] == br[i] && ai[i] == bi[i]; break;
            case ULAB_OP_NE: r = ar[i] != br[i] || ai[i] != bi[i]; break;
            case ULAB_OP_COPY: r = br[i]; m = bi[i]; break;
            default: break;
        }
        orr[i] = r;
        oi[i] = m;
    }
}

// The arithmetic used inside the loop, chosen separately from the dtype that is stored: comparing
// two float arrays computes in float and stores bool.
enum { COMPUTE_INT, COMPUTE_FLOAT, COMPUTE_COMPLEX };

// Runs out = a op b over out's shape (a and b already broadcast to it).
static void run_binary(int op, int compute, ulab_ndarray_t *out, const operand_t *a, const operand_t *b) {
    if (ulab_len(out) == 0) {
        return;
    }
    // drop unit dimensions and merge those laid out one after the other in every operand,
    // so that contiguous arrays run as one long row
    int32_t sh[ULAB_MAX_DIMS], so[ULAB_MAX_DIMS], sa[ULAB_MAX_DIMS], sb[ULAB_MAX_DIMS];
    int k = 0;
    for (int d = 0; d < ULAB_MAX_DIMS; d++) {
        int32_t n = out->shape[d];
        if (n == 1) {
            continue;
        }
        // Two neighbouring axes merge if stepping once along the outer equals walking the whole
        // inner axis, in the output and both operands. Packed float32 (2, 3) arrays satisfy 12 ==
        // 4 * 3 and become one row of 6. A row broadcast over them has outer stride 0, not 12,
        // which keeps two loops. Constants have stride 0 throughout and never prevent a merge.
        if (k > 0 && so[k - 1] == out->strides[d] * n && sa[k - 1] == a->strides[d] * n
            && sb[k - 1] == b->strides[d] * n) {
            sh[k - 1] *= n;
            so[k - 1] = out->strides[d];
            sa[k - 1] = a->strides[d];
            sb[k - 1] = b->strides[d];
        } else {
            sh[k] = n;
            so[k] = out->strides[d];
            sa[k] = a->strides[d];
            sb[k] = b->strides[d];
            k++;
        }
    }
    int shift = ULAB_MAX_DIMS - k;
    // Moves the k remaining axes to the end, so that index 3 is the row handled by the inner loop.
    // Going downwards reads each entry before it is overwritten. If no axis was kept, the lengths
    // become 1 and a single element is processed.
    for (int d = ULAB_MAX_DIMS - 1; d >= 0; d--) {
        if (d >= shift) {
            sh[d] = sh[d - shift];
            so[d] = so[d - shift];
            sa[d] = sa[d - shift];
            sb[d] = sb[d - shift];
        } else {
            sh[d] = 1;
            so[d] = sa[d] = sb[d] = 0;
        }
    }
    // One compute mode is in use for a whole call, so the three sets of buffers can share the same
    // stack space.
    union {
        struct { float a[ULAB_CHUNK], b[ULAB_CHUNK], o[ULAB_CHUNK]; } f;
        struct { int32_t a[ULAB_CHUNK], b[ULAB_CHUNK], o[ULAB_CHUNK]; } i;
        struct { float ar[ULAB_CHUNK], ai[ULAB_CHUNK], br[ULAB_CHUNK], bi[ULAB_CHUNK], orr[ULAB_CHUNK], oi[ULAB_CHUNK]; } c;
    } buf;
    for (int32_t i0 = 0; i0 < sh[0]; i0++) {
        for (int32_t i1 = 0; i1 < sh[1]; i1++) {
            for (int32_t i2 = 0; i2 < sh[2]; i2++) {
                uint8_t *po = out->data + i0 * so[0] + i1 * so[1] + i2 * so[2];
                const uint8_t *pa = a->data + i0 * sa[0] + i1 * sa[1] + i2 * sa[2];
                const uint8_t *pb = b->data + i0 * sb[0] + i1 * sb[1] + i2 * sb[2];
                size_t n = (size_t)sh[3];
                // A row accepted here is finished in one pass, without chunks or conversion.
                if (compute == COMPUTE_FLOAT && out->dtype == ULAB_FLOAT && so[3] == 4
                    && direct_f(op, a, pa, sa[3], b, pb, sb[3], po, n)) {
                    continue;
                }
                // Otherwise the row goes through the buffers in pieces of up to ULAB_CHUNK
                // elements: load, compute, store. A piece is loaded completely before it is
                // stored, which is what allows an operand to be the output array itself.
                while (n > 0) {
                    size_t k = n < ULAB_CHUNK ? n : ULAB_CHUNK;
                    if (compute == COMPUTE_FLOAT) {
                        // A copy reads b alone, so loading a would be wasted work.
                        if (op != ULAB_OP_COPY) {
                            load_row_f(a, pa, sa[3], k, buf.f.a);
                        }
                        load_row_f(b, pb, sb[3], k, buf.f.b);
                        kernel_f(op, buf.f.a, buf.f.b, buf.f.o, k);
                        ulab_store_f(out->dtype, po, so[3], k, buf.f.o);
                    } else if (compute == COMPUTE_INT) {
                        if (op != ULAB_OP_COPY) {
                            load_row_i(a, pa, sa[3], k, buf.i.a);
                        }
                        load_row_i(b, pb, sb[3], k, buf.i.b);
                        kernel_i(op, buf.i.a, buf.i.b, buf.i.o, k);
                        ulab_store_i(out->dtype, po, so[3], k, buf.i.o);
                    } else {
                        if (op != ULAB_OP_COPY) {
                            load_row_c(a, pa, sa[3], k, buf.c.ar, buf.c.ai);
                        }
                        load_row_c(b, pb, sb[3], k, buf.c.br, buf.c.bi);
                        kernel_c(op, buf.c.ar, buf.c.ai, buf.c.br, buf.c.bi, buf.c.orr, buf.c.oi, k);
                        if (out->dtype == ULAB_COMPLEX) {
                            uint8_t *q = po;
                            for (size_t j = 0; j < k; j++, q += so[3]) {
                                memcpy(q, &buf.c.orr[j], 4);
                                memcpy(q + 4, &buf.c.oi[j], 4);
                            }
                        } else {
                            // For a non-complex output, such as the bool result of an equality
                            // test, the answer lies in the real row and the imaginary row is
                            // dropped.
                            ulab_store_f(out->dtype, po, so[3], k, buf.c.orr);
                        }
                    }
                    n -= k;
                    // Strides may be negative, so the step is computed in signed arithmetic.
                    // Multiplying by the unsigned k directly would rely on wraparound.
                    po += (ptrdiff_t)so[3] * (ptrdiff_t)k;
                    pa += (ptrdiff_t)sa[3] * (ptrdiff_t)k;
                    pb += (ptrdiff_t)sb[3] * (ptrdiff_t)k;
                }
            }
        }
    }
}

// Copies src into dst with conversion to dst's dtype. The shapes must already agree, because the
// memcpy branch takes its length from src. Other layouts and dtypes run as a COPY through
// run_binary.
static void copy_into(ulab_ndarray_t *dst, const ulab_ndarray_t *src) {
    if (src->dtype == dst->dtype && ulab_is_contiguous(src) && ulab_is_contiguous(dst)) {
        memcpy(dst->data, src->data, (size_t)ulab_len(src) * ulab_isz(src));
        return;
    }
    operand_t a, b;
    operand_from_array(&b, src, dst->shape);
    // A copy does not use the values of a, but run_binary still looks at its strides when merging
    // axes, and direct_f at its dtype. Giving it the same layout as b keeps it from blocking those
    // fast paths.
    a = b;
    // The compute type must be wide enough for both sides: float to int16 runs in float and
    // narrows at the store, while uint8 to int16 stays in integers.
    int compute = dst->dtype == ULAB_COMPLEX || src->dtype == ULAB_COMPLEX ? COMPUTE_COMPLEX
        : (dst->dtype == ULAB_FLOAT || src->dtype == ULAB_FLOAT) ? COMPUTE_FLOAT : COMPUTE_INT;
    run_binary(ULAB_OP_COPY, compute, dst, &a, &b);
}

// The type a Python number takes beside an array of type other: a Python int does not
// widen an integer array (int8_array + 1 stays int8), a float makes the result float.
static bool scalar_operand(zk_obj_t o, operand_t *op, uint8_t other) {
    // Returns false if o is not a number, with op then partly filled and not to be used. The
    // caller converts such a value to an array instead.
    op->scalar = true;
    op->data = nullptr;
    for (int d = 0; d < ULAB_MAX_DIMS; d++) {
        op->strides[d] = 0;
    }
    op->im = 0.0f;
    if (zk_obj_is_bool(o)) {
        op->dtype = ULAB_BOOL;
        op->i = o == zk_const_true;
        op->f = (float)op->i;
        return true;
    }
    if (zk_obj_is_int(o)) {
        zk_int_t v;
        // An int that does not fit the machine integer is carried as a float constant, with i set
        // to 0 because no integer form exists.
        if (!zk_obj_get_int_maybe(o, &v)) {
            zk_float_t f = zk_obj_get_float(o);
            op->dtype = ULAB_FLOAT;
            op->f = f;
            op->i = 0;
            return true;
        }
        op->i = (int32_t)v;
        op->f = (float)v;
        // The constant takes the array's dtype even if its value does not fit that type, as the
        // value itself is kept in i and f. Where no such dtype is given, 1000 becomes int16 and
        // 40000, beyond 32767, becomes float.
        if (ulab_dtype_is_int(other) || other == ULAB_FLOAT || other == ULAB_COMPLEX) {
            op->dtype = other;
        } else {
            op->dtype = (v >= -32768 && v <= 32767) ? ULAB_INT16 : ULAB_FLOAT;
        }
        return true;
    }
    if (zk_obj_is_float(o)) {
        op->dtype = other == ULAB_COMPLEX ? ULAB_COMPLEX : ULAB_FLOAT;
        op->f = ulab_py_float(o);
        op->i = ulab_float_to_int(op->f);
        return true;
    }
    if (zk_obj_is_type(o, &zk_type_complex)) {
        op->dtype = ULAB_COMPLEX;
        zk_obj_get_complex(o, &op->f, &op->im);
        op->i = 0;
        return true;
    }
    return false;
}

static const char *op_name(int op) {
    // The order has to match the ULAB_OP numbering, since op is used as an index without a range
    // check.
    static const char *const names[] = {
        "add", "subtract", "multiply", "divide", "floor_divide", "remainder", "power",
        "bitwise_and", "bitwise_or", "bitwise_xor", "left_shift", "right_shift",
        "less", "greater", "equal", "less_equal", "greater_equal", "not_equal",
        "maximum", "minimum", "arctan2", "copy",
    };
    return names[op];
}

// numpy's order of kinds: bool, unsigned, signed, float, complex.
static int kind_of(uint8_t dt) {
    switch (dt) {
        case ULAB_BOOL: return 0;
        case ULAB_UINT8: case ULAB_UINT16: return 1;
        case ULAB_INT8: case ULAB_INT16: return 2;
        case ULAB_FLOAT: return 3;
        default: return 4;
    }
}

static bool overlaps(const ulab_ndarray_t *a, const ulab_ndarray_t *b) {
    // Leaves before the range computation, in which a length of 0 would give an extent of -1
    // strides.
    if (ulab_len(a) == 0 || ulab_len(b) == 0) {
        return false;
    }
    // the byte ranges the two arrays touch
    const uint8_t *alo = a->data, *ahi = a->data, *blo = b->data, *bhi = b->data;
    for (int d = 0; d < ULAB_MAX_DIMS; d++) {
        // The distance from the first to the last element along this axis. A negative stride
        // pushes the low end down and not the high end up: five float32 values at stride -4 reach
        // from data - 16 up to data + 4 once the element size is added.
        ptrdiff_t ea = (ptrdiff_t)a->strides[d] * (a->shape[d] - 1);
        ptrdiff_t eb = (ptrdiff_t)b->strides[d] * (b->shape[d] - 1);
        if (ea < 0) alo += ea; else ahi += ea;
        if (eb < 0) blo += eb; else bhi += eb;
    }
    ahi += ulab_isz(a);
    bhi += ulab_isz(b);
    // Ranges are compared, not single elements, so two interleaved views such as x[::2] and
    // x[1::2] count as overlapping. That costs an unneeded copy but cannot miss a shared element.
    return alo < bhi && blo < ahi;
}

// Evaluates lhs op rhs for arrays, numbers and sequences, into out if given and otherwise into a
// new array. It classifies the operands, derives the result type, adjusts type and operator per
// operation, settles the shape, and then passes everything to run_binary. For in-place use the
// checks come before the first write.
zk_obj_t ulab_binary(int op, zk_obj_t lhs, zk_obj_t rhs, ulab_ndarray_t *out) {
    operand_t a, b;
    ulab_ndarray_t *aa = nullptr, *ba = nullptr;
    if (ulab_is_ndarray(lhs)) {
        aa = ZK_OBJ_TO_PTR(lhs);
    }
    if (ulab_is_ndarray(rhs)) {
        ba = ZK_OBJ_TO_PTR(rhs);
    }
    if (aa == nullptr && ba == nullptr) {
        // both plain values: numbers or sequences
        if (!scalar_operand(lhs, &a, ULAB_FLOAT) || !scalar_operand(rhs, &b, ULAB_FLOAT)) {
            aa = ulab_as_array(lhs);
        }
    }
    // aa and ba are non-null for array operands, and a and b describe the others as constants. A
    // constant's dtype depends on the array beside it, so the other side's dtype is passed in.
    if (aa == nullptr && !scalar_operand(lhs, &a, ba ? ba->dtype : (uint8_t)ULAB_FLOAT)) {
        aa = ulab_as_array(lhs);
    }
    if (ba == nullptr && !scalar_operand(rhs, &b, aa ? aa->dtype : a.dtype)) {
        ba = ulab_as_array(rhs);
    }
    if (aa == nullptr && ba == nullptr) {
        // two numbers (element-wise functions called on scalars): compute in a 1-element array
        aa = ulab_from_obj(lhs, -1);
    }
    // The constant is classified again now that the array beside it is settled. Above, it may have
    // been judged against a dtype taken from the other number instead of from an array.
    if (aa != nullptr && ba == nullptr) {
        scalar_operand(rhs, &b, aa->dtype);
    }
    if (ba != nullptr && aa == nullptr) {
        scalar_operand(lhs, &a, ba->dtype);
    }
    uint8_t ta = aa ? aa->dtype : a.dtype;
    uint8_t tb = ba ? ba->dtype : b.dtype;
    // a Python number keeps the array's integer type
    uint8_t res;
    // An integer constant does not take part in promotion, so int8_array + 1 stays int8. Float,
    // complex and bool constants go through ulab_promote like an array of that type.
    if (aa && !ba && b.dtype != ULAB_FLOAT && b.dtype != ULAB_COMPLEX && b.dtype != ULAB_BOOL) {
        res = aa->dtype == ULAB_BOOL ? tb : aa->dtype;
    } else if (ba && !aa && a.dtype != ULAB_FLOAT && a.dtype != ULAB_COMPLEX && a.dtype != ULAB_BOOL) {
        res = ba->dtype == ULAB_BOOL ? ta : ba->dtype;
    } else {
        res = ulab_promote(ta, tb);
    }
    int compute = res == ULAB_COMPLEX ? COMPUTE_COMPLEX : res == ULAB_FLOAT ? COMPUTE_FLOAT : COMPUTE_INT;
    uint8_t out_type = res;
    switch (op) {
        case ULAB_OP_TRUEDIV:
        case ULAB_OP_ARCTAN2:
            // True division and arctan2 leave the integers even for integer input, so 1 / 2 gives
            // 0.5.
            if (res != ULAB_COMPLEX) {
                out_type = ULAB_FLOAT;
                compute = COMPUTE_FLOAT;
            }
            if (op == ULAB_OP_ARCTAN2 && res == ULAB_COMPLEX) {
                raise_ufunc(op_name(op));
            }
            break;
        case ULAB_OP_LT: case ULAB_OP_GT: case ULAB_OP_LE: case ULAB_OP_GE:
            if (res == ULAB_COMPLEX) {
                raise_ufunc(op_name(op));
            }
            // Just the stored type changes. The comparison itself still runs in the operands'
            // common type.
            out_type = ULAB_BOOL;
            break;
        case ULAB_OP_EQ: case ULAB_OP_NE:
            out_type = ULAB_BOOL;
            break;
        case ULAB_OP_AND: case ULAB_OP_OR: case ULAB_OP_XOR:
        case ULAB_OP_LSHIFT: case ULAB_OP_RSHIFT:
            // A float result type is an error only if one of the inputs is float. If it arose from
            // two integer types, the operation is allowed and computed in integers below.
            if ((res == ULAB_FLOAT && (kind_of(ta) > 2 || kind_of(tb) > 2)) || res == ULAB_COMPLEX) {
                raise_ufunc(op_name(op));
            }
            if (res == ULAB_BOOL && (op == ULAB_OP_LSHIFT || op == ULAB_OP_RSHIFT)) {
                out_type = ULAB_INT8;
            }
            break;
        case ULAB_OP_SUB:
            if (res == ULAB_BOOL) {
                zk_raise_TypeError(ZK_ERROR_TEXT("numpy boolean subtract, the `-` operator, is not supported, use the bitwise_xor, the `^` operator, or the logical_xor function instead."));
            }
            break;
        case ULAB_OP_ADD:
            if (res == ULAB_BOOL) {
                // Adding bools means a logical or. With both operands 0 or 1, the OR keeps the
                // result 0 or 1, where an integer sum could reach 2.
                op = ULAB_OP_OR;
            }
            break;
        case ULAB_OP_MUL:
            if (res == ULAB_BOOL) {
                op = ULAB_OP_AND;
            }
            break;
        case ULAB_OP_FLOORDIV: case ULAB_OP_MOD: case ULAB_OP_POW:
            if (res == ULAB_BOOL) {
                out_type = ULAB_INT8;
            }
            if (res == ULAB_COMPLEX) {
                raise_ufunc(op_name(op));
            }
            break;
        case ULAB_OP_MAXIMUM: case ULAB_OP_MINIMUM:
            if (res == ULAB_COMPLEX) {
                raise_ufunc(op_name(op));
            }
            break;
        default:
            break;
    }
    // two integer types whose common type is int32 (not supported as a dtype): computed
    // in 32-bit integers like numpy, the result stored as float (exact to 2^24)
    bool wide_int = res == ULAB_FLOAT && kind_of(ta) <= 2 && kind_of(tb) <= 2 && compute == COMPUTE_FLOAT
        && op != ULAB_OP_TRUEDIV && op != ULAB_OP_ARCTAN2;
    if (wide_int) {
        compute = COMPUTE_INT;
        if (op == ULAB_OP_AND || op == ULAB_OP_OR || op == ULAB_OP_XOR || op == ULAB_OP_LSHIFT || op == ULAB_OP_RSHIFT) {
            out_type = ULAB_FLOAT;
        }
    }
    int32_t shape[ULAB_MAX_DIMS];
    int nd;
    if (aa == nullptr || ba == nullptr) {
        ulab_ndarray_t *arr = aa ? aa : ba;
        // A constant fits any shape, so the array's own shape is used and no broadcasting is
        // needed.
        for (int d = 0; d < ULAB_MAX_DIMS; d++) {
            shape[d] = arr->shape[d];
        }
        nd = arr->ndim;
    } else {
        nd = ulab_broadcast_shape(aa, ba, shape);
    }
    if (out != nullptr) {
        // in place: the result must fit the target's shape and kind
        for (int d = 0; d < ULAB_MAX_DIMS; d++) {
            // Operands may be stretched to the target but the target may not grow, so a (3) target
            // refuses a (2, 3) operand. The ndim test is needed for (1, 3) into (3), whose padded
            // shapes are identical.
            if (shape[d] != out->shape[d] || nd > out->ndim) {
                zk_raise_ValueError(ZK_ERROR_TEXT("non-broadcastable output operand"));
            }
        }
        if (out->readonly) {
            zk_raise_ValueError(ZK_ERROR_TEXT("assignment destination is read-only"));
        }
        // numpy's same_kind rule: the target's kind (bool < unsigned < signed < float <
        // complex) must not be below the result's; an int32 result counts as signed
        int rk = wide_int ? 2 : kind_of(out_type);
        // An int8 target refuses a float result because 2 is below 3, while a float target accepts
        // an int16 result. Size within a kind is not looked at, so int16 into int8 passes and is
        // narrowed.
        if (kind_of(out->dtype) < rk) {
            zk_raise_msg_varg(&zk_type_TypeError,
                ZK_ERROR_TEXT("Cannot cast ufunc '%s' output from dtype('%q') to dtype('%q') with casting rule 'same_kind'"),
                op_name(op), wide_int ? (qstr)ZK_QSTR_int32 : (qstr)dtype_names[out_type], dtype_names[out->dtype]);
        }
        // an operand that shares memory with the target is read from a copy
        if (aa && aa != out && overlaps(aa, out)) {
            // The same array object as the target needs no copy, because elements are then read
            // and written at matching positions. Another view of that memory could be shifted or
            // reversed and read values already overwritten. This has to happen before
            // operand_from_array records the data pointer.
            aa = ulab_copy(aa, aa->dtype);
        }
        if (ba && ba != out && overlaps(ba, out)) {
            ba = ulab_copy(ba, ba->dtype);
        }
    } else {
        // The four-entry shape is right-aligned and ulab_new wants the nd real lengths, so the
        // pointer skips the padding.
        out = ulab_new(out_type, nd, shape + ULAB_MAX_DIMS - nd, false);
    }
    if (aa) {
        operand_from_array(&a, aa, out->shape);
    }
    if (ba) {
        operand_from_array(&b, ba, out->shape);
    }
    run_binary(op, compute, out, &a, &b);
    return ZK_OBJ_FROM_PTR(out);
}

// Writes value into dst, stretching it to dst's shape if needed. Unlike an in-place operator there
// is no same_kind rule, so floats may be assigned to an integer array. Complex into a real array
// is still refused.
void ulab_assign(ulab_ndarray_t *dst, zk_obj_t value) {
    if (dst->readonly) {
        zk_raise_ValueError(ZK_ERROR_TEXT("assignment destination is read-only"));
    }
    operand_t a, b;
    if (scalar_operand(value, &b, dst->dtype)) {
        if (b.dtype == ULAB_COMPLEX && dst->dtype != ULAB_COMPLEX) {
            zk_raise_TypeError(ZK_ERROR_TEXT("can't convert complex to float"));
        }
        // An int constant beside a float array was already given the float dtype by
        // scalar_operand, so integer computation remains for int and bool constants that need no
        // float step.
        int compute = dst->dtype == ULAB_COMPLEX ? COMPUTE_COMPLEX
            : (b.dtype == ULAB_FLOAT ? COMPUTE_FLOAT : COMPUTE_INT);
        a = b;
        run_binary(ULAB_OP_COPY, compute, dst, &a, &b);
        return;
    }
    ulab_ndarray_t *src = ulab_as_array(value);
    if (src->dtype == ULAB_COMPLEX && dst->dtype != ULAB_COMPLEX) {
        zk_raise_TypeError(ZK_ERROR_TEXT("can't convert complex to float"));
    }
    int32_t shape[ULAB_MAX_DIMS];
    int nd = ulab_broadcast_shape(dst, src, shape);
    for (int d = 0; d < ULAB_MAX_DIMS; d++) {
        // Broadcasting works in both directions, but dst cannot be resized, so the combined shape
        // has to equal dst's own. The ndim test also turns away a source with extra leading axes
        // of length 1.
        if (shape[d] != dst->shape[d] || nd > dst->ndim) {
            char sa[64], sb[64];
            shape_text(src, sa, sizeof(sa));
            shape_text(dst, sb, sizeof(sb));
            zk_raise_msg_varg(&zk_type_ValueError,
                ZK_ERROR_TEXT("could not broadcast input array from shape %s into shape %s"), sa, sb);
        }
    }
    // In a case like x[1:] = x[:-1] the source and target share memory one element apart, and
    // later chunks would read values that earlier ones had replaced.
    if (src != dst && overlaps(src, dst)) {
        src = ulab_copy(src, src->dtype);
    }
    operand_from_array(&b, src, dst->shape);
    a = b;
    int compute = dst->dtype == ULAB_COMPLEX || src->dtype == ULAB_COMPLEX ? COMPUTE_COMPLEX
        : (dst->dtype == ULAB_FLOAT || src->dtype == ULAB_FLOAT) ? COMPUTE_FLOAT : COMPUTE_INT;
    run_binary(ULAB_OP_COPY, compute, dst, &a, &b);
}

// Applies f to each element and returns a new float array shaped like the input. A plain number
// gives a Python float and not an array, and a sequence is converted first.
zk_obj_t ulab_map_float(zk_obj_t arg, float (*f)(float)) {
    if (zk_obj_is_int(arg) || zk_obj_is_float(arg) || zk_obj_is_bool(arg)) {
        return zk_obj_new_float(f(ulab_py_float(arg)));
    }
    ulab_ndarray_t *a = ulab_as_array(arg);
    ulab_require_real(a);
    ulab_ndarray_t *out = ulab_new_like(a, ULAB_FLOAT, false);
    if (a->dtype == ULAB_FLOAT && ulab_is_contiguous(a)) {
        const float *p = (const float *)a->data;
        float *o = (float *)out->data;
        for (size_t i = 0; i < ulab_len(a); i++) {
            o[i] = f(p[i]);
        }
        return ZK_OBJ_FROM_PTR(out);
    }
    float buf[ULAB_CHUNK];
    uint8_t *po = out->data;
    // The axis falls back to 0 for an array with ndim 0, which can get here if it is not float.
    // Each lane is converted in pieces through buf, and the packed output is filled from start to
    // end, so the lanes must arrive in row order.
    ulab_lanes(a, a->ndim ? a->ndim - 1 : 0, [&](uint8_t *p, int32_t st, size_t n, size_t) {
        while (n > 0) {
            size_t k = n < ULAB_CHUNK ? n : ULAB_CHUNK;
            ulab_load_f(a->dtype, p, st, k, buf);
            float *o = (float *)po;
            for (size_t i = 0; i < k; i++) {
                o[i] = f(buf[i]);
            }
            po += k * sizeof(float);
            p += (ptrdiff_t)st * (ptrdiff_t)k;
            n -= k;
        }
    });
    return ZK_OBJ_FROM_PTR(out);
}

// Like ulab_map_float, but f receives a whole run of values at once. It must accept the same
// pointer for input and output, because both the scalar case and the converted case call it that
// way.
zk_obj_t ulab_map_rows(zk_obj_t arg, void (*f)(const float *, float *, size_t)) {
    if (zk_obj_is_int(arg) || zk_obj_is_float(arg) || zk_obj_is_bool(arg)) {
        float x = ulab_py_float(arg);
        f(&x, &x, 1);
        return zk_obj_new_float(x);
    }
    ulab_ndarray_t *a = ulab_as_array(arg);
    ulab_require_real(a);
    // the input converted into the result's memory, then transformed there
    ulab_ndarray_t *out = ulab_new_like(a, ULAB_FLOAT, false);
    float *o = (float *)out->data;
    if (ulab_is_contiguous(a)) {
        if (a->dtype == ULAB_FLOAT) {
            // Packed float input is read straight from the array, so no conversion pass is made
            // and a itself is not modified.
            f((const float *)a->data, o, ulab_len(a));
            return ZK_OBJ_FROM_PTR(out);
        }
        ulab_load_f(a->dtype, a->data, ulab_isz(a), ulab_len(a), o);
    } else {
        float *q = o;
        // Lanes are packed one after another into the result, which then has the row order of the
        // output's shape. An array with ndim 0 is contiguous and took the other branch, so the
        // axis is at least 0.
        ulab_lanes(a, a->ndim - 1, [&](uint8_t *p, int32_t st, size_t n, size_t) {
            ulab_load_f(a->dtype, p, st, n, q);
            q += n;
        });
    }
    // One call covers the entire array regardless of its axes, with the converted values replaced
    // by their results.
    f(o, o, ulab_len(a));
    return ZK_OBJ_FROM_PTR(out);
}
