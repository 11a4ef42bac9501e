// The list type: a growable array of values in a separate heap block.
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/runtime.h"

static zk_obj_list_t *list_new(size_t n);
// Declared ahead because list_make_new uses it before its definition.
static zk_obj_t list_extend_from_iter(zk_obj_t list, zk_obj_t iterable);

// ---- printing ----
static void list_print(const zk_print_t *print, zk_obj_t o_in, zk_print_kind_t kind) {
    zk_obj_list_t *o = ZK_OBJ_TO_PTR(o_in);
    zk_print_obj_sequence(print, o->items, o->len, kind, "[", "]", false);
}

// ---- construction ----
void zk_obj_list_init(zk_obj_list_t *o, size_t n) {
    o->base.type = &zk_type_list;
    o->alloc = n < LIST_MIN_ALLOC ? LIST_MIN_ALLOC : n;
    o->len = n;
    o->items = m_new(zk_obj_t, o->alloc);
    zk_seq_clear(o->items, n, o->alloc, sizeof(*o->items));
}

static zk_obj_list_t *list_new(size_t n) {
    zk_obj_list_t *o = zk_obj_malloc(zk_obj_list_t, &zk_type_list);
    zk_obj_list_init(o, n);
    return o;
}

// With items NULL the list has length n but its slots are not filled in, and the caller must store
// a value in each.
zk_obj_t zk_obj_new_list(size_t n, const zk_obj_t *items) {
    zk_obj_list_t *o = list_new(n);
    if (items != NULL) {
        memcpy(o->items, items, n * sizeof(zk_obj_t));
    }
    return ZK_OBJ_FROM_PTR(o);
}

static zk_obj_t list_make_new(const zk_obj_type_t *type_in, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    (void)type_in;
    zk_arg_check_num(n_args, n_kw, 0, 1, false);
    zk_obj_t list = zk_obj_new_list(0, NULL);
    if (n_args == 1) {
        list_extend_from_iter(list, args[0]);
    }
    return list;
}

// Hands out the list's own array, not a copy. The pointer goes stale as soon as an operation
// resizes the list.
void zk_obj_list_get(zk_obj_t self_in, size_t *len, zk_obj_t **items) {
    zk_obj_list_t *self = ZK_OBJ_TO_PTR(self_in);
    *len = self->len;
    *items = self->items;
}

void zk_obj_list_set_len(zk_obj_t self_in, size_t len) {
    // Only for shrinking a list the caller has just filled.
    zk_obj_list_t *self = ZK_OBJ_TO_PTR(self_in);
    // The capacity and the slots past the new end stay as they are.
    self->len = len;
}

void zk_obj_list_store(zk_obj_t self_in, zk_obj_t index, zk_obj_t value) {
    zk_obj_list_t *self = ZK_OBJ_TO_PTR(self_in);
    size_t i = zk_get_index(self->base.type, self->len, index, false);
    self->items[i] = value;
}

// ---- mutation ----
zk_obj_t zk_obj_list_append(zk_obj_t self_in, zk_obj_t arg) {
    zk_obj_list_t *self = ZK_OBJ_TO_PTR(self_in);
    // Doubling keeps the average cost of an append constant. It relies on alloc never being zero,
    // which the LIST_MIN_ALLOC floor in zk_obj_list_init provides.
    if (ZK_UNLIKELY(self->len >= self->alloc)) {
        self->items = m_renew(zk_obj_t, self->items, self->alloc, self->alloc * 2);
        self->alloc *= 2;
        // Clearing starts at len + 1 because slot len is written just below.
        zk_seq_clear(self->items, self->len + 1, self->alloc, sizeof(*self->items));
    }
    self->items[self->len++] = arg;
    return zk_const_none;
}

// Appends the items one by one, so those added before the iterable raises stay in the list. The
// iterator may live in iter_buf on this stack frame and must not be kept after the return.
static zk_obj_t list_extend_from_iter(zk_obj_t list, zk_obj_t iterable) {
    zk_obj_iter_buf_t iter_buf;
    zk_obj_t iter = zk_getiter(iterable, &iter_buf);
    zk_obj_t item;
    while ((item = zk_iternext(iter)) != ZK_OBJ_STOP_ITERATION) {
        zk_obj_list_append(list, item);
    }
    return list;
}

