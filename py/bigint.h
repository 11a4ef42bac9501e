// Arbitrary-precision integers (mpz): sign and magnitude over 16-bit digits, least
// significant digit first. The `int` type keeps numbers that do not fit a small int here.
#pragma once
#include "py/zkconfig.h"

typedef uint16_t mpz_dig_t;
typedef uint32_t mpz_dbl_dig_t;
typedef int32_t mpz_dbl_dig_signed_t;

#define MPZ_DIG_SIZE (16)
#define MPZ_DBL_DIG_SIZE (32)
#define MPZ_DIG_MASK ((mpz_dig_t)0xffff)
// A machine word fits in this many digits; small ints converted for an operation use a
// stack array of this size.
#define MPZ_NUM_DIG_FOR_INT (2)
#define MPZ_NUM_DIG_FOR_LL (4)

typedef struct _mpz_t {
    size_t neg : 1;         // 1 = negative; zero is never negative
    size_t fixed_dig : 1;   // dig is the caller's array: never grown or freed
    size_t alloc : 30;      // capacity of dig, in digits
    size_t len;             // digits in use, no leading zeros; 0 means the value 0
    mpz_dig_t *dig;
} mpz_t;

// Declares an mpz over a stack array holding a machine-word value.
#define MPZ_FIXED_FROM_INT(name, val)                          \
    mpz_t name;                                                \
    mpz_dig_t name##_dig[MPZ_NUM_DIG_FOR_INT];                 \
    mpz_init_fixed_from_int(&name, name##_dig, MPZ_NUM_DIG_FOR_INT, (val))

void mpz_init_zero(mpz_t *z);
void mpz_init_from_int(mpz_t *z, zk_int_t val);
void mpz_init_fixed_from_int(mpz_t *z, mpz_dig_t *dig, size_t dig_alloc, zk_int_t val);
void mpz_deinit(mpz_t *z);
void mpz_free(mpz_t *z);              // deinit and free a heap-allocated record
mpz_t *mpz_clone(const mpz_t *src);    // a heap record holding a copy

void mpz_set(mpz_t *dest, const mpz_t *src);
void mpz_set_from_int(mpz_t *z, zk_int_t src);
void mpz_set_from_ll(mpz_t *z, long long i, bool is_signed);
void mpz_set_from_float(mpz_t *z, zk_float_t src);
size_t mpz_set_from_str(mpz_t *z, const char *str, size_t len, bool neg, unsigned int base);
void mpz_set_from_bytes(mpz_t *z, bool big_endian, size_t len, const byte *buf);

static inline bool mpz_is_zero(const mpz_t *z) { return z->len == 0; }
static inline bool mpz_is_neg(const mpz_t *z) { return z->len != 0 && z->neg != 0; }
int mpz_cmp(const mpz_t *lhs, const mpz_t *rhs);

void mpz_abs_inpl(mpz_t *dest, const mpz_t *z);
void mpz_neg_inpl(mpz_t *dest, const mpz_t *z);
void mpz_not_inpl(mpz_t *dest, const mpz_t *z);
void mpz_shl_inpl(mpz_t *dest, const mpz_t *lhs, size_t rhs);
void mpz_shr_inpl(mpz_t *dest, const mpz_t *lhs, size_t rhs);
void mpz_add_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_sub_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_and_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_or_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_xor_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_mul_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_pow_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_pow3_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs, const mpz_t *mod);
// Floor division: quo = floor(lhs / rhs), rem = lhs - quo * rhs (sign of rhs). rhs != 0.
// Either of quo and rem may be null; neither may alias lhs or rhs.
void mpz_divmod_inpl(mpz_t *quo, mpz_t *rem, const mpz_t *lhs, const mpz_t *rhs);

zk_int_t mpz_hash(const mpz_t *z);
bool mpz_as_int_checked(const mpz_t *z, zk_int_t *value);
bool mpz_as_uint_checked(const mpz_t *z, zk_uint_t *value);
zk_uint_t mpz_as_uint_truncated(const mpz_t *z);   // low 32 bits of the magnitude
bool mpz_as_bytes(const mpz_t *z, bool big_endian, bool as_signed, size_t len, byte *buf);
zk_float_t mpz_as_float(const mpz_t *z);            // nearest float; too large gives inf
// The magnitude as m * 2^exp2, m holding its top bits (at most 64); when bits were cut
// off, the lowest bit of m is set if any of them was non-zero, so m rounds correctly.
uint64_t mpz_top_bits(const mpz_t *z, int *exp2);
size_t mpz_bit_length(const mpz_t *z);              // bits of the magnitude
// Writes the text into out (room: mpz_as_str_size) and returns its length (no NUL).
size_t mpz_as_str_size(const mpz_t *z, unsigned int base, const char *prefix, char separator);
size_t mpz_as_str_inpl(const mpz_t *z, unsigned int base, const char *prefix, char base_char, char separator, char *out);
