// The ndarray type: indexing, operators, attributes, methods, iteration, buffer protocol.
#include "shared-module/ulab/funcs.h"
#include "py/objtuple.h"
#include <string.h>

// ---------------------------------------------------------------------------
// Indexing
// ---------------------------------------------------------------------------
// Drops axis 0 of a at position i (a stack header, not an object of its own).
static void sub_view(const ulab_ndarray_t *a, int32_t i, ulab_ndarray_t *out) {
    *out = *a;
    // Shapes and strides are aligned to the right of a four-slot array, so the first real axis of
    // a 2-d array sits in slot 2. The caller must pass an array with at least one axis and a
    // position already brought into range.
    int d0 = ULAB_MAX_DIMS - a->ndim;
    // The cast makes the product signed and pointer-sized, which matters because a reversed view
    // has a negative stride.
    out->data = a->data + (ptrdiff_t)i * a->strides[d0];
    // The dropped axis becomes padding: shape {1, 1, 3, 4} turns into {1, 1, 1, 4} with ndim 1.
    // Loops over the four slots rely on unused slots having length 1 and stride 0.
    out->shape[d0] = 1;
    out->strides[d0] = 0;
    out->ndim = (uint8_t)(a->ndim - 1);
}

static int32_t check_index(zk_obj_t o, int32_t size, int axis) {
    zk_int_t i;
    if (zk_obj_is_type(o, &zk_type_int)) {
        // a big integer is beyond any axis
        zk_raise_msg_varg(&zk_type_IndexError,
            ZK_ERROR_TEXT("index is out of bounds for axis %d with size %d"), axis, (int)size);
    } else {
        i = zk_obj_get_int(o);
    }
    // Valid positions run from -size to size - 1. For size 5, -1 becomes 4 and -5 becomes 0, while
    // 5 and -6 raise.
    if (i < -(zk_int_t)size || i >= (zk_int_t)size) {
        zk_raise_msg_varg(&zk_type_IndexError,
            ZK_ERROR_TEXT("index %d is out of bounds for axis %d with size %d"), (int)i, axis, (int)size);
    }
    return (int32_t)(i < 0 ? i + size : i);
}

// Basic indexing (integers, slices, Ellipsis, None): the view it selects, into v.
// Returns false when every axis was taken by an integer (v then points at one element).
static bool basic_index(const ulab_ndarray_t *a, zk_obj_t index, ulab_ndarray_t *v) {
    size_t n;
    zk_obj_t *items;
    if (zk_obj_is_type(index, &zk_type_tuple)) {
        zk_obj_get_array(index, &n, &items);
    } else {
        n = 1;
        items = &index;
    }
    // The first pass counts the items that consume an axis. The total must be known before the
    // second pass, because the width of an ellipsis depends on it.
    int used = 0;
    bool ellipsis = false;
    for (size_t i = 0; i < n; i++) {
        if (items[i] == zk_const_ellipsis) {
            if (ellipsis) {
                zk_raise_IndexError(ZK_ERROR_TEXT("an index can only have a single ellipsis ('...')"));
            }
            ellipsis = true;
        } else if (items[i] != zk_const_none) {
            used++;
        }
    }
    if (used > a->ndim) {
        zk_raise_msg_varg(&zk_type_IndexError,
            ZK_ERROR_TEXT("too many indices for array: array is %d-dimensional, but %d were indexed"), a->ndim, used);
    }
    int32_t shape[ULAB_MAX_DIMS + 4], strides[ULAB_MAX_DIMS + 4];
    int nd = 0;
    int axis = 0;
    uint8_t *data = a->data;
    for (size_t i = 0; i < n; i++) {
        zk_obj_t it = items[i];
        if (it == zk_const_ellipsis) {
            // The ellipsis covers the axes no other item takes. For a 3-d array indexed with [...,
            // 0], used is 1, so two axes are copied whole and the 0 applies to the last.
            int skip = a->ndim - used;
            for (int k = 0; k < skip; k++, axis++) {
                shape[nd] = ulab_dim(a, axis);
                strides[nd++] = ulab_stride(a, axis);
            }
            continue;
        }
        // None inserts an axis of length 1 with stride 0 and consumes no axis of the array, so
        // axis is not advanced.
        if (it == zk_const_none) {
            shape[nd] = 1;
            strides[nd++] = 0;
            continue;
        }
        int32_t size = ulab_dim(a, axis);
        int32_t stride = ulab_stride(a, axis);
        if (zk_obj_is_type(it, &zk_type_slice)) {
            zk_bound_slice_t b;
            zk_obj_slice_indices(it, size, &b);
            int32_t count;
            if (b.step > 0) {
                // Rounds the span up to whole steps: start 1, stop 8, step 3 gives (7 + 2) / 3 = 3
                // elements, at 1, 4 and 7.
                count = b.stop > b.start ? (int32_t)((b.stop - b.start + b.step - 1) / b.step) : 0;
            } else {
                // The same rounding for a backward slice: start 4, stop -1, step -2 gives (5 + 2 -
                // 1) / 2 = 3 elements, at 4, 2 and 0.
                count = b.start > b.stop ? (int32_t)((b.start - b.stop - b.step - 1) / -b.step) : 0;
            }
            // An empty slice may start one past the end, so the pointer is moved only when there
            // is an element to point at.
            if (count > 0) {
                data += (ptrdiff_t)b.start * stride;
            }
            shape[nd] = count;
            // A step is folded into the stride, so no data moves. A negative step gives a negative
            // stride that walks back from the start element.
            strides[nd++] = stride * (int32_t)b.step;
        } else if (zk_obj_is_int(it) || zk_obj_is_bool(it)) {
            // An integer shifts the data pointer and adds no entry to shape, which is how the
            // result loses that axis.
            data += (ptrdiff_t)check_index(it, size, axis) * stride;
        } else {
            zk_raise_IndexError(ZK_ERROR_TEXT("only integers, slices (`:`), ellipsis (`...`), numpy.newaxis (`None`) and integer or boolean arrays are valid indices"));
        }
        axis++;
    }
    // Axes that the index did not mention are kept whole, as if a full slice had been written for
    // them.
    for (; axis < a->ndim; axis++) {
        shape[nd] = ulab_dim(a, axis);
        strides[nd++] = ulab_stride(a, axis);
    }
    if (nd > ULAB_MAX_DIMS) {
        zk_raise_ValueError(ZK_ERROR_TEXT("maximum number of dimensions is 4"));
    }
    *v = *a;
    // The header copied from a supplies dtype and the other fields; data, ndim, shape and strides
    // are then replaced. The owner is still the one of a, so a caller that returns v as an object
    // has to set it.
    v->data = data;
    v->ndim = (uint8_t)nd;
    for (int d = 0; d < ULAB_MAX_DIMS; d++) {
        // Shifts the nd collected axes to the right-hand slots. With nd = 2, slots 0 and 1 get k =
        // -2 and -1 and become padding, and slots 2 and 3 take entries 0 and 1.
        int k = d - (ULAB_MAX_DIMS - nd);
        v->shape[d] = k >= 0 ? shape[k] : 1;
        v->strides[d] = k >= 0 ? strides[k] : 0;
    }
    return nd > 0;
}

