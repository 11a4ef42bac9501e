// The ndarray object of the array module: a header with shape and byte strides over
// element memory that it owns or shares with the array it is a view of.
#pragma once
#include "py/runtime.h"
#include "lib/ulab/engine.h"

typedef struct _ulab_ndarray_t {
    zk_obj_base_t base;
    uint8_t dtype;
    uint8_t ndim;
    uint8_t readonly;
    uint8_t spare;
    int32_t shape[ULAB_MAX_DIMS];       // right-aligned: the last ndim entries, the others 1
    int32_t strides[ULAB_MAX_DIMS];     // in bytes; 0 in the unused leading entries
    uint8_t *data;
    zk_obj_t owner;                     // what a view's memory belongs to (null for an owner)
} ulab_ndarray_t;

typedef struct _ulab_dtype_obj_t {
    zk_obj_base_t base;
    uint8_t dtype;
} ulab_dtype_obj_t;

extern const zk_obj_type_t ulab_type_ndarray;
extern const zk_obj_type_t ulab_type_dtype;
extern const ulab_dtype_obj_t ulab_dtype_objs[ULAB_NUM_DTYPES];

static inline bool ulab_is_ndarray(zk_const_obj_t o) { return zk_obj_is_type(o, &ulab_type_ndarray); }
// Size of axis i counted from the first (numpy's order).
static inline int32_t ulab_dim(const ulab_ndarray_t *a, int i) { return a->shape[ULAB_MAX_DIMS - a->ndim + i]; }
static inline int32_t ulab_stride(const ulab_ndarray_t *a, int i) { return a->strides[ULAB_MAX_DIMS - a->ndim + i]; }
static inline uint8_t ulab_isz(const ulab_ndarray_t *a) { return ulab_itemsize[a->dtype]; }
// Number of elements (the header keeps no count of its own: 48 bytes, three heap blocks).
static inline uint32_t ulab_len(const ulab_ndarray_t *a) {
    return (uint32_t)(a->shape[0] * a->shape[1]) * (uint32_t)(a->shape[2] * a->shape[3]);
}

// ---- creation ----
// A new contiguous array; shape in numpy order. Data is uninitialised unless zero.
ulab_ndarray_t *ulab_new(uint8_t dtype, int ndim, const int32_t *shape, bool zero);
ulab_ndarray_t *ulab_new_1d(uint8_t dtype, size_t n, bool zero);
ulab_ndarray_t *ulab_new_like(const ulab_ndarray_t *a, uint8_t dtype, bool zero);
// A header sharing a's memory.
ulab_ndarray_t *ulab_view(const ulab_ndarray_t *a);
// A contiguous copy converted to dtype.
ulab_ndarray_t *ulab_copy(const ulab_ndarray_t *a, uint8_t dtype);
// A contiguous one-dimensional copy of a's elements (flatten(), and axis=None).
ulab_ndarray_t *ulab_flat_copy(const ulab_ndarray_t *a);
// a itself if contiguous and of dtype, else a copy.
ulab_ndarray_t *ulab_contiguous(ulab_ndarray_t *a, uint8_t dtype);
bool ulab_is_contiguous(const ulab_ndarray_t *a);
// Converts a number, sequence (nested) or array; dtype < 0 infers (float, or bool when
// every element is a bool; an array keeps its dtype).
ulab_ndarray_t *ulab_from_obj(zk_obj_t o, int dtype);
// An array as it is, anything else converted as by ulab_from_obj.
ulab_ndarray_t *ulab_as_array(zk_obj_t o);
uint8_t ulab_parse_dtype(zk_obj_t o);
static inline zk_obj_t ulab_dtype_obj(uint8_t dt) { return ZK_OBJ_FROM_PTR(&ulab_dtype_objs[dt]); }
zk_obj_t ulab_shape_tuple(const ulab_ndarray_t *a);
// Reads a shape argument (an int or a tuple of ints) into shape; returns ndim.
int ulab_parse_shape(zk_obj_t o, int32_t *shape, bool allow_unknown = false);