// A list argument is copied as a block, and anything else is iterated. The block copy also makes
// extending a list with itself work: its iterator rereads the length at each step and would chase
// the growing end forever.
zk_obj_t zk_obj_list_extend(zk_obj_t self_in, zk_obj_t arg_in) {
    if (zk_obj_is_type(arg_in, &zk_type_list)) {
        zk_obj_list_t *self = ZK_OBJ_TO_PTR(self_in);
        zk_obj_list_t *arg = ZK_OBJ_TO_PTR(arg_in);
        size_t arg_len = arg->len;   // read first: arg may be self
        if (self->len + arg_len > self->alloc) {
            // Four spare slots are added so that a few appends can follow without another resize.
            // A list of 3 items with alloc 4, extended with itself, needs 6 slots and gets 10.
            self->items = m_renew(zk_obj_t, self->items, self->alloc, self->len + arg_len + 4);
            self->alloc = self->len + arg_len + 4;
            zk_seq_clear(self->items, self->len + arg_len, self->alloc, sizeof(*self->items));
        }
        // arg->items is read only after the resize, so when arg is self it names the new array.
        // The source is the first arg_len slots and the target starts right after them, so the two
        // do not overlap.
        memcpy(self->items + self->len, arg->items, sizeof(zk_obj_t) * arg_len);
        self->len += arg_len;
    } else {
        list_extend_from_iter(self_in, arg_in);
    }
    return zk_const_none;
}

// Removes and returns one item, closing the gap. With 4 items and index 1, len drops to 3, two
// items move down one slot, and slot 3 is cleared.
zk_obj_t zk_obj_list_pop(zk_obj_t self_in, zk_int_t index) {
    zk_obj_list_t *self = ZK_OBJ_TO_PTR(self_in);
    if (self->len == 0) {
        zk_raise_IndexError_varg(ZK_ERROR_TEXT("pop from empty %q"), ZK_QSTR_list);
    }
    size_t i = zk_get_index(self->base.type, self->len, ZK_OBJ_NEW_SMALL_INT(index), false);
    zk_obj_t ret = self->items[i];
    self->len -= 1;
    memmove(self->items + i, self->items + i + 1, (self->len - i) * sizeof(zk_obj_t));
    self->items[self->len] = ZK_OBJ_NULL;   // let the collector reclaim the item
    // Halves the block only when more than half would be unused, so the remaining items fit in
    // what is left. With alloc 16 and 7 items, 16 > 14 holds and the block shrinks to 8.
    if (self->alloc > LIST_MIN_ALLOC && self->alloc > 2 * self->len) {
        self->items = m_renew(zk_obj_t, self->items, self->alloc, self->alloc / 2);
        self->alloc /= 2;
    }
    return ret;
}