static void raise_mask_mismatch(const ulab_ndarray_t *a, const ulab_ndarray_t *m) {
    // Raises on both paths. The first shared axis that differs is named; if the shared axes agree,
    // the arrays differ in the number of axes and the general message is used.
    for (int i = 0; i < m->ndim && i < a->ndim; i++) {
        if (ulab_dim(a, i) != ulab_dim(m, i)) {
            zk_raise_msg_varg(&zk_type_IndexError,
                ZK_ERROR_TEXT("boolean index did not match indexed array along dimension %d; dimension is %d but corresponding boolean dimension is %d"),
                i, (int)ulab_dim(a, i), (int)ulab_dim(m, i));
        }
    }
    zk_raise_IndexError(ZK_ERROR_TEXT("too many indices for array"));
}

static zk_obj_t mask_index(ulab_ndarray_t *a, ulab_ndarray_t *m, zk_obj_t value) {
    // The mask must have exactly the shape of the array. Equal ndim is needed first, since padding
    // would make shapes {3} and {1, 3} look the same in the slot comparison below.
    if (m->ndim != a->ndim) {
        raise_mask_mismatch(a, m);
    }
    for (int d = 0; d < ULAB_MAX_DIMS; d++) {
        if (a->shape[d] != m->shape[d]) {
            raise_mask_mismatch(a, m);
        }
    }
    // the mask's and the array's elements in the same order
    size_t count = 0;
    // A first pass counts the selected elements, so that the pointer table can be allocated at its
    // final size.
    ulab_each(m, [&](uint8_t *p) { count += *p != 0; });
    // Addresses are gathered before anything is written. A mask that shares memory with the array
    // therefore cannot change the selection halfway through. An empty selection still asks for one
    // byte rather than zero.
    uint8_t **ptrs = (uint8_t **)m_malloc_without_collect(count ? count * sizeof(uint8_t *) : 1);
    size_t k = 0;
    {
        // A counter that follows ulab_each through the mask, so it depends on that walk being row
        // by row with the last axis fastest.
        int32_t idx[ULAB_MAX_DIMS] = {0, 0, 0, 0};
        ulab_each(m, [&](uint8_t *p) {
            if (*p) {
                // The address is computed from the array's own strides, because mask and array may
                // be laid out differently in memory even when their shapes agree.
                uint8_t *q = a->data;
                for (int d = 0; d < ULAB_MAX_DIMS; d++) {
                    q += (ptrdiff_t)idx[d] * a->strides[d];
                }
                ptrs[k++] = q;
            }
            // Advances like an odometer: for a 2 by 3 mask the counter goes from (0, 2) to (0, 0)
            // with a carry and then to (1, 0). It must run for unselected elements too, or it
            // would fall out of step.
            for (int d = ULAB_MAX_DIMS - 1; d >= 0; d--) {
                if (++idx[d] < m->shape[d]) {
                    break;
                }
                idx[d] = 0;
            }
        });
    }
    size_t isz = ulab_isz(a);
    // The sentinel marks a read. The result is a new one-dimensional array holding copies, so
    // writing to it does not reach the original.
    if (value == ZK_OBJ_SENTINEL) {
        ulab_ndarray_t *out = ulab_new_1d(a->dtype, count, false);
        for (size_t i = 0; i < count; i++) {
            memcpy(out->data + i * isz, ptrs[i], isz);
        }
        m_free(ptrs);
        return ZK_OBJ_FROM_PTR(out);
    }
    if (a->readonly) {
        zk_raise_ValueError(ZK_ERROR_TEXT("assignment destination is read-only"));
    }
    if (ulab_is_ndarray(value) || zk_obj_is_type(value, &zk_type_list) || zk_obj_is_type(value, &zk_type_tuple)) {
        ulab_ndarray_t *src = ulab_as_array(value);
        // The source needs one value per selected element, or a single value that is repeated for
        // them. Its shape does not matter, only its length.
        if (ulab_len(src) != count && ulab_len(src) != 1) {
            zk_raise_msg_varg(&zk_type_ValueError,
                ZK_ERROR_TEXT("NumPy boolean array indexing assignment cannot assign %d input values to the %d output values where the mask is true"),
                (int)ulab_len(src), (int)count);
        }
        // Converting into a separate copy first gives a packed array of the right dtype, and keeps
        // the values intact when the source overlaps the destination.
        ulab_ndarray_t *flat = ulab_copy(src, a->dtype);
        for (size_t i = 0; i < count; i++) {
            memcpy(ptrs[i], flat->data + (ulab_len(src) == 1 ? 0 : i * isz), isz);
        }
    } else {
        // Eight bytes hold the widest element, a complex number made of two 4-byte floats. The
        // scalar is converted once, so a value that cannot be converted raises before any element
        // has changed.
        uint8_t buf[8];
        ulab_set_item(a->dtype, buf, value);
        for (size_t i = 0; i < count; i++) {
            memcpy(ptrs[i], buf, isz);
        }
    }
    m_free(ptrs);
    return zk_const_none;
}

