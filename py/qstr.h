// Interned strings: each distinct name is stored once and named by a small number.
#pragma once
#include "py/zkconfig.h"
#include "py/misc.h"

// ZK_QSTR_xxx constants, generated at build time from the names the sources use.
// Names that are not identifiers are spelled with escapes: _lt_ <, _gt_ >, _star_ *,
// _slash_ /, _space_ blank, _0x0a_ newline, _hyphen_ -, _dot_ ., _colon_ :,
// _percent_ %, _brace_open_ {, _brace_close_ }, _paren_open_ (, _paren_close_ ),
// _bracket_open_ [, _bracket_close_ ], _comma_ ,, _equal_ =, _plus_ +, _at_ @.
// ZK_QSTR_ (nothing after the underscore) is the empty string.
enum {
#define QDEF(id, str) id,
#include "genhdr/qstrdefs.enum.h"
#undef QDEF
    ZK_QSTRnumber_of,
};
#define ZK_QSTRnull (0)
#define QSTR_LAST_STATIC ZK_QSTR_zip

typedef size_t qstr;
typedef uint16_t qstr_short_t;
typedef uint8_t qstr_hash_t;
typedef uint8_t qstr_len_t;

typedef struct _qstr_pool_t {
    const struct _qstr_pool_t *prev;
    size_t total_prev_len : 31;
    size_t is_sorted : 1;
    size_t alloc;
    size_t len;
    qstr_hash_t *hashes;
    qstr_len_t *lengths;
    const char *qstrs[];
} qstr_pool_t;

#define QSTR_TOTAL() (ZK_STATE_VM(last_pool)->total_prev_len + ZK_STATE_VM(last_pool)->len)

void qstr_init(void);
void qstr_reset(void);
size_t qstr_compute_hash(const byte *data, size_t len);
qstr qstr_find_strn(const char *str, size_t str_len);   // 0 if not interned
qstr qstr_from_str(const char *str);
qstr qstr_from_strn(const char *str, size_t len);
size_t qstr_hash(qstr q);
size_t qstr_len(qstr q);
const char *qstr_str(qstr q);
const byte *qstr_data(qstr q, size_t *len);
void qstr_pool_info(size_t *n_pool, size_t *n_qstr, size_t *n_str_data_bytes, size_t *n_total_bytes);

extern const qstr_pool_t zk_qstr_const_pool;   // static pool (fixed numbering) then main pool
