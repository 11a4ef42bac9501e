// vstr_t: a growable byte buffer on the collected heap, or over a caller's fixed array.
#include <string.h>
#include <stdarg.h>
#include "py/runtime.h"
#include "py/gc.h"

// Builds text and bytes in a buffer tracked by pointer, used length and capacity, with the length
// kept within the capacity. An init call must come first; it chooses between heap storage, which
// can grow, and a caller's array, which raises RuntimeError instead. Appends and inserts reserve
// room before writing, and formatted output arrives through a print callback that ends in the same
// append. Growth may move the buffer, so pointers handed out earlier go stale.
void vstr_init(vstr_t *vstr, size_t alloc) {
    if (alloc < 1) {
        alloc = 1;
    }
    vstr->alloc = alloc;
    vstr->len = 0;
    vstr->buf = (char *)m_malloc_without_collect(alloc);
    vstr->fixed_buf = false;
}

void vstr_init_len(vstr_t *vstr, size_t len) {
    // At SIZE_MAX, len + 1 would wrap to 0 and yield a tiny buffer.
    if (len == SIZE_MAX) {
        m_malloc_fail(len);
    }
    // The spare byte lets vstr_null_terminated_str add its terminator without reallocating.
    vstr_init(vstr, len + 1);
    vstr->len = len;
}

// The array stays the caller's: the flag makes vstr_clear and vstr_free skip releasing it.
void vstr_init_fixed_buf(vstr_t *vstr, size_t alloc, char *buf) {
    vstr->alloc = alloc;
    vstr->len = 0;
    vstr->buf = buf;
    vstr->fixed_buf = true;
}

static void vstr_print_strn(void *data, const char *str, size_t len) {
    vstr_add_strn((vstr_t *)data, str, len);
}

// The print object keeps a pointer to vstr, so vstr must outlive its use.
void vstr_init_print(vstr_t *vstr, size_t alloc, zk_print_t *print) {
    vstr_init(vstr, alloc);
    print->data = vstr;
    print->print_strn = vstr_print_strn;
}

// Releases the bytes but not the struct; one from vstr_new goes to vstr_free.
void vstr_clear(vstr_t *vstr) {
    if (!vstr->fixed_buf) {
        m_free(vstr->buf);
    }
    vstr->buf = nullptr;
}

vstr_t *vstr_new(size_t alloc) {
    vstr_t *vstr = m_new_obj(vstr_t);
    vstr_init(vstr, alloc);
    return vstr;
}

void vstr_free(vstr_t *vstr) {
    if (vstr != nullptr) {
        if (!vstr->fixed_buf) {
            m_free(vstr->buf);
        }
        m_del_obj(vstr_t, vstr);
    }
}

ZK_NORETURN static void vstr_fixed_overflow(void) {
    nlr_raise(zk_obj_new_exception(&zk_type_RuntimeError));
}

char *vstr_extend(vstr_t *vstr, size_t size) {
    if (vstr->fixed_buf) {
        vstr_fixed_overflow();
    }
    if (size > SIZE_MAX - vstr->alloc) {
        m_malloc_fail(SIZE_MAX);
    }
    char *new_buf = (char *)m_realloc(vstr->buf, vstr->alloc + size);
    // Points at the old capacity, not the used length: with alloc 16 and size 8 it is offset 16,
    // and len is unchanged.
    char *p = new_buf + vstr->alloc;
    vstr->alloc += size;
    vstr->buf = new_buf;
    return p;
}

// Grows to ((len + size + 16) rounded down to 8) + 8 bytes: 17 to 24 bytes of headroom.
// Past 256 bytes the buffer grows by at least half its size instead, so that building
// a long text (json.dumps, repr of a big list) is linear rather than quadratic in copies.
ZK_NOINLINE static void vstr_ensure_extra_slow(vstr_t *vstr, size_t size) {
    if (vstr->fixed_buf) {
        vstr_fixed_overflow();
    }
    // The margin of 32 covers the up to 24 bytes added below, so the sum cannot wrap.
    if (size > SIZE_MAX - vstr->len - 32) {
        m_malloc_fail(SIZE_MAX);
    }
    // For len 10 and size 5, 31 rounds down to 24, giving 32.
    size_t new_alloc = ((vstr->len + size + 16) & ~(size_t)7) + 8;
    // A full 256-byte buffer needing one more byte would get 280, so it takes 384 instead; a
    // larger request keeps its own size.
    if (vstr->alloc >= 256 && new_alloc < vstr->alloc + vstr->alloc / 2 && vstr->alloc < SIZE_MAX / 2) {
        new_alloc = (vstr->alloc + vstr->alloc / 2 + 7) & ~(size_t)7;
    }
    vstr->buf = (char *)m_realloc(vstr->buf, new_alloc);
    vstr->alloc = new_alloc;
}

static inline void vstr_ensure_extra(vstr_t *vstr, size_t size) {
    // Subtracting avoids the overflow that len + size could hit, and relies on len <= alloc.
    if (ZK_UNLIKELY(size > vstr->alloc - vstr->len)) {
        vstr_ensure_extra_slow(vstr, size);
    }
}

