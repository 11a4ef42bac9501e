// The collections module: OrderedDict, namedtuple and deque.
#include "py/runtime.h"
#include "py/objtuple.h"

// ---- namedtuple ----
// A named tuple type is built at run time; its instances are plain tuples of that type.
// Layout: the type header, its 8 slot entries, then the field names.
#define NAMEDTUPLE_N_SLOTS (8)
typedef struct _zk_namedtuple_fields_t {
    size_t n_fields;
    qstr fields[];
} zk_namedtuple_fields_t;
typedef struct _zk_obj_namedtuple_type_t {
    zk_obj_type_t base;
} zk_obj_namedtuple_type_t;
static inline const zk_namedtuple_fields_t *nt_fields(const zk_obj_namedtuple_type_t *t) {
    return (const zk_namedtuple_fields_t *)((const byte *)t + sizeof(zk_obj_type_t) + NAMEDTUPLE_N_SLOTS * sizeof(void *));
}

static size_t namedtuple_find_field(const zk_obj_namedtuple_type_t *type, qstr name) {
    const zk_namedtuple_fields_t *f = nt_fields(type);
    for (size_t i = 0; i < f->n_fields; i++) {
        if (f->fields[i] == name) {
            return i;
        }
    }
    return (size_t)-1;
}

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
    if (n_args != 1) {
        zk_raise_TypeError(NULL);
    }
    zk_obj_tuple_t *self = ZK_OBJ_TO_PTR(args[0]);
    const zk_obj_namedtuple_type_t *type = (const zk_obj_namedtuple_type_t *)self->base.type;
    zk_obj_tuple_t *copy = ZK_OBJ_TO_PTR(zk_obj_new_tuple(self->len, self->items));
    copy->base.type = self->base.type;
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

