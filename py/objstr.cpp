// str and bytes objects: creation and interning, printing, the shared binary operation,
// the method table shared with bytearray and array, %-formatting and str.format.
// The str-only parts (character indexing, iteration, len) are in py/objstrunicode.cpp.
#include "py/objstr.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/formatfloat.h"
#include "py/runtime.h"
#include "py/gc.h"
#include <string.h>

// ---------------------------------------------------------------------------
// Small helpers
// ---------------------------------------------------------------------------

// Type of a value known to be a str, bytes or bytearray (qstr word or object).
static inline const zk_obj_type_t *str_type_of(zk_const_obj_t o) {
    // An interned string is encoded in the word itself and has no header, so this test must come
    // before the header is read.
    return zk_obj_is_qstr(o) ? &zk_type_str : ((const zk_obj_base_t *)o)->type;
}

// Text (str) and binary (bytes, bytearray) values; anything else is "other".
enum class str_kind : uint8_t { other, text, binary };
// Recognises the exact native types only. An instance of a subclass counts as other until
// str_unwrap has replaced it by its native part, so callers that accept subclasses unwrap first.
// The null object and words that are not pointers are sorted out before the header is read.
static inline str_kind kind_of(zk_const_obj_t o) {
    if (zk_obj_is_qstr(o)) {
        return str_kind::text;
    }
    if (!zk_obj_is_obj(o) || o == ZK_OBJ_NULL) {
        return str_kind::other;
    }
    const zk_obj_type_t *t = ((const zk_obj_base_t *)o)->type;
    if (t == &zk_type_str) {
        return str_kind::text;
    }
    if (t == &zk_type_bytes || t == &zk_type_bytearray) {
        return str_kind::binary;
    }
    return str_kind::other;
}

// An instance of a Python subclass of str or bytes stands for its native part.
static zk_obj_t str_unwrap(zk_obj_t o) {
    // The str base is tried before the bytes base, and an object with neither is returned
    // unchanged. Callers rely on this: zk_obj_str_get_data compares the result with its input to
    // see whether anything was unwrapped.
    if (zk_obj_is_obj(o) && o != ZK_OBJ_NULL && zk_obj_is_instance_type(((const zk_obj_base_t *)o)->type)) {
        zk_obj_t native = zk_obj_cast_to_native_base(o, &zk_type_str);
        if (native == ZK_OBJ_NULL) {
            native = zk_obj_cast_to_native_base(o, &zk_type_bytes);
        }
        if (native != ZK_OBJ_NULL) {
            zk_obj_assert_native_inited(native);
            return native;
        }
    }
    return o;
}

// Recognises a type by its binary_op slot instead of by a list of types, so any type that uses
// zk_obj_str_binary_op qualifies. The slot has to be known to exist before it is read.
static inline bool is_str_binary_op_obj(zk_const_obj_t o) {
    if (zk_obj_is_qstr(o)) {
        return true;
    }
    if (!zk_obj_is_obj(o) || o == ZK_OBJ_NULL) {
        return false;
    }
    const zk_obj_type_t *t = ((const zk_obj_base_t *)o)->type;
    return ZK_OBJ_TYPE_HAS_SLOT(t, binary_op) && ZK_OBJ_TYPE_GET_SLOT(t, binary_op) == zk_obj_str_binary_op;
}

// The caller guarantees that the value is an interned string or an object laid out like
// zk_obj_str_t. Bytearrays are read through here too, so their len and data must stay at the same
// offsets as in zk_obj_str_t. The pointer refers to the object's own storage, not to a copy.
const byte *zk_obj_str_get_data_no_check(zk_obj_t self_in, size_t *len) {
    if (zk_obj_is_qstr(self_in)) {
        return qstr_data(ZK_OBJ_QSTR_VALUE(self_in), len);
    }
    const zk_obj_str_t *s = (const zk_obj_str_t *)ZK_OBJ_TO_PTR(self_in);
    *len = s->len;
    return s->data;
}

// Raises in both branches and does not return, which zk_obj_str_get_qstr relies on by having no
// return after the call. A str that turns up here was given where bytes were wanted; any other
// type is reported as not convertible to str.
void zk_obj_str_bad_implicit_conversion(zk_obj_t self_in) {
    if (zk_obj_is_str(self_in)) {
        zk_raise_TypeError_varg(ZK_ERROR_TEXT("can't convert '%q' object to %q implicitly"),
            (qstr)ZK_QSTR_str, (qstr)ZK_QSTR_bytes);
    }
    zk_raise_TypeError_varg(ZK_ERROR_TEXT("can't convert '%q' object to %q implicitly"),
        zk_obj_get_type_qstr(self_in), (qstr)ZK_QSTR_str);
}

// The data of `arg`, which must be of the same kind as `self` (str with str; bytes and
// bytearray with either of the two).
static const byte *get_same_kind_data(zk_obj_t self, zk_obj_t arg, size_t *len) {
    // Unwrapping comes first because kind_of sees a subclass instance as other. Comparing kinds
    // instead of types lets bytes and bytearray mix while str stays apart:
    // b"a".find(bytearray(b"a")) passes, b"a".find("a") raises.
    arg = str_unwrap(arg);
    str_kind k = kind_of(arg);
    if (k == str_kind::other || k != kind_of(self)) {
        zk_obj_str_bad_implicit_conversion(arg);
    }
    return zk_obj_str_get_data_no_check(arg, len);
}

ZK_NORETURN static void raise_unicode_error(void) {
    zk_raise_msg(&zk_type_UnicodeError, NULL);
}

// Adapter that lets a vstr serve as the target of a zk_print_t, so the print routines can build
// text in memory.
static void vstr_print_strn(void *data, const char *str, size_t len) {
    vstr_add_strn((vstr_t *)data, str, len);
}

// The one empty bytes object; its hash is that of the empty string.
const zk_obj_str_t zk_const_empty_bytes_obj = {{&zk_type_bytes}, 5, 0, (const byte *)""};

// A mutable object (bytearray) must never be handed back where a method of an immutable
// type would return self: give a copy instead.
static zk_obj_t str_result_self(zk_obj_t self_in) {
    // Without the copy, b.strip() on a bytearray with nothing to strip would return b itself, and
    // later changes to the result would show up in b.
    if (!zk_obj_is_qstr(self_in) && str_type_of(self_in) == &zk_type_bytearray) {
        size_t len;
        const byte *data = zk_obj_str_get_data_no_check(self_in, &len);
        return zk_obj_new_bytearray(len, data);
    }
    return self_in;
}

// The empty str is an interned word and the empty bytes one shared constant, so neither allocates.
// A bytearray can be modified, so each call must give it an object of its own.
static zk_obj_t str_empty_of_type(const zk_obj_type_t *type) {
    if (type == &zk_type_str) {
        return ZK_OBJ_NEW_QSTR(ZK_QSTR_);
    }
    if (type == &zk_type_bytearray) {
        return zk_obj_new_bytearray(0, NULL);
    }
    return zk_const_empty_bytes;
}

// ---------------------------------------------------------------------------
// Creation
// ---------------------------------------------------------------------------

// One non-scanned block holds the header and the text (it holds no heap pointers).
static zk_obj_str_t *str_alloc_inline(const zk_obj_type_t *type, size_t len) {
    // Keeps header, text and terminator from wrapping around size_t, which would allocate a tiny
    // block and then write far past its end.
    if (len > (size_t)-1 - sizeof(zk_obj_str_t) - 1) {
        m_malloc_fail(len);
    }
    zk_obj_str_t *o = (zk_obj_str_t *)m_malloc_without_collect(sizeof(zk_obj_str_t) + len + 1);
    byte *data = (byte *)(o + 1);
    // The text starts right behind the header in the same block, and the terminator is written
    // here, so callers fill exactly len bytes. The hash is left at 0, which stands for not
    // computed yet.
    data[len] = 0;
    o->base.type = type;
    o->hash = 0;
    o->len = len;
    o->data = data;
    return o;
}

// With a null data pointer the object comes back with its text unfilled and its hash 0, for the
// caller to write the bytes. Otherwise the hash is computed while the bytes are at hand.
zk_obj_t zk_obj_new_str_copy(const zk_obj_type_t *type, const byte *data, size_t len) {
    zk_obj_str_t *o = str_alloc_inline(type, len);
    if (data != NULL) {
        memcpy((byte *)o->data, data, len);
        o->hash = qstr_compute_hash(o->data, len);
    }
    return ZK_OBJ_FROM_PTR(o);
}

// A new object of `type` whose contents are those of `src` (no bytes are copied).
static zk_obj_t str_new_shared(const zk_obj_type_t *type, zk_obj_t src) {
    size_t len;
    const byte *data = zk_obj_str_get_data_no_check(src, &len);
    // An empty result takes the ordinary empty object, so it does not keep src alive for no bytes.
    if (len == 0) {
        return str_empty_of_type(type);
    }
    zk_obj_str_shared_t *o = zk_obj_malloc(zk_obj_str_shared_t, type);
    if (zk_obj_is_qstr(src)) {
        o->str.hash = qstr_hash(ZK_OBJ_QSTR_VALUE(src));
        o->owner = ZK_OBJ_NULL;   // interned text lives as long as the run
    } else {
        o->str.hash = zk_obj_str_get_hash(src);
        // The new object points into the storage of src, so owner holds a reference that keeps src
        // from being collected. Sharing depends on src being immutable; the callers pass str or
        // bytes and not a bytearray.
        o->owner = src;
    }
    o->str.len = len;
    o->str.data = data;
    return ZK_OBJ_FROM_PTR(o);
}

// The hash of a concatenation whose first lhs_len bytes are the text of lhs. The hash
// folds the bytes in order keeping 8 bits, so a known hash of the left part lets the
// fold carry on over the right part alone (repeated s += t stays linear). A stored 0
// (not computed) or 1 (which may stand for a fold that ended at 0) gives no start.
static size_t str_concat_hash(zk_const_obj_t lhs, const byte *data, size_t lhs_len, size_t total) {
    size_t h = zk_obj_is_qstr(lhs) ? qstr_hash(ZK_OBJ_QSTR_VALUE(lhs)) : ((const zk_obj_str_t *)lhs)->hash;
    if (h <= 1 || lhs_len == 0) {
        return qstr_compute_hash(data, total);
    }
    // Continues the fold where the left part stopped. From a stored hash of 5, appending the
    // letter a (0x61) gives 5 * 33 = 165, and 165 ^ 0x61 = 196. Only the low 8 bits of a step
    // influence the low 8 bits of the next one, so starting from the truncated hash loses nothing.
    uint32_t r = (uint32_t)h;
    for (const byte *p = data + lhs_len, *top = data + total; p < top; p++) {
        r = (r * 33) ^ *p;
    }
    r &= 0xff;
    // A fold that ends at 0 is stored as 1, because 0 is reserved for a hash that has not been
    // computed.
    return r == 0 ? 1 : r;
}

// The interned value of a text if it is already interned, else null.
static inline zk_obj_t str_find_interned(const byte *data, size_t len) {
    if (len == 0) {
        return ZK_OBJ_NEW_QSTR(ZK_QSTR_);
    }
    // Longer texts are not searched for and count as not interned. The search adds nothing to the
    // table, so asking for an unknown text does not make the table grow.
    if (len <= 255) {
        qstr q = qstr_find_strn((const char *)data, len);
        if (q != ZK_QSTRnull) {
            return ZK_OBJ_NEW_QSTR(q);
        }
    }
    return ZK_OBJ_NULL;
}

// The caller vouches that the data is valid UTF-8 when the type is str; nothing is checked here.
// Short forms that already exist, an interned word or the empty bytes object, are preferred over a
// new block.
zk_obj_t zk_obj_new_str_valid(const zk_obj_type_t *type, const byte *data, size_t len) {
    if (type == &zk_type_str) {
        zk_obj_t q = str_find_interned(data, len);
        if (q != ZK_OBJ_NULL) {
            return q;
        }
    } else if (type == &zk_type_bytearray) {
        return zk_obj_new_bytearray(len, data);
    } else if (type == &zk_type_bytes && len == 0) {
        return zk_const_empty_bytes;
    }
    return zk_obj_new_str_copy(type, data, len);
}

// Entry point for text of unknown origin: malformed UTF-8 raises a UnicodeError before any object
// is created. Code that has already checked its data calls zk_obj_new_str_valid instead.
zk_obj_t zk_obj_new_str(const char *data, size_t len) {
    if (!utf8_check((const byte *)data, len)) {
        raise_unicode_error();
    }
    return zk_obj_new_str_valid(&zk_type_str, (const byte *)data, len);
}

zk_obj_t zk_obj_new_str_from_cstr(const char *str) {
    return zk_obj_new_str(str, strlen(str));
}

// Interns the text unconditionally and does no UTF-8 check. Interned text stays for the whole run,
// so this suits names that recur and not arbitrary data.
zk_obj_t zk_obj_new_str_via_qstr(const char *data, size_t len) {
    return ZK_OBJ_NEW_QSTR(qstr_from_strn(data, len));
}

// Detaches the vstr after its buffer has been handed over or freed, so that a later vstr_clear
// cannot free memory that now belongs to an object. A fixed buffer belongs to whoever supplied it
// and stays attached.
static inline void vstr_forget(vstr_t *vstr) {
    if (!vstr->fixed_buf) {
        vstr->buf = NULL;
        vstr->alloc = 0;
    }
    vstr->len = 0;
}

// Wraps a vstr's buffer as a new object; with `intern` a str whose text is already
// interned becomes the interned word instead.
static zk_obj_t str_from_vstr(const zk_obj_type_t *type, vstr_t *vstr, bool intern) {
    size_t len = vstr->len;
    if (type == &zk_type_bytearray) {
        zk_obj_t o;
        // A fixed buffer is the caller's memory and may vanish with its stack frame, so its bytes
        // are copied. A heap buffer is taken over by reference instead.
        if (vstr->fixed_buf || vstr->buf == NULL) {
            o = zk_obj_new_bytearray(len, vstr->buf);
        } else {
            o = zk_obj_new_bytearray_by_ref(len, vstr->buf);
        }
        vstr_forget(vstr);
        return o;
    }
    // The empty text takes this branch even when intern is false, so an empty str is the interned
    // word on both paths.
    if (type == &zk_type_str && (intern || len == 0)) {
        zk_obj_t q = str_find_interned((const byte *)vstr->buf, len);
        if (q != ZK_OBJ_NULL) {
            // The text already exists in the table, so the heap buffer is no longer needed and is
            // released. A fixed buffer must not be freed here.
            if (!vstr->fixed_buf && vstr->buf != NULL) {
                m_free(vstr->buf);
            }
            vstr_forget(vstr);
            return q;
        }
    } else if (type == &zk_type_bytes && len == 0) {
        if (!vstr->fixed_buf && vstr->buf != NULL) {
            m_free(vstr->buf);
        }
        vstr_forget(vstr);
        return zk_const_empty_bytes;
    }
    if (vstr->fixed_buf || vstr->buf == NULL) {
        zk_obj_t o = zk_obj_new_str_copy(type, (const byte *)vstr->buf, len);
        vstr_forget(vstr);
        return o;
    }
    // Adopt the buffer, trimmed to the text and its terminator.
    byte *data = (byte *)vstr->buf;
    // Brings the block to exactly len + 1 bytes: with alloc 32 and len 5 it shrinks to 6. When the
    // text fills the buffer completely, the same call grows it by one byte, so the terminator
    // written next has room.
    if (vstr->alloc != len + 1) {
        data = (byte *)m_realloc(data, len + 1);
    }
    data[len] = 0;
    vstr_forget(vstr);
    zk_obj_str_t *o = zk_obj_malloc(zk_obj_str_t, type);
    o->hash = qstr_compute_hash(data, len);
    o->len = len;
    o->data = data;
    return ZK_OBJ_FROM_PTR(o);
}