void vstr_hint_size(vstr_t *vstr, size_t size) {
    vstr_ensure_extra(vstr, size);
}

// The length already counts the new bytes, so the caller must fill them, before any further
// growth.
char *vstr_add_len(vstr_t *vstr, size_t len) {
    vstr_ensure_extra(vstr, len);
    char *buf = vstr->buf + vstr->len;
    vstr->len += len;
    return buf;
}

char *vstr_null_terminated_str(vstr_t *vstr) {
    if (vstr->len == vstr->alloc) {
        if (vstr->fixed_buf) {
            vstr_fixed_overflow();
        }
        vstr->buf = (char *)m_realloc(vstr->buf, vstr->alloc + 1);
        vstr->alloc += 1;
    }
    // The terminator is not counted in len, so the next append overwrites it.
    vstr->buf[vstr->len] = '\0';
    return vstr->buf;
}

void vstr_add_byte(vstr_t *vstr, byte b) {
    vstr_ensure_extra(vstr, 1);
    vstr->buf[vstr->len++] = (char)b;
}

// Encodes c as UTF-8, reserving the whole sequence first. For example, 0x20AC takes the three-byte
// branch and becomes E2 82 AC.
void vstr_add_char(vstr_t *vstr, uint32_t c) {
    zk_assert(c < 0x110000);
    if (c < 0x80) {
        vstr_add_byte(vstr, (byte)c);
        return;
    }
    byte *buf;
    if (c < 0x800) {
        buf = (byte *)vstr_add_len(vstr, 2);
        buf[0] = (byte)(0xC0 | (c >> 6));
        buf[1] = (byte)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        buf = (byte *)vstr_add_len(vstr, 3);
        buf[0] = (byte)(0xE0 | (c >> 12));
        buf[1] = (byte)(0x80 | ((c >> 6) & 0x3F));
        buf[2] = (byte)(0x80 | (c & 0x3F));
    } else {
        buf = (byte *)vstr_add_len(vstr, 4);
        buf[0] = (byte)(0xF0 | (c >> 18));
        buf[1] = (byte)(0x80 | ((c >> 12) & 0x3F));
        buf[2] = (byte)(0x80 | ((c >> 6) & 0x3F));
        buf[3] = (byte)(0x80 | (c & 0x3F));
    }
}

void vstr_add_str(vstr_t *vstr, const char *str) {
    vstr_add_strn(vstr, str, strlen(str));
}

void vstr_add_strn(vstr_t *vstr, const char *str, size_t len) {
    vstr_ensure_extra(vstr, len);
    memmove(vstr->buf + vstr->len, str, len);
    vstr->len += len;
}

// Opens a gap by shifting the tail, clamping positions past the end to an append. With "abcd",
// position 1 and length 2, "bcd" moves to offset 3; the gap keeps old bytes until the caller
// writes it.
static char *vstr_ins_blank_bytes(vstr_t *vstr, size_t byte_pos, size_t byte_len) {
    size_t l = vstr->len;
    if (byte_pos > l) {
        byte_pos = l;
    }
    if (byte_len > 0) {
        vstr_ensure_extra(vstr, byte_len);
        memmove(vstr->buf + byte_pos + byte_len, vstr->buf + byte_pos, l - byte_pos);
        vstr->len += byte_len;
    }
    return vstr->buf + byte_pos;
}

void vstr_ins_byte(vstr_t *vstr, size_t byte_pos, byte b) {
    *vstr_ins_blank_bytes(vstr, byte_pos, 1) = (char)b;
}

void vstr_ins_char(vstr_t *vstr, size_t char_pos, uint32_t chr) {
    *vstr_ins_blank_bytes(vstr, char_pos, 1) = (char)(chr & 0xff);
}

void vstr_cut_head_bytes(vstr_t *vstr, size_t bytes_to_cut) {
    vstr_cut_out_bytes(vstr, 0, bytes_to_cut);
}

void vstr_cut_tail_bytes(vstr_t *vstr, size_t len) {
    // Cutting more than is held empties the buffer rather than wrapping the length.
    vstr->len = len > vstr->len ? 0 : vstr->len - len;
}

void vstr_cut_out_bytes(vstr_t *vstr, size_t byte_pos, size_t bytes_to_cut) {
    if (byte_pos >= vstr->len) {
        return;
    }
    if (bytes_to_cut >= vstr->len - byte_pos) {
        vstr->len = byte_pos;
    } else {
        // Regions may overlap, hence memmove. Cutting 2 bytes at 1 from "hello" moves "lo" down,
        // leaving "hlo".
        memmove(vstr->buf + byte_pos, vstr->buf + byte_pos + bytes_to_cut, vstr->len - byte_pos - bytes_to_cut);
        vstr->len -= bytes_to_cut;
    }
}

void vstr_printf(vstr_t *vstr, const char *fmt, ...) {
    // This temporary print object routes each formatted piece to vstr_add_strn, so output follows
    // the existing content.
    zk_print_t print = {vstr, vstr_print_strn};
    va_list ap;
    va_start(ap, fmt);
    zk_vprintf(&print, fmt, ap);
    va_end(ap);
}