// Integer-array indexing along axis 0.
static zk_obj_t take_index(ulab_ndarray_t *a, ulab_ndarray_t *idx, zk_obj_t value) {
    if (idx->ndim != 1) {
        zk_raise_IndexError(ZK_ERROR_TEXT("only one-dimensional integer index arrays are supported"));
    }
    if (a->ndim == 0) {
        zk_raise_IndexError(ZK_ERROR_TEXT("too many indices for array"));
    }
    size_t k = ulab_len(idx);
    int32_t size = ulab_dim(a, 0);
    // The whole index list is resolved and range-checked into this table first. One bad index
    // therefore raises before any element is copied or overwritten.
    int32_t *where = (int32_t *)m_malloc_without_collect(k ? k * sizeof(int32_t) : 1);
    for (size_t i = 0; i < k; i++) {
        int32_t v;
        // Reads a single index of whatever integer dtype the array has into 32 bits. The position
        // is worked out with the stride, so a stepped view works as an index too.
        ulab_load_i(idx->dtype, idx->data + (ptrdiff_t)i * ulab_stride(idx, 0), 0, 1, &v);
        if (v < -size || v >= size) {
            zk_raise_msg_varg(&zk_type_IndexError,
                ZK_ERROR_TEXT("index %d is out of bounds for axis %d with size %d"), (int)v, 0, (int)size);
        }
        where[i] = v < 0 ? v + size : v;
    }
    size_t isz = ulab_isz(a);
    if (value == ZK_OBJ_SENTINEL) {
        int32_t shape[ULAB_MAX_DIMS];
        // The result swaps axis 0 for the number of indices and keeps the rest: shape (5, 3)
        // indexed with [4, 0, 4] gives (3, 3). A repeated index copies its row again.
        shape[0] = (int32_t)k;
        for (int i = 1; i < a->ndim; i++) {
            shape[i] = ulab_dim(a, i);
        }
        ulab_ndarray_t *out = ulab_new(a->dtype, a->ndim, shape, false);
        for (size_t i = 0; i < k; i++) {
            ulab_ndarray_t row, dst;
            sub_view(a, where[i], &row);
            sub_view(out, (int32_t)i, &dst);
            // For a 1-d array the sub-view has no axes left and is one element, which is copied as
            // raw bytes. Both sides share a dtype, so no conversion is needed.
            if (a->ndim == 1) {
                memcpy(dst.data, row.data, isz);
            } else {
                // The stack header can pass as an array object because sub_view copied the full
                // header. It must not be kept beyond this call, as row goes out of scope.
                ulab_assign(&dst, ZK_OBJ_FROM_PTR(&row));
            }
        }
        m_free(where);
        return ZK_OBJ_FROM_PTR(out);
    }
    if (a->readonly) {
        zk_raise_ValueError(ZK_ERROR_TEXT("assignment destination is read-only"));
    }
    ulab_ndarray_t *src = nullptr;
    if (ulab_is_ndarray(value) || zk_obj_is_type(value, &zk_type_list) || zk_obj_is_type(value, &zk_type_tuple)) {
        src = ulab_as_array(value);
    }
    for (size_t i = 0; i < k; i++) {
        ulab_ndarray_t row;
        sub_view(a, where[i], &row);
        zk_obj_t part = value;
        ulab_ndarray_t srow;
        // A value with the same number of axes and one entry per index is handed out row by row.
        // For shape (5, 3), index [4, 0] and a (2, 3) value, row 4 gets value row 0 and row 0 gets
        // value row 1.
        if (src != nullptr && src->ndim == a->ndim && ulab_dim(src, 0) == (int32_t)k && k > 1) {
            sub_view(src, (int32_t)i, &srow);
            // The entry of a 1-d source is a single element, so it is turned into a plain Python
            // number that ulab_set_item can take.
            part = srow.ndim ? ZK_OBJ_FROM_PTR(&srow) : ulab_get_item(srow.dtype, srow.data);
        } else if (src != nullptr && ulab_len(src) == 1) {
            // A one-element source is reduced to its number and used for each index. In the
            // remaining cases part stays the whole value and is offered to each row.
            part = ulab_get_item(src->dtype, src->data);
        }
        if (a->ndim == 1) {
            // An array left over at this point did not match the number of indices, and a single
            // element cannot take it.
            if (ulab_is_ndarray(part)) {
                zk_raise_ValueError(ZK_ERROR_TEXT("shape mismatch: value array could not be broadcast to indexing result"));
            }
            ulab_set_item(a->dtype, row.data, part);
        } else {
            ulab_assign(&row, part);
        }
    }
    m_free(where);
    return zk_const_none;
}

static zk_obj_t ndarray_subscr(zk_obj_t self_in, zk_obj_t index, zk_obj_t value) {
    ulab_ndarray_t *self = ZK_OBJ_TO_PTR(self_in);
    // One function serves three requests: a null value means delete, the sentinel means read, and
    // anything else is the value to store.
    if (value == ZK_OBJ_NULL) {
        zk_raise_ValueError(ZK_ERROR_TEXT("cannot delete array elements"));
    }
    // Arrays and lists select by content, while a tuple goes on to basic_index as one entry per
    // axis. So a[[0, 1]] picks two rows and a[0, 1] picks one element.
    if (ulab_is_ndarray(index) || zk_obj_is_type(index, &zk_type_list)) {
        ulab_ndarray_t *idx = ulab_as_array(index);
        if (zk_obj_is_type(index, &zk_type_list) && idx->dtype == ULAB_FLOAT) {
            // a list of Python ints reads as integers, not floats
            bool all_int = true;
            size_t n;
            zk_obj_t *items;
            zk_obj_get_array(index, &n, &items);
            for (size_t i = 0; i < n; i++) {
                all_int &= zk_obj_is_int(items[i]);
            }
            // An empty list has no item to show its kind and is let through to select nothing. A
            // list with a non-integer item is refused.
            if (!all_int || n == 0) {
                if (n != 0) {
                    zk_raise_IndexError(ZK_ERROR_TEXT("arrays used as indices must be of integer (or boolean) type"));
                }
            }
            idx = ulab_copy(idx, ULAB_INT16);
            if (n > 0) {
                for (size_t i = 0; i < n; i++) {
                    int16_t v = (int16_t)zk_obj_get_int(items[i]);
                    memcpy(idx->data + 2 * i, &v, 2);
                }
            }
        }
        // Boolean content goes to the mask path, where its shape must match the array; integers go
        // on as positions along axis 0.
        if (idx->dtype == ULAB_BOOL) {
            return mask_index(self, idx, value);
        }
        if (!ulab_dtype_is_int(idx->dtype)) {
            zk_raise_IndexError(ZK_ERROR_TEXT("arrays used as indices must be of integer (or boolean) type"));
        }
        return take_index(self, idx, value);
    }
    ulab_ndarray_t v;
    bool is_view = basic_index(self, index, &v);
    if (value == ZK_OBJ_SENTINEL) {
        if (!is_view) {
            // With no axes left, the result is a Python number and not an array.
            return ulab_get_item(self->dtype, v.data);
        }
        ulab_ndarray_t *out = ulab_view(self);
        // ulab_view has set the owner for the new view, and copying v over the header would
        // replace it with the one taken from self. It is saved here and put back afterwards.
        zk_obj_t owner = out->owner;
        *out = v;
        out->owner = owner;
        return ZK_OBJ_FROM_PTR(out);
    }
    // This check covers the basic-index writes; the mask and integer-array paths make their own
    // before writing.
    if (self->readonly) {
        zk_raise_ValueError(ZK_ERROR_TEXT("assignment destination is read-only"));
    }
    if (!is_view) {
        // A single element is converted and stored directly, whereas a region goes through
        // ulab_assign.
        ulab_set_item(self->dtype, v.data, value);
    } else {
        ulab_assign(&v, value);
    }
    return zk_const_none;
}

