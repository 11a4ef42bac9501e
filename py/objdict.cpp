// dict and OrderedDict over zk_map_t, and the keys/values/items views.
#include "py/runtime.h"
#include "py/objtuple.h"

// Implements Python's two dictionary types on one hash-or-ordered map, with insertion order kept
// when the map's is_ordered flag is set. Subscripts, get, pop, setdefault and update all end in
// zk_map_lookup, whose lookup kind decides whether a missing key is added or a found one removed.
// Methods that change an existing dict call dict_check_mutable before they touch its map.
// Whole-dict walks for printing, comparing, merging and views go through dict_iter_next, which
// keeps its place in a caller-owned index. Views hold a reference to the dict and copy nothing, so
// they show its current contents.
const zk_obj_dict_t zk_const_empty_dict_obj = {{&zk_type_dict}, {1, 1, 1, 0, 0, NULL}};

// Tests for exactly this type object. Behaviour that depends on order elsewhere reads
// map.is_ordered instead, so code that builds an OrderedDict has to set both the type and the
// flag.
#define DICT_TYPE_IS_ORDERED(t) ((t) == &zk_type_ordereddict)

// Recognises a dict by its constructor slot: both types install dict_make_new, so one comparison
// covers them. The object and null tests come first because the type pointer can only be read from
// a real heap or ROM object.
bool zk_obj_is_dict_or_ordereddict(zk_const_obj_t o) {
    return zk_obj_is_obj(o) && o != ZK_OBJ_NULL && ZK_OBJ_TYPE_GET_SLOT_OR_NULL(((const zk_obj_base_t *)o)->type, make_new) == ZK_OBJ_TYPE_GET_SLOT(&zk_type_dict, make_new);
}

// Raises a TypeError without a message if the map is fixed. It must run before the lookup that
// adds or removes, since by then the table would already have been written to.
static inline void dict_check_mutable(zk_obj_dict_t *self) {
    if (self->map.is_fixed) {
        zk_raise_msg(&zk_type_TypeError, NULL);
    }
}

// Walks the table from *cur, returning the next filled slot or NULL.
static zk_map_elem_t *dict_iter_next(zk_obj_dict_t *dict, size_t *cur) {
    // The bound is the allocated size, not the number of entries, because a hashed table has gaps.
    // With alloc 4 and entries in slots 1 and 3, calls starting from *cur = 0 return slot 1
    // (leaving *cur at 2), slot 3 (leaving 4), then NULL. The result points into the table itself,
    // so it is only good while the table stays in place.
    size_t max = dict->map.alloc;
    zk_map_t *map = &dict->map;
    for (size_t i = *cur; i < max; i++) {
        if (zk_map_slot_is_filled(map, i)) {
            *cur = i + 1;
            return &map->table[i];
        }
    }
    *cur = max;
    return NULL;
}

// ---- printing ----
static void dict_print(const zk_print_t *print, zk_obj_t self_in, zk_print_kind_t kind) {
    // Prints either JSON or the repr form; any other kind is turned into PRINT_REPR so that nested
    // strings come out quoted.
    zk_obj_dict_t *self = ZK_OBJ_TO_PTR(self_in);
    bool first = true;
    const char *item_separator = ", ";
    const char *key_separator = ": ";
    if (kind == PRINT_JSON) {
        // For JSON the printer must really be a zk_print_ext_t, as the separators are read from
        // its extra fields.
        item_separator = ((const zk_print_ext_t *)print)->item_separator;
        key_separator = ((const zk_print_ext_t *)print)->key_separator;
    } else {
        kind = PRINT_REPR;
    }
    // Anything but a plain dict is wrapped in its type name, as in OrderedDict({1: 2}). JSON has
    // no such form, so the wrapper is dropped there.
    bool is_subclass = kind != PRINT_JSON && self->base.type != &zk_type_dict;
    if (is_subclass) {
        zk_printf(print, "%q(", (qstr)self->base.type->name);
    }
    zk_print_guard_t guard;
    // An empty dict cannot contain itself, so it skips the guard. The same flag decides whether
    // the guard is left at the end, which keeps enter and leave paired.
    bool guarded = self->map.used > 0;
    if (guarded && !zk_print_guard_enter(&guard, self)) {
        if (kind == PRINT_JSON) {
            zk_raise_ValueError(ZK_ERROR_TEXT("circular reference"));
        }
        // The opening "OrderedDict(" is already printed at this point, so a wrapped dict only
        // needs "...)" to close as OrderedDict(...), while a plain one gives {...}.
        zk_print_str(print, is_subclass ? "...)" : "{...}");
        return;
    }
    zk_print_str(print, "{");
    size_t cur = 0;
    zk_map_elem_t *next;
    while ((next = dict_iter_next(self, &cur)) != NULL) {
        if (!first) {
            zk_print_str(print, item_separator);
        }
        first = false;
        // JSON object keys must be strings, so another key such as the integer 1 is wrapped in
        // quotes and printed as "1".
        bool add_quote = kind == PRINT_JSON && !zk_obj_is_str_or_bytes(next->key);
        if (add_quote) {
            zk_print_str(print, "\"");
        }
        zk_obj_print_helper(print, next->key, kind);
        if (add_quote) {
            zk_print_str(print, "\"");
        }
        zk_print_str(print, key_separator);
        zk_obj_print_helper(print, next->value, kind);
    }
    if (guarded) {
        zk_print_guard_leave();
    }
    zk_print_str(print, "}");
    if (is_subclass) {
        zk_print_str(print, ")");
    }
}

