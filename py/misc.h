// Allocation wrappers over the collected heap, the growable string buffer vstr_t,
// and small helpers (UTF-8 decoding, character classes) shared by the whole core.
#pragma once
#include "py/zkconfig.h"
#include <string.h>

// ---- allocation wrappers (implemented with the collector, py/gc.cpp) ----
enum {
    M_MALLOC_ENSURE_ZEROED = 1,
    M_MALLOC_RAISE_ERROR = 2,
    M_MALLOC_COLLECT = 4,        // the block may hold pointers and is scanned
    M_MALLOC_WITH_FINALISER = 8,
};
void *m_malloc_helper(size_t num_bytes, unsigned flags);
void *m_malloc(size_t num_bytes);                       // scanned, raises MemoryError
void *m_malloc0(size_t num_bytes);
void *m_malloc_maybe(size_t num_bytes);                 // scanned, null on failure
void *m_malloc_without_collect(size_t num_bytes);       // not scanned, raises
void *m_malloc_maybe_without_collect(size_t num_bytes); // not scanned, null on failure
void *m_malloc_with_finaliser(size_t num_bytes);
void *m_realloc(void *ptr, size_t new_num_bytes);
void *m_realloc_maybe(void *ptr, size_t new_num_bytes, bool allow_move);
void m_free(void *ptr);
ZK_NORETURN void m_malloc_fail(size_t num_bytes);

// n * size + add, saturating at SIZE_MAX so that an impossible request fails as an
// allocation (MemoryError) instead of wrapping round to a small block.
static inline size_t zk_size_mul_add(size_t n, size_t size, size_t add) {
    size_t r;
    if (__builtin_mul_overflow(n, size, &r) || __builtin_add_overflow(r, add, &r)) {
        return SIZE_MAX;
    }
    return r;
}

// Checked size arithmetic for every buffer sized from a program's numbers (lengths,
// counts, repeat factors): a size beyond half the address space, which no heap can hold,
// raises OverflowError instead of wrapping round to a small block that the caller would
// then write past. Results stay small enough that adding a header cannot wrap either.
#define ZK_SIZE_LIMIT (SIZE_MAX / 2)
ZK_NORETURN void zk_raise_size_overflow(void);
static inline size_t zk_size_add(size_t a, size_t b) {
    size_t r;
    if (__builtin_add_overflow(a, b, &r) || r > ZK_SIZE_LIMIT) {
        zk_raise_size_overflow();
    }
    return r;
}
static inline size_t zk_size_mul(size_t a, size_t b) {
    size_t r;
    if (__builtin_mul_overflow(a, b, &r) || r > ZK_SIZE_LIMIT) {
        zk_raise_size_overflow();
    }
    return r;
}

#define m_new(type, num) ((type *)(m_malloc(zk_size_mul_add(sizeof(type), (num), 0))))
#define m_new0(type, num) ((type *)(m_malloc0(zk_size_mul_add(sizeof(type), (num), 0))))
#define m_new_maybe(type, num) ((type *)(m_malloc_maybe(zk_size_mul_add(sizeof(type), (num), 0))))
#define m_new_obj(type) (m_new(type, 1))
#define m_renew(type, ptr, old_num, new_num) ((type *)(m_realloc((ptr), zk_size_mul_add(sizeof(type), (new_num), 0))))
#define m_renew_maybe(type, ptr, old_num, new_num, allow_move) \
    ((type *)(m_realloc_maybe((ptr), zk_size_mul_add(sizeof(type), (new_num), 0), (allow_move))))
#define m_del(type, ptr, num) m_free(ptr)
#define m_del_obj(type, ptr) m_free(ptr)

// ---- growable byte buffer ----
typedef struct _vstr_t {
    size_t alloc;
    size_t len;
    char *buf;
    bool fixed_buf;
} vstr_t;

// Declares a vstr over a stack array of the given size.
#define VSTR_FIXED(vstr, alloc) \
    vstr_t vstr;                \
    char vstr##_buf[(alloc)];   \
    vstr_init_fixed_buf(&vstr, (alloc), vstr##_buf);

struct _zk_print_t;
void vstr_init(vstr_t *vstr, size_t alloc);
void vstr_init_len(vstr_t *vstr, size_t len);
void vstr_init_fixed_buf(vstr_t *vstr, size_t alloc, char *buf);
void vstr_init_print(vstr_t *vstr, size_t alloc, struct _zk_print_t *print);
void vstr_clear(vstr_t *vstr);
vstr_t *vstr_new(size_t alloc);
void vstr_free(vstr_t *vstr);
static inline void vstr_reset(vstr_t *vstr) { vstr->len = 0; }
static inline char *vstr_str(vstr_t *vstr) { return vstr->buf; }
static inline size_t vstr_len(vstr_t *vstr) { return vstr->len; }
void vstr_hint_size(vstr_t *vstr, size_t size);
char *vstr_extend(vstr_t *vstr, size_t size);
char *vstr_add_len(vstr_t *vstr, size_t len);
char *vstr_null_terminated_str(vstr_t *vstr);
void vstr_add_byte(vstr_t *vstr, byte v);
void vstr_add_char(vstr_t *vstr, uint32_t chr);
void vstr_add_str(vstr_t *vstr, const char *str);
void vstr_add_strn(vstr_t *vstr, const char *str, size_t len);
void vstr_ins_byte(vstr_t *vstr, size_t byte_pos, byte b);
void vstr_ins_char(vstr_t *vstr, size_t char_pos, uint32_t chr);
void vstr_cut_head_bytes(vstr_t *vstr, size_t bytes_to_cut);
void vstr_cut_tail_bytes(vstr_t *vstr, size_t bytes_to_cut);
void vstr_cut_out_bytes(vstr_t *vstr, size_t byte_pos, size_t bytes_to_cut);
void vstr_printf(vstr_t *vstr, const char *fmt, ...);

// ---- UTF-8 and character classes (py/unicode.cpp) ----
typedef uint32_t unichar;
unichar utf8_get_char(const byte *s);
const byte *utf8_next_char(const byte *s);
size_t utf8_charlen(const byte *str, size_t len);
size_t utf8_ptr_to_index(const byte *s, const byte *ptr);
bool utf8_check(const byte *p, size_t len);
static inline bool UTF8_IS_NONASCII(byte ch) { return ch & 0x80; }
static inline bool UTF8_IS_CONT(byte ch) { return (ch & 0xC0) == 0x80; }
bool unichar_isspace(unichar c);
bool unichar_isalpha(unichar c);
bool unichar_isprint(unichar c);
bool unichar_isdigit(unichar c);
bool unichar_isxdigit(unichar c);
bool unichar_isident(unichar c);
bool unichar_isalnum(unichar c);
bool unichar_isupper(unichar c);
bool unichar_islower(unichar c);
unichar unichar_tolower(unichar c);
unichar unichar_toupper(unichar c);
zk_uint_t unichar_xdigit_value(unichar c);

// ---- compressed messages (py/zkprint.cpp decodes; the generator encodes) ----
// A message is an opaque pointer to a compressed record; expand it with decompress().
struct zk_rom_error_text_record;
typedef const struct zk_rom_error_text_record *zk_rom_error_text_t;
#include "py/zkmsg.h"   // defines ZK_ERROR_TEXT(x) over the generated message table
size_t decompress_length(zk_rom_error_text_t message);
char *decompress(zk_rom_error_text_t message, char *buf);
