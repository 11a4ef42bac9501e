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

// Writes f into buf (buf_size >= MIN_BUF_SIZE, NUL-terminated; a text that does not fit
// is cut); fmt is one of e E f F g G; prec < 0 is the default 6 and ZK_FLOAT_REPR_PREC
// the shortest text that reads back to the same float word; sign is put before a
// non-negative number (0 for none). Returns the number of characters written.
int zk_format_float(zk_float_t f, char *buf, size_t buf_size, char fmt, int prec, char sign);
// A buffer size that holds any text of zk_format_float for this format and precision.
size_t zk_format_float_size(char fmt, int prec);
