// array.array, bytearray and memoryview: one object layout over a typed element buffer.
#pragma once
#include "py/obj.h"

// The layout lines up len and items with a str/bytes object's len and data, so the
// shared string methods read a bytearray's bytes directly.
typedef struct _zk_obj_array_t {
    zk_obj_base_t base;
    size_t typecode : 8;   // element code (1 for bytearray); a view keeps "writable" in bit 7
    size_t free : 24;      // spare slots (array, bytearray) or first visible element (view)
    size_t len;            // elements
    void *items;
} zk_obj_array_t;
static_assert(offsetof(zk_obj_array_t, len) == offsetof(zk_obj_str_t, len)
    && offsetof(zk_obj_array_t, items) == offsetof(zk_obj_str_t, data));

#define ZK_OBJ_ARRAY_TYPECODE_FLAG_RW (0x80)

ZK_DECLARE_CONST_FUN_OBJ_2(zk_obj_array_append_obj);
ZK_DECLARE_CONST_FUN_OBJ_2(zk_obj_array_extend_obj);

// A new array of the given element code and length (contents zeroed).
zk_obj_array_t *zk_obj_array_new(const zk_obj_type_t *type, char typecode, size_t n);
extern const zk_obj_module_t zk_module_array;