// ---- elements ----
// A Python number as float. Python floats carry 30 bits, so four floats share each value;
// the one nearest the shortest decimal text of the value is taken, so that 0.1 is stored
// as the float nearest 0.1 (and prints as numpy prints it).
float ulab_py_float(zk_obj_t o);
double ulab_py_double(zk_obj_t o);   // the same decimal, in double
zk_obj_t ulab_get_item(uint8_t dt, const uint8_t *p);
void ulab_set_item(uint8_t dt, uint8_t *p, zk_obj_t v);
float ulab_get_float(uint8_t dt, const uint8_t *p);
void ulab_set_float(uint8_t dt, uint8_t *p, float v);
// Contiguous float copy of any real array (n = a->len elements); complex is refused.
float *ulab_floats(const ulab_ndarray_t *a);
ulab_ndarray_t *ulab_float_array(zk_obj_t o);   // a fresh contiguous float array
void ulab_require_real(const ulab_ndarray_t *a);

// ---- element-wise machinery ----
enum ulab_binop_t {
    ULAB_OP_ADD, ULAB_OP_SUB, ULAB_OP_MUL, ULAB_OP_TRUEDIV, ULAB_OP_FLOORDIV, ULAB_OP_MOD,
    ULAB_OP_POW, ULAB_OP_AND, ULAB_OP_OR, ULAB_OP_XOR, ULAB_OP_LSHIFT, ULAB_OP_RSHIFT,
    ULAB_OP_LT, ULAB_OP_GT, ULAB_OP_EQ, ULAB_OP_LE, ULAB_OP_GE, ULAB_OP_NE,
    ULAB_OP_MAXIMUM, ULAB_OP_MINIMUM, ULAB_OP_ARCTAN2, ULAB_OP_COPY,
};
// lhs op rhs with broadcasting; either may be a Python number, a sequence or an array.
// out (may be null) receives the result in place.
zk_obj_t ulab_binary(int op, zk_obj_t lhs, zk_obj_t rhs, ulab_ndarray_t *out);
// Writes value (number, sequence or array, broadcast) into the array or view dst.
void ulab_assign(ulab_ndarray_t *dst, zk_obj_t value);
// Applies f to every element as float; returns a float array, or a float for a number.
zk_obj_t ulab_map_float(zk_obj_t arg, float (*f)(float));
// The same with a function over whole rows of floats (in place allowed).
zk_obj_t ulab_map_rows(zk_obj_t arg, void (*f)(const float *, float *, size_t));
// Broadcast shape of two arrays into shape (4 entries, right-aligned); raises ValueError.
int ulab_broadcast_shape(const ulab_ndarray_t *a, const ulab_ndarray_t *b, int32_t *shape);

// Visits the elements of a in order: f(pointer).
template <class F> static inline void ulab_each(const ulab_ndarray_t *a, F f) {
    if (ulab_len(a) == 0) {
        return;
    }
    const int32_t *sh = a->shape, *st = a->strides;
    for (int32_t i0 = 0; i0 < sh[0]; i0++) {
        for (int32_t i1 = 0; i1 < sh[1]; i1++) {
            for (int32_t i2 = 0; i2 < sh[2]; i2++) {
                uint8_t *p = a->data + i0 * st[0] + i1 * st[1] + i2 * st[2];
                for (int32_t i3 = 0; i3 < sh[3]; i3++, p += st[3]) {
                    f(p);
                }
            }
        }
    }
}

// Visits the 1-D lanes of a along axis: f(pointer to first element, stride, length, lane number).
template <class F> static inline void ulab_lanes(const ulab_ndarray_t *a, int axis, F f) {
    int ax = ULAB_MAX_DIMS - a->ndim + axis;
    int32_t sh[ULAB_MAX_DIMS], st[ULAB_MAX_DIMS];
    int k = 0;
    for (int d = 0; d < ULAB_MAX_DIMS; d++) {
        if (d != ax) {
            sh[k] = a->shape[d];
            st[k] = a->strides[d];
            k++;
        }
    }
    size_t lane = 0;
    for (int32_t i0 = 0; i0 < sh[0]; i0++) {
        for (int32_t i1 = 0; i1 < sh[1]; i1++) {
            for (int32_t i2 = 0; i2 < sh[2]; i2++) {
                f(a->data + i0 * st[0] + i1 * st[1] + i2 * st[2], a->strides[ax], (size_t)a->shape[ax], lane++);
            }
        }
    }
}

// Normalises an axis argument (negative counts from the end); raises numpy's error.
int ulab_axis(zk_obj_t axis, int ndim);

// ---- printing ----
void ulab_ndarray_print(const zk_print_t *print, zk_obj_t self_in, zk_print_kind_t kind);