// ---------------------------------------------------------------------------
// Operators
// ---------------------------------------------------------------------------
static int map_binop(int op) {
    switch (op) {
        case ZK_BINARY_OP_ADD: return ULAB_OP_ADD;
        case ZK_BINARY_OP_SUBTRACT: return ULAB_OP_SUB;
        case ZK_BINARY_OP_MULTIPLY: return ULAB_OP_MUL;
        case ZK_BINARY_OP_TRUE_DIVIDE: return ULAB_OP_TRUEDIV;
        case ZK_BINARY_OP_FLOOR_DIVIDE: return ULAB_OP_FLOORDIV;
        case ZK_BINARY_OP_MODULO: return ULAB_OP_MOD;
        case ZK_BINARY_OP_POWER: return ULAB_OP_POW;
        case ZK_BINARY_OP_AND: return ULAB_OP_AND;
        case ZK_BINARY_OP_OR: return ULAB_OP_OR;
        case ZK_BINARY_OP_XOR: return ULAB_OP_XOR;
        case ZK_BINARY_OP_LSHIFT: return ULAB_OP_LSHIFT;
        case ZK_BINARY_OP_RSHIFT: return ULAB_OP_RSHIFT;
        case ZK_BINARY_OP_LESS: return ULAB_OP_LT;
        case ZK_BINARY_OP_MORE: return ULAB_OP_GT;
        case ZK_BINARY_OP_EQUAL: return ULAB_OP_EQ;
        case ZK_BINARY_OP_LESS_EQUAL: return ULAB_OP_LE;
        case ZK_BINARY_OP_MORE_EQUAL: return ULAB_OP_GE;
        case ZK_BINARY_OP_NOT_EQUAL: return ULAB_OP_NE;
        // The caller reads -1 as not supported. Matrix multiplication has no entry because it is
        // dispatched before this function is called.
        default: return -1;
    }
}

static bool operand_ok(zk_obj_t o) {
    // Lists and tuples count as operands, so an expression such as a + [1, 2, 3] is accepted.
    // Other types are answered in ndarray_binary_op without reaching ulab_binary.
    return ulab_is_ndarray(o) || zk_obj_is_int(o) || zk_obj_is_float(o) || zk_obj_is_bool(o)
        || zk_obj_is_type(o, &zk_type_complex) || zk_obj_is_type(o, &zk_type_list)
        || zk_obj_is_type(o, &zk_type_tuple);
}

static zk_obj_t ndarray_binary_op(int op, zk_obj_t lhs, zk_obj_t rhs) {
    if (op == ZK_BINARY_OP_CONTAINS) {
        // Membership is an element-wise comparison followed by a search for one true result, so
        // the whole array is compared even when the first element matches.
        ulab_ndarray_t *eq = ZK_OBJ_TO_PTR(ulab_binary(ULAB_OP_EQ, lhs, rhs, nullptr));
        bool found = false;
        ulab_each(eq, [&](uint8_t *p) { found |= *p != 0; });
        return ZK_OBJ_NEW_BOOL(found);
    }
    bool inplace = false, reverse = false;
    int base = op;
    if (op >= ZK_BINARY_OP_INPLACE_OR && op <= ZK_BINARY_OP_INPLACE_POWER) {
        // Maps the in-place code onto its plain form by offset, which works only while the
        // operator groups are numbered in the same order. The reverse group below depends on this
        // as well.
        base = op - ZK_BINARY_OP_INPLACE_OR + ZK_BINARY_OP_OR;
        inplace = true;
    } else if (op >= ZK_BINARY_OP_REVERSE_OR && op <= ZK_BINARY_OP_REVERSE_POWER) {
        base = op - ZK_BINARY_OP_REVERSE_OR + ZK_BINARY_OP_OR;
        reverse = true;
    }
    if (!operand_ok(rhs)) {
        // Comparing with an unrelated type yields a plain False or True instead of an element-wise
        // array. For other operators the null result reports that the operation is unsupported.
        if (base == ZK_BINARY_OP_EQUAL) {
            return zk_const_false;
        }
        if (base == ZK_BINARY_OP_NOT_EQUAL) {
            return zk_const_true;
        }
        return ZK_OBJ_NULL;
    }
    if (base == ZK_BINARY_OP_MAT_MULTIPLY) {
        // The product is handled before map_binop. Its operand order matters, so a reversed call
        // swaps the two sides back.
        return reverse ? ulab_dot(rhs, lhs) : ulab_dot(lhs, rhs);
    }
    int uop = map_binop(base);
    if (uop < 0) {
        return ZK_OBJ_NULL;
    }
    if (reverse) {
        // In a reversed call the array is on the right of the written expression: 5 - a arrives
        // with lhs = a and rhs = 5, and the swap computes 5 - a and not a - 5.
        return ulab_binary(uop, rhs, lhs, nullptr);
    }
    // For an in-place operator the left array is passed as the destination; otherwise null asks
    // for a new result.
    return ulab_binary(uop, lhs, rhs, inplace ? (ulab_ndarray_t *)ZK_OBJ_TO_PTR(lhs) : nullptr);
}

