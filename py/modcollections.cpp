// The collections module: OrderedDict, namedtuple and deque.
#include "py/runtime.h"
#include "py/objtuple.h"

// ---- namedtuple ----
// A named tuple type is built at run time; its instances are plain tuples of that type.
// Layout: the type header, its 9 slot entries, then the field names.
#define NAMEDTUPLE_N_SLOTS (9)
// fields[i] names tuple item i, so the order of the names is the order of the items. The array has
// no fixed length, so whoever allocates this struct must add room for n_fields entries.
typedef struct _zk_namedtuple_fields_t {
    size_t n_fields;
    qstr fields[];
} zk_namedtuple_fields_t;
// Declares just the header. The slot entries and the field names follow it in the same allocation,
// so sizeof of this struct is not the size of a type object, and such an object can't be copied by
// plain assignment.
typedef struct _zk_obj_namedtuple_type_t {
    zk_obj_type_t base;
} zk_obj_namedtuple_type_t;
// Steps over the header and the slot entries to reach the names. The offset must match the size
// computed in new_namedtuple_type, which also writes the names through this pointer.
static inline const zk_namedtuple_fields_t *nt_fields(const zk_obj_namedtuple_type_t *t) {
    return (const zk_namedtuple_fields_t *)((const byte *)t + sizeof(zk_obj_type_t) + NAMEDTUPLE_N_SLOTS * sizeof(void *));
}

// Linear search by qstr. Interned strings are equal when their numbers are equal, so no characters
// are compared. The result is the item index, or (size_t)-1 when the name is not a field; callers
// must test for that before indexing.
static size_t namedtuple_find_field(const zk_obj_namedtuple_type_t *type, qstr name) {
    const zk_namedtuple_fields_t *f = nt_fields(type);
    for (size_t i = 0; i < f->n_fields; i++) {
        if (f->fields[i] == name) {
            return i;
        }
    }
    return (size_t)-1;
}

// Prints the type name and then name=value pairs, for example Point(x=1, y=2). The values are
// printed in repr form whatever kind the caller asked for, so a string item keeps its quotes.
static void namedtuple_print(const zk_print_t *print, zk_obj_t o_in, zk_print_kind_t kind) {
    zk_obj_tuple_t *o = ZK_OBJ_TO_PTR(o_in);
    const zk_obj_namedtuple_type_t *type = (const zk_obj_namedtuple_type_t *)o->base.type;
    zk_printf(print, "%q(", (qstr)type->base.name);
    for (size_t i = 0; i < o->len; i++) {
        if (i > 0) {
            zk_print_str(print, ", ");
        }
        zk_printf(print, "%q=", nt_fields(type)->fields[i]);
        zk_obj_print_helper(print, o->items[i], PRINT_REPR);
    }
    zk_print_str(print, ")");
}

