// The `object` type: the root of every class, with __init__, __new__, __setattr__, __delattr__.
#include "py/objtype.h"
#include "py/runtime.h"

// Provides what classes inherit at the root: creation of a bare object and the default attribute
// hooks. A bare object is just a base header and takes no arguments, while `__new__` builds an
// instance of a user class. The set and delete hooks first fetch the instance's members map, then
// turn the name into an interned key, and so need a user-class instance and a str name.
static zk_obj_t object_make_new(const zk_obj_type_t *type, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    zk_arg_check_num_sig(n_args, n_kw, ZK_OBJ_FUN_MAKE_SIG(0, 0, false));
    zk_obj_base_t *o = zk_obj_malloc(zk_obj_base_t, type);
    return ZK_OBJ_FROM_PTR(o);
}

static zk_obj_t object___init__(zk_obj_t self) {
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(object___init___obj, object___init__);

// Exposed as a static method, so the class arrives as an ordinary argument and is checked before
// its pointer is used as a type. native_base only receives an output that is not needed here.
static zk_obj_t object___new__(zk_obj_t cls) {
    if (!zk_obj_is_type(cls, &zk_type_type) || !zk_obj_is_instance_type((const zk_obj_type_t *)ZK_OBJ_TO_PTR(cls))) {
        zk_raise_TypeError(ZK_ERROR_TEXT("__new__ arg must be a user-type"));
    }
    const zk_obj_type_t *native_base;
    return ZK_OBJ_FROM_PTR(zk_obj_new_instance((const zk_obj_type_t *)ZK_OBJ_TO_PTR(cls), &native_base));
}
static ZK_DEFINE_CONST_FUN_OBJ_1(object___new___fun_obj, object___new__);
static const zk_rom_obj_static_class_method_t object___new___obj = {{&zk_type_staticmethod}, ZK_ROM_PTR(&object___new___fun_obj)};

// Null and non-object words are turned away before the type is read, and only an instance of a
// user class has the members field that the cast reaches.
static zk_map_t *user_members(zk_obj_t self_in) {
    if (!zk_obj_is_obj(self_in) || self_in == ZK_OBJ_NULL || !zk_obj_is_instance_type(zk_obj_get_type(self_in))) {
        zk_raise_TypeError(ZK_ERROR_TEXT("arg must be user-type"));
    }
    return &((zk_obj_instance_t *)ZK_OBJ_TO_PTR(self_in))->members;
}

static zk_obj_t attr_name_key(zk_obj_t name) {
    if (!zk_obj_is_str(name)) {
        zk_raise_TypeError(NULL);
    }
    return zk_obj_str_intern(name);
}

static zk_obj_t object___setattr__(zk_obj_t self_in, zk_obj_t attr, zk_obj_t value) {
    zk_map_t *members = user_members(self_in);
    // Writes straight into the map, so a class's own `__setattr__` can call this one without
    // calling itself again. An existing entry is overwritten.
    zk_map_lookup(members, attr_name_key(attr), ZK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_3(object___setattr___obj, object___setattr__);

static zk_obj_t object___delattr__(zk_obj_t self_in, zk_obj_t attr) {
    zk_map_t *members = user_members(self_in);
    if (zk_map_lookup(members, attr_name_key(attr), ZK_MAP_LOOKUP_REMOVE_IF_FOUND) == NULL) {
        zk_raise_AttributeError(ZK_ERROR_TEXT("no such attribute"));
    }
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_2(object___delattr___obj, object___delattr__);

static const zk_rom_map_elem_t object_locals_dict_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___init__), ZK_ROM_PTR(&object___init___obj)},
    {ZK_ROM_QSTR(ZK_QSTR___new__), ZK_ROM_PTR(&object___new___obj)},
    {ZK_ROM_QSTR(ZK_QSTR___setattr__), ZK_ROM_PTR(&object___setattr___obj)},
    {ZK_ROM_QSTR(ZK_QSTR___delattr__), ZK_ROM_PTR(&object___delattr___obj)},
};
static ZK_DEFINE_CONST_DICT(object_locals_dict, object_locals_dict_table);

ZK_DEFINE_CONST_OBJ_TYPE(zk_type_object, ZK_QSTR_object, ZK_TYPE_FLAG_NONE,
    make_new, object_make_new, locals_dict, &object_locals_dict);