static zk_obj_t ndarray_unary_op(int op, zk_obj_t self_in) {
    ulab_ndarray_t *self = ZK_OBJ_TO_PTR(self_in);
    switch (op) {
        case ZK_UNARY_OP_BOOL:
            // The truth value is defined for one element, whatever the number of axes, and an
            // empty array counts as false. Longer arrays raise, so control does not run on into
            // the next case.
            if (ulab_len(self) == 1) {
                return ZK_OBJ_NEW_BOOL(zk_obj_is_true(ulab_get_item(self->dtype, self->data)));
            }
            if (ulab_len(self) == 0) {
                return zk_const_false;
            }
            zk_raise_ValueError(ZK_ERROR_TEXT("The truth value of an array with more than one element is ambiguous. Use a.any() or a.all()"));
        case ZK_UNARY_OP_LEN:
            if (self->ndim == 0) {
                zk_raise_TypeError(ZK_ERROR_TEXT("len() of unsized object"));
            }
            // The length is that of axis 0, not the number of elements: a (2, 3) array has length
            // 2.
            return ZK_OBJ_NEW_SMALL_INT(ulab_dim(self, 0));
        case ZK_UNARY_OP_HASH:
            zk_raise_TypeError(ZK_ERROR_TEXT("unhashable type: 'numpy.ndarray'"));
        case ZK_UNARY_OP_POSITIVE:
            if (self->dtype == ULAB_BOOL) {
                zk_raise_TypeError(ZK_ERROR_TEXT("ufunc 'positive' did not contain a loop with signature matching types"));
            }
            // Returns a copy, so changing the result of +a leaves a alone.
            return ZK_OBJ_FROM_PTR(ulab_copy(self, self->dtype));
        case ZK_UNARY_OP_NEGATIVE:
            if (self->dtype == ULAB_BOOL) {
                zk_raise_TypeError(ZK_ERROR_TEXT("The numpy boolean negative, the `-` operator, is not supported, use the `~` operator or the logical_not function instead."));
            }
            return ulab_binary(ULAB_OP_MUL, self_in, ZK_OBJ_NEW_SMALL_INT(-1), nullptr);
        case ZK_UNARY_OP_INVERT:
            if (self->dtype == ULAB_BOOL) {
                // Exclusive or with true flips a truth value. Flipping the bits of the stored byte
                // would turn 1 into 254, which still counts as true.
                return ulab_binary(ULAB_OP_XOR, self_in, zk_const_true, nullptr);
            }
            if (!ulab_dtype_is_int(self->dtype)) {
                zk_raise_TypeError(ZK_ERROR_TEXT("ufunc 'invert' not supported for the input types"));
            }
            // In two's complement -1 has its bits all set, so exclusive or inverts the number: 5
            // becomes -6.
            return ulab_binary(ULAB_OP_XOR, self_in, ZK_OBJ_NEW_SMALL_INT(-1), nullptr);
        case ZK_UNARY_OP_ABS:
            return ulab_abs(self_in);
        default:
            return ZK_OBJ_NULL;
    }
}

// ---------------------------------------------------------------------------
// Iteration: over axis 0, or over every element (flat)
// ---------------------------------------------------------------------------
typedef struct {
    // The state is shared by row and flat iteration; iternext decides which one runs. base has to
    // come first, since the struct is handled as a Python object.
    zk_obj_base_t base;
    zk_fun_1_t iternext;
    ulab_ndarray_t *a;
    uint32_t pos;
} ndarray_iter_t;

static zk_obj_t ndarray_iternext(zk_obj_t self_in) {
    ndarray_iter_t *it = ZK_OBJ_TO_PTR(self_in);
    ulab_ndarray_t *a = it->a;
    // A 0-d array has no axis to walk and ends at once. The length is read on each step and not
    // stored in the iterator.
    if (a->ndim == 0 || it->pos >= (uint32_t)ulab_dim(a, 0)) {
        return ZK_OBJ_STOP_ITERATION;
    }
    int32_t i = (int32_t)it->pos++;
    if (a->ndim == 1) {
        // Items of a 1-d array come out as Python numbers, while higher dimensions yield views one
        // axis smaller.
        return ulab_get_item(a->dtype, a->data + (ptrdiff_t)i * ulab_stride(a, 0));
    }
    ulab_ndarray_t row;
    sub_view(a, i, &row);
    // The row header is on the stack and would vanish on return, so it is copied into a heap view.
    // The owner set by ulab_view is kept, as in ndarray_subscr.
    ulab_ndarray_t *v = ulab_view(a);
    zk_obj_t owner = v->owner;
    *v = row;
    v->owner = owner;
    return ZK_OBJ_FROM_PTR(v);
}

static zk_obj_t flat_iternext(zk_obj_t self_in) {
    ndarray_iter_t *it = ZK_OBJ_TO_PTR(self_in);
    ulab_ndarray_t *a = it->a;
    // This also protects the division below: an empty array has an axis of length 0, but it stops
    // here before k % n is reached.
    if (it->pos >= ulab_len(a)) {
        return ZK_OBJ_STOP_ITERATION;
    }
    uint32_t k = it->pos++;
    uint8_t *p = a->data;
    // Splits the running number into coordinates, last axis first. For shape (2, 3) and k = 4, 4 %
    // 3 = 1 gives the column and 4 / 3 = 1 the row. Using strides keeps index order even for a
    // transposed view.
    for (int d = ULAB_MAX_DIMS - 1; d >= 0; d--) {
        uint32_t n = (uint32_t)a->shape[d];
        p += (ptrdiff_t)(k % n) * a->strides[d];
        k /= n;
    }
    return ulab_get_item(a->dtype, p);
}

static zk_obj_t ndarray_getiter(zk_obj_t self_in, zk_obj_iter_buf_t *iter_buf) {
    // The iterator is built inside a buffer the caller provides, so a loop over an array needs no
    // heap object for it. The assertion stops the build if the struct outgrows that buffer.
    static_assert(sizeof(ndarray_iter_t) <= sizeof(zk_obj_iter_buf_t));
    ndarray_iter_t *it = (ndarray_iter_t *)iter_buf;
    it->base.type = &zk_type_polymorph_iter;
    it->iternext = ndarray_iternext;
    it->a = ZK_OBJ_TO_PTR(self_in);
    it->pos = 0;
    return ZK_OBJ_FROM_PTR(it);
}

