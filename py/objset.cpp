// set and frozenset over zk_set_t.
#include "py/runtime.h"
#include "py/objtuple.h"

// Implements the mutable set and the immutable frozenset on one object layout, a header followed
// by the hash table, so both types share their constructor, printer, operators and iterator.
// Registered methods that change a set in place go through check_set, which turns a frozenset
// away, while the other forms work on a copy or build a fresh result. Operators arrive in
// set_binary_op and are handed to the same helpers as the named methods. Iteration, printing,
// hashing and subset tests walk the table slot by slot and skip unfilled slots, so element order
// follows the table and not insertion.
typedef struct _zk_obj_set_t {
    zk_obj_base_t base;
    zk_set_t set;
} zk_obj_set_t;

// The two exact type comparisons come first because they settle the usual case without a subclass
// walk. The walk reads the type of the object, so words that are not object pointers, and the null
// object, are ruled out before it.
static bool is_set_or_frozenset(zk_obj_t o) {
    return zk_obj_is_type(o, &zk_type_set) || zk_obj_is_type(o, &zk_type_frozenset)
        || (zk_obj_is_obj(o) && o != ZK_OBJ_NULL && (zk_obj_is_subclass_fast(ZK_OBJ_FROM_PTR(zk_obj_get_type(o)), ZK_OBJ_FROM_PTR(&zk_type_set))
            || zk_obj_is_subclass_fast(ZK_OBJ_FROM_PTR(zk_obj_get_type(o)), ZK_OBJ_FROM_PTR(&zk_type_frozenset))));
}

// Guards the mutating methods: set and its subclasses pass, while a frozenset fails both tests and
// raises a TypeError without a message. Callers go on to modify the table right after this call,
// so it has to come before any change.
static void check_set(zk_obj_t o) {
    if (!zk_obj_is_type(o, &zk_type_set) && !zk_obj_is_subclass_fast(ZK_OBJ_FROM_PTR(zk_obj_get_type(o)), ZK_OBJ_FROM_PTR(&zk_type_set))) {
        zk_raise_msg(&zk_type_TypeError, NULL);
    }
}

// The kind argument has no effect on the result: str and repr of a set give the same text.
static void set_print(const zk_print_t *print, zk_obj_t self_in, zk_print_kind_t kind) {
    zk_obj_set_t *self = ZK_OBJ_TO_PTR(self_in);
    bool is_frozen = zk_obj_is_type(self_in, &zk_type_frozenset);
    // An empty set has to be written as a call, since {} in Python source means an empty dict.
    if (self->set.used == 0) {
        zk_print_str(print, is_frozen ? "frozenset()" : "set()");
        return;
    }
    if (is_frozen) {
        zk_print_str(print, "frozenset(");
    }
    zk_print_str(print, "{");
    bool first = true;
    for (size_t i = 0; i < self->set.alloc; i++) {
        if (zk_set_slot_is_filled(&self->set, i)) {
            if (!first) {
                zk_print_str(print, ", ");
            }
            first = false;
            // Elements are printed in repr form whatever form was asked for the set itself, so a
            // set holding the text a prints as {'a'} with its quotes.
            zk_obj_print_helper(print, self->set.table[i], PRINT_REPR);
        }
    }
    zk_print_str(print, "}");
    if (is_frozen) {
        zk_print_str(print, ")");
    }
}

// The type is a parameter so that set, frozenset and the copies and results derived from them
// share one allocation path. The size n only prepares the table and adds no elements.
static zk_obj_t set_new_of_type(const zk_obj_type_t *type, size_t n) {
    zk_obj_set_t *o = zk_obj_malloc(zk_obj_set_t, type);
    zk_set_init(&o->set, n);
    return ZK_OBJ_FROM_PTR(o);
}