// Does not check the encoding. For str the caller must know that the buffer holds valid UTF-8;
// zk_obj_new_str_from_vstr is the checking form.
zk_obj_t zk_obj_new_str_type_from_vstr(const zk_obj_type_t *type, vstr_t *vstr) {
    return str_from_vstr(type, vstr, true);
}

// Results of methods and operators are not looked up in the interned-string table:
// that search costs more than it saves for text computed at run time.
static inline zk_obj_t str_adopt_vstr(const zk_obj_type_t *type, vstr_t *vstr) {
    return str_from_vstr(type, vstr, false);
}

// For pieces cut out of an existing value, such as the parts of a split. It does no UTF-8 check,
// so for a str both ends of the piece have to lie on character boundaries.
static zk_obj_t str_new_result(const zk_obj_type_t *type, const byte *data, size_t len) {
    if (len == 0) {
        return str_empty_of_type(type);
    }
    if (type == &zk_type_bytearray) {
        return zk_obj_new_bytearray(len, data);
    }
    return zk_obj_new_str_copy(type, data, len);
}

// A result whose length is known in advance: for str and bytes the header and the text
// share one block (one allocation); a bytearray is built in a vstr.
typedef struct _str_builder_t {
    const zk_obj_type_t *type;
    // Null marks the bytearray variant, whose data is in vstr instead; str_builder_finish chooses
    // its path by this field.
    zk_obj_str_t *obj;
    vstr_t vstr;
} str_builder_t;

// Returns the place to write to, and the caller must fill exactly len bytes before calling
// str_builder_finish. The hash can only be computed once the text is complete, so the object must
// not be used before then.
static byte *str_builder_init(str_builder_t *b, const zk_obj_type_t *type, size_t len) {
    b->type = type;
    if (type == &zk_type_bytearray) {
        b->obj = NULL;
        vstr_init_len(&b->vstr, len);
        return (byte *)b->vstr.buf;
    }
    b->obj = str_alloc_inline(type, len);
    return (byte *)b->obj->data;
}

static zk_obj_t str_builder_finish(str_builder_t *b) {
    if (b->obj == NULL) {
        return str_adopt_vstr(b->type, &b->vstr);
    }
    // A zero-length result is replaced by the type's usual empty object, and the block allocated
    // in str_builder_init is dropped.
    if (b->obj->len == 0) {
        return str_empty_of_type(b->type);
    }
    b->obj->hash = qstr_compute_hash(b->obj->data, b->obj->len);
    return ZK_OBJ_FROM_PTR(b->obj);
}

// Checks the encoding before the buffer is adopted, so on an error the vstr is still intact.
// zk_obj_new_str_from_utf8_vstr below is the same without the check, for text known to be valid.
zk_obj_t zk_obj_new_str_from_vstr(vstr_t *vstr) {
    if (!utf8_check((const byte *)vstr->buf, vstr->len)) {
        raise_unicode_error();
    }
    return zk_obj_new_str_type_from_vstr(&zk_type_str, vstr);
}

zk_obj_t zk_obj_new_str_from_utf8_vstr(vstr_t *vstr) {
    return zk_obj_new_str_type_from_vstr(&zk_type_str, vstr);
}

zk_obj_t zk_obj_new_bytes(const byte *data, size_t len) {
    if (len == 0) {
        return zk_const_empty_bytes;
    }
    return zk_obj_new_str_copy(&zk_type_bytes, data, len);
}

zk_obj_t zk_obj_new_bytes_from_vstr(vstr_t *vstr) {
    return zk_obj_new_str_type_from_vstr(&zk_type_bytes, vstr);
}

zk_obj_t zk_obj_new_bytes_of_zeros(size_t len) {
    if (len == 0) {
        return zk_const_empty_bytes;
    }
    zk_obj_str_t *o = str_alloc_inline(&zk_type_bytes, len);
    // The allocator leaves the text area unfilled, so it must be cleared before the hash is taken
    // over it.
    memset((byte *)o->data, 0, len);
    o->hash = qstr_compute_hash(o->data, len);
    return ZK_OBJ_FROM_PTR(o);
}

// Only the str branch validates the data, since bytes and bytearray may hold any byte values.
zk_obj_t zk_obj_new_str_of_type(const zk_obj_type_t *type, const byte *data, size_t len) {
    if (type == &zk_type_str) {
        return zk_obj_new_str((const char *)data, len);
    }
    if (type == &zk_type_bytearray) {
        return zk_obj_new_bytearray(len, data);
    }
    return zk_obj_new_bytes(data, len);
}

// ---------------------------------------------------------------------------
// Access
// ---------------------------------------------------------------------------

const char *zk_obj_str_get_data(zk_obj_t self_in, size_t *len) {
    // Native string types pass straight through. Otherwise the value may be an instance of a
    // subclass; if unwrapping gives back the same object, there is no string in it and a TypeError
    // is raised.
    if (!is_str_binary_op_obj(self_in)) {
        zk_obj_t native = str_unwrap(self_in);
        if (native == self_in) {
            zk_obj_str_bad_implicit_conversion(self_in);
        }
        self_in = native;
    }
    return (const char *)zk_obj_str_get_data_no_check(self_in, len);
}

// The length is dropped, so a text with an embedded NUL byte appears shorter to C code that stops
// at the first NUL. Use zk_obj_str_get_data where that matters.
const char *zk_obj_str_get_str(zk_obj_t self_in) {
    size_t len;
    return zk_obj_str_get_data(self_in, &len);   // every buffer made here is NUL-terminated
}

size_t zk_obj_str_get_len(zk_obj_t self_in) {
    size_t len;
    zk_obj_str_get_data(self_in, &len);
    return len;
}

// Returns the stored hash if there is one and otherwise computes it. The result is written back
// only to heap objects, so the first call on such an object pays for all later ones.
size_t zk_obj_str_get_hash(zk_obj_t self_in) {
    if (zk_obj_is_qstr(self_in)) {
        return qstr_hash(ZK_OBJ_QSTR_VALUE(self_in));
    }
    zk_obj_str_t *s = ZK_OBJ_TO_PTR(self_in);
    if (s->hash != 0) {
        return s->hash;
    }
    size_t h = qstr_compute_hash(s->data, s->len);
    if (gc_ptr_on_heap(s)) {
        s->hash = h;   // constant objects in read-only memory are left alone
    }
    return h;
}

// Accepts only an interned string or an exact str object. Bytes and other values raise a
// TypeError, and an uninterned text is added to the table, where it stays.
qstr zk_obj_str_get_qstr(zk_obj_t self_in) {
    if (zk_obj_is_qstr(self_in)) {
        return ZK_OBJ_QSTR_VALUE(self_in);
    }
    if (zk_obj_is_type(self_in, &zk_type_str)) {
        zk_obj_str_t *s = ZK_OBJ_TO_PTR(self_in);
        return qstr_from_strn((const char *)s->data, s->len);
    }
    zk_obj_str_bad_implicit_conversion(self_in);
}

// Trusts that str is a string value, whereas zk_obj_str_intern_checked also unwraps subclass
// instances and raises for other objects.
zk_obj_t zk_obj_str_intern(zk_obj_t str) {
    if (zk_obj_is_qstr(str)) {
        return str;
    }
    size_t len;
    const byte *data = zk_obj_str_get_data_no_check(str, &len);
    return ZK_OBJ_NEW_QSTR(qstr_from_strn((const char *)data, len));
}

zk_obj_t zk_obj_str_intern_checked(zk_obj_t obj) {
    size_t len;
    const char *data = zk_obj_str_get_data(obj, &len);
    return ZK_OBJ_NEW_QSTR(qstr_from_strn(data, len));
}

bool zk_obj_str_equal(zk_obj_t s1, zk_obj_t s2) {
    // The table holds each text once, so two interned words are equal exactly when the words are
    // identical.
    if (zk_obj_is_qstr(s1) && zk_obj_is_qstr(s2)) {
        return s1 == s2;
    }
    GET_STR_HASH(s1, h1);
    GET_STR_HASH(s2, h2);
    // A hash of 0 says nothing about the text, so the shortcut applies only when both hashes are
    // known. Equal hashes prove nothing either, as only 8 bits are kept, and the comparison goes
    // on to length and bytes.
    if (h1 != 0 && h2 != 0 && h1 != h2) {
        return false;
    }
    GET_STR_DATA_LEN(s1, d1, l1);
    GET_STR_DATA_LEN(s2, d2, l2);
    return l1 == l2 && memcmp(d1, d2, l1) == 0;
}

// ---------------------------------------------------------------------------
// Printing
// ---------------------------------------------------------------------------

static const char hex_digits[] = "0123456789abcdef";

static void print_hex_escape(const zk_print_t *print, char kind, uint32_t c, int digits) {
    char buf[10];
    buf[0] = '\\';
    buf[1] = kind;
    for (int i = 0; i < digits; ++i) {
        buf[2 + i] = hex_digits[(c >> (4 * (digits - 1 - i))) & 0xf];
    }
    print->print_strn(print->data, buf, 2 + digits);
}

// The escapes repr and JSON share: the quote and the backslash get a backslash, and
// newline, carriage return and tab their letter escapes. False for any other character.
static bool print_simple_escape(const zk_print_t *print, unichar c, char quote) {
    const char *esc;
    char pair[2] = {'\\', (char)c};
    // The quote goes through byte first, so that a platform with signed char cannot extend its
    // sign into the wider unichar.
    if (c == (unichar)(byte)quote || c == '\\') {
        esc = pair;
    } else if (c == '\n') {
        esc = "\\n";
    } else if (c == '\r') {
        esc = "\\r";
    } else if (c == '\t') {
        esc = "\\t";
    } else {
        return false;
    }
    print->print_strn(print->data, esc, 2);
    return true;
}

void zk_str_print_quoted(const zk_print_t *print, const byte *str_data, size_t str_len, bool is_bytes) {
    // Double quotes only when the text has a single quote and no double quote.
    bool has_single = str_len != 0 && memchr(str_data, '\'', str_len) != NULL;
    // The double-quote scan matters only together with the first one: a text with both kinds of
    // quote keeps single quotes, and its inner single quotes are then escaped by
    // print_simple_escape.
    bool has_double = str_len != 0 && memchr(str_data, '"', str_len) != NULL;
    char quote = (has_single && !has_double) ? '"' : '\'';
    const byte *s = str_data, *top = str_data + str_len;
    print->print_strn(print->data, &quote, 1);
    while (s < top) {
        // Copy runs of plain printable ASCII in one call.
        const byte *run = s;
        while (s < top && *s >= 0x20 && *s < 0x7f && *s != '\\' && *s != (byte)quote) {
            ++s;
        }
        if (s > run) {
            print->print_strn(print->data, (const char *)run, s - run);
            if (s >= top) {
                break;
            }
        }
        unichar c;
        const byte *next;
        if (is_bytes) {
            c = *s;
            next = s + 1;
        } else {
            c = utf8_get_char(s);
            next = utf8_next_char(s);
            // A multi-byte character cut off at the end of the data would place next beyond the
            // text; holding it at top keeps the output within str_len and ends the loop.
            if (next > top) {
                next = top;
            }
        }
        if (print_simple_escape(print, c, quote)) {
            // done
        } else if (is_bytes) {
            print_hex_escape(print, 'x', c, 2);   // every other byte
        } else if (c < 0x20 || (c >= 0x7f && c <= 0xa0) || c == 0xad) {
            // Covers control characters, the no-break space and the soft hyphen, which would be
            // invisible or ambiguous in a repr. The next branch does the same for special spaces,
            // direction marks and line separators, with four digits because they lie above 0xff.
            print_hex_escape(print, 'x', c, 2);
        } else if ((c >= 0x2000 && c <= 0x200f) || c == 0x2028 || c == 0x2029 || c == 0xffff) {
            print_hex_escape(print, 'u', c, 4);
        } else if (c == 0x1ffff) {
            print_hex_escape(print, 'U', c, 8);
        } else {
            print->print_strn(print->data, (const char *)s, next - s);
        }
        s = next;
    }
    print->print_strn(print->data, &quote, 1);
}

// Only the double quote, the backslash and bytes below 0x20 are escaped. Bytes from 0x80 up are
// copied as they are, so UTF-8 text passes through unchanged and nothing has to be decoded.
void zk_str_print_json(const zk_print_t *print, const byte *str_data, size_t str_len) {
    const byte *s = str_data, *top = str_data + str_len;
    print->print_strn(print->data, "\"", 1);
    while (s < top) {
        const byte *run = s;
        while (s < top && *s >= 0x20 && *s != '"' && *s != '\\') {
            ++s;
        }
        if (s > run) {
            print->print_strn(print->data, (const char *)run, s - run);
            if (s >= top) {
                break;
            }
        }
        byte c = *s++;
        if (!print_simple_escape(print, c, '"')) {
            print_hex_escape(print, 'u', c, 4);
        }
    }
    print->print_strn(print->data, "\"", 1);
}

// The print slot of bytes.
void zk_obj_str_print(const zk_print_t *print, zk_obj_t self_in, zk_print_kind_t kind) {
    size_t len;
    const byte *data = zk_obj_str_get_data_no_check(self_in, &len);
    // JSON output writes the bytes as a JSON string without a b prefix, and raw output writes them
    // unquoted. The remaining kinds, str and repr alike, give the b'...' form.
    if (kind == PRINT_JSON) {
        zk_str_print_json(print, data, len);
    } else if (kind == PRINT_RAW) {
        print->print_strn(print->data, (const char *)data, len);
    } else {
        print->print_strn(print->data, "b", 1);
        zk_str_print_quoted(print, data, len, true);
    }
}

// A nonzero return refuses the request. Casting away const below is acceptable because a writable
// view has already been turned down at that point.
int zk_obj_str_get_buffer(zk_obj_t self_in, zk_buffer_info_t *bufinfo, int flags) {
    if (flags & ZK_BUFFER_WRITE) {
        return 1;   // contents never change after creation
    }
    size_t len;
    bufinfo->buf = (void *)zk_obj_str_get_data_no_check(self_in, &len);
    bufinfo->len = len;
    bufinfo->typecode = 'B';
    return 0;
}

// ---------------------------------------------------------------------------
// Constructors
// ---------------------------------------------------------------------------

ZK_NORETURN static void raise_kw_not_implemented(void) {
    zk_raise_TypeError(ZK_ERROR_TEXT("keyword argument(s) not implemented - use normal args instead"));
}