static zk_obj_t new_flat_iter(ulab_ndarray_t *a) {
    // Allocated on the heap because the flat attribute hands the iterator out as an object, with
    // no caller buffer to hold it.
    ndarray_iter_t *it = zk_obj_malloc(ndarray_iter_t, &zk_type_polymorph_iter);
    it->iternext = flat_iternext;
    it->a = a;
    it->pos = 0;
    return ZK_OBJ_FROM_PTR(it);
}

// ---------------------------------------------------------------------------
// Attributes and methods
// ---------------------------------------------------------------------------
static zk_obj_t transpose_view(ulab_ndarray_t *a, const int *perm) {
    ulab_ndarray_t *v = ulab_view(a);
    // Reorders axes without moving data; perm[i] names the old axis that becomes axis i. Shape (2,
    // 3) with strides (12, 4) and perm {1, 0} becomes (3, 2) with strides (4, 12). perm must name
    // each axis once.
    int base = ULAB_MAX_DIMS - a->ndim;
    for (int i = 0; i < a->ndim; i++) {
        v->shape[base + i] = a->shape[base + perm[i]];
        v->strides[base + i] = a->strides[base + perm[i]];
    }
    return ZK_OBJ_FROM_PTR(v);
}

static zk_obj_t component_view(ulab_ndarray_t *a, int part) {
    if (a->dtype != ULAB_COMPLEX) {
        if (part == 0) {
            return ZK_OBJ_FROM_PTR(ulab_view(a));
        }
        // A real array has no imaginary data to point into, so this is a fresh array and writes to
        // it do not reach a. ndarray_attr therefore refuses a store to imag in this case.
        return ZK_OBJ_FROM_PTR(ulab_new_like(a, a->dtype, true));
    }
    ulab_ndarray_t *v = ulab_view(a);
    v->dtype = ULAB_FLOAT;
    // A complex element is two floats of 4 bytes, real part first. The strides stay those of the
    // complex array, so the view steps over the other component.
    v->data += part * 4;
    return ZK_OBJ_FROM_PTR(v);
}

static void ndarray_attr(zk_obj_t self_in, qstr attr, zk_obj_t *dest) {
    ulab_ndarray_t *self = ZK_OBJ_TO_PTR(self_in);
    if (dest[0] != ZK_OBJ_NULL) {
        // A sentinel in dest[0] with a value in dest[1] is a store; a null dest[1] would be a
        // delete. Requests for other names return unclaimed.
        if (dest[0] == ZK_OBJ_SENTINEL && dest[1] != ZK_OBJ_NULL && (attr == ZK_QSTR_real || attr == ZK_QSTR_imag)) {
            ulab_ndarray_t *v = ZK_OBJ_TO_PTR(component_view(self, attr == ZK_QSTR_imag));
            if (self->dtype != ULAB_COMPLEX && attr == ZK_QSTR_imag) {
                zk_raise_TypeError(ZK_ERROR_TEXT("array does not have imaginary part to set"));
            }
            ulab_assign(v, dest[1]);
            // Clearing dest[0] tells the runtime that the store was carried out.
            dest[0] = ZK_OBJ_NULL;
        }
        return;
    }
    switch (attr) {
        case ZK_QSTR_shape: dest[0] = ulab_shape_tuple(self); return;
        case ZK_QSTR_size: dest[0] = ZK_OBJ_NEW_SMALL_INT(ulab_len(self)); return;
        case ZK_QSTR_itemsize: dest[0] = ZK_OBJ_NEW_SMALL_INT(ulab_isz(self)); return;
        case ZK_QSTR_nbytes: dest[0] = ZK_OBJ_NEW_SMALL_INT(ulab_len(self) * ulab_isz(self)); return;
        case ZK_QSTR_ndim: dest[0] = ZK_OBJ_NEW_SMALL_INT(self->ndim); return;
        case ZK_QSTR_dtype: dest[0] = ulab_dtype_obj(self->dtype); return;
        case ZK_QSTR_flat: dest[0] = new_flat_iter(self); return;
        case ZK_QSTR_real: dest[0] = component_view(self, 0); return;
        case ZK_QSTR_imag: dest[0] = component_view(self, 1); return;
        case ZK_QSTR_strides: {
            zk_obj_t items[ULAB_MAX_DIMS];
            for (int i = 0; i < self->ndim; i++) {
                // Strides are reported in bytes, and only for the real axes; the padding slots are
                // left out.
                items[i] = ZK_OBJ_NEW_SMALL_INT(ulab_stride(self, i));
            }
            dest[0] = zk_obj_new_tuple(self->ndim, items);
            return;
        }
        case ZK_QSTR_T: {
            int perm[ULAB_MAX_DIMS];
            for (int i = 0; i < self->ndim; i++) {
                // Reverses the axis order: for three axes perm is {2, 1, 0}. A 1-d array comes out
                // with the same shape.
                perm[i] = self->ndim - 1 - i;
            }
            dest[0] = transpose_view(self, perm);
            return;
        }
        default:
            // Asks the runtime to continue with the locals table. Without it the methods listed
            // there could not be found, because this handler sees each attribute name first.
            dest[1] = ZK_OBJ_SENTINEL;
            return;
    }
}

