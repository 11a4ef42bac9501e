// Float-to-text conversion in single precision: formats e, f, g (and upper case), and
// the shortest text that reads back to the same float word (ZK_FLOAT_REPR_PREC).
#pragma once
#include "py/zkconfig.h"

#define MAX_MANTISSA_DIGITS (9)
#define SAFE_MANTISSA_DIGITS (6)
#define MIN_BUF_SIZE (MAX_MANTISSA_DIGITS + 10)
#define ZK_FLOAT_REPR_PREC (99)

#define FMT_MODE_E (0x01)
#define FMT_MODE_G (0x02)
#define FMT_MODE_F (0x04)

// Writes f into buf (buf_size >= MIN_BUF_SIZE, NUL-terminated); fmt is one of
// e E f F g G; prec < 0 is the default 6; sign is put before a non-negative number
// (0 for none). Returns the number of characters written.
int zk_format_float(zk_float_t f, char *buf, size_t buf_size, char fmt, int prec, char sign);
// The digit layout step: writes the digits of mantissa at s; returns the length from buf.
int zk_format_mantissa(uint32_t mantissa, uint32_t mantissa_cap, char *buf, char *s, int num_digits,
    int max_exp_zeros, int trailing_zeros, int dec, int e, int fmt_flags);
