// Conversion between Python numbers and fixed-size binary fields, for struct, array,
// bytearray and memoryview.
#pragma once
#include "py/obj.h"

#define BYTEARRAY_TYPECODE (1)   // a raw bytearray element

// size of one field of typecode under struct_type ('@', '<', '>'); *palign gets its alignment
size_t zk_binary_get_size(char struct_type, char val_type, size_t *palign);
// reads/writes one field at *ptr (advanced past it); p_base is the start for '@' alignment
zk_obj_t zk_binary_get_val(char struct_type, char val_type, byte *p_base, byte **ptr);
void zk_binary_set_val(char struct_type, char val_type, zk_obj_t val_in, byte *p_base, byte **ptr);
// native element access of typed arrays
zk_obj_t zk_binary_get_val_array(char typecode, void *p, size_t index);
void zk_binary_set_val_array(char typecode, void *p, size_t index, zk_obj_t val_in);
void zk_binary_set_val_array_from_int(char typecode, void *p, size_t index, zk_int_t val);
// raw integer helpers
long long zk_binary_get_int(size_t size, bool is_signed, bool big_endian, const byte *src);
void zk_binary_set_int(size_t val_sz, bool big_endian, byte *dest, zk_uint_t val);
// half-precision conversions
uint16_t zk_binary_float_to_half(zk_float_t f);
zk_float_t zk_binary_half_to_float(uint16_t h);