static zk_obj_t ndarray_reshape(size_t n_args, const zk_obj_t *args) {
    ulab_ndarray_t *self = ZK_OBJ_TO_PTR(args[0]);
    int32_t shape[ULAB_MAX_DIMS];
    int nd;
    // A single argument may be a number or a sequence and is left to ulab_parse_shape; several
    // arguments are taken as one axis length each.
    if (n_args == 2) {
        nd = ulab_parse_shape(args[1], shape, true);
    } else {
        if (n_args - 1 > ULAB_MAX_DIMS) {
            zk_raise_ValueError(ZK_ERROR_TEXT("maximum number of dimensions is 4"));
        }
        nd = (int)n_args - 1;
        for (int i = 0; i < nd; i++) {
            shape[i] = (int32_t)zk_obj_get_int(args[i + 1]);
        }
    }
    // one -1 stands for whatever the others leave
    int unknown = -1;
    size_t known = 1;
    for (int i = 0; i < nd; i++) {
        // The first -1 is remembered and left out of the product. A second one, or another
        // negative length, falls into the error branch.
        if (shape[i] == -1 && unknown < 0) {
            unknown = i;
        } else if (shape[i] < 0) {
            zk_raise_ValueError(ZK_ERROR_TEXT("can only specify one unknown dimension"));
        } else {
            known *= (size_t)shape[i];
        }
    }
    // For 12 elements and shape (3, -1), known is 3 and the missing length becomes 4. For (5, -1)
    // the remainder is not zero, so known stays 5 and the next check raises.
    if (unknown >= 0 && known != 0 && ulab_len(self) % known == 0) {
        shape[unknown] = (int32_t)(ulab_len(self) / known);
        known *= (size_t)shape[unknown];
    }
    // A zero length beside a -1 is refused even for an empty array, since zero times anything is
    // zero and the missing length cannot be determined.
    if (known != ulab_len(self) || (unknown >= 0 && known == 0)) {
        // Enough for the longest text: four lengths of ten digits, three separators, two brackets
        // and the terminator make 49 bytes.
        char buf[64];
        size_t k = 0;
        buf[k++] = '(';
        for (int i = 0; i < nd; i++) {
            k += zk_snprintf(buf + k, sizeof(buf) - k, i ? ", %d" : "%d", (int)shape[i]);
        }
        // A single length gets a trailing comma, as Python prints a one-item tuple: (5,).
        if (nd == 1) {
            buf[k++] = ',';
        }
        buf[k++] = ')';
        buf[k] = 0;
        zk_raise_msg_varg(&zk_type_ValueError, ZK_ERROR_TEXT("cannot reshape array of size %d into shape %s"), (int)ulab_len(self), buf);
    }
    // contiguous data is shared; anything else is copied first
    ulab_ndarray_t *src = ulab_is_contiguous(self) ? self : ulab_copy(self, self->dtype);
    ulab_ndarray_t *v = ulab_view(src);
    v->ndim = (uint8_t)nd;
    // Strides are rebuilt from the last axis outwards. For shape (2, 3) and 4-byte items, the last
    // axis gets 4 and the first 4 * 3 = 12.
    int32_t stride = ulab_isz(src);
    for (int d = ULAB_MAX_DIMS - 1; d >= 0; d--) {
        int k = d - (ULAB_MAX_DIMS - nd);
        v->shape[d] = k >= 0 ? shape[k] : 1;
        v->strides[d] = k >= 0 ? stride : 0;
        if (k >= 0) {
            // A zero length counts as one here, so the strides of the axes before it do not
            // collapse to zero.
            stride *= shape[k] ? shape[k] : 1;
        }
    }
    return ZK_OBJ_FROM_PTR(v);
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ndarray_reshape_obj, 2, 5, ndarray_reshape);

static zk_obj_t ndarray_transpose(size_t n_args, const zk_obj_t *args) {
    ulab_ndarray_t *self = ZK_OBJ_TO_PTR(args[0]);
    int perm[ULAB_MAX_DIMS];
    size_t n = n_args - 1;
    zk_obj_t *items = (zk_obj_t *)args + 1;
    // None, an empty sequence and no argument mean the same thing: reverse the axes. A lone
    // integer is instead read as a list of one axis.
    if (n == 1 && args[1] == zk_const_none) {
        n = 0;
    } else if (n == 1 && (zk_obj_is_type(args[1], &zk_type_tuple) || zk_obj_is_type(args[1], &zk_type_list))) {
        zk_obj_get_array(args[1], &n, &items);
    }
    if (n == 0) {
        for (int i = 0; i < self->ndim; i++) {
            perm[i] = self->ndim - 1 - i;
        }
    } else {
        // The count is checked before the loop, which also keeps the writes to perm within its
        // four slots.
        if ((int)n != self->ndim) {
            zk_raise_ValueError(ZK_ERROR_TEXT("axes don't match array"));
        }
        bool seen[ULAB_MAX_DIMS] = {false, false, false, false};
        for (size_t i = 0; i < n; i++) {
            int ax = ulab_axis(items[i], self->ndim);
            // With the count equal to ndim and no axis repeated, each axis is named exactly once,
            // as transpose_view requires.
            if (seen[ax]) {
                zk_raise_ValueError(ZK_ERROR_TEXT("repeated axis in transpose"));
            }
            seen[ax] = true;
            perm[i] = ax;
        }
    }
    return transpose_view(self, perm);
}
ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ulab_transpose_obj, 1, 5, ndarray_transpose);

static zk_obj_t ndarray_flatten(zk_obj_t self_in) {
    // Goes through a copy in all cases, unlike reshape, which shares the memory of contiguous
    // data.
    return ZK_OBJ_FROM_PTR(ulab_flat_copy((ulab_ndarray_t *)ZK_OBJ_TO_PTR(self_in)));
}
static ZK_DEFINE_CONST_FUN_OBJ_1(ndarray_flatten_obj, ndarray_flatten);

static zk_obj_t ndarray_copy(zk_obj_t self_in) {
    ulab_ndarray_t *self = ZK_OBJ_TO_PTR(self_in);
    return ZK_OBJ_FROM_PTR(ulab_copy(self, self->dtype));
}
static ZK_DEFINE_CONST_FUN_OBJ_1(ndarray_copy_obj, ndarray_copy);

static zk_obj_t ndarray_astype(zk_obj_t self_in, zk_obj_t dtype) {
    ulab_ndarray_t *self = ZK_OBJ_TO_PTR(self_in);
    return ZK_OBJ_FROM_PTR(ulab_copy(self, ulab_parse_dtype(dtype)));
}
static ZK_DEFINE_CONST_FUN_OBJ_2(ndarray_astype_obj, ndarray_astype);

