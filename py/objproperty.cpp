// The `property` type: a getter/setter/deleter triple applied by attribute access.
#include "py/objtype.h"
#include "py/runtime.h"

// Builds property objects, which hold a getter, a setter and a deleter in the fixed slots 0, 1 and
// 2 of proxy. These enumerators index the parsed arguments and must follow the order of
// allowed_args. The getter, setter and deleter methods all go through property_with, which leaves
// the original alone and returns a changed copy. Other code reads the three slots through
// zk_obj_property_get_all.
enum { ARG_fget, ARG_fset, ARG_fdel, ARG_doc };

static zk_obj_t property_make_new(const zk_obj_type_t *type, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    // the three functions are positional only (no names); doc may be given by keyword
    static const zk_arg_t allowed_args[] = {
        {ZK_QSTR_, ZK_ARG_OBJ, {.u_rom_obj = ZK_ROM_NONE}},
        {ZK_QSTR_, ZK_ARG_OBJ, {.u_rom_obj = ZK_ROM_NONE}},
        {ZK_QSTR_, ZK_ARG_OBJ, {.u_rom_obj = ZK_ROM_NONE}},
        {ZK_QSTR_doc, ZK_ARG_OBJ, {.u_rom_obj = ZK_ROM_NONE}},
    };
    zk_arg_val_t vals[ZK_ARRAY_SIZE(allowed_args)];
    zk_arg_parse_all_kw_array(n_args, n_kw, args, ZK_ARRAY_SIZE(allowed_args), allowed_args, vals);
    zk_obj_property_t *o = zk_obj_malloc(zk_obj_property_t, type);
    // A function that was not given is stored as None, the default in allowed_args. doc is
    // accepted as an argument, but its value is not kept in the object.
    o->proxy[0] = vals[ARG_fget].u_obj;
    o->proxy[1] = vals[ARG_fset].u_obj;
    o->proxy[2] = vals[ARG_fdel].u_obj;
    return ZK_OBJ_FROM_PTR(o);
}

// Copies all three slots and then replaces one, so `@x.setter` on an inherited property does not
// alter the base class's property. The result has the plain property type, whatever the type of
// self.
static zk_obj_t property_with(zk_obj_t self_in, size_t which, zk_obj_t fun) {
    zk_obj_property_t *p = zk_obj_malloc(zk_obj_property_t, &zk_type_property);
    memcpy(p->proxy, ((zk_obj_property_t *)ZK_OBJ_TO_PTR(self_in))->proxy, sizeof(p->proxy));
    p->proxy[which] = fun;
    return ZK_OBJ_FROM_PTR(p);
}

static zk_obj_t property_getter(zk_obj_t self_in, zk_obj_t getter) {
    return property_with(self_in, 0, getter);
}
static ZK_DEFINE_CONST_FUN_OBJ_2(property_getter_obj, property_getter);

static zk_obj_t property_setter(zk_obj_t self_in, zk_obj_t setter) {
    return property_with(self_in, 1, setter);
}
static ZK_DEFINE_CONST_FUN_OBJ_2(property_setter_obj, property_setter);

static zk_obj_t property_deleter(zk_obj_t self_in, zk_obj_t deleter) {
    return property_with(self_in, 2, deleter);
}
static ZK_DEFINE_CONST_FUN_OBJ_2(property_deleter_obj, property_deleter);

static const zk_rom_map_elem_t property_locals_dict_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR_getter), ZK_ROM_PTR(&property_getter_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_setter), ZK_ROM_PTR(&property_setter_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_deleter), ZK_ROM_PTR(&property_deleter_obj)},
};
static ZK_DEFINE_CONST_DICT(property_locals_dict, property_locals_dict_table);

ZK_DEFINE_CONST_OBJ_TYPE(zk_type_property, ZK_QSTR_property, ZK_TYPE_FLAG_NONE,
    make_new, property_make_new, locals_dict, &property_locals_dict);

void zk_obj_property_get_all(zk_obj_t self_in, const zk_obj_t **proxy, size_t *n) {
    *proxy = ((zk_obj_property_t *)ZK_OBJ_TO_PTR(self_in))->proxy;
    *n = 3;
}
