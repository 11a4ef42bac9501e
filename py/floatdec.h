// Exact conversion between single-precision floats and decimal digits, shared by the
// float formatter and the number parser. Both work on a small fixed-size integer of
// 32-bit limbs, so the results are correctly rounded and the same on every build,
// whatever the C library: no float arithmetic takes part.
#pragma once
#include "py/zkconfig.h"

// Enough limbs for m * 5^149 (a subnormal's digits) and for 120 parsed digits scaled up.
#define ZK_FDEC_LIMBS (20)
// Significant digits kept when parsing: more than any halfway point between two floats has.
#define ZK_FDEC_MAX_DIGITS (120)

typedef struct _zk_fdec_big_t {
    uint32_t len;   // limbs in use, no leading zero limbs
    uint32_t d[ZK_FDEC_LIMBS];   // least significant first
} zk_fdec_big_t;

// The exact decimal digits of a positive finite float: '0'..'9' in digits (no leading
// zero, at most ZK_FDEC_MAX_DIGITS, trailing zeros removed), the value being
// 0.d1d2...dn * 10^(*point). Returns n (0 for zero).
int zk_fdec_digits(zk_float_t f, char *digits, int *point);

// The float nearest to 0.d1d2...dn * 10^point (ties to even); extra_nonzero tells that
// digits beyond the ones given were cut off and not all zero.
zk_float_t zk_fdec_to_float(const char *digits, int n, int point, bool extra_nonzero);