// Builds a str from nothing, from any object, or from a buffer plus an encoding. With one argument
// the result is what printing the object gives, so str(b"a") yields the text b'a' and does not
// decode; decoding requires the second argument.
zk_obj_t zk_obj_str_make_new(const zk_obj_type_t *type_in, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    if (n_kw != 0) {
        raise_kw_not_implemented();
    }
    zk_arg_check_num(n_args, n_kw, 0, 3, false);
    if (n_args == 0) {
        return str_empty_of_type(type_in);
    }
    if (n_args == 1) {
        // A str is immutable, so the argument itself can be returned. This holds only when the
        // requested type is exactly str.
        if (type_in == &zk_type_str && zk_obj_is_str(args[0])) {
            return args[0];
        }
        vstr_t vstr;
        zk_print_t print = {&vstr, vstr_print_strn};
        vstr_init(&vstr, 16);
        zk_obj_print_helper(&print, args[0], PRINT_STR);
        return zk_obj_new_str_type_from_vstr(type_in, &vstr);
    }
    // str(buffer, encoding[, errors]): the encoding is not examined.
    if (zk_obj_is_type(args[0], &zk_type_bytes)) {
        size_t len;
        const byte *data = zk_obj_str_get_data_no_check(args[0], &len);
        if (!utf8_check(data, len)) {
            raise_unicode_error();
        }
        if (type_in == &zk_type_str) {
            // An interned copy is preferred; otherwise the str shares the storage of the bytes
            // object, which is possible because bytes do not change. Decoding then costs a check
            // and a small header, however long the data is.
            zk_obj_t q = str_find_interned(data, len);
            if (q != ZK_OBJ_NULL) {
                return q;
            }
        }
        return str_new_shared(type_in, args[0]);
    }
    zk_buffer_info_t bufinfo;
    // Other buffers, such as a bytearray, may be modified later, so their data is copied after the
    // check and not shared.
    zk_get_buffer_raise(args[0], &bufinfo, ZK_BUFFER_READ);
    if (!utf8_check((const byte *)bufinfo.buf, bufinfo.len)) {
        raise_unicode_error();
    }
    return zk_obj_new_str_valid(type_in, (const byte *)bufinfo.buf, bufinfo.len);
}

// The argument is tried in a fixed order: str with an encoding, bytes, int as a count, an object
// with __bytes__, a readable buffer, and last an iterable of ints. An object that fits several of
// these is treated as the first one that matches.
zk_obj_t zk_obj_bytes_make_new(const zk_obj_type_t *type_in, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    if (n_kw != 0) {
        raise_kw_not_implemented();
    }
    if (n_args == 0) {
        return zk_const_empty_bytes;
    }
    zk_obj_t arg = args[0];
    if (zk_obj_is_str(arg)) {
        if (n_args < 2 || n_args > 3) {
            zk_raise_TypeError(ZK_ERROR_TEXT("string argument without an encoding"));
        }
        // The text is already stored as UTF-8, so the bytes object just shares it. The encoding
        // argument has to be present but is not examined.
        return str_new_shared(&zk_type_bytes, arg);
    }
    if (n_args > 1) {
        zk_raise_TypeError(ZK_ERROR_TEXT("wrong number of arguments"));
    }
    if (zk_obj_is_type(arg, &zk_type_bytes)) {
        return arg;
    }
    if (zk_obj_is_int(arg)) {
        // A count; a big int is converted (and refused when it overflows a machine word)
        // rather than iterated.
        zk_int_t n = zk_obj_is_small_int(arg) ? ZK_OBJ_SMALL_INT_VALUE(arg) : zk_obj_get_int(arg);
        if (n < 0) {
            zk_raise_msg(&zk_type_ValueError, NULL);
        }
        return zk_obj_new_bytes_of_zeros(n);
    }
    // Only instances of Python classes are asked for __bytes__. One without that method falls
    // through to the buffer and iteration attempts below.
    if (zk_obj_is_obj(arg) && zk_obj_is_instance_type(zk_obj_get_type(arg))) {
        zk_obj_t dest[2];
        zk_load_method_maybe(arg, ZK_QSTR___bytes__, dest);
        if (dest[0] != ZK_OBJ_NULL) {
            zk_obj_t res = zk_call_method_n_kw(0, 0, dest);
            if (!zk_obj_is_type(res, &zk_type_bytes)) {
                zk_raise_TypeError_varg(ZK_ERROR_TEXT("__bytes__ returned non-bytes (type %s)"), zk_obj_get_type_str(res));
            }
            return res;
        }
    }
    zk_buffer_info_t bufinfo;
    if (zk_get_buffer(arg, &bufinfo, ZK_BUFFER_READ)) {
        return zk_obj_new_bytes((const byte *)bufinfo.buf, bufinfo.len);
    }
    // Any iterable of ints 0..255.
    zk_obj_t len_in = zk_obj_len_maybe(arg);
    size_t hint = 16;
    // The length merely sizes the first allocation. An object that reports no length, or a wrong
    // one, still works because the vstr grows as bytes are added.
    if (len_in != ZK_OBJ_NULL && zk_obj_is_small_int(len_in) && ZK_OBJ_SMALL_INT_VALUE(len_in) >= 0) {
        hint = ZK_OBJ_SMALL_INT_VALUE(len_in);
    }
    vstr_t vstr;
    vstr_init(&vstr, hint);
    zk_obj_iter_buf_t iter_buf;
    zk_obj_t iterable = zk_getiter(arg, &iter_buf);
    zk_obj_t item;
    while ((item = zk_iternext(iterable)) != ZK_OBJ_STOP_ITERATION) {
        zk_int_t v = zk_obj_get_int(item);
        // The value is checked before the cast to byte, which would otherwise silently turn 256
        // into 0.
        if (v < 0 || v > 255) {
            zk_raise_ValueError(ZK_ERROR_TEXT("bytes value out of range"));
        }
        vstr_add_byte(&vstr, (byte)v);
    }
    return zk_obj_new_bytes_from_vstr(&vstr);
}

// ---------------------------------------------------------------------------
// Binary operations
// ---------------------------------------------------------------------------

const byte *zk_find_subbytes(const byte *haystack, size_t hlen, const byte *needle, size_t nlen, int direction) {
    // Comes first because hlen - nlen below is unsigned and would wrap around.
    if (hlen < nlen) {
        return NULL;
    }
    if (nlen == 0) {
        // An empty needle matches everywhere, so the forward search reports the start and the
        // backward search the end.
        return direction > 0 ? haystack : haystack + hlen;
    }
    // The last position where the needle still fits. For "abcab" and "ab" it is 5 - 2 = 3: the
    // forward search returns offset 0, and the backward search starts at 3 and matches there.
    const byte *last = haystack + (hlen - nlen);
    if (direction > 0) {
        const byte *p = haystack;
        byte first = needle[0];
        while (p <= last) {
            // memchr jumps to the next candidate for the first byte, and only then are the
            // remaining nlen - 1 bytes compared. The count last - p + 1 keeps candidates to places
            // where the whole needle fits, so the comparison does not read past the haystack.
            p = (const byte *)memchr(p, first, last - p + 1);
            if (p == NULL) {
                return NULL;
            }
            if (memcmp(p + 1, needle + 1, nlen - 1) == 0) {
                return p;
            }
            ++p;
        }
        return NULL;
    }
    for (const byte *p = last;; --p) {
        if (*p == needle[0] && memcmp(p + 1, needle + 1, nlen - 1) == 0) {
            return p;
        }
        // Tested before the decrement, so the pointer does not move in front of the haystack.
        if (p == haystack) {
            return NULL;
        }
    }
}

static zk_obj_t str_modulo_format(zk_obj_t pattern, size_t n_args, const zk_obj_t *args, zk_obj_t dict);

zk_obj_t zk_obj_str_binary_op(int op, zk_obj_t lhs_in, zk_obj_t rhs_in) {
    const zk_obj_type_t *lhs_type = str_type_of(lhs_in);
    GET_STR_DATA_LEN(lhs_in, lhs_data, lhs_len);

    switch (op) {
        case ZK_BINARY_OP_MODULO:
        case ZK_BINARY_OP_INPLACE_MODULO: {
            size_t n;
            zk_obj_t *items;
            zk_obj_t dict = ZK_OBJ_NULL;
            // A tuple supplies the arguments one by one, and any other value is a single argument.
            // A dict is passed both ways: as the source for %(key)s and as the one value for a
            // plain %s.
            if (zk_obj_is_tuple_compatible(rhs_in)) {
                zk_obj_tuple_get(rhs_in, &n, &items);
            } else {
                n = 1;
                items = &rhs_in;
                if (zk_obj_is_dict_or_ordereddict(rhs_in)) {
                    dict = rhs_in;
                }
            }
            return str_modulo_format(lhs_in, n, items, dict);
        }
        case ZK_BINARY_OP_MULTIPLY:
        case ZK_BINARY_OP_INPLACE_MULTIPLY:
        case ZK_BINARY_OP_REVERSE_MULTIPLY: {
            zk_int_t n;
            // A right operand that is not an integer yields null, the mark for an unsupported
            // operation, instead of raising here.
            if (!zk_obj_get_int_maybe(rhs_in, &n)) {
                return ZK_OBJ_NULL;
            }
            if (n <= 0 || lhs_len == 0) {
                return str_empty_of_type(lhs_type);
            }
            // Dividing instead of multiplying keeps the test itself from overflowing. The limit is
            // the largest small int, so the length of the result remains representable as a small
            // int.
            if (n > 1 && lhs_len > (size_t)ZK_SMALL_INT_MAX / (size_t)n) {
                zk_raise_OverflowError_varg(ZK_ERROR_TEXT("small int overflow"));
            }
            // One repetition of an immutable value is the value itself. A bytearray has to
            // continue to the copy, as the result must be a separate object.
            if (n == 1 && lhs_type != &zk_type_bytearray) {
                return lhs_in;
            }
            size_t total = lhs_len * (size_t)n;
            if (lhs_type == &zk_type_bytearray) {
                vstr_t vstr;
                vstr_init_len(&vstr, total);
                zk_seq_multiply(lhs_data, 1, lhs_len, n, vstr.buf);
                return str_adopt_vstr(lhs_type, &vstr);
            }
            zk_obj_str_t *o = str_alloc_inline(lhs_type, total);
            zk_seq_multiply(lhs_data, 1, lhs_len, n, (byte *)o->data);
            o->hash = qstr_compute_hash(o->data, total);
            return ZK_OBJ_FROM_PTR(o);
        }
        default:
            break;
    }

    // The right operand's data: same type, or for bytes any readable buffer.
    const byte *rhs_data;
    size_t rhs_len;
    const zk_obj_type_t *rhs_type = zk_obj_is_qstr(rhs_in) ? &zk_type_str : zk_obj_get_type(rhs_in);
    // Lets an instance of a str or bytes subclass act as the right operand through its native
    // part. After the replacement rhs_type is a native type and the comparison with lhs_type below
    // works.
    if (rhs_type != lhs_type && zk_obj_is_instance_type(rhs_type)) {
        zk_obj_t native = str_unwrap(rhs_in);
        if (native != rhs_in) {
            rhs_in = native;
            rhs_type = str_type_of(native);
        }
    }
    if (rhs_type == lhs_type) {
        rhs_data = zk_obj_str_get_data_no_check(rhs_in, &rhs_len);
    } else if (lhs_type != &zk_type_str) {
        // With bytes or bytearray on the left, the right side may be anything that exposes a
        // readable buffer, for example b"a" + bytearray(b"b"). The result keeps the type of the
        // left operand.
        zk_buffer_info_t bufinfo;
        if (!zk_get_buffer(rhs_in, &bufinfo, ZK_BUFFER_READ)) {
            return ZK_OBJ_NULL;
        }
        rhs_data = (const byte *)bufinfo.buf;
        rhs_len = bufinfo.len;
    } else {
        // The in operator raises a TypeError that names the conversion, while other operators
        // return null as unsupported.
        if (op == ZK_BINARY_OP_CONTAINS) {
            zk_obj_str_bad_implicit_conversion(rhs_in);
        }
        return ZK_OBJ_NULL;
    }

    switch (op) {
        case ZK_BINARY_OP_ADD:
        case ZK_BINARY_OP_INPLACE_ADD: {
            // Adding to or from an empty value returns the other operand without copying. A
            // bytearray is excluded because the sum must not be the same object as an operand.
            if (lhs_len == 0 && rhs_type == lhs_type && lhs_type != &zk_type_bytearray) {
                return rhs_in;
            }
            if (rhs_len == 0 && lhs_type != &zk_type_bytearray) {
                return lhs_in;
            }
            size_t total = lhs_len + rhs_len;
            if (lhs_type == &zk_type_bytearray) {
                vstr_t vstr;
                vstr_init_len(&vstr, total);
                memcpy(vstr.buf, lhs_data, lhs_len);
                memcpy(vstr.buf + lhs_len, rhs_data, rhs_len);
                return str_adopt_vstr(lhs_type, &vstr);
            }
            zk_obj_str_t *o = str_alloc_inline(lhs_type, total);
            memcpy((byte *)o->data, lhs_data, lhs_len);
            memcpy((byte *)o->data + lhs_len, rhs_data, rhs_len);
            // The fold carries on from the known hash of lhs over the appended bytes, so building
            // a text by repeated appending does not rehash the whole of it each time.
            o->hash = str_concat_hash(lhs_in, o->data, lhs_len, total);
            return ZK_OBJ_FROM_PTR(o);
        }
        case ZK_BINARY_OP_CONTAINS:
            return ZK_OBJ_NEW_BOOL(zk_find_subbytes(lhs_data, lhs_len, rhs_data, rhs_len, 1) != NULL);
        case ZK_BINARY_OP_EQUAL:
            // Equal native types use zk_obj_str_equal, which can decide by interned word or by
            // hash. Mixed pairs and bytearrays fall through to the plain byte comparison, since
            // the contents of a bytearray may have changed.
            if (rhs_type == lhs_type && lhs_type != &zk_type_bytearray) {
                return ZK_OBJ_NEW_BOOL(zk_obj_str_equal(lhs_in, rhs_in));
            }
            ZK_FALLTHROUGH
        case ZK_BINARY_OP_LESS:
        case ZK_BINARY_OP_LESS_EQUAL:
        case ZK_BINARY_OP_MORE:
        case ZK_BINARY_OP_MORE_EQUAL:
            return ZK_OBJ_NEW_BOOL(zk_seq_cmp_bytes(op, lhs_data, lhs_len, rhs_data, rhs_len));
        default:
            return ZK_OBJ_NULL;
    }
}

// ---------------------------------------------------------------------------
// Methods
// ---------------------------------------------------------------------------

// Character (str) or byte (bytes) offset of p within data.
static inline size_t str_offset_to_index(const zk_obj_type_t *type, const byte *data, const byte *p) {
    // Searches work on bytes, but Python indices on a str count characters. If p lies behind one
    // two-byte character, the byte offset is 2 and the index is 1.
    if (type == &zk_type_str) {
        return zk_str_charlen(data, p - data);
    }
    return p - data;
}

// Resolves the optional start/end arguments at args[i_start], args[i_start + 1].
static void str_get_bounds(const zk_obj_type_t *type, const byte *data, size_t len, size_t n_args,
    const zk_obj_t *args, size_t i_start, const byte **start, const byte **end) {
    *start = data;
    *end = data + len;
    // None and a missing argument both mean the full extent. Start and end are resolved
    // independently, so end may lie before start, and callers have to test for that before taking
    // end - start as a length.
    if (n_args > i_start && args[i_start] != zk_const_none) {
        *start = zk_str_index_to_ptr(type, data, len, args[i_start], true);
    }
    if (n_args > i_start + 1 && args[i_start + 1] != zk_const_none) {
        *end = zk_str_index_to_ptr(type, data, len, args[i_start + 1], true);
    }
}

// Common body of the four search methods: direction picks the first or the last match, and
// is_index turns a miss into a ValueError instead of -1.
static zk_obj_t str_finder(size_t n_args, const zk_obj_t *args, int direction, bool is_index) {
    zk_obj_t self = args[0];
    const zk_obj_type_t *type = str_type_of(self);
    size_t len, nlen;
    const byte *data = zk_obj_str_get_data_no_check(self, &len);
    const byte *needle = get_same_kind_data(self, args[1], &nlen);
    const byte *start, *end;
    str_get_bounds(type, data, len, n_args, args, 2, &start, &end);
    const byte *p = NULL;
    if (end >= start) {
        p = zk_find_subbytes(start, end - start, needle, nlen, direction);
    }
    if (p == NULL) {
        if (is_index) {
            zk_raise_ValueError(ZK_ERROR_TEXT("substring not found"));
        }
        return ZK_OBJ_NEW_SMALL_INT(-1);
    }
    // The index counts from the beginning of the whole value and not from start:
    // "abcabc".find("a", 1) is 3.
    return zk_obj_new_int_from_uint(str_offset_to_index(type, data, p));
}

