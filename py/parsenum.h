// Parsing of number text: integer and float/complex literals for the compiler and
// for the int(), float() and complex() constructors.
#pragma once
#include "py/obj.h"

struct _zk_lexer_t;

// Reads a base prefix ("0x", "0o", "0b") allowed by *base and returns the characters to
// skip; base 0 becomes the prefix's base, 1 (a leading "0": only 0 digits) or 10.
size_t zk_parse_num_base(const char *str, size_t len, int *base);
// base 0 or 2..36. With a lexer, errors are raised as SyntaxError at the lexer's line.
zk_obj_t zk_parse_num_integer(const char *str, size_t len, int base, struct _zk_lexer_t *lex);
// A float, or a complex when allow_imag and the text ends in "j", or always a complex
// with force_complex.
zk_obj_t zk_parse_num_decimal(const char *str, size_t len, bool allow_imag, bool force_complex, struct _zk_lexer_t *lex);
// The digit scanner: unsigned decimal with optional fraction and exponent. Returns the
// end of the scanned text, or null when the text is malformed (an exponent marker
// without digits, or a lone ".").
const char *zk_parse_float_internal(const char *str, size_t len, zk_float_t *result);
