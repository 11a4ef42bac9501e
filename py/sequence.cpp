// Helpers shared by the sequence types: slice bounds, comparison, repetition, search.
#include "py/runtime.h"
#include "py/objtuple.h"

size_t zk_seq_multiply_len(size_t item_sz, size_t len) {
    // item_sz here is an item count
    return zk_size_mul(item_sz, len);
}

// Lays down times copies of a block of len items of item_sz bytes, back to back. dest must have
// room for item_sz * len * times bytes and must not overlap items, because memcpy is used. With
// item_sz 4, len 3 and times 2, the 12-byte chunk lands at offsets 0 and 12; times 0 writes
// nothing.
void zk_seq_multiply(const void *items, size_t item_sz, size_t len, size_t times, void *dest) {
    size_t chunk = item_sz * len;
    for (size_t i = 0; i < times; i++) {
        memcpy((byte *)dest + i * chunk, items, chunk);
    }
}

// Turns a slice object into bounds clamped to length, with negative positions counted from the
// end. For a backward step the bounds lie in -1..length - 1, so a stop of -1 means "past item 0",
// not "the last item". With length 5, [-2:] gives 3, 5, 1 and [::-2] gives 4, -1, -2.
void zk_obj_slice_indices(zk_obj_t self_in, zk_int_t length, zk_bound_slice_t *result) {
    zk_obj_slice_t *self = ZK_OBJ_TO_PTR(self_in);
    zk_int_t start, stop, step;
    if (self->step == zk_const_none) {
        step = 1;
    } else {
        step = zk_obj_get_int(self->step);
        if (step == 0) {
            zk_raise_ValueError_varg(ZK_ERROR_TEXT("%q step cannot be zero"), ZK_QSTR_slice);
        }
    }
    if (step > 0) {
        if (self->start == zk_const_none) {
            start = 0;
        } else {
            start = zk_obj_get_int(self->start);
            if (start < 0) {
                start += length;
            }
            start = start < 0 ? 0 : (start > length ? length : start);
        }
        if (self->stop == zk_const_none) {
            stop = length;
        } else {
            stop = zk_obj_get_int(self->stop);
            if (stop < 0) {
                stop += length;
            }
            stop = stop < 0 ? 0 : (stop > length ? length : stop);
        }
    } else {
        if (self->start == zk_const_none) {
            start = length - 1;
        } else {
            start = zk_obj_get_int(self->start);
            if (start < 0) {
                start += length;
            }
            start = start < 0 ? -1 : (start >= length ? length - 1 : start);
        }
        if (self->stop == zk_const_none) {
            stop = -1;
        } else {
            stop = zk_obj_get_int(self->stop);
            if (stop < 0) {
                stop += length;
            }
            stop = stop < 0 ? -1 : (stop >= length ? length - 1 : stop);
        }
    }
    result->start = start;
    result->stop = stop;
    result->step = step;
}

bool zk_seq_get_fast_slice_indexes(zk_uint_t len, zk_obj_t slice, zk_bound_slice_t *indexes) {
    zk_obj_slice_indices(slice, (zk_int_t)len, indexes);
    if (indexes->step < 0) {
        // A backward slice leaves here with an inclusive lower bound, as the start >= stop loop of
        // zk_seq_extract_slice needs. For length 5, [3:0:-1] changes from 3, 0 to 3, 1 and selects
        // items 3, 2, 1. An empty range such as [1:3:-1] becomes 1, 2, which selects nothing.
        indexes->stop++;
        if (indexes->start < indexes->stop) {
            indexes->stop = indexes->start + 1;
        }
    } else if (indexes->stop < indexes->start) {
        // An empty forward range collapses to zero width, so stop - start cannot be negative:
        // [4:2] on five items becomes 4, 4.
        indexes->stop = indexes->start;
    }
    return indexes->step == 1;
}