static zk_obj_t str_find(size_t n_args, const zk_obj_t *args) {
    return str_finder(n_args, args, 1, false);
}
static zk_obj_t str_rfind(size_t n_args, const zk_obj_t *args) {
    return str_finder(n_args, args, -1, false);
}
static zk_obj_t str_index(size_t n_args, const zk_obj_t *args) {
    return str_finder(n_args, args, 1, true);
}
static zk_obj_t str_rindex(size_t n_args, const zk_obj_t *args) {
    return str_finder(n_args, args, -1, true);
}
// The counts include self, so 2 to 4 means one required argument plus optional start and end.
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_find_obj, 2, 4, str_find);
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rfind_obj, 2, 4, str_rfind);
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_index_obj, 2, 4, str_index);
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rindex_obj, 2, 4, str_rindex);

static zk_obj_t str_count(size_t n_args, const zk_obj_t *args) {
    zk_obj_t self = args[0];
    const zk_obj_type_t *type = str_type_of(self);
    size_t len, nlen;
    const byte *data = zk_obj_str_get_data_no_check(self, &len);
    const byte *needle = get_same_kind_data(self, args[1], &nlen);
    const byte *start, *end;
    str_get_bounds(type, data, len, n_args, args, 2, &start, &end);
    if (end < start) {
        return ZK_OBJ_NEW_SMALL_INT(0);
    }
    if (nlen == 0) {
        // An empty needle matches before each element and once at the end, so "abc".count("") is 3
        // + 1 = 4. For a str the elements are characters, not bytes.
        size_t n = type == &zk_type_str ? zk_str_charlen(start, end - start) : (size_t)(end - start);
        return zk_obj_new_int_from_uint(n + 1);
    }
    // Non-overlapping occurrences; a valid UTF-8 needle can only match at a character
    // start, so stepping bytewise after a mismatch is the same as stepping by character.
    size_t count = 0;
    const byte *p = start;
    while ((p = zk_find_subbytes(p, end - p, needle, nlen, 1)) != NULL) {
        ++count;
        // Moving on by the whole needle makes the matches non-overlapping: "aaaa".count("aa") is
        // 2, at offsets 0 and 2.
        p += nlen;
    }
    return zk_obj_new_int_from_uint(count);
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_count_obj, 2, 4, str_count);

// Measures all items first and then copies them into a result of exactly the right size. The first
// pass also checks the kinds, so the copying loop can rely on each item being readable.
static zk_obj_t str_join(zk_obj_t self_in, zk_obj_t arg) {
    const zk_obj_type_t *type = str_type_of(self_in);
    str_kind self_kind = kind_of(self_in);
    size_t sep_len;
    const byte *sep = zk_obj_str_get_data_no_check(self_in, &sep_len);

    size_t n;
    zk_obj_t *items;
    if (zk_obj_is_type(arg, &zk_type_list)) {
        zk_obj_list_get(arg, &n, &items);
    } else if (zk_obj_is_type(arg, &zk_type_tuple)) {
        zk_obj_tuple_get(arg, &n, &items);
    } else {
        // Any other iterable is collected into a list first, because the items are walked twice
        // and an iterator can be consumed only once.
        zk_obj_t list = zk_obj_new_list(0, NULL);
        zk_obj_iter_buf_t iter_buf;
        zk_obj_t iterable = zk_getiter(arg, &iter_buf);
        zk_obj_t item;
        while ((item = zk_iternext(iterable)) != ZK_OBJ_STOP_ITERATION) {
            zk_obj_list_append(list, item);
        }
        zk_obj_list_get(list, &n, &items);
    }
    if (n == 0) {
        return str_empty_of_type(type);
    }
    // A single item of exactly the result type needs no separator and is returned as it is.
    // Subclass instances and mixed bytes types go through the copy, so the result has the type of
    // the separator.
    if (n == 1 && kind_of(items[0]) == self_kind && str_type_of(items[0]) == type && type != &zk_type_bytearray) {
        return items[0];
    }
    // There are n - 1 separators, and n is at least 1 here. The size helpers are used instead of
    // plain operators for the sum that decides the allocation. Three items of 2 bytes with a
    // 1-byte separator need 1 * 2 + 6 = 8.
    size_t total = zk_size_mul(sep_len, n - 1);
    for (size_t i = 0; i < n; ++i) {
        zk_obj_t item = str_unwrap(items[i]);
        if (kind_of(item) != self_kind) {
            zk_raise_TypeError(ZK_ERROR_TEXT("join expects a list of str/bytes objects consistent with self object"));
        }
        size_t l;
        zk_obj_str_get_data_no_check(item, &l);
        total = zk_size_add(total, l);
    }
    str_builder_t sb;
    byte *out = str_builder_init(&sb, type, total);
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) {
            memcpy(out, sep, sep_len);
            out += sep_len;
        }
        size_t l;
        const byte *d = zk_obj_str_get_data_no_check(str_unwrap(items[i]), &l);
        memcpy(out, d, l);
        out += l;
    }
    return str_builder_finish(&sb);
}
static ZK_DEFINE_CONST_FUN_OBJ_2(str_join_obj, str_join);

