// str and bytes: helpers shared between py/objstr.cpp, py/objstrunicode.cpp and the
// types that reuse the string method table (bytearray, array) or its hex conversion.
#pragma once
#include "py/obj.h"

// A heap str/bytes whose contents belong to another object (bytes(s, enc), str(b, enc)):
// the extra word keeps that object alive, because the collector ignores interior pointers.
typedef struct _zk_obj_str_shared_t {
    zk_obj_str_t str;
    zk_obj_t owner;
} zk_obj_str_shared_t;

// The one empty bytes object.
extern const zk_obj_str_t zk_const_empty_bytes_obj;
#define zk_const_empty_bytes (ZK_OBJ_FROM_PTR(&zk_const_empty_bytes_obj))

// Windows onto the shared method table, one per type that uses it.
extern const zk_obj_dict_t zk_obj_str_locals_dict;
extern const zk_obj_dict_t zk_obj_bytes_locals_dict;
extern const zk_obj_dict_t zk_obj_bytearray_locals_dict;
extern const zk_obj_dict_t zk_obj_array_locals_dict;

// array.append / array.extend belong to the array type (py/objarray.cpp); the method
// table refers to them weakly so the string types also link in builds without arrays.
extern const zk_obj_fun_builtin_fixed_t zk_obj_array_append_obj __attribute__((weak));
extern const zk_obj_fun_builtin_fixed_t zk_obj_array_extend_obj __attribute__((weak));

// bytes.hex as a method object (memoryview.hex uses the same one).
ZK_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(zk_obj_bytes_hex_as_str_obj);

// Slots and constructors shared between the two source files.
zk_obj_t zk_obj_bytes_make_new(const zk_obj_type_t *type_in, size_t n_args, size_t n_kw, const zk_obj_t *args);
void zk_obj_str_print(const zk_print_t *print, zk_obj_t self_in, zk_print_kind_t kind);
int zk_obj_str_get_buffer(zk_obj_t self_in, zk_buffer_info_t *bufinfo, int flags);

// The implicit-conversion TypeError ("can't convert 'x' object to str implicitly").
ZK_NORETURN void zk_obj_str_bad_implicit_conversion(zk_obj_t self_in);

// Naive substring search; direction 1 searches forward, -1 backward; null when absent.
// An empty needle matches at the first position tried.
const byte *zk_find_subbytes(const byte *haystack, size_t hlen, const byte *needle, size_t nlen, int direction);

// The position of character `index` of a string (bytes for bytes/bytearray). As a slice
// bound the position is clamped to the ends instead of raising IndexError.
const byte *zk_str_index_to_ptr(const zk_obj_type_t *type, const byte *self_data, size_t self_len,
    zk_obj_t index, bool is_slice);

// Number of UTF-8 characters in data[0..len) (counts the bytes that are not continuations).
size_t zk_str_charlen(const byte *data, size_t len);

// Hex conversion shared with binascii: args[0] is any readable buffer, args[1] an optional
// separator; the result has result_type (str or bytes).
zk_obj_t zk_obj_bytes_hex(size_t n_args, const zk_obj_t *args, const zk_obj_type_t *result_type);
zk_obj_t zk_obj_bytes_fromhex(zk_obj_t type_in, zk_obj_t data);

// A new str from text known to be valid UTF-8: the interned value if the text is
// interned, else a copy. Other types get a plain copy of that type.
zk_obj_t zk_obj_new_str_valid(const zk_obj_type_t *type, const byte *data, size_t len);
