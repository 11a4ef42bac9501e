// The int type: small ints live in the value word, larger magnitudes in zk_obj_int_t
// objects holding an mpz.
#pragma once
#include "py/obj.h"
#include "py/bigint.h"

typedef struct _zk_obj_int_t {
    zk_obj_base_t base;
    mpz_t mpz;
} zk_obj_int_t;

// A new (empty, zero) big int object.
zk_obj_int_t *zk_obj_int_new_mpz(void);
// Returns a small int when the value of an int object fits one, else the object.
zk_obj_t zk_obj_int_normalize(zk_obj_t o);

size_t zk_int_format_size(size_t num_bits, int base, const char *prefix, char separator);
char *zk_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, zk_const_obj_t self_in,
    int base, const char *prefix, char base_char, char separator);
void zk_obj_int_print(const zk_print_t *print, zk_obj_t self_in, zk_print_kind_t kind);
zk_obj_t zk_obj_int_pow3(zk_obj_t base, zk_obj_t exponent, zk_obj_t modulus);
zk_obj_t zk_obj_int_make_new(const zk_obj_type_t *type_in, size_t n_args, size_t n_kw, const zk_obj_t *args);
// Number of bits of the magnitude (int.bit_length()).
zk_obj_t zk_obj_int_bit_length(zk_obj_t self_in);
