// The settings file /settings.toml: lines of KEY = value in a small subset of TOML,
// read directly from the internal FAT volume on every lookup (nothing is cached, and
// nothing is allocated from the interpreter heap except by the object lookups).
#pragma once
#include "py/obj.h"
#include "py/misc.h"

typedef enum : uint8_t {
    SETTINGS_OK = 0,
    SETTINGS_ERR_OPEN = 1,
    SETTINGS_ERR_UNICODE = 2,
    SETTINGS_ERR_LENGTH = 3,
    SETTINGS_ERR_NOT_FOUND = 4,
    SETTINGS_ERR_BAD_VALUE = 5,
} settings_err_t;

settings_err_t settings_get_vstr(const char *key, vstr_t *vstr, bool *quoted);
settings_err_t settings_get_raw_vstr(const char *key, vstr_t *vstr);
settings_err_t settings_get_buf_terminated(const char *key, char *value, size_t value_len, bool *quoted);
// Typed lookups; these also print a bad value's error on the console.
settings_err_t settings_get_int(const char *key, zk_int_t *value);
settings_err_t settings_get_float(const char *key, zk_float_t *value);
settings_err_t settings_get_bool(const char *key, bool *value);
// The value as a Python object: quoted -> str, else the first of bool, int, float.
settings_err_t settings_get_obj(const char *key, zk_obj_t *value);

// Converting the text of an unquoted value (no file access; used by the lookups above).
settings_err_t settings_parse_bool(const char *text, bool *value);
settings_err_t settings_parse_int(const char *text, zk_int_t *value);
settings_err_t settings_parse_float(const char *text, zk_float_t *value);

// Where the scanner reads the file: one byte at a time, -1 at end or on error.
typedef struct {
    void *ctx;
    int (*read_byte)(void *ctx);
} settings_source_t;
// The scanner over any source (the FAT file, or a text in tests). Exactly one of vstr and
// buf is used; with buf, bytes beyond buf_size are counted in *len but not stored.
settings_err_t settings_scan(const settings_source_t *src, const char *key, vstr_t *vstr,
    char *buf, size_t buf_size, size_t *len, bool *quoted);