static zk_obj_t list_pop(size_t n_args, const zk_obj_t *args) {
    zk_obj_list_t *self = ZK_OBJ_TO_PTR(args[0]);
    // Without an argument the last item is popped.
    zk_obj_t index = n_args == 1 ? ZK_OBJ_NEW_SMALL_INT(-1) : args[1];
    // The index is checked before emptiness, so [].pop() reports "index out of range".
    size_t i = zk_get_index(self->base.type, self->len, index, false);
    return zk_obj_list_pop(args[0], (zk_int_t)i);
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(list_pop_obj, 1, 2, list_pop);

zk_obj_t zk_obj_list_insert(zk_obj_t self_in, zk_obj_t idx, zk_obj_t obj) {
    zk_obj_list_t *self = ZK_OBJ_TO_PTR(self_in);
    zk_int_t len = (zk_int_t)self->len;
    zk_int_t index = zk_obj_get_int(idx);
    // A negative index counts from the end, and a position outside the list is clamped rather than
    // refused. With 3 items, -1 becomes 2, -5 becomes 0 and 10 becomes 3.
    if (index < 0) {
        index += len;
        if (index < 0) {
            index = 0;
        }
    }
    if (index > len) {
        index = len;
    }
    // Adds one slot, with None as a placeholder, and leaves any growing to append. That may move
    // the array, so the code below goes through self->items again.
    zk_obj_list_append(self_in, zk_const_none);
    // Runs from the end down, so each item is copied before its slot is overwritten.
    for (zk_int_t i = len; i > index; i--) {
        self->items[i] = self->items[i - 1];
    }
    self->items[index] = obj;
    return zk_const_none;
}

// Searches [start, stop) for an item equal to value. The list is re-read at every step:
// an item's __eq__ may change it (even free its array).
static bool list_find(zk_obj_list_t *self, zk_obj_t value, size_t start, size_t stop, size_t *found) {
    for (size_t i = start; i < stop && i < self->len; i++) {
        if (zk_obj_equal(self->items[i], value)) {
            // Checked again because the comparison just made may have shortened the list, and
            // callers use the index at once.
            if (i < self->len) {
                *found = i;
                return true;
            }
        }
    }
    return false;
}

// Removes the first equal item only, and raises ValueError when there is none.
zk_obj_t zk_obj_list_remove(zk_obj_t self_in, zk_obj_t value) {
    zk_obj_list_t *self = ZK_OBJ_TO_PTR(self_in);
    size_t i;
    if (!list_find(self, value, 0, self->len, &i)) {
        zk_raise_ValueError(ZK_ERROR_TEXT("object not in sequence"));
    }
    zk_obj_list_pop(self_in, (zk_int_t)i);
    return zk_const_none;
}

zk_obj_t zk_obj_list_clear(zk_obj_t self_in) {
    zk_obj_list_t *self = ZK_OBJ_TO_PTR(self_in);
    self->len = 0;
    // Gives the storage back down to the minimum capacity, then clears what is left so that no old
    // item stays referenced from it.
    self->items = m_renew(zk_obj_t, self->items, self->alloc, LIST_MIN_ALLOC);
    self->alloc = LIST_MIN_ALLOC;
    zk_seq_clear(self->items, 0, self->alloc, sizeof(*self->items));
    return zk_const_none;
}

static zk_obj_t list_copy(zk_obj_t self_in) {
    zk_obj_list_t *self = ZK_OBJ_TO_PTR(self_in);
    return zk_obj_new_list(self->len, self->items);
}

static zk_obj_t list_count(zk_obj_t self_in, zk_obj_t value) {
    zk_obj_list_t *self = ZK_OBJ_TO_PTR(self_in);
    size_t count = 0;
    for (size_t i = 0; i < self->len; i++) {   // re-read: __eq__ may change the list
        if (zk_obj_equal(self->items[i], value)) {
            count++;
        }
    }
    return ZK_OBJ_NEW_SMALL_INT(count);
}

// The optional third and fourth arguments bound the search. The result is a position in the whole
// list, not relative to start.
static zk_obj_t list_index(size_t n_args, const zk_obj_t *args) {
    zk_obj_list_t *self = ZK_OBJ_TO_PTR(args[0]);
    size_t start = 0, stop = self->len;
    if (n_args >= 3) {
        start = zk_get_index(self->base.type, self->len, args[2], true);
        if (n_args >= 4) {
            stop = zk_get_index(self->base.type, self->len, args[3], true);
        }
    }
    size_t i;
    if (!list_find(self, args[1], start, stop, &i)) {
        zk_raise_ValueError(ZK_ERROR_TEXT("object not in sequence"));
    }
    return ZK_OBJ_NEW_SMALL_INT(i);
}

static zk_obj_t list_reverse(zk_obj_t self_in) {
    zk_obj_list_t *self = ZK_OBJ_TO_PTR(self_in);
    size_t len = self->len;
    // Swaps pairs from both ends inward. With an odd length the middle item stays where it is.
    for (size_t i = 0; i < len / 2; i++) {
        zk_obj_t a = self->items[i];
        self->items[i] = self->items[len - i - 1];
        self->items[len - i - 1] = a;
    }
    return zk_const_none;
}

// ---- sorting: in-place quicksort, median-of-three pivot, recursion on the smaller part ----
// What a sort works on: the values it compares (the items themselves, or their keys
// computed once beforehand) and, beside keys, the items that move with them. When the
// key array cannot be had, each comparison computes the keys again (key_fn set).
typedef struct _sort_ctx_t {
    zk_obj_t *base;     // start of the array being compared
    zk_obj_t *items;    // items moved alongside base, or NULL when base holds the items
    zk_obj_t key_fn;    // called on both operands of every comparison, or NULL
    zk_obj_t lt;        // the result of `<` that means "comes first" (False when reversed)
} sort_ctx_t;

// Exact str operands (interned or heap): `<` is the byte order with the shorter
// prefix first, as the string binary operation computes it.
static inline bool sort_is_exact_str(zk_const_obj_t o) {
    // Interned strings are tested first because they are not pointers to an object header.
    // Matching the type exactly keeps subclasses out, as they may define their own `<`.
    return zk_obj_is_qstr(o) || (zk_obj_is_obj(o) && o != ZK_OBJ_NULL && ((const zk_obj_base_t *)o)->type == &zk_type_str);
}

// Tells whether a goes before b in the requested order. In reverse order this means "a < b is
// false", so two equal values each count as before the other. Loops built on it therefore need
// their own bounds and cannot count on equal values to stop them.
static bool sort_less(zk_obj_t a, zk_obj_t b, const sort_ctx_t *ctx) {
    if (ctx->key_fn != ZK_OBJ_NULL) {
        a = zk_call_function_1(ctx->key_fn, a);
        b = zk_call_function_1(ctx->key_fn, b);
    }
    // Small ints and plain strs compare here without a trip through the runtime; the
    // outcome is exactly that of the runtime's `<` on them.
    if (zk_obj_is_small_int(a) && zk_obj_is_small_int(b)) {
        bool lt = ZK_OBJ_SMALL_INT_VALUE(a) < ZK_OBJ_SMALL_INT_VALUE(b);
        // True when the outcome is the wanted one. For 3 and 5, lt is true: ascending order gives
        // true, and reverse order gives false, so 5 goes first.
        return lt == (ctx->lt == zk_const_true);
    }
    if (sort_is_exact_str(a) && sort_is_exact_str(b)) {
        size_t la, lb;
        const byte *da = zk_obj_str_get_data_no_check(a, &la);
        const byte *db = zk_obj_str_get_data_no_check(b, &lb);
        // Only the common length is compared, and a tie goes to the shorter string: "ab" against
        // "abc" gives c == 0 and 2 < 3, so "ab" is less.
        int c = memcmp(da, db, la < lb ? la : lb);
        bool lt = c < 0 || (c == 0 && la < lb);
        return lt == (ctx->lt == zk_const_true);
    }
    // The runtime may run a user-defined __lt__ here, so a comparison can raise or execute
    // arbitrary code.
    return zk_binary_op(ZK_BINARY_OP_LESS, a, b) == ctx->lt;
}

static inline void sort_swap(zk_obj_t *a, zk_obj_t *b, const sort_ctx_t *ctx) {
    zk_obj_t x = *a;
    *a = *b;
    *b = x;
    if (ctx->items != NULL) {
        // The same offset in both arrays belongs to the same item, so each swap of keys must be
        // repeated on the items. Both pointers must lie in the array that starts at ctx->base.
        zk_obj_t *ia = ctx->items + (a - ctx->base);
        zk_obj_t *ib = ctx->items + (b - ctx->base);
        x = *ia;
        *ia = *ib;
        *ib = x;
    }
}

// Orders *a, *b, *c so that *b is their median.
static void sort_median3(zk_obj_t *a, zk_obj_t *b, zk_obj_t *c, const sort_ctx_t *ctx) {
    if (sort_less(*b, *a, ctx)) {
        sort_swap(a, b, ctx);
    }
    if (sort_less(*c, *b, ctx)) {
        sort_swap(b, c, ctx);
        if (sort_less(*b, *a, ctx)) {
            sort_swap(a, b, ctx);
        }
    }
}

// Heap sort of head..tail: the fallback when partitioning keeps going badly, so that
// no input takes more than n log n comparisons.
static void sort_heap(zk_obj_t *head, zk_obj_t *tail, const sort_ctx_t *ctx) {
    size_t n = (size_t)(tail - head) + 1;
    // Moves the value at root down until neither child should come after it. The children of slot
    // r are 2r + 1 and 2r + 2, and slots from end on are not touched.
    auto sift = [&](size_t root, size_t end) {
        for (;;) {
            size_t child = 2 * root + 1;
            if (child >= end) {
                return;
            }
            // Picks the child that sorts later, as that one has to become the parent.
            if (child + 1 < end && sort_less(head[child], head[child + 1], ctx)) {
                child++;
            }
            if (!sort_less(head[root], head[child], ctx)) {
                return;
            }
            sort_swap(&head[root], &head[child], ctx);
            root = child;
        }
    };
    // Builds the heap from the last slot that has a child back to the root. With n = 5 it visits
    // slots 1 and 0.
    for (size_t i = n / 2; i-- > 0;) {
        sift(i, n);
    }
    // The root sorts last among the remaining values, so it goes to the end of the range, and the
    // heap shrinks by one.
    for (size_t end = n - 1; end > 0; end--) {
        sort_swap(&head[0], &head[end], ctx);
        sift(0, end);
    }
}

// Sorts head..tail, both inclusive, by partitioning around a pivot. The budget drops by one for
// each partition and is handed on by value, so it limits every path separately. When it is used
// up, heap sort finishes the current range.
static void sort_range(zk_obj_t *head, zk_obj_t *tail, const sort_ctx_t *ctx, unsigned budget) {
    zk_cstack_check();
    while (head < tail) {
        if (budget == 0) {
            sort_heap(head, tail, ctx);
            return;
        }
        budget--;
        // The pivot is the last element of the range, after a median of a few elements
        // spread over it has been moved there: the plain last element would make sorted
        // or reversed input (the common case) take quadratic time.
        size_t n = (size_t)(tail - head);
        // Here n is the distance from head to tail, one less than the number of items. Shorter
        // ranges simply use their last element as the pivot.
        if (n >= 8) {
            zk_obj_t *m = head + n / 2;
            // Long ranges take the median of three medians. With n = 64, e is 8: the groups are
            // offsets 0, 8, 16, then 24, 32, 40, then 48, 56, 64, and their medians end up at 8,
            // 32 and 56. The fourth call puts the median of those at m.
            if (n >= 64) {
                size_t e = n / 8;
                sort_median3(head, head + e, head + 2 * e, ctx);
                sort_median3(m - e, m, m + e, ctx);
                sort_median3(tail - 2 * e, tail - e, tail, ctx);
                sort_median3(head + e, m, tail - e, ctx);
            } else {
                sort_median3(head, m, tail, ctx);
            }
            sort_swap(m, tail, ctx);
        }
        // Both scans step before they compare, so h starts one before the range and t starts on
        // the pivot.
        zk_obj_t *h = head - 1;
        zk_obj_t *t = tail;
        zk_obj_t pivot = tail[0];
        for (;;) {
            do {
                ++h;
            } while (h < t && sort_less(h[0], pivot, ctx));
            do {
                --t;
            } while (h < t && sort_less(pivot, t[0], ctx));
            if (h >= t) {
                break;
            }
            sort_swap(h, t, ctx);
        }
        // Puts the pivot in its final place, so both parts leave out h. For 5, 1, 4, 2, 3 the
        // pivot is 3: swapping 5 and 2 gives 2, 1, 4, 5, 3, the scans meet at the 4, and this swap
        // gives 2, 1, 3, 5, 4.
        sort_swap(h, tail, ctx);
        // Recurse into the smaller part, loop on the larger: the depth stays logarithmic.
        if (h - head < tail - h) {
            sort_range(head, h - 1, ctx, budget);
            head = h + 1;
        } else {
            sort_range(h + 1, tail, ctx, budget);
            tail = h - 1;
        }
    }
}

static void sort_run(zk_obj_t *base, size_t len, const sort_ctx_t *ctx) {
    // Partitions allowed on any path before heap sort takes over: twice the depth of
    // an even split.
    unsigned budget = 2;
    // Adds two for each halving of the length: 8 items take three halvings, for a budget of 8.
    for (size_t n = len; n > 1; n >>= 1) {
        budget += 2;
    }
    sort_range(base, base + len - 1, ctx, budget);
}

// Sorts the array from head to tail inclusive, in place. binop_less_result is the `<` result that
// puts the left operand first: True for ascending order, False for descending. key_fn is
// ZK_OBJ_NULL when the items are compared directly.
void zk_quicksort(zk_obj_t *head, zk_obj_t *tail, zk_obj_t key_fn, zk_obj_t binop_less_result) {
    if (tail <= head) {
        return;
    }
    size_t len = (size_t)(tail - head) + 1;
    sort_ctx_t ctx = {head, NULL, key_fn, binop_less_result};
    zk_obj_t *keys = NULL;
    if (key_fn != ZK_OBJ_NULL) {
        // Each key is computed once, in item order, into an array sorted together with
        // the items. Without room for it (no MemoryError for a helper array) the keys
        // are computed again at each comparison instead.
        keys = m_new_maybe(zk_obj_t, len);
        if (keys != NULL) {
            for (size_t i = 0; i < len; i++) {
                keys[i] = zk_call_function_1(key_fn, head[i]);
            }
            ctx.base = keys;
            ctx.items = head;
            // The array now holds finished keys, so sort_less must not apply the function to them
            // again.
            ctx.key_fn = ZK_OBJ_NULL;
        }
    }
    sort_run(ctx.base, len, &ctx);
    if (keys != NULL) {
        m_del(zk_obj_t, keys, len);
    }
}

// Both options are keyword-only. A list of fewer than two items returns at once, without calling
// the key function.
zk_obj_t zk_obj_list_sort(size_t n_args, const zk_obj_t *pos_args, zk_map_t *kw_args) {
    static const zk_arg_t allowed_args[] = {
        {ZK_QSTR_key, ZK_ARG_KW_ONLY | ZK_ARG_OBJ, {.u_rom_obj = ZK_ROM_NONE}},
        {ZK_QSTR_reverse, ZK_ARG_KW_ONLY | ZK_ARG_BOOL, {.u_bool = false}},
    };
    zk_arg_val_t args[2];
    zk_arg_parse_all(n_args - 1, pos_args + 1, kw_args, 2, allowed_args, args);
    zk_obj_list_t *self = ZK_OBJ_TO_PTR(pos_args[0]);
    if (self->len > 1) {
        // The items are taken out of the list while they are sorted: a key function or
        // __lt__ that changes the list then only sees an empty one, and cannot free or
        // move the array being sorted.
        zk_obj_t *items = self->items;
        size_t len = self->len, alloc = self->alloc;
        // Allocated before the list is touched, so that a failed allocation leaves the list as it
        // was.
        zk_obj_t *empty = m_new0(zk_obj_t, LIST_MIN_ALLOC);
        self->items = empty;
        self->len = 0;
        self->alloc = LIST_MIN_ALLOC;
        nlr_buf_t nlr;
        // Exceptions from the key function or a comparison are caught here, because the items must
        // go back into the list before the error travels on.
        bool raised = nlr_push(&nlr) != 0;
        if (!raised) {
            zk_quicksort(items, items + len - 1,
                args[0].u_obj == zk_const_none ? ZK_OBJ_NULL : args[0].u_obj,
                args[1].u_bool ? zk_const_false : zk_const_true);
            nlr_pop();
        }
        // Must be read before the fields are restored. A different block or a nonzero length shows
        // that code run by the sort changed the list.
        bool modified = self->items != empty || self->len != 0;
        // Done on success and failure alike. The sort only swaps, so after an exception the list
        // still holds all its items, perhaps in a partly sorted order. Anything put into the
        // temporary list is dropped.
        self->items = items;
        self->len = len;
        self->alloc = alloc;
        // The exception from the sort takes precedence over the complaint about a modified list.
        if (raised) {
            nlr_jump(nlr.ret_val);
        }
        if (modified) {
            zk_raise_ValueError(ZK_ERROR_TEXT("list modified during sort"));
        }
    }
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(list_sort_obj, 1, zk_obj_list_sort);

// ---- operators ----
static zk_obj_t list_unary_op(int op, zk_obj_t self_in) {
    zk_obj_list_t *self = ZK_OBJ_TO_PTR(self_in);
    switch (op) {
        case ZK_UNARY_OP_BOOL:
            return ZK_OBJ_NEW_BOOL(self->len != 0);
        case ZK_UNARY_OP_LEN:
            return ZK_OBJ_NEW_SMALL_INT(self->len);
        default:
            return ZK_OBJ_NULL;
    }
}

static zk_obj_t list_binary_op(int op, zk_obj_t lhs, zk_obj_t rhs) {
    zk_obj_list_t *o = ZK_OBJ_TO_PTR(lhs);
    switch (op) {
        case ZK_BINARY_OP_ADD: {
            // `+` accepts only another list, while `+=` below goes through zk_obj_list_extend and
            // takes any iterable.
            if (!zk_obj_is_type(rhs, &zk_type_list)) {
                return ZK_OBJ_NULL;
            }
            zk_obj_list_t *p = ZK_OBJ_TO_PTR(rhs);
            zk_obj_list_t *s = list_new(o->len + p->len);
            memcpy(s->items, o->items, o->len * sizeof(zk_obj_t));
            memcpy(s->items + o->len, p->items, p->len * sizeof(zk_obj_t));
            return ZK_OBJ_FROM_PTR(s);
        }
        case ZK_BINARY_OP_INPLACE_ADD:
            zk_obj_list_extend(lhs, rhs);
            // The same object is returned, so other references to the list see the added items.
            return lhs;
        case ZK_BINARY_OP_MULTIPLY:
        case ZK_BINARY_OP_INPLACE_MULTIPLY: {
            zk_int_t n;
            if (!zk_obj_get_int_maybe(rhs, &n)) {
                return ZK_OBJ_NULL;
            }
            // A negative count acts as zero and gives an empty list.
            if (n < 0) {
                n = 0;
            }
            size_t total = zk_seq_multiply_len(o->len, n);
            zk_obj_list_t *s = list_new(total);
            zk_seq_multiply(o->items, sizeof(zk_obj_t), o->len, n, s->items);
            return ZK_OBJ_FROM_PTR(s);
        }
        case ZK_BINARY_OP_EQUAL:
        case ZK_BINARY_OP_LESS:
        case ZK_BINARY_OP_LESS_EQUAL:
        case ZK_BINARY_OP_MORE:
        case ZK_BINARY_OP_MORE_EQUAL: {
            if (!zk_obj_is_type(rhs, &zk_type_list)) {
                // Equality with another type has a definite answer, False. The ordering operators
                // have none and return ZK_OBJ_NULL, as for an unsupported operation.
                if (op == ZK_BINARY_OP_EQUAL) {
                    return zk_const_false;
                }
                return ZK_OBJ_NULL;
            }
            zk_obj_list_t *p = ZK_OBJ_TO_PTR(rhs);
            return ZK_OBJ_NEW_BOOL(zk_seq_cmp_objs(op, o->items, o->len, p->items, p->len));
        }
        default:
            return ZK_OBJ_NULL;
    }
}

// Replaces items [start, stop) by n new items (slice assignment and deletion).
static void list_replace_range(zk_obj_list_t *self, size_t start, size_t stop, size_t n, const zk_obj_t *items) {
    size_t old_len = self->len;
    size_t new_len = old_len - (stop - start) + n;
    // Copy the new items first: they may come from this very list.
    zk_obj_t *copy = NULL;
    if (n > 0) {
        copy = m_new(zk_obj_t, n);
        memcpy(copy, items, n * sizeof(zk_obj_t));
    }
    if (new_len > self->alloc) {
        self->items = m_renew(zk_obj_t, self->items, self->alloc, new_len);
        self->alloc = new_len;
    }
    // Moves the tail to its new place before the new items are written, as they could otherwise
    // overwrite it. The regions may overlap, hence memmove.
    memmove(self->items + start + n, self->items + stop, (old_len - stop) * sizeof(zk_obj_t));
    if (n > 0) {
        memcpy(self->items + start, copy, n * sizeof(zk_obj_t));
        m_del(zk_obj_t, copy, n);
    }
    if (new_len < old_len) {
        // Zeroes the vacated slots so they do not keep removed items alive. The capacity is not
        // reduced here.
        memset(self->items + new_len, 0, (old_len - new_len) * sizeof(zk_obj_t));
    }
    self->len = new_len;
}

// One function for three operations, told apart by value: ZK_OBJ_SENTINEL reads, ZK_OBJ_NULL
// deletes, and anything else is stored.
static zk_obj_t list_subscr(zk_obj_t self_in, zk_obj_t index, zk_obj_t value) {
    zk_obj_list_t *self = ZK_OBJ_TO_PTR(self_in);
    if (zk_obj_is_type(index, &zk_type_slice)) {
        zk_bound_slice_t slice;
        bool step_one = zk_seq_get_fast_slice_indexes(self->len, index, &slice);
        if (value == ZK_OBJ_SENTINEL) {
            if (!step_one) {
                return zk_seq_extract_slice(self->items, &slice);
            }
            return zk_obj_new_list(slice.stop - slice.start, self->items + slice.start);
        }
        // Only reading supports a step other than one. Assignment and deletion need a contiguous
        // range.
        if (!step_one) {
            zk_raise_msg(&zk_type_NotImplementedError, NULL);
        }
        size_t n = 0;
        zk_obj_t *items = NULL;
        // For a deletion n stays 0 and items stays NULL, so the range is replaced by nothing.
        if (value != ZK_OBJ_NULL) {
            if (!zk_obj_is_type(value, &zk_type_list) && !zk_obj_is_type(value, &zk_type_tuple)) {
                zk_raise_msg(&zk_type_NotImplementedError, NULL);
            }
            zk_obj_get_array(value, &n, &items);
        }
        list_replace_range(self, slice.start, slice.stop, n, items);
        return zk_const_none;
    }
    if (value == ZK_OBJ_SENTINEL) {
        size_t i = zk_get_index(self->base.type, self->len, index, false);
        return self->items[i];
    }
    if (value == ZK_OBJ_NULL) {
        size_t i = zk_get_index(self->base.type, self->len, index, false);
        zk_obj_list_pop(self_in, (zk_int_t)i);
        return zk_const_none;
    }
    zk_obj_list_store(self_in, index, value);
    return zk_const_none;
}

// ---- iteration ----
typedef struct _zk_obj_list_it_t {
    zk_obj_base_t base;
    // The iterator type is a shared one, so the function that advances this iterator is kept in
    // the object itself.
    zk_iternext_fun_t iternext;
    zk_obj_t list;
    size_t cur;
} zk_obj_list_it_t;
// list_getiter may build the iterator inside a caller's buffer, so it has to fit there.
static_assert(sizeof(zk_obj_list_it_t) <= sizeof(zk_obj_iter_buf_t));

// Reads the length and the array anew at each step, so the list may grow or move during a loop.
// Items appended meanwhile are visited, while removing one before the cursor makes the loop skip
// an item.
static zk_obj_t list_it_iternext(zk_obj_t self_in) {
    zk_obj_list_it_t *self = ZK_OBJ_TO_PTR(self_in);
    zk_obj_list_t *list = ZK_OBJ_TO_PTR(self->list);
    if (self->cur < list->len) {
        return list->items[self->cur++];
    }
    return ZK_OBJ_STOP_ITERATION;
}

// The iterator refers to the list itself and makes no copy. When built in iter_buf it is valid
// only as long as that buffer.
static zk_obj_t list_getiter(zk_obj_t o_in, zk_obj_iter_buf_t *iter_buf) {
    zk_obj_list_it_t *o = iter_buf ? (zk_obj_list_it_t *)(void *)iter_buf : zk_obj_malloc(zk_obj_list_it_t, &zk_type_polymorph_iter);
    o->base.type = &zk_type_polymorph_iter;
    o->iternext = list_it_iternext;
    o->list = o_in;
    o->cur = 0;
    return ZK_OBJ_FROM_PTR(o);
}

static ZK_DEFINE_CONST_FUN_OBJ_2(list_append_obj, zk_obj_list_append);
static ZK_DEFINE_CONST_FUN_OBJ_2(list_extend_obj, zk_obj_list_extend);
static ZK_DEFINE_CONST_FUN_OBJ_1(list_clear_obj, zk_obj_list_clear);
static ZK_DEFINE_CONST_FUN_OBJ_1(list_copy_obj, list_copy);
static ZK_DEFINE_CONST_FUN_OBJ_2(list_count_obj, list_count);
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(list_index_obj, 2, 4, list_index);
static ZK_DEFINE_CONST_FUN_OBJ_3(list_insert_obj, zk_obj_list_insert);
static ZK_DEFINE_CONST_FUN_OBJ_2(list_remove_obj, zk_obj_list_remove);
static ZK_DEFINE_CONST_FUN_OBJ_1(list_reverse_obj, list_reverse);

static const zk_rom_map_elem_t list_locals_dict_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR_append), ZK_ROM_PTR(&list_append_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_clear), ZK_ROM_PTR(&list_clear_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_copy), ZK_ROM_PTR(&list_copy_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_count), ZK_ROM_PTR(&list_count_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_extend), ZK_ROM_PTR(&list_extend_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_index), ZK_ROM_PTR(&list_index_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_insert), ZK_ROM_PTR(&list_insert_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_pop), ZK_ROM_PTR(&list_pop_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_remove), ZK_ROM_PTR(&list_remove_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_reverse), ZK_ROM_PTR(&list_reverse_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_sort), ZK_ROM_PTR(&list_sort_obj)},
};
static ZK_DEFINE_CONST_DICT(list_locals_dict, list_locals_dict_table);

ZK_DEFINE_CONST_OBJ_TYPE(zk_type_list, ZK_QSTR_list, ZK_TYPE_FLAG_PRINT_JSON,
    make_new, list_make_new,
    print, list_print,
    unary_op, list_unary_op,
    binary_op, list_binary_op,
    subscr, list_subscr,
    iter, list_getiter,
    locals_dict, &list_locals_dict);