static zk_obj_t namedtuple_make_new(const zk_obj_type_t *type_in, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    const zk_obj_namedtuple_type_t *type = (const zk_obj_namedtuple_type_t *)type_in;
    size_t num_fields = nt_fields(type)->n_fields;
    if (n_args + n_kw != num_fields) {
        zk_raise_TypeError_varg(ZK_ERROR_TEXT("function takes %d positional arguments but %d were given"), (int)num_fields, (int)(n_args + n_kw));
    }
    zk_obj_tuple_t *tuple = ZK_OBJ_TO_PTR(zk_obj_new_tuple(num_fields, NULL));
    tuple->base.type = type_in;
    for (size_t i = 0; i < n_args; i++) {
        tuple->items[i] = args[i];
    }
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

static zk_obj_t new_namedtuple_type(zk_obj_t name_in, zk_obj_t fields_in) {
    qstr name = zk_obj_str_get_qstr(name_in);
    size_t n_fields;
    zk_obj_t *fields;
    zk_obj_t fields_list = ZK_OBJ_NULL;
    if (zk_obj_is_str(fields_in)) {
        // "a b c" or "a, b, c"
        zk_obj_t sep = ZK_OBJ_NEW_QSTR(ZK_QSTR__comma_);
        zk_obj_t replace_args[] = {fields_in, sep, ZK_OBJ_NEW_QSTR(ZK_QSTR__space_)};
        zk_obj_t dest[2];
        zk_load_method(fields_in, ZK_QSTR_replace, dest);
        zk_obj_t call[] = {dest[0], dest[1], replace_args[1], replace_args[2]};
        zk_obj_t cleaned = zk_call_method_n_kw(2, 0, call);
        zk_load_method(cleaned, ZK_QSTR_split, dest);
        fields_list = zk_call_method_n_kw(0, 0, dest);
        zk_obj_get_array(fields_list, &n_fields, &fields);
    } else {
        fields_list = zk_obj_new_list(0, NULL);
        zk_obj_t iter = zk_getiter(fields_in, NULL);
        zk_obj_t item;
        while ((item = zk_iternext(iter)) != ZK_OBJ_STOP_ITERATION) {
            zk_obj_list_append(fields_list, item);
        }
        zk_obj_get_array(fields_list, &n_fields, &fields);
    }
    zk_obj_namedtuple_type_t *o = (zk_obj_namedtuple_type_t *)m_malloc0(sizeof(zk_obj_type_t)
        + NAMEDTUPLE_N_SLOTS * sizeof(void *) + sizeof(zk_namedtuple_fields_t) + n_fields * sizeof(qstr));
    zk_namedtuple_fields_t *f = (zk_namedtuple_fields_t *)nt_fields(o);
    f->n_fields = n_fields;
    for (size_t i = 0; i < n_fields; i++) {
        f->fields[i] = zk_obj_str_get_qstr(fields[i]);
    }
    zk_obj_type_t *type = &o->base;
    type->base.type = &zk_type_type;
    type->flags = ZK_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE;
    type->name = (uint16_t)name;
    ZK_OBJ_TYPE_SET_SLOT(type, make_new, namedtuple_make_new, 0);
    ZK_OBJ_TYPE_SET_SLOT(type, print, namedtuple_print, 1);
    ZK_OBJ_TYPE_SET_SLOT(type, unary_op, zk_obj_tuple_unary_op, 2);
    ZK_OBJ_TYPE_SET_SLOT(type, binary_op, zk_obj_tuple_binary_op, 3);
    ZK_OBJ_TYPE_SET_SLOT(type, attr, namedtuple_attr, 4);
    ZK_OBJ_TYPE_SET_SLOT(type, subscr, zk_obj_tuple_subscr, 5);
    ZK_OBJ_TYPE_SET_SLOT(type, iter, zk_obj_tuple_getiter, 6);
    ZK_OBJ_TYPE_SET_SLOT(type, parent, &zk_type_tuple, 7);
    return ZK_OBJ_FROM_PTR(o);
}

static zk_obj_t collections_namedtuple(size_t n_args, const zk_obj_t *args) {
    return new_namedtuple_type(args[0], args[1]);
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(collections_namedtuple_obj, 2, 3, collections_namedtuple);

// ---- deque: a ring buffer with a fixed maximum length ----
typedef struct _zk_obj_deque_t {
    zk_obj_base_t base;
    size_t alloc;   // maxlen + 1
    size_t i_get;
    size_t i_put;
    zk_obj_t *items;
} zk_obj_deque_t;

static size_t deque_len(zk_obj_deque_t *self) {
    return (self->i_put + self->alloc - self->i_get) % self->alloc;
}

static zk_obj_t deque_make_new(const zk_obj_type_t *type, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    zk_arg_check_num(n_args, n_kw, 2, 3, false);
    zk_int_t maxlen = zk_obj_get_int(args[1]);
    if (maxlen <= 0) {
        zk_raise_ValueError(NULL);
    }
    zk_obj_deque_t *o = zk_obj_malloc(zk_obj_deque_t, type);
    o->alloc = maxlen + 1;
    o->i_get = o->i_put = 0;
    o->items = m_new0(zk_obj_t, o->alloc);
    zk_obj_t iter = zk_getiter(args[0], NULL);
    zk_obj_t item;
    while ((item = zk_iternext(iter)) != ZK_OBJ_STOP_ITERATION) {
        o->items[o->i_put] = item;
        o->i_put = (o->i_put + 1) % o->alloc;
        if (o->i_put == o->i_get) {
            o->i_get = (o->i_get + 1) % o->alloc;
        }
    }
    return ZK_OBJ_FROM_PTR(o);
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

static zk_obj_t deque_append(zk_obj_t self_in, zk_obj_t arg) {
    zk_obj_deque_t *self = ZK_OBJ_TO_PTR(self_in);
    size_t new_i_put = (self->i_put + 1) % self->alloc;
    if (new_i_put == self->i_get) {
        self->i_get = (self->i_get + 1) % self->alloc;   // full: drop the oldest
    }
    self->items[self->i_put] = arg;
    self->i_put = new_i_put;
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_2(deque_append_obj, deque_append);

static zk_obj_t deque_appendleft(zk_obj_t self_in, zk_obj_t arg) {
    zk_obj_deque_t *self = ZK_OBJ_TO_PTR(self_in);
    size_t new_i_get = (self->i_get + self->alloc - 1) % self->alloc;
    if (new_i_get == self->i_put) {
        self->i_put = (self->i_put + self->alloc - 1) % self->alloc;
        self->items[self->i_put] = ZK_OBJ_NULL;
    }
    self->items[new_i_get] = arg;
    self->i_get = new_i_get;
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_2(deque_appendleft_obj, deque_appendleft);

static zk_obj_t deque_popleft(zk_obj_t self_in) {
    zk_obj_deque_t *self = ZK_OBJ_TO_PTR(self_in);
    if (self->i_get == self->i_put) {
        zk_raise_IndexError_varg(ZK_ERROR_TEXT("pop from empty %q"), ZK_QSTR_deque);
    }
    zk_obj_t ret = self->items[self->i_get];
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
    self->i_put = (self->i_put + self->alloc - 1) % self->alloc;
    zk_obj_t ret = self->items[self->i_put];
    self->items[self->i_put] = ZK_OBJ_NULL;
    return ret;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(deque_pop_obj, deque_pop);

static zk_obj_t deque_subscr(zk_obj_t self_in, zk_obj_t index, zk_obj_t value) {
    zk_obj_deque_t *self = ZK_OBJ_TO_PTR(self_in);
    if (value == ZK_OBJ_NULL) {
        return ZK_OBJ_NULL;   // deletion unsupported
    }
    size_t i = zk_get_index(self->base.type, deque_len(self), index, false);
    size_t pos = (self->i_get + i) % self->alloc;
    if (value == ZK_OBJ_SENTINEL) {
        return self->items[pos];
    }
    self->items[pos] = value;
    return zk_const_none;
}

typedef struct _zk_obj_deque_it_t {
    zk_obj_base_t base;
    zk_iternext_fun_t iternext;
    zk_obj_deque_t *deque;
    size_t cur;
} zk_obj_deque_it_t;
static_assert(sizeof(zk_obj_deque_it_t) <= sizeof(zk_obj_iter_buf_t));

static zk_obj_t deque_it_iternext(zk_obj_t self_in) {
    zk_obj_deque_it_t *self = ZK_OBJ_TO_PTR(self_in);
    if (self->cur == self->deque->i_put) {
        return ZK_OBJ_STOP_ITERATION;
    }
    zk_obj_t o = self->deque->items[self->cur];
    self->cur = (self->cur + 1) % self->deque->alloc;
    return o;
}

static zk_obj_t deque_getiter(zk_obj_t o_in, zk_obj_iter_buf_t *iter_buf) {
    zk_obj_deque_it_t *o = iter_buf ? (zk_obj_deque_it_t *)(void *)iter_buf : zk_obj_malloc(zk_obj_deque_it_t, &zk_type_polymorph_iter);
    o->base.type = &zk_type_polymorph_iter;
    o->iternext = deque_it_iternext;
    o->deque = ZK_OBJ_TO_PTR(o_in);
    o->cur = o->deque->i_get;
    return ZK_OBJ_FROM_PTR(o);
}

static const zk_rom_map_elem_t deque_locals_dict_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR_append), ZK_ROM_PTR(&deque_append_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_appendleft), ZK_ROM_PTR(&deque_appendleft_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_pop), ZK_ROM_PTR(&deque_pop_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_popleft), ZK_ROM_PTR(&deque_popleft_obj)},
};
static ZK_DEFINE_CONST_DICT(deque_locals_dict, deque_locals_dict_table);

ZK_DEFINE_CONST_OBJ_TYPE(zk_type_deque, ZK_QSTR_deque, ZK_TYPE_FLAG_ITER_IS_GETITER,
    make_new, deque_make_new,
    unary_op, deque_unary_op,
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

extern const zk_obj_module_t zk_module_collections;
const zk_obj_module_t zk_module_collections = {{&zk_type_module}, (zk_obj_dict_t *)&collections_globals};
ZK_REGISTER_MODULE(ZK_QSTR_collections, zk_module_collections);