// The range from tab to carriage return covers the five control characters that count as ASCII
// whitespace: tab, newline, vertical tab, form feed and carriage return.
static inline bool is_ws(byte c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// split(sep=None, maxsplit=-1); also the body of rsplit when it behaves like split.
static zk_obj_t str_split_impl(zk_obj_t self, zk_obj_t sep, zk_int_t maxsplit) {
    const zk_obj_type_t *type = str_type_of(self);
    size_t len;
    const byte *s = zk_obj_str_get_data_no_check(self, &len);
    const byte *top = s + len;
    zk_obj_t res = zk_obj_new_list(0, NULL);
    if (sep == zk_const_none) {
        while (s < top && is_ws(*s)) {
            ++s;
        }
        while (s < top) {
            // When the limit is used up, the remainder is taken whole, including its trailing
            // whitespace: "a b c ".split(None, 1) gives "a" and "b c ". Leading whitespace has
            // already been skipped at this point.
            if (maxsplit == 0) {
                zk_obj_list_append(res, str_new_result(type, s, top - s));
                break;
            }
            const byte *t = s;
            while (t < top && !is_ws(*t)) {
                ++t;
            }
            zk_obj_list_append(res, str_new_result(type, s, t - s));
            // A negative limit means no limit and must not be counted down, so only positive
            // values are decremented.
            if (maxsplit > 0) {
                --maxsplit;
            }
            s = t;
            while (s < top && is_ws(*s)) {
                ++s;
            }
        }
        return res;
    }
    size_t sep_len;
    const byte *sep_data = get_same_kind_data(self, sep, &sep_len);
    // An empty separator would match at each position without moving s forward, so the loop below
    // would not end.
    if (sep_len == 0) {
        zk_raise_ValueError(ZK_ERROR_TEXT("empty separator"));
    }
    for (;;) {
        // With an explicit separator empty pieces are kept: "a,,b" gives "a", "" and "b". The
        // remainder after the last match is appended even if it is empty, so the list has at least
        // one element.
        const byte *p = maxsplit == 0 ? NULL : zk_find_subbytes(s, top - s, sep_data, sep_len, 1);
        if (p == NULL) {
            zk_obj_list_append(res, str_new_result(type, s, top - s));
            break;
        }
        zk_obj_list_append(res, str_new_result(type, s, p - s));
        s = p + sep_len;
        if (maxsplit > 0) {
            --maxsplit;
        }
    }
    return res;
}

static const zk_arg_t split_allowed_args[] = {
    {ZK_QSTR_sep, ZK_ARG_OBJ, {.u_rom_obj = ZK_ROM_NONE}},
    {ZK_QSTR_maxsplit, ZK_ARG_INT, {.u_int = -1}},
};

static zk_obj_t str_split(size_t n_args, const zk_obj_t *args, zk_map_t *kw_args) {
    zk_arg_val_t vals[2];
    // Self is skipped by passing args + 1 and n_args - 1. The values come back in the order of
    // split_allowed_args, so index 0 is sep and index 1 is maxsplit.
    zk_arg_parse_all(n_args - 1, args + 1, kw_args, 2, split_allowed_args, vals);
    return str_split_impl(args[0], vals[0].u_obj, vals[1].u_int);
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(str_split_obj, 1, str_split);

static zk_obj_t str_rsplit(size_t n_args, const zk_obj_t *args, zk_map_t *kw_args) {
    zk_arg_val_t vals[2];
    zk_arg_parse_all(n_args - 1, args + 1, kw_args, 2, split_allowed_args, vals);
    zk_obj_t self = args[0], sep = vals[0].u_obj;
    zk_int_t maxsplit = vals[1].u_int;
    if (maxsplit < 0) {
        return str_split_impl(self, sep, -1);
    }
    if (sep == zk_const_none) {
        zk_raise_NotImplementedError(ZK_ERROR_TEXT("rsplit(None,n)"));
    }
    const zk_obj_type_t *type = str_type_of(self);
    size_t len, sep_len;
    const byte *data = zk_obj_str_get_data_no_check(self, &len);
    const byte *sep_data = get_same_kind_data(self, sep, &sep_len);
    if (sep_len == 0) {
        zk_raise_ValueError(ZK_ERROR_TEXT("empty separator"));
    }
    // Collect right to left, then reverse in place.
    zk_obj_t res = zk_obj_new_list(0, NULL);
    const byte *top = data + len;
    for (;;) {
        // Searches backwards in the part before top. For "a,b,c" with a limit of 1 it finds the
        // second comma and appends "c"; the limit is then 0 and "a,b" is appended whole. The
        // reversal below puts the pieces into reading order.
        const byte *p = maxsplit == 0 ? NULL : zk_find_subbytes(data, top - data, sep_data, sep_len, -1);
        if (p == NULL) {
            zk_obj_list_append(res, str_new_result(type, data, top - data));
            break;
        }
        zk_obj_list_append(res, str_new_result(type, p + sep_len, top - (p + sep_len)));
        top = p;
        --maxsplit;
    }
    size_t n;
    zk_obj_t *items;
    zk_obj_list_get(res, &n, &items);
    // The loop above appends at least one piece before it ends, so n - 1 does not wrap around.
    for (size_t i = 0, j = n - 1; i < j; ++i, --j) {
        zk_obj_t t = items[i];
        items[i] = items[j];
        items[j] = t;
    }
    return res;
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(str_rsplit_obj, 1, str_rsplit);

static const zk_arg_t splitlines_allowed_args[] = {
    {ZK_QSTR_keepends, ZK_ARG_BOOL, {.u_bool = false}},
};

// A terminator closes a line and does not open a new one, so "a\n" gives one line and an empty
// text gives an empty list. Only newline, carriage return and the pair of both are recognised.
static zk_obj_t str_splitlines(size_t n_args, const zk_obj_t *args, zk_map_t *kw_args) {
    zk_arg_val_t vals[1];
    zk_arg_parse_all(n_args - 1, args + 1, kw_args, 1, splitlines_allowed_args, vals);
    bool keepends = vals[0].u_bool;
    const zk_obj_type_t *type = str_type_of(args[0]);
    size_t len;
    const byte *s = zk_obj_str_get_data_no_check(args[0], &len);
    const byte *top = s + len;
    zk_obj_t res = zk_obj_new_list(0, NULL);
    while (s < top) {
        const byte *t = s;
        while (t < top && *t != '\n' && *t != '\r') {
            ++t;
        }
        const byte *line_end = t;
        if (t < top) {
            // The pair \r\n counts as one terminator; taking the \r alone would produce an extra
            // empty line. The position t + 1 is tested first so that a \r at the very end does not
            // lead to a read past the data.
            if (*t == '\r' && t + 1 < top && t[1] == '\n') {
                t += 2;
            } else {
                t += 1;
            }
        }
        zk_obj_list_append(res, str_new_result(type, s, (keepends ? t : line_end) - s));
        s = t;
    }
    return res;
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(str_splitlines_obj, 1, str_splitlines);

static zk_obj_t str_starts_ends_with(size_t n_args, const zk_obj_t *args, bool ends) {
    zk_obj_t self = args[0];
    const zk_obj_type_t *type = str_type_of(self);
    size_t len;
    const byte *data = zk_obj_str_get_data_no_check(self, &len);
    const byte *start, *end;
    str_get_bounds(type, data, len, n_args, args, 2, &start, &end);
    size_t n_cand;
    zk_obj_t *cands;
    zk_obj_t one = args[1];
    // A tuple offers several candidates and one match is enough; an empty tuple gives False. A
    // single value is presented as an array of one, so both cases share the loop.
    if (zk_obj_is_type(args[1], &zk_type_tuple)) {
        zk_obj_tuple_get(args[1], &n_cand, &cands);
    } else {
        n_cand = 1;
        cands = &one;
    }
    for (size_t i = 0; i < n_cand; ++i) {
        size_t plen;
        const byte *p = (const byte *)zk_obj_str_get_data(cands[i], &plen);
        // The test for end before start must come first, since the cast would turn a negative
        // difference into a huge size. An empty candidate passes and matches whenever the range is
        // valid.
        if (end < start || (size_t)(end - start) < plen) {
            continue;
        }
        const byte *at = ends ? end - plen : start;
        if (memcmp(at, p, plen) == 0) {
            return zk_const_true;
        }
    }
    return zk_const_false;
}

static zk_obj_t str_startswith(size_t n_args, const zk_obj_t *args) {
    return str_starts_ends_with(n_args, args, false);
}
static zk_obj_t str_endswith(size_t n_args, const zk_obj_t *args) {
    return str_starts_ends_with(n_args, args, true);
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_startswith_obj, 2, 4, str_startswith);
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_endswith_obj, 2, 4, str_endswith);

// These are bit flags: STRIP_BOTH is the union of the other two, and str_uni_strip tests each side
// separately.
enum { STRIP_LEFT = 1, STRIP_RIGHT = 2, STRIP_BOTH = 3 };

// Whether the character at s (len bytes) is one of the characters of chars.
static bool str_char_in_set(const byte *s, size_t clen, const byte *chars, size_t chars_len) {
    // A substring search answers the question because a complete UTF-8 character can match only at
    // a character boundary within valid text.
    const byte *p = zk_find_subbytes(chars, chars_len, s, clen, 1);
    return p != NULL;
}

static zk_obj_t str_uni_strip(int mode, size_t n_args, const zk_obj_t *args) {
    zk_obj_t self = args[0];
    const zk_obj_type_t *type = str_type_of(self);
    size_t len;
    const byte *data = zk_obj_str_get_data_no_check(self, &len);
    static const byte whitespace[] = " \t\n\r\v\f";
    const byte *chars = whitespace;
    // Drops the terminator that the literal adds; if it were counted, NUL bytes would be stripped
    // as whitespace.
    size_t chars_len = sizeof(whitespace) - 1;
    if (n_args > 1 && args[1] != zk_const_none) {
        chars = get_same_kind_data(self, args[1], &chars_len);
    }
    const byte *s = data, *top = data + len;
    // A non-ASCII character set on a str is matched by whole characters, so that a
    // multi-byte character is never cut in half.
    bool by_char = false;
    if (type == &zk_type_str) {
        // With an ASCII-only set, bytewise matching is enough even on non-ASCII text, because all
        // bytes of a multi-byte character are 0x80 or higher and cannot equal an ASCII byte.
        for (size_t i = 0; i < chars_len; ++i) {
            if (chars[i] >= 0x80) {
                by_char = true;
                break;
            }
        }
    }
    if (by_char) {
        if (mode & STRIP_LEFT) {
            while (s < top) {
                const byte *next = utf8_next_char(s);
                if (!str_char_in_set(s, next - s, chars, chars_len)) {
                    break;
                }
                s = next;
            }
        }
        if (mode & STRIP_RIGHT) {
            while (top > s) {
                const byte *prev = top - 1;
                // Walks back over continuation bytes to the first byte of the last character, so
                // that the whole character is compared and removed. The bound s keeps the walk out
                // of the part already stripped from the left.
                while (prev > s && UTF8_IS_CONT(*prev)) {
                    --prev;
                }
                if (!str_char_in_set(prev, top - prev, chars, chars_len)) {
                    break;
                }
                top = prev;
            }
        }
    } else {
        if (mode & STRIP_LEFT) {
            while (s < top && memchr(chars, *s, chars_len) != NULL) {
                ++s;
            }
        }
        if (mode & STRIP_RIGHT) {
            while (top > s && memchr(chars, top[-1], chars_len) != NULL) {
                --top;
            }
        }
    }
    // Nothing was removed, so an immutable value is returned as it is and a bytearray is copied.
    if (s == data && top == data + len) {
        return str_result_self(self);
    }
    if (s == top) {
        return str_empty_of_type(type);
    }
    return str_new_result(type, s, top - s);
}

static zk_obj_t str_strip(size_t n_args, const zk_obj_t *args) {
    return str_uni_strip(STRIP_BOTH, n_args, args);
}
static zk_obj_t str_lstrip(size_t n_args, const zk_obj_t *args) {
    return str_uni_strip(STRIP_LEFT, n_args, args);
}
static zk_obj_t str_rstrip(size_t n_args, const zk_obj_t *args) {
    return str_uni_strip(STRIP_RIGHT, n_args, args);
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_strip_obj, 1, 2, str_strip);
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_lstrip_obj, 1, 2, str_lstrip);
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rstrip_obj, 1, 2, str_rstrip);

static zk_obj_t str_replace(size_t n_args, const zk_obj_t *args) {
    zk_obj_t self = args[0];
    const zk_obj_type_t *type = str_type_of(self);
    zk_int_t max_rep = -1;
    if (n_args == 4) {
        max_rep = zk_obj_get_int(args[3]);
        // A limit of 0 returns early with the value unchanged, while each negative limit is
        // normalised to -1, meaning no limit.
        if (max_rep == 0) {
            return str_result_self(self);
        }
        if (max_rep < 0) {
            max_rep = -1;
        }
    }
    size_t len, old_len, new_len;
    const byte *data = zk_obj_str_get_data_no_check(self, &len);
    const byte *old = get_same_kind_data(self, args[1], &old_len);
    const byte *repl = get_same_kind_data(self, args[2], &new_len);
    // The text is too short to contain old. An empty old does not stop here, since len is not
    // below 0.
    if (len < old_len) {
        return str_result_self(self);
    }
    const byte *top = data + len;
    bool is_str = type == &zk_type_str;

    // Pass 1 counts the replacements; pass 2 fills the exactly sized buffer.
    size_t n_rep = 0;
    if (old_len == 0) {
        // Before the first character and after every character (up to the limit).
        size_t slots = (is_str ? zk_str_charlen(data, len) : len) + 1;
        // "ab".replace("", "-") has 2 + 1 = 3 slots and gives "-a-b-". With a limit of 2, n_rep is
        // 2 and the result is "-a-b".
        n_rep = (max_rep < 0 || (size_t)max_rep > slots) ? slots : (size_t)max_rep;
    } else {
        const byte *p = data;
        while ((max_rep < 0 || n_rep < (size_t)max_rep)
            && (p = zk_find_subbytes(p, top - p, old, old_len, 1)) != NULL) {
            ++n_rep;
            p += old_len;
        }
    }
    if (n_rep == 0) {
        return str_result_self(self);
    }
    // For "a-b-c" with "-" replaced by "--": 5 - 2 * 1 + 2 * 2 = 7 bytes. The subtraction cannot
    // wrap, because the counted matches do not overlap and so lie within len.
    size_t total = zk_size_add(len - n_rep * old_len, zk_size_mul(n_rep, new_len));
    str_builder_t sb;
    byte *out = str_builder_init(&sb, type, total);
    const byte *s = data;
    if (old_len == 0) {
        for (size_t i = 0; i < n_rep; ++i) {
            memcpy(out, repl, new_len);
            out += new_len;
            // The last slot may be the one behind the final character, where there is nothing left
            // to copy.
            if (s < top) {
                const byte *next = is_str ? utf8_next_char(s) : s + 1;
                if (next > top) {
                    next = top;
                }
                memcpy(out, s, next - s);
                out += next - s;
                s = next;
            }
        }
    } else {
        for (size_t i = 0; i < n_rep; ++i) {
            // The search cannot fail here: it starts at the same places as in the counting pass
            // and runs exactly as many times as matches were found.
            const byte *p = zk_find_subbytes(s, top - s, old, old_len, 1);
            memcpy(out, s, p - s);
            out += p - s;
            memcpy(out, repl, new_len);
            out += new_len;
            s = p + old_len;
        }
    }
    // Copies what follows the last replacement. With a limit this may still contain further
    // occurrences of old, which stay as they are.
    memcpy(out, s, top - s);
    return str_builder_finish(&sb);
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_replace_obj, 3, 4, str_replace);

static zk_obj_t str_partitioner(zk_obj_t self, zk_obj_t arg, int direction) {
    const zk_obj_type_t *type = str_type_of(self);
    size_t len, sep_len;
    const byte *data = zk_obj_str_get_data_no_check(self, &len);
    const byte *sep = get_same_kind_data(self, arg, &sep_len);
    if (sep_len == 0) {
        zk_raise_ValueError(ZK_ERROR_TEXT("empty separator"));
    }
    zk_obj_t empty = str_empty_of_type(type);
    zk_obj_t items[3];
    const byte *p = zk_find_subbytes(data, len, sep, sep_len, direction);
    if (p == NULL) {
        if (direction > 0) {
            items[0] = str_result_self(self);
            items[1] = empty;
            // Both empty parts may be the same object for immutable types. For a bytearray each
            // needs its own, since otherwise a change to one element of the tuple would show in
            // the other.
            items[2] = type == &zk_type_bytearray ? str_empty_of_type(type) : empty;
        } else {
            items[0] = empty;
            items[1] = type == &zk_type_bytearray ? str_empty_of_type(type) : empty;
            items[2] = str_result_self(self);
        }
    } else {
        items[0] = str_new_result(type, data, p - data);
        // An argument of exactly the result type is reused as the middle element. A bytearray, a
        // subclass instance or a mixed bytes type gets a fresh copy in the type of self.
        items[1] = (zk_obj_is_qstr(arg) || str_type_of(arg) == type) && type != &zk_type_bytearray
            ? arg : str_new_result(type, sep, sep_len);
        items[2] = str_new_result(type, p + sep_len, data + len - (p + sep_len));
    }
    return zk_obj_new_tuple(3, items);
}

static zk_obj_t str_partition(zk_obj_t self, zk_obj_t arg) {
    return str_partitioner(self, arg, 1);
}
static zk_obj_t str_rpartition(zk_obj_t self, zk_obj_t arg) {
    return str_partitioner(self, arg, -1);
}
static ZK_DEFINE_CONST_FUN_OBJ_2(str_partition_obj, str_partition);
static ZK_DEFINE_CONST_FUN_OBJ_2(str_rpartition_obj, str_rpartition);

static zk_obj_t str_center(size_t n_args, const zk_obj_t *args) {
    zk_obj_t self = args[0];
    const zk_obj_type_t *type = str_type_of(self);
    size_t len;
    const byte *data = zk_obj_str_get_data_no_check(self, &len);
    zk_int_t width = zk_obj_get_int(args[1]);
    byte fill = ' ';
    if (n_args > 2) {
        size_t fl;
        const byte *f = get_same_kind_data(self, args[2], &fl);
        if (fl != 1) {
            zk_raise_TypeError(ZK_ERROR_TEXT("fill character must be exactly one ASCII character"));
        }
        if (type == &zk_type_str && f[0] >= 0x80) {
            zk_raise_TypeError(ZK_ERROR_TEXT("fill character must be exactly one ASCII character"));
        }
        fill = f[0];
    }
    if (width < 0 || (size_t)width <= len) {
        return str_result_self(self);
    }
    str_builder_t sb;
    byte *out = str_builder_init(&sb, type, width);
    // An odd amount of padding puts the extra fill character on the right: "ab" in width 5 has
    // left = 3 / 2 = 1 and becomes " ab  ".
    size_t left = ((size_t)width - len) / 2;
    // Fills the whole buffer first and then lays the text over it, so the two sides need no
    // separate handling.
    memset(out, fill, width);
    memcpy(out + left, data, len);
    return str_builder_finish(&sb);
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_center_obj, 2, 3, str_center);

// Only the ASCII letters are converted. Bytes of multi-byte characters lie outside these ranges
// and are copied, so the length stays the same and a valid str remains valid.
static zk_obj_t str_caseconv(zk_obj_t self, bool upper) {
    const zk_obj_type_t *type = str_type_of(self);
    size_t len;
    const byte *data = zk_obj_str_get_data_no_check(self, &len);
    str_builder_t sb;
    byte *out = str_builder_init(&sb, type, len);
    for (size_t i = 0; i < len; ++i) {
        byte c = data[i];
        if (upper && c >= 'a' && c <= 'z') {
            c -= 'a' - 'A';
        } else if (!upper && c >= 'A' && c <= 'Z') {
            c += 'a' - 'A';
        }
        out[i] = c;
    }
    return str_builder_finish(&sb);
}

static zk_obj_t str_lower(zk_obj_t self) {
    return str_caseconv(self, false);
}
static zk_obj_t str_upper(zk_obj_t self) {
    return str_caseconv(self, true);
}
static ZK_DEFINE_CONST_FUN_OBJ_1(str_lower_obj, str_lower);
static ZK_DEFINE_CONST_FUN_OBJ_1(str_upper_obj, str_upper);

enum class char_class : uint8_t { space, alpha, digit, upper, lower };

static zk_obj_t str_class_test(zk_obj_t self, char_class cls) {
    size_t len;
    const byte *data = zk_obj_str_get_data_no_check(self, &len);
    // An empty value belongs to no class, so each of these tests answers False for it.
    if (len == 0) {
        return zk_const_false;
    }
    // The case tests ignore everything that is not a letter but need at least one letter: "A1" is
    // upper, "12" is not. The other classes demand that every byte belongs to the class.
    if (cls == char_class::upper || cls == char_class::lower) {
        bool seen_letter = false;
        for (size_t i = 0; i < len; ++i) {
            byte c = data[i];
            if (unichar_isalpha(c)) {
                if (cls == char_class::upper ? !unichar_isupper(c) : !unichar_islower(c)) {
                    return zk_const_false;
                }
                seen_letter = true;
            }
        }
        return ZK_OBJ_NEW_BOOL(seen_letter);
    }
    for (size_t i = 0; i < len; ++i) {
        byte c = data[i];
        bool ok = cls == char_class::space ? unichar_isspace(c) : cls == char_class::alpha ? unichar_isalpha(c) : unichar_isdigit(c);
        if (!ok) {
            return zk_const_false;
        }
    }
    return zk_const_true;
}

static zk_obj_t str_isspace(zk_obj_t self) {
    return str_class_test(self, char_class::space);
}
static zk_obj_t str_isalpha(zk_obj_t self) {
    return str_class_test(self, char_class::alpha);
}
static zk_obj_t str_isdigit(zk_obj_t self) {
    return str_class_test(self, char_class::digit);
}
static zk_obj_t str_isupper(zk_obj_t self) {
    return str_class_test(self, char_class::upper);
}
static zk_obj_t str_islower(zk_obj_t self) {
    return str_class_test(self, char_class::lower);
}
static ZK_DEFINE_CONST_FUN_OBJ_1(str_isspace_obj, str_isspace);
static ZK_DEFINE_CONST_FUN_OBJ_1(str_isalpha_obj, str_isalpha);
static ZK_DEFINE_CONST_FUN_OBJ_1(str_isdigit_obj, str_isdigit);
static ZK_DEFINE_CONST_FUN_OBJ_1(str_isupper_obj, str_isupper);
static ZK_DEFINE_CONST_FUN_OBJ_1(str_islower_obj, str_islower);

// str.encode(...) is bytes(self, "utf-8") or bytes(self, *args), and bytes.decode(...)
// the same through str(): both hand their arguments on with "utf-8" as the default.
static zk_obj_t convert_with_encoding(size_t n_args, const zk_obj_t *args, zk_make_new_fun_t make_new,
    const zk_obj_type_t *type) {
    // The second argument is always filled in, because with a single argument the constructors
    // behave differently: bytes would reject a str, and str would print the object instead of
    // decoding it.
    zk_obj_t new_args[3] = {args[0], ZK_OBJ_NEW_QSTR(ZK_QSTR_utf_hyphen_8), ZK_OBJ_NULL};
    size_t n = 2;
    if (n_args > 1) {
        new_args[1] = args[1];
        if (n_args > 2) {
            new_args[2] = args[2];
            n = 3;
        }
    }
    return make_new(type, n, 0, new_args);
}

static zk_obj_t str_encode(size_t n_args, const zk_obj_t *args) {
    return convert_with_encoding(n_args, args, zk_obj_bytes_make_new, &zk_type_bytes);
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_encode_obj, 1, 3, str_encode);

static zk_obj_t bytes_decode(size_t n_args, const zk_obj_t *args) {
    return convert_with_encoding(n_args, args, zk_obj_str_make_new, &zk_type_str);
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(bytes_decode_obj, 1, 3, bytes_decode);

// The result type is a parameter, so the digits can be delivered as a str or as a binary type. The
// input is any readable buffer.
zk_obj_t zk_obj_bytes_hex(size_t n_args, const zk_obj_t *args, const zk_obj_type_t *result_type) {
    zk_buffer_info_t bufinfo;
    zk_get_buffer_raise(args[0], &bufinfo, ZK_BUFFER_READ);
    const byte *sep = NULL;
    size_t sep_len = 0;
    if (n_args > 1 && args[1] != zk_const_none) {
        sep = (const byte *)zk_obj_str_get_data(args[1], &sep_len);
        if (sep_len > 0) {
            // The first character of the separator (one byte, or one UTF-8 character of a str).
            sep_len = zk_obj_is_str(args[1]) ? (size_t)(utf8_next_char(sep) - sep) : 1;
        }
    }
    // Comes before the size computation, where bufinfo.len - 1 would wrap around for an empty
    // buffer.
    if (bufinfo.len == 0) {
        return str_empty_of_type(result_type);
    }
    // Two digits per byte and a separator between neighbours only: 3 bytes with a 1-byte separator
    // take 6 + 2 = 8, as in 01:02:03.
    size_t total = bufinfo.len * 2 + (bufinfo.len - 1) * sep_len;
    str_builder_t sb;
    byte *out = str_builder_init(&sb, result_type, total);
    const byte *in = (const byte *)bufinfo.buf;
    for (size_t i = 0; i < bufinfo.len; ++i) {
        if (i > 0 && sep_len > 0) {
            memcpy(out, sep, sep_len);
            out += sep_len;
        }
        *out++ = hex_digits[in[i] >> 4];
        *out++ = hex_digits[in[i] & 0xf];
    }
    return str_builder_finish(&sb);
}

static zk_obj_t bytes_hex_as_str(size_t n_args, const zk_obj_t *args) {
    return zk_obj_bytes_hex(n_args, args, &zk_type_str);
}
ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(zk_obj_bytes_hex_as_str_obj, 1, 2, bytes_hex_as_str);

zk_obj_t zk_obj_bytes_fromhex(zk_obj_t type_in, zk_obj_t data) {
    zk_buffer_info_t bufinfo;
    zk_get_buffer_raise(data, &bufinfo, ZK_BUFFER_READ);
    const byte *s = (const byte *)bufinfo.buf, *top = s + bufinfo.len;
    vstr_t vstr;
    vstr_init(&vstr, bufinfo.len / 2 + 1);
    while (s < top) {
        // Whitespace may stand between the pairs but not inside one, since both digits of a pair
        // are read together below.
        if (is_ws(*s)) {
            ++s;
            continue;
        }
        // A single digit left at the end is an error as well, and the length test has to come
        // first so that s[1] is not read past the data.
        if (s + 1 >= top || !unichar_isxdigit(s[0]) || !unichar_isxdigit(s[1])) {
            zk_raise_ValueError(ZK_ERROR_TEXT("non-hex digit"));
        }
        // The first digit is the high nibble: "4a" gives (4 << 4) | 10 = 0x4a.
        vstr_add_byte(&vstr, (byte)((unichar_xdigit_value(s[0]) << 4) | unichar_xdigit_value(s[1])));
        s += 2;
    }
    const zk_obj_type_t *type = (const zk_obj_type_t *)ZK_OBJ_TO_PTR(type_in);
    // The type passed in chooses between bytearray and bytes; anything other than bytearray, a
    // subclass included, gives plain bytes.
    return str_adopt_vstr(type == &zk_type_bytearray ? &zk_type_bytearray : &zk_type_bytes, &vstr);
}
static ZK_DEFINE_CONST_FUN_OBJ_2(bytes_fromhex_obj, zk_obj_bytes_fromhex);
static const zk_rom_obj_static_class_method_t bytes_fromhex_classmethod_obj = {
    {&zk_type_classmethod}, ZK_ROM_PTR(&bytes_fromhex_obj)};

// ---------------------------------------------------------------------------
// Shared formatting helpers
// ---------------------------------------------------------------------------

// Cuts text to at most prec bytes; in a str result a character is never split.
static size_t cut_to_precision(const byte *data, size_t len, int prec, bool is_text) {
    // A negative precision means that none was given. The second test also guarantees that data[n]
    // below is a byte inside the text.
    if (prec < 0 || (size_t)prec >= len) {
        return len;
    }
    size_t n = prec;
    if (is_text) {
        // Moves back to the start of the character that the limit would split. In the bytes 61 C3
        // A9 a precision of 2 lands on A9, a continuation byte, so n drops to 1 and the half
        // character is left out.
        while (n > 0 && UTF8_IS_CONT(data[n])) {
            --n;
        }
    }
    return n;
}

// One character given as an int: a raw byte for bytes results, the character
// U+0000..U+00FF (its UTF-8 form) for str results, so a str stays valid UTF-8.
static size_t char_from_int(zk_obj_t arg, bool is_text, char *buf) {
    byte c = (byte)(zk_obj_get_int_truncated(arg) & 0xff);
    if (is_text && c >= 0x80) {
        // Two-byte UTF-8 form: 0xe9 gives 0xc0 | 3 = 0xc3 and 0x80 | 0x29 = 0xa9. The caller's
        // buffer needs two bytes for this case.
        buf[0] = (char)(0xc0 | (c >> 6));
        buf[1] = (char)(0x80 | (c & 0x3f));
        return 2;
    }
    buf[0] = (char)c;
    return 1;
}

// A float whose integer digits are grouped by three with sep; zero padding continues the
// groups ("0,001,234.50"), other padding goes outside them.
static void float_with_groups(const zk_print_t *print, zk_float_t f, char type, unsigned flags, char fill, int width,
    int prec, char sep) {
    vstr_t num;
    zk_print_t num_print = {&num, vstr_print_strn};
    vstr_init(&num, 24);
    // Prints the bare number first, without width or alignment, because the separators change its
    // length and the padding can be worked out only after grouping.
    zk_print_float(&num_print, f, type, flags & ~(PF_FLAG_LEFT_ADJUST | PF_FLAG_CENTER_ADJUST | PF_FLAG_PAD_AFTER_SIGN),
        ' ', 0, prec);
    const char *s = num.buf;
    size_t len = num.len;
    size_t sign = (len > 0 && (s[0] == '-' || s[0] == '+' || s[0] == ' ')) ? 1 : 0;
    size_t n = 0;
    // Counts the integer digits, which are the only part that is grouped. For inf and nan there
    // are none, so n is 0 and the whole text passes through as rest.
    while (sign + n < len && s[sign + n] >= '0' && s[sign + n] <= '9') {
        n++;
    }
    size_t rest = len - sign - n;
    bool after_sign = (flags & PF_FLAG_PAD_AFTER_SIGN) != 0;
    // The condition n > 0 keeps zeros away from inf and nan, and also keeps k - 1 below from
    // wrapping around.
    bool zero_pad = after_sign && fill == '0' && n > 0;
    size_t k = n;
    if (zero_pad) {
        // Adds leading zeros until digits, separators, sign and rest fill the width. For 1234.50
        // in width 12, k grows from 4 to 7, as 7 + 2 + 3 = 12. A separator can overshoot by one:
        // 123.5 in width 6 goes from 5 characters straight to 7, "0,123.5", so that no group
        // starts with a separator.
        while ((int)(sign + k + (k - 1) / 3 + rest) < width) {
            k++;
        }
    }
    vstr_t out;
    vstr_init(&out, len + k - n + k / 3 + 1);
    for (size_t i = 0; i < k; i++) {
        // Groups are counted from the right end of the integer part: with k = 7 separators go in
        // before the digits at 1 and 4, as in 0,001,234.
        if (i > 0 && (k - i) % 3 == 0) {
            vstr_add_byte(&out, (byte)sep);
        }
        // The first k - n positions are the added zeros; after them the index shifts back to the
        // original digits behind the sign.
        vstr_add_byte(&out, i < k - n ? '0' : (byte)s[sign + i - (k - n)]);
    }
    vstr_add_strn(&out, s + sign + n, rest);
    if (after_sign) {
        // "=" alignment: the sign first, the fill between it and the digits
        zk_print_strn(print, s, sign, 0, ' ', 0);
        zk_print_strn(print, out.buf, out.len, 0, fill, width - (int)sign);
    } else {
        vstr_ins_byte(&out, 0, 0);   // room for the sign in front
        if (sign) {
            out.buf[0] = s[0];
        } else {
            // Without a sign the byte inserted for it is removed again. The sign belongs to the
            // padded text here, so that the fill stays outside of it.
            vstr_cut_head_bytes(&out, 1);
        }
        zk_print_strn(print, out.buf, out.len, flags & (PF_FLAG_LEFT_ADJUST | PF_FLAG_CENTER_ADJUST), fill, width);
    }
    vstr_clear(&out);
    vstr_clear(&num);
}

static inline bool is_int_or_bool(zk_obj_t o) {
    return zk_obj_is_int(o) || zk_obj_is_bool(o);
}

// ---------------------------------------------------------------------------
// %-formatting
// ---------------------------------------------------------------------------

// An integer directive. With both a precision and the 0 flag, the precision gives the
// minimum number of digits and zeros then fill the width after the sign and prefix.
static void percent_int(const zk_print_t *print, zk_obj_t v, unsigned base, char base_char, unsigned flags,
    char fill, int width, int prec) {
    // The printer can handle the directive alone unless zeros must fill the width on top of a
    // precision. A left-adjusted directive also arrives here with a blank fill, so the code below
    // does not have to deal with it.
    if (prec < 0 || fill != '0') {
        zk_print_zk_int(print, v, base, base_char, flags, fill, width, prec);
        return;
    }
    vstr_t num;
    zk_print_t num_print = {&num, vstr_print_strn};
    vstr_init(&num, 16);
    // First pass with the precision only. For "%+08.3d" and 5 this gives "+005"; the head "+" is
    // written first and "005" is then zero-filled to 8 - 1 = 7 places, which makes "+0000005".
    zk_print_zk_int(&num_print, v, base, base_char, flags & ~(PF_FLAG_PAD_AFTER_SIGN | PF_FLAG_LEFT_ADJUST), ' ', 0, prec);
    size_t head = 0;
    if (num.len > 0 && (num.buf[0] == '-' || num.buf[0] == '+' || num.buf[0] == ' ')) {
        head = 1;
    }
    // The base prefix must stay in front of the zeros too. For "%#010.4x" and 255 the number is
    // "0x00ff"; the head is 2 characters and "00ff" is filled to 8, giving "0x000000ff".
    if ((flags & PF_FLAG_SHOW_PREFIX) && base != 10 && num.len >= head + 2 && num.buf[head] == '0'
        && strchr("bBoOxX", num.buf[head + 1]) != NULL) {
        head += 2;
    }
    print->print_strn(print->data, num.buf, head);
    zk_print_strn(print, num.buf + head, num.len - head, 0, '0', width - (int)head);
    vstr_clear(&num);
}

static zk_obj_t str_modulo_format(zk_obj_t pattern, size_t n_args, const zk_obj_t *args, zk_obj_t dict) {
    const zk_obj_type_t *type = str_type_of(pattern);
    bool is_text = type == &zk_type_str;
    size_t len;
    const byte *str = zk_obj_str_get_data_no_check(pattern, &len);
    const byte *start_str = str, *top = str + len;
    // Index of the next positional argument. Widths and precisions given as * consume arguments as
    // well, in the order in which they appear in the directive.
    size_t arg_i = 0;

    vstr_t vstr;
    zk_print_t print = {&vstr, vstr_print_strn};
    // Starts with the size of the pattern plus some room for the converted values; the buffer
    // grows when they turn out longer.
    vstr_init(&vstr, len + 16);

    while (str < top) {
        const byte *run = str;
        while (str < top && *str != '%') {
            ++str;
        }
        if (str > run) {
            vstr_add_strn(&vstr, (const char *)run, str - run);
        }
        if (str >= top) {
            break;
        }
        // At a '%'.
        if (++str >= top) {
            zk_raise_ValueError(ZK_ERROR_TEXT("incomplete format"));
        }
        if (*str == '%') {
            vstr_add_byte(&vstr, '%');
            ++str;
            continue;
        }
        zk_obj_t arg = ZK_OBJ_NULL;
        if (*str == '(') {
            // A key can be looked up only when the right operand was a dict; with a tuple or
            // another single value there is nothing to look in.
            if (dict == ZK_OBJ_NULL) {
                zk_raise_TypeError(ZK_ERROR_TEXT("format needs a dict"));
            }
            const byte *key = ++str;
            while (str < top && *str != ')') {
                ++str;
            }
            if (str >= top) {
                zk_raise_ValueError(ZK_ERROR_TEXT("incomplete format key"));
            }
            // The key has the format's type: b"%(k)s" looks up b"k".
            zk_obj_t k = is_text ? zk_obj_new_str((const char *)key, str - key) : zk_obj_new_bytes(key, str - key);
            arg = zk_obj_dict_get(dict, k);
            ++str;
        }
        unsigned flags = 0;
        char fill = ' ';
        bool alt = false;
        // Flags may come in any order and may repeat. A 0 here is a flag and not a digit of the
        // width, so "%05d" sets zero fill and then reads a width of 5.
        for (; str < top; ++str) {
            if (*str == '-') {
                flags |= PF_FLAG_LEFT_ADJUST;
            } else if (*str == '+') {
                flags |= PF_FLAG_SHOW_SIGN;
            } else if (*str == ' ') {
                flags |= PF_FLAG_SPACE_SIGN;
            } else if (*str == '#') {
                alt = true;
            } else if (*str == '0') {
                flags |= PF_FLAG_PAD_AFTER_SIGN;
                fill = '0';
            } else {
                break;
            }
        }
        if (flags & PF_FLAG_LEFT_ADJUST) {
            // Left adjustment pads with blanks on the right whatever the 0 flag says.
            flags &= ~PF_FLAG_PAD_AFTER_SIGN;
            fill = ' ';
        }
        int width = 0;
        if (str < top && *str == '*') {
            // The width is taken before the value it applies to: "%*d" % (5, 42) reads 5 here and
            // 42 as the value afterwards.
            if (arg_i >= n_args) {
                zk_raise_TypeError(ZK_ERROR_TEXT("format string needs more arguments"));
            }
            width = zk_obj_get_int(args[arg_i++]);
            ++str;
        } else {
            while (str < top && *str >= '0' && *str <= '9') {
                width = width * 10 + (*str++ - '0');
                if (width > 0x3fffffff) {
                    zk_raise_ValueError(ZK_ERROR_TEXT("invalid format specifier"));
                }
            }
        }
        int prec = -1;
        if (str < top && *str == '.') {
            ++str;
            // A point without digits means a precision of 0, which differs from -1 for no
            // precision at all: "%.s" prints nothing. A negative value given through * is raised
            // to 0 for the same reason.
            prec = 0;
            if (str < top && *str == '*') {
                if (arg_i >= n_args) {
                    zk_raise_TypeError(ZK_ERROR_TEXT("format string needs more arguments"));
                }
                prec = zk_obj_get_int(args[arg_i++]);
                if (prec < 0) {
                    prec = 0;
                }
                ++str;
            } else {
                while (str < top && *str >= '0' && *str <= '9') {
                    prec = prec * 10 + (*str++ - '0');
                    if (prec > 0x3fffffff) {
                        zk_raise_ValueError(ZK_ERROR_TEXT("invalid format specifier"));
                    }
                }
            }
        }
        if (str >= top) {
            zk_raise_ValueError(ZK_ERROR_TEXT("incomplete format"));
        }
        // A value already fetched by key is used as it is. Only directives without a key consume a
        // positional argument.
        if (arg == ZK_OBJ_NULL) {
            if (arg_i >= n_args) {
                zk_raise_TypeError(ZK_ERROR_TEXT("format string needs more arguments"));
            }
            arg = args[arg_i++];
        }
        byte conv = *str++;
        switch (conv) {
            case 'c': {
                // One character: a str of one character (one byte for a bytes format),
                // a single byte for a bytes format, or an int.
                arg = str_unwrap(arg);
                str_kind k = kind_of(arg);
                if (k == str_kind::text || (k == str_kind::binary && !is_text)) {
                    size_t l;
                    const byte *d = zk_obj_str_get_data_no_check(arg, &l);
                    // For a str format the first character has to span the whole text, so one
                    // multi-byte character is accepted. In a bytes format the limit is one byte,
                    // even when the argument is a str.
                    bool one = (k == str_kind::text && is_text) ? (l > 0 && utf8_next_char(d) == d + l) : l == 1;
                    if (!one) {
                        zk_raise_TypeError(ZK_ERROR_TEXT("%%c needs int or char"));
                    }
                    zk_print_strn(&print, (const char *)d, l, flags & PF_FLAG_LEFT_ADJUST, ' ', width);
                    break;
                }
                if (!is_int_or_bool(arg)) {
                    zk_raise_TypeError(ZK_ERROR_TEXT("%%c needs int or char"));
                }
                char buf[2];
                size_t n = char_from_int(arg, is_text, buf);
                zk_print_strn(&print, buf, n, flags & PF_FLAG_LEFT_ADJUST, ' ', width);
                break;
            }
            case 'd':
            case 'i':
            case 'u': {
                zk_obj_t v = arg;
                // A float is first converted to an int, which drops its fraction: "%d" % 3.7 gives
                // 3.
                if (zk_obj_is_float(arg)) {
                    v = zk_obj_new_int_from_float(zk_obj_float_get(arg));
                }
                percent_int(&print, v, 10, 'a', flags, fill, width, prec);
                break;
            }
            case 'o':
                // The alternate form asks for a prefix with the octal letter, so "%#o" % 8 gives
                // 0o10.
                percent_int(&print, arg, 8, 'a', flags | (alt ? PF_FLAG_SHOW_PREFIX | PF_FLAG_SHOW_OCTAL_LETTER : 0),
                    fill, width, prec);
                break;
            case 'x':
            case 'X':
                percent_int(&print, arg, 16, conv == 'x' ? 'a' : 'A', flags | (alt ? PF_FLAG_SHOW_PREFIX : 0),
                    fill, width, prec);
                break;
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
                zk_print_float(&print, zk_obj_get_float(arg), conv, flags, fill, width, prec);
                break;
            case 'r':
            case 's': {
                // In a bytes format %s inserts binary data unchanged. Printing it as an object
                // would insert the b'...' form instead.
                if (conv == 's' && !is_text && kind_of(str_unwrap(arg)) == str_kind::binary) {
                    arg = str_unwrap(arg);
                    size_t l;
                    const byte *d = zk_obj_str_get_data_no_check(arg, &l);
                    l = cut_to_precision(d, l, prec, false);
                    zk_print_strn(&print, (const char *)d, l, flags & PF_FLAG_LEFT_ADJUST, ' ', width);
                    break;
                }
                // Without width or precision the value is printed straight into the result.
                // Otherwise its length has to be known first, so it goes through a temporary
                // buffer.
                if (prec < 0 && width == 0) {
                    zk_obj_print_helper(&print, arg, conv == 'r' ? PRINT_REPR : PRINT_STR);
                    break;
                }
                vstr_t arg_vstr;
                zk_print_t arg_print = {&arg_vstr, vstr_print_strn};
                vstr_init(&arg_vstr, 16);
                zk_obj_print_helper(&arg_print, arg, conv == 'r' ? PRINT_REPR : PRINT_STR);
                // The precision shortens the text before the width pads it: "%5.2s" % "abc" gives
                // three blanks and then "ab".
                size_t l = cut_to_precision((const byte *)arg_vstr.buf, arg_vstr.len, prec, is_text);
                zk_print_strn(&print, arg_vstr.buf, l, flags & PF_FLAG_LEFT_ADJUST, ' ', width);
                vstr_clear(&arg_vstr);
                break;
            }
            default:
                zk_raise_ValueError_varg(ZK_ERROR_TEXT("unsupported format character '%c' (0x%x) at index %d"),
                    conv < 0x80 ? conv : '?', conv, (int)(str - 1 - start_str));
        }
    }
    // Leftover arguments are an error, as in "%d" % (1, 2). A dict is exempt, because a format
    // need not use all of its keys, or any of them.
    if (dict == ZK_OBJ_NULL && arg_i != n_args) {
        zk_raise_TypeError(ZK_ERROR_TEXT("format string didn't convert all arguments"));
    }
    return str_adopt_vstr(type, &vstr);
}

// ---------------------------------------------------------------------------
// str.format
// ---------------------------------------------------------------------------

typedef struct _format_ctx_t {
    size_t n_args;           // positional arguments after the format string
    // Points at the caller's array and is not copied, so the context is valid only during the
    // format call.
    const zk_obj_t *args;
    // May be null, and format_get_arg tests for that before it looks up a name.
    zk_map_t *kwargs;
    int arg_i;               // next automatic index; -1 once manual numbering is used
    bool is_text;            // the result is a str
} format_ctx_t;

ZK_NORETURN static void raise_unmatched(char c) {
    zk_raise_ValueError_varg(ZK_ERROR_TEXT("unmatched '%c' in format"), c);
}

ZK_NORETURN static void raise_unknown_code(char type, zk_obj_t arg) {
    zk_raise_ValueError_varg(ZK_ERROR_TEXT("unknown format code '%c' for object of type '%q'"),
        type, zk_obj_get_type_qstr(arg));
}

ZK_NORETURN static void raise_invalid_spec(void) {
    zk_raise_ValueError(ZK_ERROR_TEXT("invalid format specifier"));
}

typedef struct _format_spec_t {
    char fill;      // 0 when not given
    char align;     // 0 when not given
    char sign;      // 0 when not given
    bool alt;
    bool zero;
    // The grouping character, comma or underscore; 0 when not given.
    char sep;
    char type;      // 0 when not given
    int width;      // -1 when not given
    int prec;       // -1 when not given
} format_spec_t;

static bool is_align_char(byte c) {
    return c == '<' || c == '>' || c == '=' || c == '^';
}

// Advances the caller's pointer past the digits and returns 0 when there are none, so callers
// check for a first digit where one is needed.
static int parse_spec_num(const byte **s, const byte *top) {
    int n = 0;
    while (*s < top && **s >= '0' && **s <= '9') {
        n = n * 10 + (*(*s)++ - '0');
        // Checked after each digit: a value that passes is at most 107374182, so the next step
        // reaches at most 1073741829 and still fits a 32-bit int.
        if (n > 0x3fffffff / 10) {
            raise_invalid_spec();
        }
    }
    return n;
}

// Parses fill and alignment, sign, #, 0, width, separator, precision and type in that fixed order,
// each of them optional. Whatever is left over at the end is an error, which also catches parts in
// the wrong order.
static void parse_format_spec(const byte *s, const byte *top, format_spec_t *fspec) {
    fspec->fill = 0;
    fspec->align = 0;
    fspec->sign = 0;
    fspec->alt = false;
    fspec->zero = false;
    fspec->sep = 0;
    fspec->type = 0;
    fspec->width = -1;
    fspec->prec = -1;
    if (s < top && *s >= 0x80) {
        raise_invalid_spec();   // only an ASCII character can be a fill
    }
    // The second character is examined first, because an alignment character may itself be the
    // fill: in "<<5" the fill is < and the alignment is left. In "*^10" the fill is * and the text
    // is centred.
    if (top - s >= 2 && is_align_char(s[1])) {
        fspec->fill = s[0];
        fspec->align = s[1];
        s += 2;
    } else if (s < top && is_align_char(s[0])) {
        fspec->align = *s++;
    }
    if (s < top && (*s == '+' || *s == '-' || *s == ' ')) {
        fspec->sign = *s++;
    }
    if (s < top && *s == '#') {
        fspec->alt = true;
        ++s;
    }
    // A leading zero is a flag and is not taken into the width: "05" sets zero and then width 5,
    // and "0" alone leaves the width not given.
    if (s < top && *s == '0') {
        fspec->zero = true;
        ++s;
    }
    if (s < top && *s >= '0' && *s <= '9') {
        fspec->width = parse_spec_num(&s, top);
    }
    if (s < top && (*s == ',' || *s == '_')) {
        fspec->sep = *s++;
    }
    if (s < top && *s == '.') {
        ++s;
        if (s >= top || *s < '0' || *s > '9') {
            raise_invalid_spec();
        }
        fspec->prec = parse_spec_num(&s, top);
    }
    // strchr also finds the terminator of its list, so a NUL byte in the specifier would pass as a
    // type without the second test.
    if (s < top && strchr("bcdeEfFgGnosxX%", *s) != NULL && *s != 0) {
        fspec->type = *s++;
    }
    if (s != top) {
        raise_invalid_spec();
    }
}

static void str_format_into(vstr_t *vstr, const byte *str, const byte *top, format_ctx_t *ctx);

// Formats one argument (or, with text_data set, the text of a converted argument).
static void format_one(vstr_t *vstr, zk_obj_t arg, const byte *text_data, size_t text_len,
    const byte *spec_str, size_t spec_len, format_ctx_t *ctx) {
    zk_print_t print = {vstr, vstr_print_strn};
    format_spec_t fspec;
    parse_format_spec(spec_str, spec_str + spec_len, &fspec);
    arg = str_unwrap(arg);

    // A converted argument counts as text even when the original was a number, so "{!r:5}" aligns
    // 42 to the left.
    bool is_number = text_data == NULL && (is_int_or_bool(arg) || zk_obj_is_float(arg));
    char fill = fspec.fill;
    char align = fspec.align;
    // The 0 flag supplies the fill only when no fill was given, and it pads after the sign only
    // for numbers without an explicit alignment. So "{:05}" turns -12 into -0012, while "ab"
    // becomes "ab000" and "{:<05}" turns 12 into 12000.
    if (fspec.zero && fill == 0) {
        fill = '0';
    }
    if (fspec.zero && is_number && align == 0) {
        align = '=';
    }
    if (align == 0) {
        align = is_number ? '>' : '<';
    }
    if (fill == 0) {
        fill = ' ';
    }
    int width = fspec.width < 0 ? 0 : fspec.width;
    if (fspec.sign != 0 && fspec.type == 's') {
        zk_raise_ValueError(ZK_ERROR_TEXT("sign not allowed in string format specifier"));
    }
    if (fspec.sign != 0 && fspec.type == 'c') {
        zk_raise_ValueError(ZK_ERROR_TEXT("sign not allowed with integer format specifier 'c'"));
    }
    unsigned flags = 0;
    if (fspec.sign == '+') {
        flags |= PF_FLAG_SHOW_SIGN;
    } else if (fspec.sign == ' ') {
        flags |= PF_FLAG_SPACE_SIGN;
    }
    if (align == '<') {
        flags |= PF_FLAG_LEFT_ADJUST;
    } else if (align == '^') {
        flags |= PF_FLAG_CENTER_ADJUST;
    } else if (align == '=') {
        flags |= PF_FLAG_PAD_AFTER_SIGN;
    }

    char type = fspec.type;
    if (text_data == NULL && is_int_or_bool(arg)) {
        unsigned base = 10;
        char base_char = 'a';
        // Chooses base and letter case for an int or bool. The floating-point types are accepted
        // too and leave this switch for the float code below, and a type that fits neither raises.
        switch (type) {
            case 0:
            case 'd':
            case 'n':
                break;
            case 'x':
                base = 16;
                break;
            case 'X':
                base = 16;
                base_char = 'A';
                break;
            case 'b':
                base = 2;
                break;
            case 'o':
                base = 8;
                flags |= PF_FLAG_SHOW_OCTAL_LETTER;
                break;
            case 'c': {
                char buf[2];
                // Here the number is a character code and not a value to print, so it is aligned
                // as text and neither the prefix nor the separator applies.
                size_t n = char_from_int(arg, ctx->is_text, buf);
                zk_print_strn(&print, buf, n, flags & (PF_FLAG_LEFT_ADJUST | PF_FLAG_CENTER_ADJUST), fill, width);
                return;
            }
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
            case '%':
                // The int is converted by zk_obj_get_float after the jump. The label stands in
                // front of the declarations of f and prec, since C++ does not allow a goto past an
                // initialised variable.
                goto format_float;
            default:
                raise_unknown_code(type, arg);
        }
        if (fspec.alt) {
            flags |= PF_FLAG_SHOW_PREFIX;
        }
        if (fspec.sep != 0) {
            // Binary, octal and hex digits group by four, so zero padding must too.
            flags |= ((unsigned)fspec.sep << PF_FLAG_SEP_POS) | (base != 10 ? PF_FLAG_SEP_GROUP_4 : 0);
        }
        if (fspec.sep != 0 && fill == '0' && align != '=' && width > 0) {
            // Zero padding outside the sign is plain fill, not part of the digit groups.
            vstr_t num;
            zk_print_t num_print = {&num, vstr_print_strn};
            vstr_init(&num, 16);
            // Prints the grouped number without any width and pads it afterwards: "{:0>9,}" turns
            // 1234 into "1,234" and then into "00001,234".
            zk_print_zk_int(&num_print, arg, base, base_char, flags & ~(PF_FLAG_LEFT_ADJUST | PF_FLAG_CENTER_ADJUST), ' ', 0, 0);
            zk_print_strn(&print, num.buf, num.len, flags & (PF_FLAG_LEFT_ADJUST | PF_FLAG_CENTER_ADJUST), '0', width);
            vstr_clear(&num);
            return;
        }
        zk_print_zk_int(&print, arg, base, base_char, flags, fill, width, 0);
        return;
    }
    if (text_data == NULL && zk_obj_is_float(arg)) {
    format_float:
        zk_float_t f = zk_obj_get_float(arg);
        int prec = fspec.prec;
        switch (type) {
            case 0:
                // Like str(): the shortest round-trip digits (or the given precision),
                // and a float always keeps its decimal point ("1.0", not "1").
                type = 'g';
                flags |= PF_FLAG_ALWAYS_DECIMAL;
                if (prec < 0) {
                    // Without a type or a precision, the digits follow the precision used for the
                    // repr of a float.
                    prec = ZK_FLOAT_REPR_PREC;
                }
                break;
            case 'n':
                type = 'g';
                break;
            case '%':
                type = 'f';
                // The value itself is scaled and then printed in f form with a percent sign: 0.25
                // with ".0%" becomes 25%.
                f *= 100.0f;
                flags |= PF_FLAG_ADD_PERCENT;
                break;
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
                break;
            default:
                raise_unknown_code(type, arg);
        }
        if (fspec.sep != 0) {
            // Grouping is done outside the float printer, in a helper that works on the finished
            // digits.
            float_with_groups(&print, f, type, flags, fill, width, prec, fspec.sep);
            return;
        }
        zk_print_float(&print, f, type, flags, fill, width, prec);
        return;
    }

    // Text.
    if (align == '=') {
        zk_raise_ValueError(ZK_ERROR_TEXT("'=' alignment not allowed in string format specifier"));
    }
    if (type != 0 && type != 's') {
        // A converted argument is text whatever its original type was, so the message names str
        // and not the type of arg.
        if (text_data != NULL) {
            zk_raise_ValueError_varg(ZK_ERROR_TEXT("unknown format code '%c' for object of type '%q'"),
                type, (qstr)ZK_QSTR_str);
        }
        raise_unknown_code(type, arg);
    }
    if (fspec.sign != 0) {
        zk_raise_ValueError(ZK_ERROR_TEXT("sign not allowed in string format specifier"));
    }
    if (text_data == NULL) {
        str_kind k = kind_of(arg);
        // Objects that are neither numbers nor strings are refused when they come with a
        // specifier. A field without specifier and conversion does not come here, and
        // str_format_into prints any object for it.
        if (k == str_kind::other) {
            zk_obj_str_bad_implicit_conversion(arg);
        }
        text_data = zk_obj_str_get_data_no_check(arg, &text_len);
        // Binary data inserted into a str result must itself be valid UTF-8, otherwise the result
        // would not be a valid str. A bytes result takes any data.
        if (ctx->is_text && k == str_kind::binary && !utf8_check(text_data, text_len)) {
            raise_unicode_error();
        }
    }
    size_t l = cut_to_precision(text_data, text_len, fspec.prec, ctx->is_text);
    zk_print_strn(&print, (const char *)text_data, l, flags & (PF_FLAG_LEFT_ADJUST | PF_FLAG_CENTER_ADJUST), fill, width);
}

static zk_obj_t format_get_arg(const byte *name, const byte *name_end, format_ctx_t *ctx) {
    if (name == name_end) {
        // An empty name takes the next automatic index. A negative counter records that explicit
        // numbers were used before, and the two styles must not be mixed.
        if (ctx->arg_i < 0) {
            zk_raise_ValueError(ZK_ERROR_TEXT("can't switch from manual field specification to automatic field numbering"));
        }
        size_t idx = ctx->arg_i++;
        if (idx >= ctx->n_args) {
            zk_raise_IndexError_varg(ZK_ERROR_TEXT("%q index out of range"), (qstr)ZK_QSTR_tuple);
        }
        return ctx->args[idx];
    }
    bool all_digits = true;
    for (const byte *p = name; p < name_end; ++p) {
        if (*p < '0' || *p > '9') {
            all_digits = false;
            break;
        }
    }
    if (all_digits) {
        // A counter above 0 means that automatic fields came before, as in "{}{0}". At 0 none has
        // been used yet, and setting it to -1 below refuses a later "{}".
        if (ctx->arg_i > 0) {
            zk_raise_ValueError(ZK_ERROR_TEXT("can't switch from automatic field numbering to manual field specification"));
        }
        ctx->arg_i = -1;
        size_t idx = 0;
        for (const byte *p = name; p < name_end; ++p) {
            idx = idx * 10 + (*p - '0');
            // Stopping as soon as the index is too large keeps a long run of digits from wrapping
            // around to a valid index; the range check that follows then raises.
            if (idx > ctx->n_args) {
                break;
            }
        }
        if (idx >= ctx->n_args) {
            zk_raise_IndexError_varg(ZK_ERROR_TEXT("%q index out of range"), (qstr)ZK_QSTR_tuple);
        }
        return ctx->args[idx];
    }
    if (ctx->kwargs != NULL && name_end - name <= 255) {
        // Searches the interned table without adding to it, so unknown names in format strings do
        // not fill it up. A name that is not interned goes straight to the KeyError.
        qstr q = qstr_find_strn((const char *)name, name_end - name);
        if (q != ZK_QSTRnull) {
            zk_map_elem_t *elem = zk_map_lookup(ctx->kwargs, ZK_OBJ_NEW_QSTR(q), ZK_MAP_LOOKUP);
            if (elem != NULL) {
                return elem->value;
            }
        }
    }
    zk_raise_type_arg(&zk_type_KeyError, zk_obj_new_str((const char *)name, name_end - name));
}

// Copies literal text and expands fields into vstr. It calls itself for fields inside a format
// specifier, with the same context, so inner fields draw from the same arguments and the same
// automatic counter.
static void str_format_into(vstr_t *vstr, const byte *str, const byte *top, format_ctx_t *ctx) {
    zk_print_t print = {vstr, vstr_print_strn};
    while (str < top) {
        const byte *run = str;
        while (str < top && *str != '{' && *str != '}') {
            ++str;
        }
        if (str > run) {
            vstr_add_strn(vstr, (const char *)run, str - run);
        }
        if (str >= top) {
            break;
        }
        // A closing brace outside a field must be doubled and then stands for one; a single one is
        // an error.
        if (*str == '}') {
            if (str + 1 < top && str[1] == '}') {
                vstr_add_byte(vstr, '}');
                str += 2;
                continue;
            }
            raise_unmatched('}');
        }
        // At a '{'.
        if (++str >= top) {
            raise_unmatched('{');
        }
        if (*str == '{') {
            vstr_add_byte(vstr, '{');
            ++str;
            continue;
        }
        const byte *name = str;
        // The name runs up to the conversion, the specifier or the closing brace. Attribute and
        // index access are refused in the scan, so a name such as a.b is not looked up as a
        // keyword.
        while (str < top && *str != '}' && *str != '!' && *str != ':') {
            if (*str == '.' || *str == '[') {
                zk_raise_NotImplementedError(ZK_ERROR_TEXT("attributes not supported"));
            }
            ++str;
        }
        if (str >= top) {
            raise_unmatched('{');
        }
        const byte *name_end = str;
        byte conversion = 0;
        if (*str == '!') {
            if (++str >= top) {
                raise_unmatched('{');
            }
            conversion = *str++;
            // Only r and s are known conversions, and one must be followed by the specifier or by
            // the end of the field.
            if (conversion != 'r' && conversion != 's') {
                zk_raise_ValueError(ZK_ERROR_TEXT("bad conversion specifier"));
            }
            if (str >= top) {
                raise_unmatched('{');
            }
            if (*str != ':' && *str != '}') {
                zk_raise_ValueError(ZK_ERROR_TEXT("expected ':' after format specifier"));
            }
        }
        const byte *fspec = NULL, *spec_end = NULL;
        bool spec_nested = false;
        if (*str == ':') {
            fspec = ++str;
            int depth = 1;
            while (str < top) {
                // Depth counts nested braces, so that the brace closing an inner field does not
                // end the outer one: in "{:{}}" it goes 1, 2, 1, 0 and the loop stops at the last
                // brace.
                if (*str == '{') {
                    spec_nested = true;
                    ++depth;
                } else if (*str == '}') {
                    if (--depth == 0) {
                        break;
                    }
                }
                ++str;
            }
            if (str >= top) {
                raise_unmatched('{');
            }
            spec_end = str;
        }
        ++str;   // the closing '}'

        // The outer argument is fetched before the specifier is expanded, which fixes the
        // automatic numbering: "{:{}}".format(x, w) uses argument 0 for the value and 1 for the
        // width.
        zk_obj_t arg = format_get_arg(name, name_end, ctx);
        if (fspec == NULL && conversion == 0) {
            zk_obj_print_helper(&print, arg, PRINT_STR);
            continue;
        }
        // Expand fields inside the fspec first.
        vstr_t spec_vstr;
        size_t spec_len = fspec == NULL ? 0 : spec_end - fspec;
        if (spec_nested) {
            // Each nesting level recurses, so the C stack is checked before going deeper into a
            // pattern with many nested braces.
            zk_cstack_check();
            vstr_init(&spec_vstr, 16);
            str_format_into(&spec_vstr, fspec, spec_end, ctx);
            // From here on the expanded specifier replaces the one in the pattern. It points into
            // spec_vstr, which therefore must not be cleared before the field has been formatted.
            fspec = (const byte *)spec_vstr.buf;
            spec_len = spec_vstr.len;
        }
        // A conversion turns the argument into text first. That text is inserted directly when
        // there is no specifier and otherwise handed to format_one, which then applies the text
        // rules and not those for numbers.
        if (conversion != 0) {
            vstr_t text;
            zk_print_t text_print = {&text, vstr_print_strn};
            vstr_init(&text, 16);
            zk_obj_print_helper(&text_print, arg, conversion == 'r' ? PRINT_REPR : PRINT_STR);
            if (fspec == NULL) {
                vstr_add_strn(vstr, text.buf, text.len);
            } else {
                format_one(vstr, arg, (const byte *)text.buf, text.len, fspec, spec_len, ctx);
            }
            vstr_clear(&text);
        } else {
            format_one(vstr, arg, NULL, 0, fspec, spec_len, ctx);
        }
        if (spec_nested) {
            vstr_clear(&spec_vstr);
        }
    }
}

zk_obj_t zk_obj_str_format(size_t n_args, const zk_obj_t *args, zk_map_t *kwargs) {
    zk_obj_t self = args[0];
    // The method can be reached with a receiver that is not a string, so this is tested before the
    // data is read.
    if (!is_str_binary_op_obj(self) && kind_of(self) == str_kind::other) {
        zk_obj_str_bad_implicit_conversion(self);
    }
    const zk_obj_type_t *type = str_type_of(self);
    size_t len;
    const byte *str = zk_obj_str_get_data_no_check(self, &len);
    // The format string is args[0], so the positional arguments start behind it. The counter
    // starts at 0, which means that neither numbering style has been chosen yet.
    format_ctx_t ctx = {n_args - 1, args + 1, kwargs, 0, type == &zk_type_str};
    vstr_t vstr;
    vstr_init(&vstr, len + 16);
    str_format_into(&vstr, str, str + len, &ctx);
    return str_adopt_vstr(type, &vstr);
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(str_format_obj, 1, zk_obj_str_format);

// ---------------------------------------------------------------------------
// The shared method table and its windows
// ---------------------------------------------------------------------------

// Order matters: each type sees a contiguous window (array 0..1, bytearray 0..30,
// bytes 2..30, str 5..31).
static const zk_rom_map_elem_t str_shared_locals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR_append), ZK_ROM_PTR(&zk_obj_array_append_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_extend), ZK_ROM_PTR(&zk_obj_array_extend_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_hex), ZK_ROM_PTR(&zk_obj_bytes_hex_as_str_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_fromhex), ZK_ROM_PTR(&bytes_fromhex_classmethod_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_decode), ZK_ROM_PTR(&bytes_decode_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_find), ZK_ROM_PTR(&str_find_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_rfind), ZK_ROM_PTR(&str_rfind_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_index), ZK_ROM_PTR(&str_index_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_rindex), ZK_ROM_PTR(&str_rindex_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_join), ZK_ROM_PTR(&str_join_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_split), ZK_ROM_PTR(&str_split_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_splitlines), ZK_ROM_PTR(&str_splitlines_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_rsplit), ZK_ROM_PTR(&str_rsplit_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_startswith), ZK_ROM_PTR(&str_startswith_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_endswith), ZK_ROM_PTR(&str_endswith_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_strip), ZK_ROM_PTR(&str_strip_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_lstrip), ZK_ROM_PTR(&str_lstrip_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_rstrip), ZK_ROM_PTR(&str_rstrip_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_format), ZK_ROM_PTR(&str_format_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_replace), ZK_ROM_PTR(&str_replace_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_count), ZK_ROM_PTR(&str_count_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_partition), ZK_ROM_PTR(&str_partition_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_rpartition), ZK_ROM_PTR(&str_rpartition_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_center), ZK_ROM_PTR(&str_center_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_lower), ZK_ROM_PTR(&str_lower_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_upper), ZK_ROM_PTR(&str_upper_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_isspace), ZK_ROM_PTR(&str_isspace_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_isalpha), ZK_ROM_PTR(&str_isalpha_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_isdigit), ZK_ROM_PTR(&str_isdigit_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_isupper), ZK_ROM_PTR(&str_isupper_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_islower), ZK_ROM_PTR(&str_islower_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_encode), ZK_ROM_PTR(&str_encode_obj)},
};
// The dictionaries below address the table by fixed offsets and lengths, so adding or removing an
// entry has to stop the build until the windows are adjusted.
static_assert(ZK_ARRAY_SIZE(str_shared_locals_table) == 32);

