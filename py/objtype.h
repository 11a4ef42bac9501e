// Python classes and their instances: the class record, member maps and native sub-objects.
#pragma once
#include "py/obj.h"

typedef struct _zk_obj_instance_t {
    zk_obj_base_t base;
    zk_map_t members;
    zk_obj_t subobj[];   // the native base's object, when the class derives from a native type
} zk_obj_instance_t;

// A class-hierarchy lookup request (see zk_obj_class_lookup).
struct class_lookup_data {
    zk_obj_instance_t *obj;   // the instance (or, for is_type, the class); may be null
    qstr attr;
    size_t slot_offset;       // offset of a native slot's index that stands in, or 0
    zk_obj_t *dest;
    bool is_type;
};

void zk_obj_class_lookup(struct class_lookup_data *lookup, const zk_obj_type_t *type);
zk_obj_instance_t *zk_obj_new_instance(const zk_obj_type_t *cls, const zk_obj_type_t **native_base);
zk_obj_t zk_obj_instance_make_new(const zk_obj_type_t *self, size_t n_args, size_t n_kw, const zk_obj_t *args);
void zk_obj_instance_attr(zk_obj_t self_in, qstr attr, zk_obj_t *dest);
zk_obj_t zk_obj_instance_call(zk_obj_t self_in, size_t n_args, size_t n_kw, const zk_obj_t *args);
bool zk_obj_instance_is_callable(zk_obj_t self_in);
zk_obj_t zk_obj_instance_getiter(zk_obj_t self_in, zk_obj_iter_buf_t *iter_buf);
bool zk_obj_is_subclass(zk_obj_t object, zk_obj_t classinfo);
zk_obj_t zk_obj_cast_to_native_base(zk_obj_t self_in, zk_const_obj_t native_type);
void zk_obj_assert_native_inited(zk_obj_t native_object);
// The number of native bases of a type (the native base itself is stored in *last_native_base).
size_t zk_obj_type_count_native_bases(const zk_obj_type_t *type, const zk_obj_type_t **last_native_base);
// Calls type_in's __set_name__/__new__ etc. machinery: the 3-argument form of type().
zk_obj_t zk_obj_type_make_new(const zk_obj_type_t *type_in, size_t n_args, size_t n_kw, const zk_obj_t *args);
void zk_obj_property_get_all(zk_obj_t self_in, const zk_obj_t **proxy, size_t *n);

ZK_DECLARE_CONST_FUN_OBJ_2(zk_builtin_isinstance_obj);
ZK_DECLARE_CONST_FUN_OBJ_2(zk_builtin_issubclass_obj);
ZK_DECLARE_CONST_FUN_OBJ_VAR(native_base_init_wrapper_obj);
// Special-method names, by operator code (0 = none).
extern const uint8_t zk_unary_op_method_name[ZK_UNARY_OP_NUM_RUNTIME];
extern const uint8_t zk_binary_op_method_name[ZK_BINARY_OP_NUM_RUNTIME];
// A native method looked up on its class: checks the type of self before calling.
zk_obj_t zk_obj_new_checked_fun(const zk_obj_type_t *type, zk_obj_t fun);