// ---- construction ----
void zk_obj_dict_init(zk_obj_dict_t *dict, size_t n_args) {
    dict->base.type = &zk_type_dict;
    zk_map_init(&dict->map, n_args);
}

zk_obj_t zk_obj_new_dict(size_t n_args) {
    zk_obj_dict_t *o = zk_obj_malloc(zk_obj_dict_t, &zk_type_dict);
    zk_obj_dict_init(o, n_args);
    return ZK_OBJ_FROM_PTR(o);
}

static zk_obj_t dict_update(size_t n_args, const zk_obj_t *args, zk_map_t *kwargs);

static zk_obj_t dict_make_new(const zk_obj_type_t *type, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    zk_obj_t dict_out = zk_obj_new_dict(0);
    zk_obj_dict_t *dict = ZK_OBJ_TO_PTR(dict_out);
    dict->base.type = type;
    // The flag has to be set while the map is still empty, because it changes how entries are laid
    // out and the update below starts adding them.
    if (DICT_TYPE_IS_ORDERED(type)) {
        dict->map.is_ordered = 1;
    }
    if (n_args > 0 || n_kw > 0) {
        // The new dict takes the place of self, so the constructor can reuse dict_update. For
        // dict(a=1) the count passed is 1 and the null second entry is not read; for dict(x) it is
        // 2. With two positional arguments it is 3, which dict_update's argument check rejects
        // before it looks at this two-entry array.
        zk_obj_t args2[2] = {dict_out, n_args > 0 ? args[0] : ZK_OBJ_NULL};
        zk_map_t kwargs;
        // Keyword arguments lie after the positional ones as key, value pairs, so they can be
        // viewed in place as a map table of n_kw entries.
        zk_map_init_fixed_table(&kwargs, n_kw, args + n_args);
        dict_update(n_args + 1, args2, &kwargs);
    }
    return dict_out;
}

size_t zk_obj_dict_len(zk_obj_t self_in) {
    zk_obj_dict_t *self = ZK_OBJ_TO_PTR(self_in);
    return self->map.used;
}