// Expects indexes already adjusted by zk_seq_get_fast_slice_indexes. The raw bounds of
// zk_obj_slice_indices have an exclusive stop for backward steps too, and this loop would then
// take one item too many, even seq[-1] for a full reversal.
zk_obj_t zk_seq_extract_slice(const zk_obj_t *seq, zk_bound_slice_t *indexes) {
    zk_int_t start = indexes->start, stop = indexes->stop, step = indexes->step;
    zk_obj_t res = zk_obj_new_list(0, NULL);
    if (step < 0) {
        while (start >= stop) {
            zk_obj_list_append(res, seq[start]);
            start += step;
        }
    } else {
        while (start < stop) {
            zk_obj_list_append(res, seq[start]);
            start += step;
        }
    }
    return res;
}

bool zk_seq_cmp_bytes(int op, const byte *data1, size_t len1, const byte *data2, size_t len2) {
    if (op == ZK_BINARY_OP_EQUAL && len1 != len2) {
        return false;
    }
    if (op == ZK_BINARY_OP_LESS || op == ZK_BINARY_OP_LESS_EQUAL) {
        // a < b is the same as b > a, so swapping the operands leaves just EQUAL, MORE and
        // MORE_EQUAL for the code below.
        const byte *td = data1; data1 = data2; data2 = td;
        size_t tl = len1; len1 = len2; len2 = tl;
        op = op == ZK_BINARY_OP_LESS ? ZK_BINARY_OP_MORE : ZK_BINARY_OP_MORE_EQUAL;
    }
    size_t min_len = len1 < len2 ? len1 : len2;
    int res = memcmp(data1, data2, min_len);
    if (op == ZK_BINARY_OP_EQUAL) {
        return res == 0;
    }
    if (res < 0) {
        return false;
    }
    if (res > 0) {
        return true;
    }
    // Common prefix equal: the longer sequence is the greater.
    if (len1 != len2) {
        return len1 > len2;
    }
    return op == ZK_BINARY_OP_MORE_EQUAL;
}

bool zk_seq_cmp_objs(int op, const zk_obj_t *items1, size_t len1, const zk_obj_t *items2, size_t len2) {
    if (op == ZK_BINARY_OP_EQUAL && len1 != len2) {
        return false;
    }
    if (op == ZK_BINARY_OP_LESS || op == ZK_BINARY_OP_LESS_EQUAL) {
        const zk_obj_t *t = items1; items1 = items2; items2 = t;
        size_t tl = len1; len1 = len2; len2 = tl;
        op = op == ZK_BINARY_OP_LESS ? ZK_BINARY_OP_MORE : ZK_BINARY_OP_MORE_EQUAL;
    }
    size_t len = len1 < len2 ? len1 : len2;
    for (size_t i = 0; i < len; i++) {
        if (!zk_obj_equal(items1[i], items2[i])) {
            if (op == ZK_BINARY_OP_EQUAL) {
                return false;
            }
            // The first unequal pair decides the order, whatever the lengths are. The result must
            // be the True object itself; another truthy value counts as false.
            return zk_binary_op(op, items1[i], items2[i]) == zk_const_true;
        }
    }
    if (len1 != len2) {
        return op != ZK_BINARY_OP_EQUAL && len1 > len2;
    }
    return op != ZK_BINARY_OP_MORE;
}

// args holds the sequence, the value and optionally a start and a stop. The index returned counts
// from the beginning of the sequence, not from start; an empty range raises ValueError like a
// value that is not found.
zk_obj_t zk_seq_index_obj(const zk_obj_t *items, size_t len, size_t n_args, const zk_obj_t *args) {
    const zk_obj_type_t *type = zk_obj_get_type(args[0]);
    zk_obj_t value = args[1];
    size_t start = 0;
    size_t stop = len;
    if (n_args >= 3) {
        start = zk_get_index(type, len, args[2], true);
        if (n_args >= 4) {
            stop = zk_get_index(type, len, args[3], true);
        }
    }
    for (size_t i = start; i < stop; i++) {
        if (zk_obj_equal(items[i], value)) {
            return ZK_OBJ_NEW_SMALL_INT(i);
        }
    }
    zk_raise_ValueError(ZK_ERROR_TEXT("object not in sequence"));
}

zk_obj_t zk_seq_count_obj(const zk_obj_t *items, size_t len, zk_obj_t value) {
    size_t count = 0;
    for (size_t i = 0; i < len; i++) {
        if (zk_obj_equal(items[i], value)) {
            count++;
        }
    }
    return ZK_OBJ_NEW_SMALL_INT(count);
}