static zk_obj_t ndarray_fill(zk_obj_t self_in, zk_obj_t value) {
    ulab_ndarray_t *self = ZK_OBJ_TO_PTR(self_in);
    ulab_assign(self, value);
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_2(ndarray_fill_obj, ndarray_fill);

static zk_obj_t ndarray_tobytes(zk_obj_t self_in) {
    ulab_ndarray_t *self = ZK_OBJ_TO_PTR(self_in);
    // A transposed or stepped view has gaps or another order in memory. Packing it first lets the
    // bytes be taken as one run in index order.
    ulab_ndarray_t *c = ulab_contiguous(self, self->dtype);
    return zk_obj_new_bytes(c->data, (size_t)ulab_len(c) * ulab_isz(c));
}
static ZK_DEFINE_CONST_FUN_OBJ_1(ndarray_tobytes_obj, ndarray_tobytes);

static zk_obj_t tolist_at(const ulab_ndarray_t *a, const uint8_t *p, int axis) {
    // The recursion goes one axis deeper per call and ends at a single element. A 0-d array meets
    // this at once, so tolist() returns a bare number for it.
    if (axis == a->ndim) {
        return ulab_get_item(a->dtype, p);
    }
    int32_t n = ulab_dim(a, axis);
    zk_obj_t list = zk_obj_new_list(n, nullptr);
    zk_obj_list_t *l = ZK_OBJ_TO_PTR(list);
    for (int32_t i = 0; i < n; i++) {
        // The child's address is the current one plus i strides of this axis, so views of any
        // layout produce lists in index order.
        l->items[i] = tolist_at(a, p + (ptrdiff_t)i * ulab_stride(a, axis), axis + 1);
    }
    return list;
}

static zk_obj_t ndarray_tolist(zk_obj_t self_in) {
    ulab_ndarray_t *self = ZK_OBJ_TO_PTR(self_in);
    return tolist_at(self, self->data, 0);
}
static ZK_DEFINE_CONST_FUN_OBJ_1(ndarray_tolist_obj, ndarray_tolist);

// Reached through the default branch of ndarray_attr. A name handled by that switch would hide an
// entry of the same name here.
static const zk_rom_map_elem_t ndarray_locals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR_reshape), ZK_ROM_PTR(&ndarray_reshape_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_transpose), ZK_ROM_PTR(&ulab_transpose_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_flatten), ZK_ROM_PTR(&ndarray_flatten_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_copy), ZK_ROM_PTR(&ndarray_copy_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_astype), ZK_ROM_PTR(&ndarray_astype_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_fill), ZK_ROM_PTR(&ndarray_fill_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_tobytes), ZK_ROM_PTR(&ndarray_tobytes_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_tolist), ZK_ROM_PTR(&ndarray_tolist_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_sort), ZK_ROM_PTR(&ulab_sort_inplace_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_argsort), ZK_ROM_PTR(&ulab_argsort_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_sum), ZK_ROM_PTR(&ulab_sum_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_mean), ZK_ROM_PTR(&ulab_mean_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_std), ZK_ROM_PTR(&ulab_std_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_min), ZK_ROM_PTR(&ulab_min_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_max), ZK_ROM_PTR(&ulab_max_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_argmin), ZK_ROM_PTR(&ulab_argmin_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_argmax), ZK_ROM_PTR(&ulab_argmax_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_all), ZK_ROM_PTR(&ulab_all_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_any), ZK_ROM_PTR(&ulab_any_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_cumsum), ZK_ROM_PTR(&ulab_cumsum_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_dot), ZK_ROM_PTR(&ulab_dot_obj)},
};
static ZK_DEFINE_CONST_DICT(ndarray_locals, ndarray_locals_table);

// ---------------------------------------------------------------------------
// Buffer protocol: contiguous arrays expose their memory
// ---------------------------------------------------------------------------
static int ndarray_get_buffer(zk_obj_t self_in, zk_buffer_info_t *info, int flags) {
    ulab_ndarray_t *self = ZK_OBJ_TO_PTR(self_in);
    // Users of a buffer see one flat run of bytes and know nothing of strides, so a view with gaps
    // cannot be exposed. Write access is refused for read-only arrays too.
    if (!ulab_is_contiguous(self) || ((flags & ZK_BUFFER_WRITE) && self->readonly)) {
        if (flags & ZK_BUFFER_RAISE_IF_UNSUPPORTED) {
            zk_raise_ValueError(self->readonly ? ZK_ERROR_TEXT("assignment destination is read-only")
                : ZK_ERROR_TEXT("ndarray is not contiguous"));
        }
        // Without the raise flag, failure is reported by a nonzero result and info is left
        // unfilled.
        return 1;
    }
    // Indexed by dtype, so the order must follow the dtype numbering.
    static const char codes[ULAB_NUM_DTYPES] = {'B', 'B', 'b', 'H', 'h', 'f', 'B'};
    info->buf = self->data;
    // The length is in bytes, not elements: six 2-byte items give 12.
    info->len = (size_t)ulab_len(self) * ulab_isz(self);
    info->typecode = codes[self->dtype];
    return 0;
}

// ndarray(shape, dtype=float), as numpy's constructor (the memory starts zeroed).
static zk_obj_t ndarray_make_new(const zk_obj_type_t *type, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    static const zk_arg_t allowed[] = {
        {ZK_QSTR_shape, ZK_ARG_OBJ | ZK_ARG_REQUIRED, {.u_obj = ZK_OBJ_NULL}},
        {ZK_QSTR_dtype, ZK_ARG_OBJ, {.u_obj = zk_const_none}},
    };
    zk_arg_val_t v[2];
    zk_arg_parse_all_kw_array(n_args, n_kw, args, 2, allowed, v);
    int32_t shape[ULAB_MAX_DIMS];
    int nd = ulab_parse_shape(v[0].u_obj, shape);
    // float is used when dtype is left out or given as None.
    uint8_t dt = v[1].u_obj == zk_const_none ? (uint8_t)ULAB_FLOAT : ulab_parse_dtype(v[1].u_obj);
    return ZK_OBJ_FROM_PTR(ulab_new(dt, nd, shape, true));
}

// Equality is element-wise, and the flags keep the runtime from short-cutting it: a == a must
// still reach ndarray_binary_op, != has its own operator instead of a negated ==, and operands of
// other types are passed on. The last flag marks the iter slot as a function that creates an
// iterator.
ZK_DEFINE_CONST_OBJ_TYPE(ulab_type_ndarray, ZK_QSTR_ndarray,
    ZK_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | ZK_TYPE_FLAG_EQ_HAS_NEQ_TEST | ZK_TYPE_FLAG_EQ_NOT_REFLEXIVE | ZK_TYPE_FLAG_ITER_IS_GETITER,
    make_new, ndarray_make_new,
    print, ulab_ndarray_print,
    unary_op, ndarray_unary_op,
    binary_op, ndarray_binary_op,
    attr, ndarray_attr,
    subscr, ndarray_subscr,
    iter, ndarray_getiter,
    buffer, ndarray_get_buffer,
    locals_dict, &ndarray_locals);