zk_obj_t zk_obj_dict_store(zk_obj_t self_in, zk_obj_t key, zk_obj_t value) {
    zk_obj_dict_t *self = ZK_OBJ_TO_PTR(self_in);
    dict_check_mutable(self);
    // Adding returns the existing slot if the key is already there, so a duplicate key keeps its
    // place and only its value is replaced.
    zk_map_lookup(&self->map, key, ZK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    return self_in;
}

zk_obj_t zk_obj_dict_get(zk_obj_t self_in, zk_obj_t index) {
    zk_obj_dict_t *self = ZK_OBJ_TO_PTR(self_in);
    zk_map_elem_t *elem = zk_map_lookup(&self->map, index, ZK_MAP_LOOKUP);
    if (elem == NULL) {
        zk_raise_type_arg(&zk_type_KeyError, index);
    }
    return elem->value;
}

// Shared body of get, pop, setdefault and delete; kind selects which. For a missing key and no
// default, get returns None, setdefault stores and returns None, and pop or delete raises
// KeyError. A null deflt means "not given", which is distinct from an explicit None.
static zk_obj_t dict_get_helper(zk_obj_dict_t *self, zk_obj_t key, zk_obj_t deflt, zk_map_lookup_kind_t kind) {
    // A plain lookup skips the check, so get works on fixed dicts. setdefault is refused on them
    // even when the key is already present.
    if (kind != ZK_MAP_LOOKUP) {
        dict_check_mutable(self);
    }
    zk_map_elem_t *elem = zk_map_lookup(&self->map, key, kind);
    zk_obj_t value;
    // A null elem means the key was not found. A slot with a null value is one the add lookup has
    // just created, and it is filled in below.
    if (elem == NULL || elem->value == ZK_OBJ_NULL) {
        if (deflt == ZK_OBJ_NULL) {
            if (kind == ZK_MAP_LOOKUP_REMOVE_IF_FOUND) {
                zk_raise_type_arg(&zk_type_KeyError, key);
            }
            value = zk_const_none;
        } else {
            value = deflt;
        }
        if (kind == ZK_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
            elem->value = value;
        }
    } else {
        value = elem->value;
        if (kind == ZK_MAP_LOOKUP_REMOVE_IF_FOUND) {
            elem->value = ZK_OBJ_NULL;   // so the collector doesn't keep it (ordered maps)
        }
    }
    return value;
}

// Reuses the pop path with no default, so a missing key raises KeyError and a fixed dict
// TypeError; the removed value is dropped.
zk_obj_t zk_obj_dict_delete(zk_obj_t self_in, zk_obj_t key) {
    zk_obj_dict_t *self = ZK_OBJ_TO_PTR(self_in);
    dict_get_helper(self, key, ZK_OBJ_NULL, ZK_MAP_LOOKUP_REMOVE_IF_FOUND);
    return self_in;
}

zk_obj_t zk_obj_dict_copy(zk_obj_t self_in) {
    zk_obj_dict_t *self = ZK_OBJ_TO_PTR(self_in);
    // The copy gets the same allocated size because the table is then copied slot for slot, gaps
    // included. Entries keep their positions, so nothing is hashed again; a different size would
    // put hashed keys in the wrong slots.
    zk_obj_t other_out = zk_obj_new_dict(self->map.alloc);
    zk_obj_dict_t *other = ZK_OBJ_TO_PTR(other_out);
    other->base.type = self->base.type;
    other->map.used = self->map.used;
    // These flags describe the table's contents and layout, so they must travel with it. is_fixed
    // is the exception: it is cleared so that a copy of a constant dict can be changed.
    other->map.all_keys_are_qstrs = self->map.all_keys_are_qstrs;
    other->map.is_fixed = 0;
    other->map.is_ordered = self->map.is_ordered;
    // A shallow copy: both dicts refer to the same key and value objects.
    memcpy(other->map.table, self->map.table, zk_map_table_len(&self->map) * sizeof(zk_map_elem_t));
    return other_out;
}

// ---- operators ----
static zk_obj_t dict_unary_op(int op, zk_obj_t self_in) {
    zk_obj_dict_t *self = ZK_OBJ_TO_PTR(self_in);
    switch (op) {
        case ZK_UNARY_OP_BOOL:
            return ZK_OBJ_NEW_BOOL(self->map.used != 0);
        case ZK_UNARY_OP_LEN:
            return ZK_OBJ_NEW_SMALL_INT(self->map.used);
        default:
            return ZK_OBJ_NULL;
    }
}

static zk_obj_t dict_binary_op(int op, zk_obj_t lhs_in, zk_obj_t rhs_in) {
    zk_obj_dict_t *o = ZK_OBJ_TO_PTR(lhs_in);
    switch (op) {
        case ZK_BINARY_OP_CONTAINS: {
            zk_map_elem_t *elem = zk_map_lookup(&o->map, rhs_in, ZK_MAP_LOOKUP);
            return ZK_OBJ_NEW_BOOL(elem != NULL);
        }
        case ZK_BINARY_OP_EQUAL: {
            // Two OrderedDicts are equal only if their entries match pair by pair in order, so {1:
            // 2, 3: 4} and {3: 4, 1: 2} differ here. Both walks advance in step, each with its own
            // index.
            if (DICT_TYPE_IS_ORDERED(o->base.type) && zk_obj_is_type(rhs_in, &zk_type_ordereddict)) {
                zk_obj_dict_t *rhs = ZK_OBJ_TO_PTR(rhs_in);
                if (o->map.used != rhs->map.used) {
                    return zk_const_false;
                }
                size_t c1 = 0, c2 = 0;
                zk_map_elem_t *e1, *e2;
                while ((e1 = dict_iter_next(o, &c1)) != NULL) {
                    e2 = dict_iter_next(rhs, &c2);
                    if (e2 == NULL || !zk_obj_equal(e1->key, e2->key) || !zk_obj_equal(e1->value, e2->value)) {
                        return zk_const_false;
                    }
                }
                return zk_const_true;
            }
            if (zk_obj_is_type(rhs_in, &zk_type_dict)) {
                zk_obj_dict_t *rhs = ZK_OBJ_TO_PTR(rhs_in);
                // Equal counts make a one-way check enough: if each key on the left is found on
                // the right with an equal value, the right has no room for an extra key.
                if (o->map.used != rhs->map.used) {
                    return zk_const_false;
                }
                size_t cur = 0;
                zk_map_elem_t *next;
                while ((next = dict_iter_next(o, &cur)) != NULL) {
                    zk_map_elem_t *elem = zk_map_lookup(&rhs->map, next->key, ZK_MAP_LOOKUP);
                    if (elem == NULL || !zk_obj_equal(next->value, elem->value)) {
                        return zk_const_false;
                    }
                }
                return zk_const_true;
            }
            return zk_const_false;
        }
        case ZK_BINARY_OP_OR: {
            // Merging into a copy leaves the left operand unchanged, and the result keeps its
            // type. On a shared key the right side wins: {1: 2} | {1: 3} gives {1: 3}.
            zk_obj_t copy = zk_obj_dict_copy(lhs_in);
            zk_obj_t args[2] = {copy, rhs_in};
            dict_update(2, args, NULL);
            return copy;
        }
        case ZK_BINARY_OP_INPLACE_OR: {
            // Updates the left dict itself and returns it, so other references to that dict see
            // the change. A fixed dict raises TypeError.
            zk_obj_t args[2] = {lhs_in, rhs_in};
            dict_update(2, args, NULL);
            return lhs_in;
        }
        default:
            return ZK_OBJ_NULL;
    }
}

// One entry point for three operations, told apart by value: null deletes the key, the sentinel
// loads it, and anything else is stored. Loading or deleting a missing key raises KeyError.
static zk_obj_t dict_subscr(zk_obj_t self_in, zk_obj_t index, zk_obj_t value) {
    if (value == ZK_OBJ_NULL) {
        zk_obj_dict_delete(self_in, index);
        return zk_const_none;
    } else if (value == ZK_OBJ_SENTINEL) {
        zk_obj_dict_t *self = ZK_OBJ_TO_PTR(self_in);
        zk_map_elem_t *elem = zk_map_lookup(&self->map, index, ZK_MAP_LOOKUP);
        if (elem == NULL) {
            zk_raise_type_arg(&zk_type_KeyError, index);
        }
        return elem->value;
    } else {
        zk_obj_dict_store(self_in, index, value);
        return zk_const_none;
    }
}

// ---- methods ----
static zk_obj_t dict_clear(zk_obj_t self_in) {
    zk_obj_dict_t *self = ZK_OBJ_TO_PTR(self_in);
    dict_check_mutable(self);
    zk_map_clear(&self->map);
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(dict_clear_obj, dict_clear);
static ZK_DEFINE_CONST_FUN_OBJ_1(dict_copy_obj, zk_obj_dict_copy);

// Registered as a class method, so args[0] is the type to build and args[1] the iterable of keys.
// All keys share the one value object: with a list as the value, a change made through one key
// shows under the others. Repeated keys collapse into one entry.
static zk_obj_t dict_fromkeys(size_t n_args, const zk_obj_t *args) {
    zk_obj_t iter = zk_getiter(args[1], NULL);
    zk_obj_t value = n_args > 2 ? args[2] : zk_const_none;
    zk_obj_t next;
    zk_obj_t len = zk_obj_len_maybe(args[1]);
    zk_obj_t self_out;
    const zk_obj_type_t *type = ZK_OBJ_TO_PTR(args[0]);
    // The length, if the iterable has one, only sets the initial size; the loop below runs until
    // the iterator ends.
    if (len == ZK_OBJ_NULL) {
        self_out = zk_obj_new_dict(0);
    } else {
        self_out = zk_obj_new_dict(ZK_OBJ_SMALL_INT_VALUE(len));
    }
    zk_obj_dict_t *self = ZK_OBJ_TO_PTR(self_out);
    self->base.type = type;
    // As in dict_make_new, this must come before the first key is added.
    if (DICT_TYPE_IS_ORDERED(type)) {
        self->map.is_ordered = 1;
    }
    while ((next = zk_iternext(iter)) != ZK_OBJ_STOP_ITERATION) {
        zk_map_lookup(&self->map, next, ZK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    }
    return self_out;
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_fromkeys_fun_obj, 2, 3, dict_fromkeys);
static const zk_rom_obj_static_class_method_t dict_fromkeys_obj = {{&zk_type_classmethod}, ZK_ROM_PTR(&dict_fromkeys_fun_obj)};

static zk_obj_t dict_get(size_t n_args, const zk_obj_t *args) {
    return dict_get_helper((zk_obj_dict_t *)ZK_OBJ_TO_PTR(args[0]), args[1], n_args == 3 ? args[2] : ZK_OBJ_NULL, ZK_MAP_LOOKUP);
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_get_obj, 2, 3, dict_get);

static zk_obj_t dict_pop(size_t n_args, const zk_obj_t *args) {
    return dict_get_helper((zk_obj_dict_t *)ZK_OBJ_TO_PTR(args[0]), args[1], n_args == 3 ? args[2] : ZK_OBJ_NULL, ZK_MAP_LOOKUP_REMOVE_IF_FOUND);
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_pop_obj, 2, 3, dict_pop);

static zk_obj_t dict_setdefault(size_t n_args, const zk_obj_t *args) {
    return dict_get_helper((zk_obj_dict_t *)ZK_OBJ_TO_PTR(args[0]), args[1], n_args == 3 ? args[2] : ZK_OBJ_NULL, ZK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_setdefault_obj, 2, 3, dict_setdefault);

// Removes and returns one entry as a (key, value) tuple: the newest for an ordered map, or the
// first filled slot in table order for a hashed one, which need not be the last inserted.
static zk_obj_t dict_popitem(zk_obj_t self_in) {
    zk_obj_dict_t *self = ZK_OBJ_TO_PTR(self_in);
    dict_check_mutable(self);
    if (self->map.used == 0) {
        zk_raise_msg_varg(&zk_type_KeyError, ZK_ERROR_TEXT("pop from empty %q"), ZK_QSTR_dict);
    }
    zk_map_elem_t *next;
    if (self->map.is_ordered) {
        // Ordered entries are packed at the front of the table in order, so the last one sits at
        // used - 1. The check for an empty dict above keeps this index from wrapping below zero.
        next = &self->map.table[self->map.used - 1];
    } else {
        size_t cur = 0;
        next = dict_iter_next(self, &cur);
    }
    // Key and value are saved before the slot is cleared, as next points straight into the table.
    zk_obj_t items[2] = {next->key, next->value};
    if (self->map.is_ordered) {
        // Lowering used is enough to drop the tail entry; the slot is nulled so it holds no stale
        // references. A hashed map needs the deleted marker instead, since the slot may lie
        // between other entries.
        self->map.used--;
        next->key = ZK_OBJ_NULL;
        next->value = ZK_OBJ_NULL;
    } else {
        next->key = ZK_OBJ_SENTINEL;   // deleted marker
        next->value = ZK_OBJ_NULL;
        self->map.used--;
    }
    return zk_obj_new_tuple(2, items);
}
static ZK_DEFINE_CONST_FUN_OBJ_1(dict_popitem_obj, dict_popitem);

// Also serves the constructor and the | and |= operators, which pass self as args[0]. The
// positional source is applied first and keywords last, so dict({"a": 1}, a=2) ends with 2. kwargs
// may be null.
static zk_obj_t dict_update(size_t n_args, const zk_obj_t *args, zk_map_t *kwargs) {
    zk_obj_dict_t *self = ZK_OBJ_TO_PTR(args[0]);
    dict_check_mutable(self);
    zk_arg_check_num(n_args, 0, 1, 2, true);
    if (n_args == 2 && args[1] != ZK_OBJ_NULL) {
        zk_obj_t other = args[1];
        if (zk_obj_is_dict_or_ordereddict(other)) {
            // Updating a dict from itself would change nothing, and skipping it avoids adding to a
            // table while walking it.
            if (other != args[0]) {
                zk_obj_dict_t *o = ZK_OBJ_TO_PTR(other);
                size_t cur = 0;
                zk_map_elem_t *elem;
                while ((elem = dict_iter_next(o, &cur)) != NULL) {
                    zk_map_lookup(&self->map, elem->key, ZK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = elem->value;
                }
            }
        } else {
            // Any other source must yield items that are themselves iterables of exactly two
            // values, such as [(1, 2), (3, 4)]. Pairs are stored as they arrive, so those before a
            // malformed one stay in the dict when the error is raised.
            zk_obj_t iter = zk_getiter(other, NULL);
            zk_obj_t next;
            while ((next = zk_iternext(iter)) != ZK_OBJ_STOP_ITERATION) {
                zk_obj_t inneriter = zk_getiter(next, NULL);
                zk_obj_t key = zk_iternext(inneriter);
                zk_obj_t value = zk_iternext(inneriter);
                // A third step must report the end; this is how an item that is too long, like (1,
                // 2, 3), is caught.
                zk_obj_t stop = zk_iternext(inneriter);
                if (key == ZK_OBJ_STOP_ITERATION || value == ZK_OBJ_STOP_ITERATION || stop != ZK_OBJ_STOP_ITERATION) {
                    zk_raise_ValueError(ZK_ERROR_TEXT("dict update sequence has wrong length"));
                }
                zk_map_lookup(&self->map, key, ZK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
            }
        }
    }
    if (kwargs != NULL) {
        // Walks the allocated slots and tests each one, since a keyword map may have gaps.
        for (size_t i = 0; i < kwargs->alloc; i++) {
            if (zk_map_slot_is_filled(kwargs, i)) {
                zk_map_lookup(&self->map, kwargs->table[i].key, ZK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = kwargs->table[i].value;
            }
        }
    }
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(dict_update_obj, 1, dict_update);

static zk_obj_t dict_move_to_end(size_t n_args, const zk_obj_t *pos_args, zk_map_t *kw_args) {
    static const zk_arg_t allowed_args[] = {
        {ZK_QSTR_key, ZK_ARG_REQUIRED | ZK_ARG_OBJ, {.u_obj = ZK_OBJ_NULL}},
        {ZK_QSTR_last, ZK_ARG_BOOL, {.u_bool = true}},
    };
    // Both types share one method table, so this can be called on a plain dict as well. It is
    // refused there because the code below relies on entries being packed in order, which a hashed
    // table does not offer.
    if (!zk_obj_is_type(pos_args[0], &zk_type_ordereddict)) {
        zk_raise_TypeError_varg(ZK_ERROR_TEXT("%q must be of type %q, not %q"), ZK_QSTR_self, ZK_QSTR_OrderedDict, zk_obj_get_type_qstr(pos_args[0]));
    }
    zk_arg_val_t args[2];
    // Self is left out of the parsing, so args[0] is the key and args[1] the last flag, which
    // defaults to true.
    zk_arg_parse_all(n_args - 1, pos_args + 1, kw_args, 2, allowed_args, args);
    zk_obj_dict_t *self = ZK_OBJ_TO_PTR(pos_args[0]);
    dict_check_mutable(self);
    zk_map_t *map = &self->map;
    // Starting at used serves as the "not found" value, as valid positions stop one short of it.
    // On an empty dict both are 0, so the key is reported missing.
    size_t pos = map->used;
    for (size_t i = 0; i < map->used; i++) {
        if (zk_obj_equal(map->table[i].key, args[0].u_obj)) {
            pos = i;
            break;
        }
    }
    if (pos == map->used) {
        zk_raise_type_arg(&zk_type_KeyError, args[0].u_obj);
    }
    zk_map_elem_t e = map->table[pos];
    if (args[1].u_bool) {
        // Closes the gap and puts the saved entry at the tail. With keys a, b, c and pos 0, two
        // entries shift down, giving b, c, a. The entry must be saved first because the move
        // overwrites its slot.
        memmove(&map->table[pos], &map->table[pos + 1], (map->used - pos - 1) * sizeof(zk_map_elem_t));
        map->table[map->used - 1] = e;
    } else {
        // Shifts the entries before pos up by one to free slot 0. With a, b, c and pos 2 the
        // result is c, a, b; with pos 0 nothing moves.
        memmove(&map->table[1], &map->table[0], pos * sizeof(zk_map_elem_t));
        map->table[0] = e;
    }
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(dict_move_to_end_obj, 2, dict_move_to_end);

static zk_obj_t dict_getitem(zk_obj_t self_in, zk_obj_t key) {
    return dict_subscr(self_in, key, ZK_OBJ_SENTINEL);
}
static ZK_DEFINE_CONST_FUN_OBJ_2(dict_getitem_obj, dict_getitem);
static zk_obj_t dict_setitem(zk_obj_t self_in, zk_obj_t key, zk_obj_t value) {
    return dict_subscr(self_in, key, value);
}
static ZK_DEFINE_CONST_FUN_OBJ_3(dict_setitem_obj, dict_setitem);
static zk_obj_t dict_delitem(zk_obj_t self_in, zk_obj_t key) {
    return dict_subscr(self_in, key, ZK_OBJ_NULL);
}
static ZK_DEFINE_CONST_FUN_OBJ_2(dict_delitem_obj, dict_delitem);

// ---- views ----
typedef enum { ZK_DICT_VIEW_ITEMS = 0, ZK_DICT_VIEW_KEYS = 1, ZK_DICT_VIEW_VALUES = 2 } zk_dict_view_kind_t;
// Indexed by view kind, so the order must follow the enum; the same holds for dict_view_iternexts.
static const char *const dict_view_names[] = {"dict_items", "dict_keys", "dict_values"};

typedef struct _zk_obj_dict_view_t {
    zk_obj_base_t base;
    zk_obj_t dict;
    zk_dict_view_kind_t kind;
} zk_obj_dict_view_t;

// Iteration state: the dict and the next slot to examine. It refers to the dict, not the view, so
// iterating over a dict directly can use it too.
typedef struct _zk_obj_dict_view_it_t {
    zk_obj_base_t base;
    zk_iternext_fun_t iternext;
    zk_obj_t dict;
    size_t cur;
} zk_obj_dict_view_it_t;
// The iterator may be built inside a caller's buffer by a cast, so growing the struct past that
// buffer would overwrite whatever follows it.
static_assert(sizeof(zk_obj_dict_view_it_t) <= sizeof(zk_obj_iter_buf_t));

static zk_obj_t dict_view_next(zk_obj_t self_in, zk_dict_view_kind_t kind) {
    zk_obj_dict_view_it_t *self = ZK_OBJ_TO_PTR(self_in);
    zk_map_elem_t *next = dict_iter_next((zk_obj_dict_t *)ZK_OBJ_TO_PTR(self->dict), &self->cur);
    if (next == NULL) {
        return ZK_OBJ_STOP_ITERATION;
    }
    switch (kind) {
        case ZK_DICT_VIEW_ITEMS: {
            zk_obj_t items[] = {next->key, next->value};
            return zk_obj_new_tuple(2, items);
        }
        case ZK_DICT_VIEW_KEYS:
            return next->key;
        default:
            return next->value;
    }
}
zk_obj_t zk_dict_items_it_next(zk_obj_t self_in) { return dict_view_next(self_in, ZK_DICT_VIEW_ITEMS); }
// Steps the same iterator as zk_dict_items_it_next but without creating a tuple. It returns 0 at
// the end, leaving items untouched, or 1 with the value in items[0] and the key in items[1], the
// reverse of the tuple order.
int zk_dict_items_it_next_pair(zk_obj_t self_in, zk_obj_t *items) {
    zk_obj_dict_view_it_t *self = ZK_OBJ_TO_PTR(self_in);
    zk_map_elem_t *next = dict_iter_next((zk_obj_dict_t *)ZK_OBJ_TO_PTR(self->dict), &self->cur);
    if (next == NULL) {
        return 0;
    }
    items[0] = next->value;
    items[1] = next->key;
    return 1;
}
static zk_obj_t dict_keys_it_next(zk_obj_t self_in) { return dict_view_next(self_in, ZK_DICT_VIEW_KEYS); }
static zk_obj_t dict_values_it_next(zk_obj_t self_in) { return dict_view_next(self_in, ZK_DICT_VIEW_VALUES); }
static const zk_iternext_fun_t dict_view_iternexts[] = {zk_dict_items_it_next, dict_keys_it_next, dict_values_it_next};

static zk_obj_t dict_view_iter_new(zk_obj_t dict, zk_dict_view_kind_t kind, zk_obj_iter_buf_t *iter_buf) {
    // Uses the caller's buffer if there is one and allocates otherwise. An iterator in a buffer
    // lives only as long as that buffer. The type is assigned below in either case because the
    // buffer has none yet.
    zk_obj_dict_view_it_t *o = iter_buf ? (zk_obj_dict_view_it_t *)(void *)iter_buf : zk_obj_malloc(zk_obj_dict_view_it_t, &zk_type_polymorph_iter);
    o->base.type = &zk_type_polymorph_iter;
    o->iternext = dict_view_iternexts[kind];
    o->dict = dict;
    o->cur = 0;
    return ZK_OBJ_FROM_PTR(o);
}

static zk_obj_t dict_view_getiter(zk_obj_t view_in, zk_obj_iter_buf_t *iter_buf) {
    zk_obj_dict_view_t *view = ZK_OBJ_TO_PTR(view_in);
    return dict_view_iter_new(view->dict, view->kind, iter_buf);
}

static void dict_view_print(const zk_print_t *print, zk_obj_t self_in, zk_print_kind_t kind) {
    zk_obj_dict_view_t *self = ZK_OBJ_TO_PTR(self_in);
    bool first = true;
    zk_print_str(print, dict_view_names[self->kind]);
    zk_print_str(print, "([");
    // Passing no buffer makes this iterator a heap object. The output looks like dict_keys([1,
    // 2]), with items shown as tuples.
    zk_obj_t self_iter = dict_view_getiter(self_in, NULL);
    zk_obj_t next;
    while ((next = zk_iternext(self_iter)) != ZK_OBJ_STOP_ITERATION) {
        if (!first) {
            zk_print_str(print, ", ");
        }
        first = false;
        zk_obj_print_helper(print, next, PRINT_REPR);
    }
    zk_print_str(print, "])");
}

// Truth and length are those of the underlying dict at the time of the call. Only a values view
// has a hash, taken from its own address, so two values views of one dict generally hash
// differently.
static zk_obj_t dict_view_unary_op(int op, zk_obj_t o_in) {
    zk_obj_dict_view_t *o = ZK_OBJ_TO_PTR(o_in);
    if (op == ZK_UNARY_OP_HASH && o->kind == ZK_DICT_VIEW_VALUES) {
        return ZK_OBJ_NEW_SMALL_INT((zk_int_t)((uintptr_t)o_in >> 2));
    }
    if (op == ZK_UNARY_OP_BOOL || op == ZK_UNARY_OP_LEN) {
        return dict_unary_op(op, o->dict);
    }
    return ZK_OBJ_NULL;
}

// Only "in" on a keys view is answered, by a direct lookup in the dict; other operations and view
// kinds return null.
static zk_obj_t dict_view_binary_op(int op, zk_obj_t lhs_in, zk_obj_t rhs_in) {
    zk_obj_dict_view_t *o = ZK_OBJ_TO_PTR(lhs_in);
    if (o->kind != ZK_DICT_VIEW_KEYS || (op != ZK_BINARY_OP_CONTAINS)) {
        return ZK_OBJ_NULL;
    }
    return dict_binary_op(op, o->dict, rhs_in);
}

static ZK_DEFINE_CONST_OBJ_TYPE(zk_type_dict_view, ZK_QSTR_dict_view, ZK_TYPE_FLAG_ITER_IS_GETITER,
    print, dict_view_print,
    unary_op, dict_view_unary_op,
    binary_op, dict_view_binary_op,
    iter, dict_view_getiter);

static zk_obj_t dict_view(zk_obj_t self_in, zk_dict_view_kind_t kind) {
    zk_obj_dict_view_t *o = zk_obj_malloc(zk_obj_dict_view_t, &zk_type_dict_view);
    o->dict = self_in;
    o->kind = kind;
    return ZK_OBJ_FROM_PTR(o);
}
static zk_obj_t dict_items(zk_obj_t self_in) { return dict_view(self_in, ZK_DICT_VIEW_ITEMS); }
static ZK_DEFINE_CONST_FUN_OBJ_1(dict_items_obj, dict_items);
static zk_obj_t dict_keys(zk_obj_t self_in) { return dict_view(self_in, ZK_DICT_VIEW_KEYS); }
static ZK_DEFINE_CONST_FUN_OBJ_1(dict_keys_obj, dict_keys);
static zk_obj_t dict_values(zk_obj_t self_in) { return dict_view(self_in, ZK_DICT_VIEW_VALUES); }
static ZK_DEFINE_CONST_FUN_OBJ_1(dict_values_obj, dict_values);

// Iterating over a dict yields its keys, just as a keys view would, but without creating the view.
static zk_obj_t dict_getiter(zk_obj_t self_in, zk_obj_iter_buf_t *iter_buf) {
    return dict_view_iter_new(self_in, ZK_DICT_VIEW_KEYS, iter_buf);
}

static const zk_rom_map_elem_t dict_locals_dict_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR_clear), ZK_ROM_PTR(&dict_clear_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_copy), ZK_ROM_PTR(&dict_copy_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_fromkeys), ZK_ROM_PTR(&dict_fromkeys_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_get), ZK_ROM_PTR(&dict_get_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_items), ZK_ROM_PTR(&dict_items_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_keys), ZK_ROM_PTR(&dict_keys_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_move_to_end), ZK_ROM_PTR(&dict_move_to_end_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_pop), ZK_ROM_PTR(&dict_pop_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_popitem), ZK_ROM_PTR(&dict_popitem_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_setdefault), ZK_ROM_PTR(&dict_setdefault_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_update), ZK_ROM_PTR(&dict_update_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_values), ZK_ROM_PTR(&dict_values_obj)},
    {ZK_ROM_QSTR(ZK_QSTR___getitem__), ZK_ROM_PTR(&dict_getitem_obj)},
    {ZK_ROM_QSTR(ZK_QSTR___setitem__), ZK_ROM_PTR(&dict_setitem_obj)},
    {ZK_ROM_QSTR(ZK_QSTR___delitem__), ZK_ROM_PTR(&dict_delitem_obj)},
};
static ZK_DEFINE_CONST_DICT(dict_locals_dict, dict_locals_dict_table);

ZK_DEFINE_CONST_OBJ_TYPE(zk_type_dict, ZK_QSTR_dict, ZK_TYPE_FLAG_PRINT_JSON,
    make_new, dict_make_new,
    print, dict_print,
    unary_op, dict_unary_op,
    binary_op, dict_binary_op,
    subscr, dict_subscr,
    iter, dict_getiter,
    locals_dict, &dict_locals_dict);

// Uses the same functions as dict throughout. What sets it apart is the type pointer, which the
// printing, equality and move_to_end code test, and the is_ordered flag set when an instance is
// built.
ZK_DEFINE_CONST_OBJ_TYPE(zk_type_ordereddict, ZK_QSTR_OrderedDict, ZK_TYPE_FLAG_PRINT_JSON,
    make_new, dict_make_new,
    print, dict_print,
    unary_op, dict_unary_op,
    binary_op, dict_binary_op,
    subscr, dict_subscr,
    iter, dict_getiter,
    parent, &zk_type_dict,
    locals_dict, &dict_locals_dict);