// The table is prepared for n_args elements, and duplicates collapse on insertion: the items 1, 1,
// 2 prepare for three and leave two.
zk_obj_t zk_obj_new_set(size_t n_args, const zk_obj_t *items) {
    zk_obj_t s = set_new_of_type(&zk_type_set, n_args);
    zk_obj_set_t *o = ZK_OBJ_TO_PTR(s);
    for (size_t i = 0; i < n_args; i++) {
        zk_set_lookup(&o->set, items[i], ZK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    return s;
}

// Does no type check, because it also fills a frozenset that is still being built. Code that takes
// the target from the user has to call check_set first, as set_add does.
void zk_obj_set_store(zk_obj_t self_in, zk_obj_t item) {
    zk_obj_set_t *self = ZK_OBJ_TO_PTR(self_in);
    zk_set_lookup(&self->set, item, ZK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
}

// The iterator may live in iter_buf on this stack frame, which spares a heap allocation, so it
// must not outlive the call. Repeated items are absorbed by the lookup in zk_obj_set_store.
static void set_fill_from_iter(zk_obj_t self_in, zk_obj_t iterable) {
    zk_obj_iter_buf_t iter_buf;
    zk_obj_t iter = zk_getiter(iterable, &iter_buf);
    zk_obj_t item;
    while ((item = zk_iternext(iter)) != ZK_OBJ_STOP_ITERATION) {
        zk_obj_set_store(self_in, item);
    }
}

// Serves as constructor for both types and takes at most one positional argument. An object is
// created in every successful call, so frozenset(f) yields a new object even when f is already a
// frozenset.
static zk_obj_t set_make_new(const zk_obj_type_t *type, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    zk_arg_check_num(n_args, n_kw, 0, 1, false);
    zk_obj_t set = set_new_of_type(type, 0);
    if (n_args == 1) {
        set_fill_from_iter(set, args[0]);
    }
    return set;
}

// ---- iteration ----
typedef struct _zk_obj_set_it_t {
    zk_obj_base_t base;
    zk_iternext_fun_t iternext;
    zk_obj_set_t *set;
    size_t cur;
} zk_obj_set_it_t;
// set_getiter builds the iterator inside the caller's buffer when it gets one, so adding a field
// that makes the struct larger than the buffer must fail at compile time.
static_assert(sizeof(zk_obj_set_it_t) <= sizeof(zk_obj_iter_buf_t));

// The field cur is the next slot to examine, not a count of elements. With slots 1 and 3 filled
// out of 4, the calls return slot 1 (cur becomes 2), then slot 3 (cur becomes 4), then the stop
// marker.
static zk_obj_t set_it_iternext(zk_obj_t self_in) {
    zk_obj_set_it_t *self = ZK_OBJ_TO_PTR(self_in);
    zk_set_t *set = &self->set->set;
    for (size_t i = self->cur; i < set->alloc; i++) {
        if (zk_set_slot_is_filled(set, i)) {
            self->cur = i + 1;
            return set->table[i];
        }
    }
    // Parks the cursor at the end of the table, so that further calls on a finished iterator stop
    // at once.
    self->cur = set->alloc;
    return ZK_OBJ_STOP_ITERATION;
}

// Uses the caller's buffer when one is given and the heap otherwise. The type is stored explicitly
// because the buffer path does not go through the allocator. The iterator refers to the set itself
// and not to a snapshot, so changes made during iteration are visible to it.
static zk_obj_t set_getiter(zk_obj_t set_in, zk_obj_iter_buf_t *iter_buf) {
    zk_obj_set_it_t *o = iter_buf ? (zk_obj_set_it_t *)(void *)iter_buf : zk_obj_malloc(zk_obj_set_it_t, &zk_type_polymorph_iter);
    o->base.type = &zk_type_polymorph_iter;
    o->iternext = set_it_iternext;
    o->set = ZK_OBJ_TO_PTR(set_in);
    o->cur = 0;
    return ZK_OBJ_FROM_PTR(o);
}

// ---- methods ----
static zk_obj_t set_add(zk_obj_t self_in, zk_obj_t item) {
    check_set(self_in);
    zk_obj_set_store(self_in, item);
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_2(set_add_obj, set_add);

// Also called by set_diff_int when a set is subtracted from itself.
static zk_obj_t set_clear(zk_obj_t self_in) {
    check_set(self_in);
    zk_obj_set_t *self = ZK_OBJ_TO_PTR(self_in);
    zk_set_clear(&self->set);
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(set_clear_obj, set_clear);

// Keeps the type of the source, so copying a frozenset gives a frozenset. The non-mutating
// operations build on this: they copy first and then change the copy, which no other code has seen
// yet.
static zk_obj_t set_copy(zk_obj_t self_in) {
    zk_obj_set_t *self = ZK_OBJ_TO_PTR(self_in);
    zk_obj_set_t *other = zk_obj_malloc(zk_obj_set_t, self->base.type);
    // The copy gets the same alloc as the source because the slots are copied position for
    // position without rehashing. An element's slot depends on the table size, so a different size
    // would leave elements where a lookup does not find them.
    zk_set_init(&other->set, self->set.alloc);
    other->set.used = self->set.used;
    size_t n = zk_set_table_len(&self->set);
    if (n != 0) {   // an empty set may have no table
        memcpy(other->set.table, self->set.table, n * sizeof(zk_obj_t));
    }
    return ZK_OBJ_FROM_PTR(other);
}
static ZK_DEFINE_CONST_FUN_OBJ_1(set_copy_obj, set_copy);

static zk_obj_t set_discard(zk_obj_t self_in, zk_obj_t item) {
    check_set(self_in);
    zk_obj_set_t *self = ZK_OBJ_TO_PTR(self_in);
    zk_set_lookup(&self->set, item, ZK_MAP_LOOKUP_REMOVE_IF_FOUND);
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_2(set_discard_obj, set_discard);

// Common body of difference and difference_update. With update the first argument is changed in
// place and must be a set; without it a copy is changed, so a frozenset is accepted. The remaining
// arguments may be any iterables and are subtracted one after the other.
static zk_obj_t set_diff_int(size_t n_args, const zk_obj_t *args, bool update) {
    zk_obj_t self;
    if (update) {
        check_set(args[0]);
        self = args[0];
    } else {
        self = set_copy(args[0]);
    }
    for (size_t i = 1; i < n_args; i++) {
        zk_obj_t other = args[i];
        // Subtracting a set from itself would remove elements from the table being iterated, so
        // the set is emptied directly. This arises in the update form only, since a fresh copy is
        // a different object from every argument.
        if (self == other) {
            set_clear(self);
        } else {
            zk_set_t *self_set = &((zk_obj_set_t *)ZK_OBJ_TO_PTR(self))->set;
            zk_obj_t iter = zk_getiter(other, NULL);
            zk_obj_t next;
            while ((next = zk_iternext(iter)) != ZK_OBJ_STOP_ITERATION) {
                zk_set_lookup(self_set, next, ZK_MAP_LOOKUP_REMOVE_IF_FOUND);
            }
        }
    }
    return self;
}

static zk_obj_t set_diff(size_t n_args, const zk_obj_t *args) { return set_diff_int(n_args, args, false); }
static ZK_DEFINE_CONST_FUN_OBJ_VAR(set_diff_obj, 1, set_diff);
static zk_obj_t set_diff_update(size_t n_args, const zk_obj_t *args) {
    set_diff_int(n_args, args, true);
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR(set_diff_update_obj, 1, set_diff_update);

// Walks other and keeps the items that self contains, so other may be any iterable and its
// repeated items collapse in the result. The result takes the type of self. With update the return
// value is None, so set_binary_op returns lhs itself.
static zk_obj_t set_intersect_int(zk_obj_t self_in, zk_obj_t other, bool update) {
    if (update) {
        check_set(self_in);
    }
    if (self_in == other) {
        return update ? zk_const_none : set_copy(self_in);
    }
    zk_obj_set_t *self = ZK_OBJ_TO_PTR(self_in);
    zk_obj_t out_in = set_new_of_type(self->base.type, 0);
    zk_obj_set_t *out = ZK_OBJ_TO_PTR(out_in);
    zk_obj_t iter = zk_getiter(other, NULL);
    zk_obj_t next;
    while ((next = zk_iternext(iter)) != ZK_OBJ_STOP_ITERATION) {
        if (zk_set_lookup(&self->set, next, ZK_MAP_LOOKUP)) {
            zk_obj_set_store(out_in, next);
        }
    }
    if (update) {
        // Self has to remain the same object for everyone who refers to it, so the new table is
        // swapped in rather than a new object returned. The old table leaves with the temporary
        // object. Swapping after the loop also means self is unchanged while it is being searched.
        zk_set_t tmp = self->set;
        self->set = out->set;
        out->set = tmp;
        return zk_const_none;
    }
    return out_in;
}
static zk_obj_t set_intersect(zk_obj_t self_in, zk_obj_t other) { return set_intersect_int(self_in, other, false); }
static ZK_DEFINE_CONST_FUN_OBJ_2(set_intersect_obj, set_intersect);
static zk_obj_t set_intersect_update(zk_obj_t self_in, zk_obj_t other) { return set_intersect_int(self_in, other, true); }
static ZK_DEFINE_CONST_FUN_OBJ_2(set_intersect_update_obj, set_intersect_update);

// Stops at the first common item, so the rest of an iterator passed as other may remain
// unconsumed. An empty other gives True.
static zk_obj_t set_isdisjoint(zk_obj_t self_in, zk_obj_t other) {
    zk_obj_set_t *self = ZK_OBJ_TO_PTR(self_in);
    zk_obj_t iter = zk_getiter(other, NULL);
    zk_obj_t next;
    while ((next = zk_iternext(iter)) != ZK_OBJ_STOP_ITERATION) {
        if (zk_set_lookup(&self->set, next, ZK_MAP_LOOKUP)) {
            return zk_const_false;
        }
    }
    return zk_const_true;
}
static ZK_DEFINE_CONST_FUN_OBJ_2(set_isdisjoint_obj, set_isdisjoint);

// Tests whether each element of self_in is in other_in; the superset and greater-than forms call
// it with the operands exchanged. With proper set, equality does not count as a subset.
static zk_obj_t set_issubset_internal(zk_obj_t self_in, zk_obj_t other_in, bool proper) {
    zk_obj_t self_tmp = ZK_OBJ_NULL, other_tmp = ZK_OBJ_NULL;
    if (!is_set_or_frozenset(self_in)) {
        // An argument that is not a set is turned into a temporary one, because the test below
        // needs direct access to a table. The temporary is remembered separately so that only
        // tables created here are cleared at the end.
        self_in = self_tmp = set_make_new(&zk_type_set, 1, 0, &self_in);
    }
    if (!is_set_or_frozenset(other_in)) {
        other_in = other_tmp = set_make_new(&zk_type_set, 1, 0, &other_in);
    }
    zk_obj_set_t *self = ZK_OBJ_TO_PTR(self_in);
    zk_obj_set_t *other = ZK_OBJ_TO_PTR(other_in);
    bool out = true;
    // With equal counts, self is either equal to other or not a subset of it, and both mean it is
    // no proper subset. So {1, 2} < {1, 2} is answered from 2 == 2 without a lookup.
    if (proper && self->set.used == other->set.used) {
        out = false;
    } else {
        for (size_t i = 0; i < self->set.alloc; i++) {
            if (zk_set_slot_is_filled(&self->set, i) && !zk_set_lookup(&other->set, self->set.table[i], ZK_MAP_LOOKUP)) {
                out = false;
                break;
            }
        }
    }
    // Temporary sets are cleared so their tables can be reclaimed at once.
    if (self_tmp != ZK_OBJ_NULL) {
        zk_set_clear(&((zk_obj_set_t *)ZK_OBJ_TO_PTR(self_tmp))->set);
    }
    if (other_tmp != ZK_OBJ_NULL) {
        zk_set_clear(&((zk_obj_set_t *)ZK_OBJ_TO_PTR(other_tmp))->set);
    }
    return ZK_OBJ_NEW_BOOL(out);
}
static zk_obj_t set_issubset(zk_obj_t self_in, zk_obj_t other) { return set_issubset_internal(self_in, other, false); }
static ZK_DEFINE_CONST_FUN_OBJ_2(set_issubset_obj, set_issubset);
static zk_obj_t set_issuperset(zk_obj_t self_in, zk_obj_t other) { return set_issubset_internal(other, self_in, false); }
static ZK_DEFINE_CONST_FUN_OBJ_2(set_issuperset_obj, set_issuperset);

// Two sets of the same size are equal exactly when one is a subset of the other, so one pass over
// self is enough. Comparing with something that is not a set gives False and raises nothing.
static zk_obj_t set_equal(zk_obj_t self_in, zk_obj_t other_in) {
    if (!is_set_or_frozenset(other_in)) {
        return zk_const_false;
    }
    zk_obj_set_t *self = ZK_OBJ_TO_PTR(self_in);
    zk_obj_set_t *other = ZK_OBJ_TO_PTR(other_in);
    if (self->set.used != other->set.used) {
        return zk_const_false;
    }
    return set_issubset(self_in, other_in);
}

// Which element comes out is decided by the table, not by insertion order. A null result marks an
// empty set and becomes a KeyError.
static zk_obj_t set_pop(zk_obj_t self_in) {
    check_set(self_in);
    zk_obj_set_t *self = ZK_OBJ_TO_PTR(self_in);
    zk_obj_t obj = zk_set_remove_first(&self->set);
    if (obj == ZK_OBJ_NULL) {
        zk_raise_msg_varg(&zk_type_KeyError, ZK_ERROR_TEXT("pop from empty %q"), ZK_QSTR_set);
    }
    return obj;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(set_pop_obj, set_pop);

// Differs from set_discard only in reporting a missing item, as a KeyError that carries the item.
// One lookup both removes the item and tells whether it was there.
static zk_obj_t set_remove(zk_obj_t self_in, zk_obj_t item) {
    check_set(self_in);
    zk_obj_set_t *self = ZK_OBJ_TO_PTR(self_in);
    if (zk_set_lookup(&self->set, item, ZK_MAP_LOOKUP_REMOVE_IF_FOUND) == ZK_OBJ_NULL) {
        zk_raise_type_arg(&zk_type_KeyError, item);
    }
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_2(set_remove_obj, set_remove);

// Leaves out check_set because set_symmetric_difference applies it to a fresh copy, which may be a
// frozenset. The method visible to the user goes through the checked wrapper below.
static zk_obj_t set_symmetric_difference_update(zk_obj_t self_in, zk_obj_t other_in) {
    zk_obj_set_t *self = ZK_OBJ_TO_PTR(self_in);
    zk_obj_t iter = zk_getiter(other_in, NULL);
    zk_obj_t next;
    while ((next = zk_iternext(iter)) != ZK_OBJ_STOP_ITERATION) {
        // One lookup toggles the item: it is removed when present and added when absent.
        zk_set_lookup(&self->set, next, ZK_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND);
    }
    return zk_const_none;
}
static zk_obj_t set_symmetric_difference_update_checked(zk_obj_t self_in, zk_obj_t other_in) {
    check_set(self_in);
    return set_symmetric_difference_update(self_in, other_in);
}
static ZK_DEFINE_CONST_FUN_OBJ_2(set_symmetric_difference_update_obj, set_symmetric_difference_update_checked);

static zk_obj_t set_symmetric_difference(zk_obj_t self_in, zk_obj_t other_in) {
    zk_obj_t self_out = set_copy(self_in);
    set_symmetric_difference_update(self_out, other_in);
    return self_out;
}
static ZK_DEFINE_CONST_FUN_OBJ_2(set_symmetric_difference_obj, set_symmetric_difference);

static void set_update_int(zk_obj_set_t *self, zk_obj_t other_in) {
    zk_obj_t iter = zk_getiter(other_in, NULL);
    zk_obj_t next;
    while ((next = zk_iternext(iter)) != ZK_OBJ_STOP_ITERATION) {
        zk_set_lookup(&self->set, next, ZK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
}

// Each further argument may be any iterable, and with none the set stays as it is. The type check
// comes first, so a wrong receiver fails before any argument is iterated.
static zk_obj_t set_update(size_t n_args, const zk_obj_t *args) {
    check_set(args[0]);
    for (size_t i = 1; i < n_args; i++) {
        set_update_int((zk_obj_set_t *)ZK_OBJ_TO_PTR(args[0]), args[i]);
    }
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR(set_update_obj, 1, set_update);

static zk_obj_t set_union(zk_obj_t self_in, zk_obj_t other_in) {
    zk_obj_t self = set_copy(self_in);
    set_update_int((zk_obj_set_t *)ZK_OBJ_TO_PTR(self), other_in);
    return self;
}
static ZK_DEFINE_CONST_FUN_OBJ_2(set_union_obj, set_union);

static zk_obj_t set_unary_op(int op, zk_obj_t self_in) {
    zk_obj_set_t *self = ZK_OBJ_TO_PTR(self_in);
    switch (op) {
        case ZK_UNARY_OP_BOOL:
            return ZK_OBJ_NEW_BOOL(self->set.used != 0);
        case ZK_UNARY_OP_LEN:
            return ZK_OBJ_NEW_SMALL_INT(self->set.used);
        case ZK_UNARY_OP_HASH:
            // Only an exact frozenset is hashable here, since a set can change after being used as
            // a key. Element hashes are summed because equal sets may hold their elements in
            // different slots, and a sum does not depend on order.
            if (zk_obj_is_type(self_in, &zk_type_frozenset)) {
                zk_uint_t hash = (zk_uint_t)(uintptr_t)&zk_type_frozenset;
                for (size_t i = 0; i < self->set.alloc; i++) {
                    if (zk_set_slot_is_filled(&self->set, i)) {
                        hash += (zk_uint_t)ZK_OBJ_SMALL_INT_VALUE(zk_unary_op(ZK_UNARY_OP_HASH, self->set.table[i]));
                    }
                }
                // The sum may wrap around, which is harmless for a hash; the mask brings it into
                // the range of non-negative small ints.
                return ZK_OBJ_NEW_SMALL_INT(hash & ZK_SMALL_INT_POSITIVE_MASK);
            }
            return ZK_OBJ_NULL;
        default:
            return ZK_OBJ_NULL;
    }
}

// A null result means the operation is not supported for these operands. In-place operators change
// lhs only when it is exactly a set; for a frozenset they return a new object, as the plain
// operators do.
static zk_obj_t set_binary_op(int op, zk_obj_t lhs, zk_obj_t rhs) {
    zk_obj_t args[] = {lhs, rhs};
    bool update = zk_obj_is_type(lhs, &zk_type_set);
    // Membership is handled before the operand check because rhs is an element here and may be of
    // any type.
    if (op == ZK_BINARY_OP_CONTAINS) {
        zk_obj_set_t *o = ZK_OBJ_TO_PTR(lhs);
        return ZK_OBJ_NEW_BOOL(zk_set_lookup(&o->set, rhs, ZK_MAP_LOOKUP) != ZK_OBJ_NULL);
    }
    // Operators demand a set or frozenset on the right, while the named methods accept any
    // iterable: s | [1] is refused here, but s.union([1]) works.
    if (!is_set_or_frozenset(rhs)) {
        return ZK_OBJ_NULL;
    }
    switch (op) {
        case ZK_BINARY_OP_OR:
            return set_union(lhs, rhs);
        case ZK_BINARY_OP_XOR:
            return set_symmetric_difference(lhs, rhs);
        case ZK_BINARY_OP_AND:
            return set_intersect(lhs, rhs);
        case ZK_BINARY_OP_SUBTRACT:
            return set_diff(2, args);
        case ZK_BINARY_OP_INPLACE_OR:
            if (update) {
                set_update(2, args);
                return lhs;
            }
            return set_union(lhs, rhs);
        case ZK_BINARY_OP_INPLACE_XOR:
            if (update) {
                set_symmetric_difference_update(lhs, rhs);
                return lhs;
            }
            return set_symmetric_difference(lhs, rhs);
        case ZK_BINARY_OP_INPLACE_AND:
            if (update) {
                set_intersect_int(lhs, rhs, true);
                return lhs;
            }
            return set_intersect(lhs, rhs);
        case ZK_BINARY_OP_INPLACE_SUBTRACT:
            return set_diff_int(2, args, update);
        case ZK_BINARY_OP_LESS:
            return set_issubset_internal(lhs, rhs, true);
        case ZK_BINARY_OP_MORE:
            // a > b is evaluated as b < a, so one subset routine serves all four order
            // comparisons.
            return set_issubset_internal(rhs, lhs, true);
        case ZK_BINARY_OP_EQUAL:
            return set_equal(lhs, rhs);
        case ZK_BINARY_OP_LESS_EQUAL:
            return set_issubset_internal(lhs, rhs, false);
        case ZK_BINARY_OP_MORE_EQUAL:
            return set_issubset_internal(rhs, lhs, false);
        default:
            return ZK_OBJ_NULL;
    }
}

static zk_obj_t set_contains(zk_obj_t self_in, zk_obj_t item) {
    return set_binary_op(ZK_BINARY_OP_CONTAINS, self_in, item);
}
static ZK_DEFINE_CONST_FUN_OBJ_2(set_contains_obj, set_contains);

static const zk_rom_map_elem_t set_locals_dict_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR_add), ZK_ROM_PTR(&set_add_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_clear), ZK_ROM_PTR(&set_clear_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_copy), ZK_ROM_PTR(&set_copy_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_discard), ZK_ROM_PTR(&set_discard_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_difference), ZK_ROM_PTR(&set_diff_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_difference_update), ZK_ROM_PTR(&set_diff_update_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_intersection), ZK_ROM_PTR(&set_intersect_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_intersection_update), ZK_ROM_PTR(&set_intersect_update_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_isdisjoint), ZK_ROM_PTR(&set_isdisjoint_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_issubset), ZK_ROM_PTR(&set_issubset_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_issuperset), ZK_ROM_PTR(&set_issuperset_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_pop), ZK_ROM_PTR(&set_pop_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_remove), ZK_ROM_PTR(&set_remove_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_symmetric_difference), ZK_ROM_PTR(&set_symmetric_difference_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_symmetric_difference_update), ZK_ROM_PTR(&set_symmetric_difference_update_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_union), ZK_ROM_PTR(&set_union_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_update), ZK_ROM_PTR(&set_update_obj)},
    {ZK_ROM_QSTR(ZK_QSTR___contains__), ZK_ROM_PTR(&set_contains_obj)},
};
static ZK_DEFINE_CONST_DICT(set_locals_dict, set_locals_dict_table);

// Leaves out the mutating methods, so they do not exist on a frozenset at all. The entries that
// remain are the same function objects as in the set table.
static const zk_rom_map_elem_t frozenset_locals_dict_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR_copy), ZK_ROM_PTR(&set_copy_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_difference), ZK_ROM_PTR(&set_diff_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_intersection), ZK_ROM_PTR(&set_intersect_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_isdisjoint), ZK_ROM_PTR(&set_isdisjoint_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_issubset), ZK_ROM_PTR(&set_issubset_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_issuperset), ZK_ROM_PTR(&set_issuperset_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_symmetric_difference), ZK_ROM_PTR(&set_symmetric_difference_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_union), ZK_ROM_PTR(&set_union_obj)},
    {ZK_ROM_QSTR(ZK_QSTR___contains__), ZK_ROM_PTR(&set_contains_obj)},
};
static ZK_DEFINE_CONST_DICT(frozenset_locals_dict, frozenset_locals_dict_table);

ZK_DEFINE_CONST_OBJ_TYPE(zk_type_set, ZK_QSTR_set, ZK_TYPE_FLAG_ITER_IS_GETITER,
    make_new, set_make_new,
    print, set_print,
    unary_op, set_unary_op,
    binary_op, set_binary_op,
    iter, set_getiter,
    locals_dict, &set_locals_dict);

ZK_DEFINE_CONST_OBJ_TYPE(zk_type_frozenset, ZK_QSTR_frozenset, ZK_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | ZK_TYPE_FLAG_ITER_IS_GETITER,
    make_new, set_make_new,
    print, set_print,
    unary_op, set_unary_op,
    binary_op, set_binary_op,
    iter, set_getiter,
    locals_dict, &frozenset_locals_dict);