// Builds a dict and turns it into an OrderedDict by changing its type and marking its map as
// ordered. Both happen before the first store, so that the keys stay in field order.
static zk_obj_t namedtuple_asdict(zk_obj_t self_in) {
    zk_obj_tuple_t *self = ZK_OBJ_TO_PTR(self_in);
    const zk_obj_namedtuple_type_t *type = (const zk_obj_namedtuple_type_t *)self->base.type;
    zk_obj_t dict = zk_obj_new_dict(0);
    ((zk_obj_dict_t *)ZK_OBJ_TO_PTR(dict))->base.type = &zk_type_ordereddict;
    ((zk_obj_dict_t *)ZK_OBJ_TO_PTR(dict))->map.is_ordered = 1;
    for (size_t i = 0; i < self->len; i++) {
        zk_obj_dict_store(dict, ZK_OBJ_NEW_QSTR(nt_fields(type)->fields[i]), self->items[i]);
    }
    return dict;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(namedtuple_asdict_obj, namedtuple_asdict);

// _replace(**fields): a copy with the named fields changed.
static zk_obj_t namedtuple_replace(size_t n_args, const zk_obj_t *args, zk_map_t *kw_args) {
    // The bound method supplies self as the one positional argument, so a larger count means that
    // the caller passed a value without a name.
    if (n_args != 1) {
        zk_raise_TypeError(NULL);
    }
    zk_obj_tuple_t *self = ZK_OBJ_TO_PTR(args[0]);
    const zk_obj_namedtuple_type_t *type = (const zk_obj_namedtuple_type_t *)self->base.type;
    // The copy is created as a plain tuple with the same items, then given the named tuple's type.
    // Changes go to the copy, so self keeps its values even when a later keyword raises.
    zk_obj_tuple_t *copy = ZK_OBJ_TO_PTR(zk_obj_new_tuple(self->len, self->items));
    copy->base.type = self->base.type;
    // The keyword map is a table with possible gaps, so the loop runs over its allocated slots and
    // skips the unfilled ones.
    for (size_t i = 0; i < kw_args->alloc; i++) {
        if (!zk_map_slot_is_filled(kw_args, i)) {
            continue;
        }
        qstr kw = zk_obj_str_get_qstr(kw_args->table[i].key);
        size_t id = namedtuple_find_field(type, kw);
        if (id == (size_t)-1) {
            zk_raise_TypeError_varg(ZK_ERROR_TEXT("unexpected keyword argument '%q'"), kw);
        }
        copy->items[id] = kw_args->table[i].value;
    }
    return ZK_OBJ_FROM_PTR(copy);
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(namedtuple_replace_obj, 1, namedtuple_replace);

// Attribute lookup. On a load dest[0] arrives as null: storing a value there returns it, storing a
// function in dest[0] and self in dest[1] gives a bound method, and leaving both alone reports a
// missing attribute. The three underscore names are tested before the fields, so they win over a
// field of the same name.
static void namedtuple_attr(zk_obj_t self_in, qstr attr, zk_obj_t *dest) {
    if (dest[0] != ZK_OBJ_NULL) {
        return;   // read-only
    }
    zk_obj_tuple_t *self = ZK_OBJ_TO_PTR(self_in);
    const zk_obj_namedtuple_type_t *type = (const zk_obj_namedtuple_type_t *)self->base.type;
    if (attr == ZK_QSTR__asdict) {
        dest[0] = ZK_OBJ_FROM_PTR(&namedtuple_asdict_obj);
        dest[1] = self_in;
        return;
    }
    if (attr == ZK_QSTR__replace) {
        dest[0] = ZK_OBJ_FROM_PTR(&namedtuple_replace_obj);
        dest[1] = self_in;
        return;
    }
    if (attr == ZK_QSTR__fields) {
        // A new tuple is built on each access through an instance. Access through the class uses
        // the tuple stored in its locals_dict instead.
        const zk_namedtuple_fields_t *f = nt_fields(type);
        zk_obj_tuple_t *t = ZK_OBJ_TO_PTR(zk_obj_new_tuple(f->n_fields, NULL));
        for (size_t i = 0; i < f->n_fields; i++) {
            t->items[i] = ZK_OBJ_NEW_QSTR(f->fields[i]);
        }
        dest[0] = ZK_OBJ_FROM_PTR(t);
        return;
    }
    size_t id = namedtuple_find_field(type, attr);
    if (id == (size_t)-1) {
        return;
    }
    dest[0] = self->items[id];
}

// Creates an instance from positional values followed by keyword values. The positional ones fill
// the items from the left; each keyword is placed by looking up its name.
static zk_obj_t namedtuple_make_new(const zk_obj_type_t *type_in, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    const zk_obj_namedtuple_type_t *type = (const zk_obj_namedtuple_type_t *)type_in;
    size_t num_fields = nt_fields(type)->n_fields;
    // The total must match exactly, as there are no default values. Once it does, distinct and
    // known names leave no field without a value. Point(1, x=2) for fields x and y passes this
    // test but is refused below, because x already has a value.
    if (n_args + n_kw != num_fields) {
        zk_raise_TypeError_varg(ZK_ERROR_TEXT("function takes %d positional arguments but %d were given"), (int)num_fields, (int)(n_args + n_kw));
    }
    zk_obj_tuple_t *tuple = ZK_OBJ_TO_PTR(zk_obj_new_tuple(num_fields, NULL));
    tuple->base.type = type_in;
    for (size_t i = 0; i < n_args; i++) {
        tuple->items[i] = args[i];
    }
    // Keywords follow the positional arguments as name and value pairs. For Point(1, y=2), args
    // holds 1, 'y', 2 with n_args = 1 and n_kw = 1, so i starts at 1 and the loop ends before 3.
    for (size_t i = n_args; i < n_args + 2 * n_kw; i += 2) {
        qstr kw = zk_obj_str_get_qstr(args[i]);
        size_t id = namedtuple_find_field(type, kw);
        if (id == (size_t)-1) {
            zk_raise_TypeError_varg(ZK_ERROR_TEXT("unexpected keyword argument '%q'"), kw);
        }
        if (tuple->items[id] != ZK_OBJ_NULL) {
            zk_raise_TypeError_varg(ZK_ERROR_TEXT("function got multiple values for argument '%q'"), kw);
        }
        tuple->items[id] = args[i + 1];
    }
    return ZK_OBJ_FROM_PTR(tuple);
}

// Builds the type object in three steps: collect the field names into a list, allocate one block
// sized for them, then fill in the names, the header and the slots. The names come first because
// their number decides the size of the block.
static zk_obj_t new_namedtuple_type(zk_obj_t name_in, zk_obj_t fields_in) {
    qstr name = zk_obj_str_get_qstr(name_in);
    size_t n_fields;
    zk_obj_t *fields;
    zk_obj_t fields_list = ZK_OBJ_NULL;
    if (zk_obj_is_str(fields_in)) {
        // "a b c" or "a, b, c"
        zk_obj_t sep = ZK_OBJ_NEW_QSTR(ZK_QSTR__comma_);
        // Commas are replaced by spaces and the result is split without arguments, which treats a
        // run of whitespace as one separator. "a, b" becomes "a  b" with two spaces and still
        // gives just a and b.
        zk_obj_t replace_args[] = {fields_in, sep, ZK_OBJ_NEW_QSTR(ZK_QSTR__space_)};
        zk_obj_t dest[2];
        zk_load_method(fields_in, ZK_QSTR_replace, dest);
        // zk_load_method leaves the function in dest[0] and self in dest[1]. The call expects
        // these two first and the arguments after them, hence the combined array.
        zk_obj_t call[] = {dest[0], dest[1], replace_args[1], replace_args[2]};
        zk_obj_t cleaned = zk_call_method_n_kw(2, 0, call);
        zk_load_method(cleaned, ZK_QSTR_split, dest);
        fields_list = zk_call_method_n_kw(0, 0, dest);
        zk_obj_get_array(fields_list, &n_fields, &fields);
    } else {
        // Another iterable, perhaps a generator, may not know its length, so its items are
        // gathered in a list before the type is allocated.
        fields_list = zk_obj_new_list(0, NULL);
        zk_obj_t iter = zk_getiter(fields_in, NULL);
        zk_obj_t item;
        while ((item = zk_iternext(iter)) != ZK_OBJ_STOP_ITERATION) {
            zk_obj_list_append(fields_list, item);
        }
        zk_obj_get_array(fields_list, &n_fields, &fields);
    }
    // One zeroed block for header, slots and names. The three parts of this sum must stay in step
    // with the offset used by nt_fields.
    zk_obj_namedtuple_type_t *o = (zk_obj_namedtuple_type_t *)m_malloc0(sizeof(zk_obj_type_t)
        + NAMEDTUPLE_N_SLOTS * sizeof(void *) + sizeof(zk_namedtuple_fields_t) + n_fields * sizeof(qstr));
    zk_namedtuple_fields_t *f = (zk_namedtuple_fields_t *)nt_fields(o);
    f->n_fields = n_fields;
    for (size_t i = 0; i < n_fields; i++) {
        f->fields[i] = zk_obj_str_get_qstr(fields[i]);
    }
    zk_obj_type_t *type = &o->base;
    type->base.type = &zk_type_type;
    // Lets == with a value of another type reach the tuple comparison, so that a named tuple can
    // be compared with a plain tuple.
    type->flags = ZK_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE;
    type->name = (uint16_t)name;
    // The last argument is the position in the slot area and must stay below NAMEDTUPLE_N_SLOTS.
    // An entry at position 9 would land on n_fields, so a further slot needs a larger constant.
    ZK_OBJ_TYPE_SET_SLOT(type, make_new, namedtuple_make_new, 0);
    ZK_OBJ_TYPE_SET_SLOT(type, print, namedtuple_print, 1);
    ZK_OBJ_TYPE_SET_SLOT(type, unary_op, zk_obj_tuple_unary_op, 2);
    ZK_OBJ_TYPE_SET_SLOT(type, binary_op, zk_obj_tuple_binary_op, 3);
    ZK_OBJ_TYPE_SET_SLOT(type, attr, namedtuple_attr, 4);
    ZK_OBJ_TYPE_SET_SLOT(type, subscr, zk_obj_tuple_subscr, 5);
    ZK_OBJ_TYPE_SET_SLOT(type, iter, zk_obj_tuple_getiter, 6);
    // Makes the new type a subclass of tuple. The operations above it are the tuple's own
    // functions, which work because instances have the plain tuple layout.
    ZK_OBJ_TYPE_SET_SLOT(type, parent, &zk_type_tuple, 7);
    // The class itself answers _fields (Point._fields), through its dict.
    zk_obj_t field_names = zk_obj_new_tuple(n_fields, NULL);
    for (size_t i = 0; i < n_fields; i++) {
        ((zk_obj_tuple_t *)ZK_OBJ_TO_PTR(field_names))->items[i] = ZK_OBJ_NEW_QSTR(f->fields[i]);
    }
    zk_obj_t class_dict = zk_obj_new_dict(1);
    zk_obj_dict_store(class_dict, ZK_OBJ_NEW_QSTR(ZK_QSTR__fields), field_names);
    ZK_OBJ_TYPE_SET_SLOT(type, locals_dict, (zk_obj_dict_t *)ZK_OBJ_TO_PTR(class_dict), 8);
    return ZK_OBJ_FROM_PTR(o);
}

static zk_obj_t collections_namedtuple(size_t n_args, const zk_obj_t *args) {
    return new_namedtuple_type(args[0], args[1]);
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(collections_namedtuple_obj, 2, 3, collections_namedtuple);

// ---- deque: a ring buffer, unbounded (it grows) or limited to maxlen items ----
// One slot is always left empty so that i_get == i_put means "empty".
typedef struct _zk_obj_deque_t {
    zk_obj_base_t base;
    // Never 0, since the index arithmetic takes remainders by it. A ring of 5 slots holds at most
    // 4 items.
    size_t alloc;    // ring slots (capacity + 1)
    // Meaningful when bounded is true; an unbounded deque stores 0 here, which must not be read as
    // a limit of 0.
    size_t maxlen;   // the limit when bounded
    bool bounded;
    // Slot of the leftmost item. The items run from here up to, but not including, i_put, wrapping
    // at the end of the ring.
    size_t i_get;
    // The free slot just after the rightmost item.
    size_t i_put;
    zk_obj_t *items;
} zk_obj_deque_t;

// Adding alloc before subtracting keeps the unsigned value from going below zero when the items
// wrap. With alloc = 5, i_get = 4 and i_put = 1 this is (1 + 5 - 4) % 5 = 2, the items in slots 4
// and 0.
static size_t deque_len(const zk_obj_deque_t *self) {
    return (self->i_put + self->alloc - self->i_get) % self->alloc;
}

// The ring grows on demand (also for a bounded deque, up to its limit), so a large
// maxlen costs no memory until the items arrive.
static bool deque_can_grow(const zk_obj_deque_t *self) {
    return !self->bounded || deque_len(self) < self->maxlen;
}

// Makes room for one more item in a deque whose ring is full.
static void deque_grow(zk_obj_deque_t *self) {
    size_t n = deque_len(self);
    size_t new_alloc = self->alloc * 2;
    if (self->bounded && new_alloc > self->maxlen + 1) {
        new_alloc = self->maxlen + 1;
    }
    zk_obj_t *items = m_new0(zk_obj_t, new_alloc);
    // Copies in logical order, which unwraps the items: they end up in slots 0 to n - 1, and the
    // indices below are set to match.
    for (size_t i = 0; i < n; i++) {
        items[i] = self->items[(self->i_get + i) % self->alloc];
    }
    // The old ring is left to the collector: a search running Python __eq__ code may still
    // be looking at it.
    self->items = items;
    self->alloc = new_alloc;
    self->i_get = 0;
    self->i_put = n;
}

static zk_obj_t deque_append(zk_obj_t self_in, zk_obj_t arg) {
    zk_obj_deque_t *self = ZK_OBJ_TO_PTR(self_in);
    if (self->bounded && self->maxlen == 0) {
        return zk_const_none;   // keeps nothing
    }
    size_t new_i_put = (self->i_put + 1) % self->alloc;
    // Advancing i_put onto i_get would make a full ring look empty, so room has to be made first,
    // by growing or by dropping an item.
    if (new_i_put == self->i_get) {
        if (deque_can_grow(self)) {
            deque_grow(self);
            // After growing, i_put equals the old alloc - 1 and the ring is larger than that by at
            // least two slots, so no wrap is needed.
            new_i_put = self->i_put + 1;
        } else {
            // This slot becomes the new free one, and clearing it drops the reference to the old
            // item. With 4 slots, i_get = 1 and i_put = 0, slot 1 is cleared, i_get becomes 2, the
            // new item goes into slot 0 and i_put becomes 1.
            self->items[self->i_get] = ZK_OBJ_NULL;
            self->i_get = (self->i_get + 1) % self->alloc;   // full: drop the oldest
        }
    }
    self->items[self->i_put] = arg;
    self->i_put = new_i_put;
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_2(deque_append_obj, deque_append);

static zk_obj_t deque_appendleft(zk_obj_t self_in, zk_obj_t arg) {
    zk_obj_deque_t *self = ZK_OBJ_TO_PTR(self_in);
    if (self->bounded && self->maxlen == 0) {
        return zk_const_none;   // keeps nothing
    }
    // The slot before i_get; adding alloc first keeps the result in range when i_get is 0.
    size_t new_i_get = (self->i_get + self->alloc - 1) % self->alloc;
    if (new_i_get == self->i_put) {
        if (deque_can_grow(self)) {
            deque_grow(self);
            // deque_grow has put the first item in slot 0, so the slot before it is the last one
            // of the new ring.
            new_i_get = self->alloc - 1;
        } else {
            // full: drop the newest
            self->i_put = (self->i_put + self->alloc - 1) % self->alloc;
            self->items[self->i_put] = ZK_OBJ_NULL;
        }
    }
    self->items[new_i_get] = arg;
    self->i_get = new_i_get;
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_2(deque_appendleft_obj, deque_appendleft);

// A copy of the items, for extending a deque by itself.
static zk_obj_t deque_items_tuple(zk_obj_t self_in) {
    zk_obj_deque_t *self = ZK_OBJ_TO_PTR(self_in);
    size_t n = deque_len(self);
    zk_obj_t t = zk_obj_new_tuple(n, NULL);
    for (size_t k = 0; k < n; k++) {
        ((zk_obj_tuple_t *)ZK_OBJ_TO_PTR(t))->items[k] = self->items[(self->i_get + k) % self->alloc];
    }
    return t;
}

static zk_obj_t deque_extend(zk_obj_t self_in, zk_obj_t iterable) {
    // Iterating over the deque while appending to it would raise RuntimeError at the next step, as
    // the iterator notices that i_put has moved. A fixed copy of the items avoids that.
    if (iterable == self_in) {
        iterable = deque_items_tuple(self_in);
    }
    zk_obj_iter_buf_t iter_buf;
    zk_obj_t iter = zk_getiter(iterable, &iter_buf);
    zk_obj_t item;
    while ((item = zk_iternext(iter)) != ZK_OBJ_STOP_ITERATION) {
        deque_append(self_in, item);
    }
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_2(deque_extend_obj, deque_extend);

// Items go to the front one at a time, so they end up in reverse: extending an empty deque with 1,
// 2, 3 gives 3, 2, 1.
static zk_obj_t deque_extendleft(zk_obj_t self_in, zk_obj_t iterable) {
    if (iterable == self_in) {
        iterable = deque_items_tuple(self_in);
    }
    zk_obj_iter_buf_t iter_buf;
    zk_obj_t iter = zk_getiter(iterable, &iter_buf);
    zk_obj_t item;
    while ((item = zk_iternext(iter)) != ZK_OBJ_STOP_ITERATION) {
        deque_appendleft(self_in, item);
    }
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_2(deque_extendleft_obj, deque_extendleft);

static zk_obj_t deque_popleft(zk_obj_t self_in) {
    zk_obj_deque_t *self = ZK_OBJ_TO_PTR(self_in);
    if (self->i_get == self->i_put) {
        zk_raise_IndexError_varg(ZK_ERROR_TEXT("pop from empty %q"), ZK_QSTR_deque);
    }
    zk_obj_t ret = self->items[self->i_get];
    // A popped slot is cleared so that the ring doesn't keep the object alive for the collector.
    self->items[self->i_get] = ZK_OBJ_NULL;
    self->i_get = (self->i_get + 1) % self->alloc;
    return ret;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(deque_popleft_obj, deque_popleft);

static zk_obj_t deque_pop(zk_obj_t self_in) {
    zk_obj_deque_t *self = ZK_OBJ_TO_PTR(self_in);
    if (self->i_get == self->i_put) {
        zk_raise_IndexError_varg(ZK_ERROR_TEXT("pop from empty %q"), ZK_QSTR_deque);
    }
    // i_put points one past the last item, so it is moved back first and the item is then read
    // from its new position.
    self->i_put = (self->i_put + self->alloc - 1) % self->alloc;
    zk_obj_t ret = self->items[self->i_put];
    self->items[self->i_put] = ZK_OBJ_NULL;
    return ret;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(deque_pop_obj, deque_pop);

// Clears the slots but keeps the ring at its present size, so refilling the deque needs no new
// allocation until that size is exceeded.
static zk_obj_t deque_clear(zk_obj_t self_in) {
    zk_obj_deque_t *self = ZK_OBJ_TO_PTR(self_in);
    for (size_t i = 0; i < self->alloc; i++) {
        self->items[i] = ZK_OBJ_NULL;
    }
    self->i_get = self->i_put = 0;
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(deque_clear_obj, deque_clear);

// rotate(n=1): n steps to the right (the last item moves to the front); negative n to the left.
static zk_obj_t deque_rotate(size_t n_args, const zk_obj_t *args) {
    zk_obj_deque_t *self = ZK_OBJ_TO_PTR(args[0]);
    zk_int_t n = n_args > 1 ? zk_obj_get_int(args[1]) : 1;
    zk_int_t len = (zk_int_t)deque_len(self);
    // With fewer than two items a rotation changes nothing. Leaving here also keeps the remainder
    // below from dividing by zero.
    if (len < 2) {
        return zk_const_none;
    }
    // Reduces n to 0 up to len - 1 steps to the right. The C++ remainder keeps the sign, so a
    // negative one is shifted up by len: for 3 items, -1 becomes 2, and two steps right turn A B C
    // into C A B and then B C A, which is one step left.
    n %= len;
    if (n < 0) {
        n += len;
    }
    for (zk_int_t i = 0; i < n; i++) {
        // Move the last item to the front; the ring has a free slot, so no growth is needed.
        self->i_put = (self->i_put + self->alloc - 1) % self->alloc;
        zk_obj_t item = self->items[self->i_put];
        self->items[self->i_put] = ZK_OBJ_NULL;
        self->i_get = (self->i_get + self->alloc - 1) % self->alloc;
        self->items[self->i_get] = item;
    }
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(deque_rotate_obj, 1, 2, deque_rotate);

// Item k counted from the left.
static inline zk_obj_t deque_at(const zk_obj_deque_t *self, size_t k) {
    return self->items[(self->i_get + k) % self->alloc];
}

// Searches compare with Python __eq__ code, which may change the deque: they stop with
// RuntimeError instead of reading a ring that is no longer the one they started on.
typedef struct _deque_snapshot_t {
    const zk_obj_t *items;
    size_t i_get, i_put;
} deque_snapshot_t;

static inline deque_snapshot_t deque_snapshot(const zk_obj_deque_t *self) {
    return deque_snapshot_t{self->items, self->i_get, self->i_put};
}

// Compares the ring pointer and both indices, so growth, pops and appends show up. Assigning to an
// existing index changes none of the three and is therefore allowed during a search or an
// iteration.
static void deque_check_unchanged(const zk_obj_deque_t *self, const deque_snapshot_t *snap,
    const zk_obj_type_t *exc_type = &zk_type_RuntimeError) {
    if (self->items != snap->items || self->i_get != snap->i_get || self->i_put != snap->i_put) {
        zk_raise_msg(exc_type, ZK_ERROR_TEXT("deque mutated during iteration"));
    }
}

// The check comes after the comparison and before the result is used, because the comparison is
// what may run Python code. Callers can go on using k and the indices once this returns.
static bool deque_item_equal(const zk_obj_deque_t *self, const deque_snapshot_t *snap, size_t k, zk_obj_t value,
    const zk_obj_type_t *exc_type = &zk_type_RuntimeError) {
    bool eq = zk_obj_equal(deque_at(self, k), value);
    deque_check_unchanged(self, snap, exc_type);
    return eq;
}

static zk_obj_t deque_count(zk_obj_t self_in, zk_obj_t value) {
    zk_obj_deque_t *self = ZK_OBJ_TO_PTR(self_in);
    zk_int_t count = 0;
    deque_snapshot_t snap = deque_snapshot(self);
    for (size_t k = 0; k < deque_len(self); k++) {
        if (deque_item_equal(self, &snap, k, value)) {
            count++;
        }
    }
    return ZK_OBJ_NEW_SMALL_INT(count);
}
static ZK_DEFINE_CONST_FUN_OBJ_2(deque_count_obj, deque_count);

static zk_obj_t deque_remove(zk_obj_t self_in, zk_obj_t value) {
    zk_obj_deque_t *self = ZK_OBJ_TO_PTR(self_in);
    deque_snapshot_t snap = deque_snapshot(self);
    for (size_t k = 0; k < deque_len(self); k++) {
        // remove reports a deque changed during the comparison as IndexError, while the other
        // searches use the default RuntimeError.
        if (deque_item_equal(self, &snap, k, value, &zk_type_IndexError)) {
            // Close the gap by moving the later items one slot back.
            size_t j = (self->i_get + k) % self->alloc;
            // j is the hole and next the item that fills it, up to i_put. With A B C D in slots 0
            // to 3, removing B moves C to slot 1 and D to slot 2; slot 3 is then cleared and
            // becomes i_put.
            for (size_t next = (j + 1) % self->alloc; next != self->i_put; next = (next + 1) % self->alloc) {
                self->items[j] = self->items[next];
                j = next;
            }
            self->items[j] = ZK_OBJ_NULL;
            self->i_put = j;
            return zk_const_none;
        }
    }
    zk_raise_ValueError_varg(ZK_ERROR_TEXT("%q.remove(x): x not in %q"), ZK_QSTR_deque, ZK_QSTR_deque);
}
static ZK_DEFINE_CONST_FUN_OBJ_2(deque_remove_obj, deque_remove);

// Creates an empty deque with room for initial items, or for maxlen if that is less, plus the free
// slot. A maxlen of 0 gives one slot, which keeps the remainders valid; the append methods return
// before touching it.
static zk_obj_t deque_new(const zk_obj_type_t *type, bool bounded, size_t maxlen, size_t initial) {
    zk_obj_deque_t *o = zk_obj_malloc(zk_obj_deque_t, type);
    o->bounded = bounded;
    o->maxlen = maxlen;
    o->alloc = (bounded && maxlen < initial ? maxlen : initial) + 1;
    o->i_get = o->i_put = 0;
    o->items = m_new0(zk_obj_t, o->alloc);
    return ZK_OBJ_FROM_PTR(o);
}

static zk_obj_t deque_copy(zk_obj_t self_in) {
    zk_obj_deque_t *self = ZK_OBJ_TO_PTR(self_in);
    // The ring is sized for the present items, so filling the copy needs no growth. The type and
    // the limit are taken over from the original.
    zk_obj_t copy = deque_new(self->base.type, self->bounded, self->maxlen, deque_len(self) + 1);
    deque_extend(copy, self_in);
    return copy;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(deque_copy_obj, deque_copy);

// deque(iterable=(), maxlen=None)
static zk_obj_t deque_make_new(const zk_obj_type_t *type, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    enum { ARG_iterable, ARG_maxlen };
    static const zk_arg_t allowed_args[] = {
        {ZK_QSTR_iterable, ZK_ARG_OBJ, {.u_rom_obj = ZK_ROM_NONE}},
        {ZK_QSTR_maxlen, ZK_ARG_OBJ, {.u_rom_obj = ZK_ROM_NONE}},
    };
    zk_arg_val_t vals[ZK_ARRAY_SIZE(allowed_args)];
    zk_arg_parse_all_kw_array(n_args, n_kw, args, ZK_ARRAY_SIZE(allowed_args), allowed_args, vals);
    size_t maxlen = 0;
    bool bounded = vals[ARG_maxlen].u_obj != zk_const_none;
    if (bounded) {
        // The limit is checked while still signed; after the cast to size_t a negative number
        // would look like a huge limit.
        zk_int_t m = zk_obj_get_int(vals[ARG_maxlen].u_obj);
        if (m < 0) {
            zk_raise_ValueError(ZK_ERROR_TEXT("maxlen must be non-negative"));
        }
        maxlen = (size_t)m;
    }
    // Starts with room for 4 items, or fewer under a smaller maxlen. Filling goes through
    // deque_extend, so the limit applies from the start: deque([1, 2, 3], maxlen=2) keeps 2 and 3.
    zk_obj_t o = deque_new(type, bounded, maxlen, 4);
    if (vals[ARG_iterable].u_obj != zk_const_none) {
        deque_extend(o, vals[ARG_iterable].u_obj);
    }
    return o;
}

static void deque_print(const zk_print_t *print, zk_obj_t self_in, zk_print_kind_t kind) {
    (void)kind;
    zk_obj_deque_t *self = ZK_OBJ_TO_PTR(self_in);
    zk_print_guard_t guard;
    // Stops endless recursion when a deque contains itself: the inner occurrence prints as [...],
    // giving for example deque([1, [...]]).
    if (!zk_print_guard_enter(&guard, self)) {
        zk_print_str(print, "[...]");
        return;
    }
    zk_print_str(print, "deque([");
    for (size_t i = self->i_get; i != self->i_put; i = (i + 1) % self->alloc) {
        if (i != self->i_get) {
            zk_print_str(print, ", ");
        }
        zk_obj_print_helper(print, self->items[i], PRINT_REPR);
    }
    zk_print_guard_leave();
    zk_print_str(print, "]");
    // The limit is shown just for a bounded deque, as in deque([1, 2], maxlen=3).
    if (self->bounded) {
        zk_printf(print, ", maxlen=%u", (unsigned)self->maxlen);
    }
    zk_print_str(print, ")");
}

static zk_obj_t deque_unary_op(int op, zk_obj_t self_in) {
    zk_obj_deque_t *self = ZK_OBJ_TO_PTR(self_in);
    switch (op) {
        case ZK_UNARY_OP_BOOL:
            return ZK_OBJ_NEW_BOOL(self->i_get != self->i_put);
        case ZK_UNARY_OP_LEN:
            return ZK_OBJ_NEW_SMALL_INT(deque_len(self));
        default:
            return ZK_OBJ_NULL;
    }
}

static zk_obj_t deque_binary_op(int op, zk_obj_t lhs_in, zk_obj_t rhs_in) {
    zk_obj_deque_t *self = ZK_OBJ_TO_PTR(lhs_in);
    switch (op) {
        case ZK_BINARY_OP_CONTAINS:
        {
            deque_snapshot_t snap = deque_snapshot(self);
            for (size_t k = 0; k < deque_len(self); k++) {
                if (deque_item_equal(self, &snap, k, rhs_in)) {
                    return zk_const_true;
                }
            }
            return zk_const_false;
        }
        case ZK_BINARY_OP_EQUAL: {
            // A list with the same items is not equal to a deque; the right side must have the
            // type of the left one.
            if (!zk_obj_is_type(rhs_in, self->base.type)) {
                return zk_const_false;
            }
            zk_obj_deque_t *other = ZK_OBJ_TO_PTR(rhs_in);
            if (deque_len(self) != deque_len(other)) {
                return zk_const_false;
            }
            deque_snapshot_t snap = deque_snapshot(self);
            deque_snapshot_t other_snap = deque_snapshot(other);
            for (size_t k = 0; k < deque_len(self); k++) {
                // Items are compared by position from the left, not by slot, so two deques can be
                // equal although their rings start at different places. Limits are not compared.
                bool eq = zk_obj_equal(deque_at(self, k), deque_at(other, k));
                // Either deque may have been changed by the comparison, so both are checked before
                // eq is used or the next items are read.
                deque_check_unchanged(self, &snap);
                deque_check_unchanged(other, &other_snap);
                if (!eq) {
                    return zk_const_false;
                }
            }
            return ZK_OBJ_NEW_BOOL(deque_len(self) == deque_len(other));
        }
        default:
            return ZK_OBJ_NULL;
    }
}

// value selects the operation: null deletes, the sentinel loads, and anything else is stored. The
// sentinel must be tested before the store, or a load would write it into the ring.
static zk_obj_t deque_subscr(zk_obj_t self_in, zk_obj_t index, zk_obj_t value) {
    zk_obj_deque_t *self = ZK_OBJ_TO_PTR(self_in);
    if (value == ZK_OBJ_NULL) {
        return ZK_OBJ_NULL;   // deletion unsupported
    }
    // Resolves a negative index from the right and raises IndexError when out of range, so i is a
    // valid position from the left. It must still be turned into a slot by adding i_get.
    size_t i = zk_get_index(self->base.type, deque_len(self), index, false);
    size_t pos = (self->i_get + i) % self->alloc;
    if (value == ZK_OBJ_SENTINEL) {
        return self->items[pos];
    }
    self->items[pos] = value;
    return zk_const_none;
}

static void deque_attr(zk_obj_t self_in, qstr attr, zk_obj_t *dest) {
    if (dest[0] != ZK_OBJ_NULL) {
        return;   // attributes are read-only
    }
    if (attr == ZK_QSTR_maxlen) {
        zk_obj_deque_t *self = ZK_OBJ_TO_PTR(self_in);
        dest[0] = self->bounded ? zk_obj_new_int_from_uint(self->maxlen) : zk_const_none;
        return;
    }
    dest[1] = ZK_OBJ_SENTINEL;   // everything else: the methods
}

// The iterator remembers the ring it started on: iterating on after the deque changed
// raises RuntimeError (the ring it would read may be gone or refilled).
typedef struct _zk_obj_deque_it_t {
    zk_obj_base_t base;
    zk_iternext_fun_t iternext;
    zk_obj_deque_t *deque;
    size_t cur;
    deque_snapshot_t snap;
} zk_obj_deque_it_t;

static zk_obj_t deque_it_iternext(zk_obj_t self_in) {
    zk_obj_deque_it_t *self = ZK_OBJ_TO_PTR(self_in);
    // Checked on each call, before the end test, so appending after the last item was returned
    // raises an error instead of yielding the new item.
    deque_check_unchanged(self->deque, &self->snap);
    if (self->cur == self->deque->i_put) {
        return ZK_OBJ_STOP_ITERATION;
    }
    zk_obj_t o = self->deque->items[self->cur];
    self->cur = (self->cur + 1) % self->deque->alloc;
    return o;
}

static zk_obj_t deque_getiter(zk_obj_t o_in, zk_obj_iter_buf_t *iter_buf) {
    (void)iter_buf;   // too small for the snapshot: the iterator lives on the heap
    zk_obj_deque_it_t *o = zk_obj_malloc(zk_obj_deque_it_t, &zk_type_polymorph_iter);
    o->iternext = deque_it_iternext;
    o->deque = ZK_OBJ_TO_PTR(o_in);
    o->cur = o->deque->i_get;
    o->snap = deque_snapshot(o->deque);
    return ZK_OBJ_FROM_PTR(o);
}

// Methods found by name after deque_attr has passed the lookup on; maxlen is answered there and so
// has no entry here.
static const zk_rom_map_elem_t deque_locals_dict_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR_append), ZK_ROM_PTR(&deque_append_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_appendleft), ZK_ROM_PTR(&deque_appendleft_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_clear), ZK_ROM_PTR(&deque_clear_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_copy), ZK_ROM_PTR(&deque_copy_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_count), ZK_ROM_PTR(&deque_count_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_extend), ZK_ROM_PTR(&deque_extend_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_extendleft), ZK_ROM_PTR(&deque_extendleft_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_pop), ZK_ROM_PTR(&deque_pop_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_popleft), ZK_ROM_PTR(&deque_popleft_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_remove), ZK_ROM_PTR(&deque_remove_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_rotate), ZK_ROM_PTR(&deque_rotate_obj)},
};
static ZK_DEFINE_CONST_DICT(deque_locals_dict, deque_locals_dict_table);

// The flag tells the runtime that the iter slot holds a function that creates an iterator, not one
// that returns the next item.
ZK_DEFINE_CONST_OBJ_TYPE(zk_type_deque, ZK_QSTR_deque, ZK_TYPE_FLAG_ITER_IS_GETITER,
    make_new, deque_make_new,
    print, deque_print,
    unary_op, deque_unary_op,
    binary_op, deque_binary_op,
    attr, deque_attr,
    subscr, deque_subscr,
    iter, deque_getiter,
    locals_dict, &deque_locals_dict);

// ---- the module ----
static const zk_rom_map_elem_t collections_globals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___name__), ZK_ROM_QSTR(ZK_QSTR_collections)},
    {ZK_ROM_QSTR(ZK_QSTR_namedtuple), ZK_ROM_PTR(&collections_namedtuple_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_OrderedDict), ZK_ROM_PTR(&zk_type_ordereddict)},
    {ZK_ROM_QSTR(ZK_QSTR_deque), ZK_ROM_PTR(&zk_type_deque)},
};
static ZK_DEFINE_CONST_DICT(collections_globals, collections_globals_table);

// In C++ a const object at file scope is local to its file by default. Declaring it extern first
// makes the definition below visible to the rest of the program.
extern const zk_obj_module_t zk_module_collections;
const zk_obj_module_t zk_module_collections = {{&zk_type_module}, (zk_obj_dict_t *)&collections_globals};
ZK_REGISTER_MODULE(ZK_QSTR_collections, zk_module_collections);