ZK_DEFINE_CONST_DICT_WITH_SIZE(zk_obj_array_locals_dict, (str_shared_locals_table + 0), 2);
// Everything except encode, which is entry 31 and belongs to str alone.
ZK_DEFINE_CONST_DICT_WITH_SIZE(zk_obj_bytearray_locals_dict, (str_shared_locals_table + 0), 31);
// Starts at hex, leaving out append and extend, which would modify the object: entries 2 to 30 are
// 29.
ZK_DEFINE_CONST_DICT_WITH_SIZE(zk_obj_bytes_locals_dict, (str_shared_locals_table + 2), 29);
// Starts at find, leaving out hex, fromhex and decode, and ends with encode: entries 5 to 31 are
// 27.
ZK_DEFINE_CONST_DICT_WITH_SIZE(zk_obj_str_locals_dict, (str_shared_locals_table + 5), 27);

// ---------------------------------------------------------------------------
// The bytes type: subscription and iteration
// ---------------------------------------------------------------------------

static zk_obj_t bytes_subscr(zk_obj_t self_in, zk_obj_t index, zk_obj_t value) {
    if (value != ZK_OBJ_SENTINEL) {
        return ZK_OBJ_NULL;   // immutable
    }
    const zk_obj_type_t *type = str_type_of(self_in);
    size_t len;
    const byte *data = zk_obj_str_get_data_no_check(self_in, &len);
    if (zk_obj_is_type(index, &zk_type_slice)) {
        zk_bound_slice_t slice;
        if (!zk_seq_get_fast_slice_indexes(len, index, &slice)) {
            zk_raise_NotImplementedError(ZK_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
        }
        // A slice that covers everything returns the same object, which is possible because bytes
        // do not change.
        if (slice.start == 0 && (size_t)slice.stop == len && type == &zk_type_bytes) {
            return self_in;
        }
        return str_new_result(type, data + slice.start, slice.stop - slice.start);
    }
    // A single index gives an int from 0 to 255 and not a bytes object of length one, whereas a
    // slice of length one gives bytes.
    size_t i = zk_get_index(type, len, index, false);
    return ZK_OBJ_NEW_SMALL_INT(data[i]);
}

typedef struct _bytes_it_t {
    zk_obj_base_t base;
    zk_iternext_fun_t iternext;
    zk_obj_t bytes;
    size_t cur;
} bytes_it_t;
// bytes_getiter places the iterator in the caller's buffer when there is one, so it has to fit.
static_assert(sizeof(bytes_it_t) <= sizeof(zk_obj_iter_buf_t));

// The data and length are read from the object on each call, so the iterator keeps just a
// reference and a position. At the end cur stays equal to len, and further calls stop again.
static zk_obj_t bytes_it_iternext(zk_obj_t self_in) {
    bytes_it_t *self = ZK_OBJ_TO_PTR(self_in);
    size_t len;
    const byte *data = zk_obj_str_get_data_no_check(self->bytes, &len);
    if (self->cur < len) {
        return ZK_OBJ_NEW_SMALL_INT(data[self->cur++]);
    }
    return ZK_OBJ_STOP_ITERATION;
}

// A given buffer avoids a heap allocation and ties the lifetime of the iterator to it; otherwise
// the iterator is allocated. The next function is stored in the object, since the polymorphic
// iterator type is shared by different iterators.
static zk_obj_t bytes_getiter(zk_obj_t self_in, zk_obj_iter_buf_t *iter_buf) {
    bytes_it_t *o = iter_buf ? (bytes_it_t *)(void *)iter_buf : zk_obj_malloc(bytes_it_t, &zk_type_polymorph_iter);
    o->base.type = &zk_type_polymorph_iter;
    o->iternext = bytes_it_iternext;
    o->bytes = self_in;
    o->cur = 0;
    return ZK_OBJ_FROM_PTR(o);
}

// The generic len() and bool() read bytes directly; the slot serves subclass instances,
// whose operators reach the native part through zk_unary_op.
static zk_obj_t bytes_unary_op(int op, zk_obj_t self_in) {
    size_t len;
    zk_obj_str_get_data_no_check(self_in, &len);
    switch (op) {
        case ZK_UNARY_OP_BOOL:
            return ZK_OBJ_NEW_BOOL(len != 0);
        case ZK_UNARY_OP_LEN:
            return ZK_OBJ_NEW_SMALL_INT(len);
        case ZK_UNARY_OP_HASH:
            // Uses the cached hash, the same one that zk_obj_str_equal consults.
            return ZK_OBJ_NEW_SMALL_INT(zk_obj_str_get_hash(self_in));
        default:
            return ZK_OBJ_NULL;
    }
}

// The binary operator is the routine that str and bytearray values also run through, and
// is_str_binary_op_obj recognises bytes by this very slot. Replacing it with a wrapper would make
// zk_obj_str_get_data reject bytes objects.
ZK_DEFINE_CONST_OBJ_TYPE(zk_type_bytes, ZK_QSTR_bytes, ZK_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE,
    make_new, zk_obj_bytes_make_new,
    print, zk_obj_str_print,
    unary_op, bytes_unary_op,
    binary_op, zk_obj_str_binary_op,
    subscr, bytes_subscr,
    iter, bytes_getiter,
    buffer, zk_obj_str_get_buffer,
    locals_dict, &zk_obj_bytes_locals_dict);
