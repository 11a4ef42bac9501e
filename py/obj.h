// The value word, object header, type records and the generic object operations.
// Every Python value is one 32-bit word; see the encodings below.
#pragma once
#include "py/zkconfig.h"
#include "py/misc.h"
#include "py/qstr.h"
#include "py/zkprint.h"

// ---------------------------------------------------------------------------
// The value word
// ---------------------------------------------------------------------------
typedef void *zk_obj_t;
// Pointer to const for type tests that read an object's header and leave it alone. The word may
// still be a tagged value, so test the low bits before following it.
typedef const void *zk_const_obj_t;
// This is the same type as zk_obj_t, so key/value tables and tuples built from constants have the
// layout of writable ones and can be cast to them.
typedef zk_obj_t zk_rom_obj_t;

// Converts a pointer-valued word to any object pointer type (C++ forbids the implicit
// void* conversion that the object model relies on).
struct zk_obj_ptr_cast {
    // Held as plain void * so that one helper serves all target types. It lives only for the
    // expression that converts it.
    void *p;
    // The compiler deduces T from the pointer type being assigned to or cast to, including a const
    // one. Nothing is checked at run time, so the caller must already know the object's type. With
    // auto there is no target type, and the variable would be a zk_obj_ptr_cast, not a pointer.
    template <class T> operator T *() const { return (T *)p; }
};
// The inner C cast also drops const, so a zk_const_obj_t can be passed. Use it only on words that
// pass zk_obj_is_obj and are neither ZK_OBJ_NULL nor ZK_OBJ_SENTINEL.
#define ZK_OBJ_TO_PTR(o) (zk_obj_ptr_cast{(void *)(o)})
// No tag is added: a pointer is its own value word. This works because objects are aligned to at
// least 4 bytes, which leaves the two low bits zero.
#define ZK_OBJ_FROM_PTR(p) ((zk_obj_t)(p))
#define ZK_ROM_PTR(p) ((zk_obj_t)(p))
// Goes through uintptr_t because a pointer cannot be cast straight to an integer of another size.
// ZK_WORD_OBJ is the inverse.
#define ZK_OBJ_WORD(o) ((zk_uint_t)(uintptr_t)(o))
#define ZK_WORD_OBJ(w) ((zk_obj_t)(uintptr_t)(w))

// Word 0 has both low bits clear, so zk_obj_is_obj accepts it. Code that may meet it has to
// compare against it before reading a header.
#define ZK_OBJ_NULL (ZK_WORD_OBJ(0))
// Shares word 0 with ZK_OBJ_NULL, so an iterator can't hand out a null word as an item: the caller
// would take it for the end.
#define ZK_OBJ_STOP_ITERATION (ZK_OBJ_NULL)
// Word 4 looks like an aligned pointer and passes zk_obj_is_obj, but no object lives there. The
// map and set tests below treat a key with this word as an unfilled slot, distinct from
// ZK_OBJ_NULL.
#define ZK_OBJ_SENTINEL (ZK_WORD_OBJ(4))

// small ints: iiii...iii1
#define ZK_SMALL_INT_MIN ((zk_int_t)(-1073741824))
// One bit goes to the tag, leaving 31 bits of signed value: -2^30 to 2^30 - 1.
#define ZK_SMALL_INT_MAX ((zk_int_t)1073741823)
// A value fits when its two top bits agree, so that shifting left by one keeps the sign.
// 0x3fffffff has 00 on top and fits; 0x40000000 has 01 and does not; 0xc0000000, the minimum, has
// 11 and fits. Only bits 30 and 31 are looked at, so a wider n must be range-checked first. The
// argument is evaluated twice.
#define ZK_SMALL_INT_FITS(n) ((((n) ^ ((zk_uint_t)(n) << 1)) & 0x80000000u) == 0)
// Equals 0x3fffffff, the largest small int. Masking any 32-bit number with it gives a non-negative
// result that fits the encoding.
#define ZK_SMALL_INT_POSITIVE_MASK (~(0xc0000000u))
static inline bool zk_obj_is_small_int(zk_const_obj_t o) { return ((uintptr_t)o & 1) != 0; }
// The cast to a signed type comes before the shift, so the sign bit is copied down: word
// 0xffffffff gives -1 and word 0xf gives 7. An unsigned shift would turn negative ints into large
// positive ones.
#define ZK_OBJ_SMALL_INT_VALUE(o) (((zk_int_t)(uintptr_t)(o)) >> 1)
// Shifts as unsigned, so negative values wrap in a defined way: 7 becomes 0xf and -1 becomes
// 0xffffffff. The top bit is lost without notice, so check ZK_SMALL_INT_FITS first; 0x40000000
// would come back as -1073741824.
#define ZK_OBJ_NEW_SMALL_INT(n) (ZK_WORD_OBJ(((zk_uint_t)(n) << 1) | 1))

// qstr: 0000 0000 0qqq ... qqqq 0110
static inline bool zk_obj_is_qstr(zk_const_obj_t o) { return ((uintptr_t)o & 0xff80000f) == 0x6; }
// Valid only after zk_obj_is_qstr, since the shift drops the tag without looking at it.
#define ZK_OBJ_QSTR_VALUE(o) (((zk_uint_t)(uintptr_t)(o)) >> 4)
// Bits 4 to 22 hold the number, so q must be below 0x80000. For example, 5 becomes 0x56. A larger
// q sets bits that zk_obj_is_qstr requires to be zero, and the word would then test as a float.
#define ZK_OBJ_NEW_QSTR(q) (ZK_WORD_OBJ(((zk_uint_t)(q) << 4) | 0x6))

// immediates: 0000 0000 0vvv ... vvvv 1110
static inline bool zk_obj_is_immediate_obj(zk_const_obj_t o) { return ((uintptr_t)o & 0xff80000f) == 0xe; }
// Same shift as for a qstr; only bit 3 of the tag tells the two kinds apart, so test with
// zk_obj_is_immediate_obj first.
#define ZK_OBJ_IMMEDIATE_OBJ_VALUE(o) (((zk_uint_t)(uintptr_t)(o)) >> 4)
// As with a qstr, v has 19 bits of room before it runs into the bits the test wants clear.
#define ZK_OBJ_NEW_IMMEDIATE_OBJ(v) (ZK_WORD_OBJ(((zk_uint_t)(v) << 4) | 0xe))
// None, False and True are whole words with no object behind them: 0x0e, 0x1e and 0x3e. They can
// be compared with ==, but must not be dereferenced.
#define zk_const_none (ZK_OBJ_NEW_IMMEDIATE_OBJ(0))
#define zk_const_false (ZK_OBJ_NEW_IMMEDIATE_OBJ(1))
// Uses value 3, not 2, so bit 4 of the word is set for both bools and clear for None, while bit 5
// is set for True alone.
#define zk_const_true (ZK_OBJ_NEW_IMMEDIATE_OBJ(3))
#define ZK_ROM_NONE zk_const_none
#define ZK_ROM_FALSE zk_const_false
#define ZK_ROM_TRUE zk_const_true
// The macros yield pointers, which a static_assert cannot evaluate, so the encoding is written out
// again as integers. If the tag or shift changes, change both places together.
static_assert(0x0e == ((0u << 4) | 0xe) && 0x1e == ((1u << 4) | 0xe) && 0x3e == ((3u << 4) | 0xe));

// floats: xxxx ... xx10 and not a qstr/immediate; 30 significant bits of IEEE single
static inline bool zk_obj_is_float(zk_const_obj_t o) {
    // The second mask leaves out bit 3, so one comparison rejects qstrs (0110) and immediates
    // (1110) alike. It bites only when the top nine bits are zero and bit 2 is set; other words
    // ending in 10 are floats.
    return ((uintptr_t)o & 3) == 2 && ((uintptr_t)o & 0xff800007) != 0x6;
}
static inline zk_float_t zk_obj_float_get(zk_const_obj_t o) {
    // The union reads the bits of the float without converting its value.
    union { zk_float_t f; uint32_t u; } num;
    uint32_t w = (uint32_t)(uintptr_t)o;
    // Undoes the offset added by zk_obj_new_float, then fills the two lost low bits with a copy of
    // bits 2 and 3 rather than zeros. For 0.1 (0x3dcccccd) the stored word is 0xbe4cccce and the
    // value read back is 0x3dcccccf. Encoding that result again gives the same word, so repeated
    // round trips do not drift.
    num.u = ((w - 0x80800000u) & ~3u) | ((w >> 2) & 3u);
    return num.f;
}
static inline zk_obj_t zk_obj_new_float(zk_float_t f) {
    // Only NaN differs from itself. All NaNs are folded into one word because others could collide
    // with different kinds of value: the pattern 0x7f800004 would encode as 0x00000006, which is
    // qstr 0.
    if (f != f) {
        // Decodes to 0x7fc00000, a quiet NaN. Bit 2 is clear, so zk_obj_is_float accepts the word
        // although its top nine bits are zero. The sign and payload of the original NaN are not
        // kept.
        return ZK_WORD_OBJ(0x00400002u);
    }
    union { zk_float_t f; uint32_t u; } num = {f};
    // The offset moves the patterns so that the top nine bits come out zero only for positive
    // infinity and positive NaNs, the range shared with qstrs and immediates. Infinity,
    // 0x7f800000, becomes 0x00000002, whose clear bit 2 keeps it a float. The two lowest mantissa
    // bits give way to the tag, so precision is slightly below a full single.
    return ZK_WORD_OBJ(((num.u & ~3u) | 2u) + 0x80800000u);
}
// Takes the IEEE bit pattern, not a float value: 0x3f800000 for 1.0. It has no NaN step like
// zk_obj_new_float, so do not pass NaN patterns with bit 2 set.
#define ZK_OBJ_NEW_CONST_FLOAT(bits) (ZK_WORD_OBJ(((((uint32_t)(bits)) & ~3u) | 2u) + 0x80800000u))
static_assert(((((0x3f800000u) & ~3u) | 2u) + 0x80800000u) == 0xc0000002u, "1.0 encodes as 0xc0000002");

// Tests the tag alone. Words 0 and 4 pass too, so a true result does not by itself mean there is a
// header to read.
static inline bool zk_obj_is_obj(zk_const_obj_t o) { return ((uintptr_t)o & 3) == 0; }
#define ZK_ROM_INT(i) ZK_OBJ_NEW_SMALL_INT(i)
#define ZK_ROM_QSTR(q) ZK_OBJ_NEW_QSTR(q)
#define ZK_OBJ_NEW_BOOL(x) ((x) ? zk_const_true : zk_const_false)

// ---------------------------------------------------------------------------
// Object header and type records
// ---------------------------------------------------------------------------
struct _zk_obj_type_t;
// Object structs begin with this header, which is what lets code holding just a word read the type
// before it knows the rest of the layout. Keep it the first member of any new object struct.
typedef struct _zk_obj_base_t {
    const struct _zk_obj_type_t *type;
} zk_obj_base_t;
typedef struct _zk_obj_type_t zk_obj_type_t;

typedef enum {
    PRINT_STR = 0,
    PRINT_REPR = 1,
    PRINT_EXC = 2,
    PRINT_JSON = 3,
    PRINT_RAW = 4,
    // A bit of its own, clear of the kinds 0 to 4, so it can be ORed onto one of them. Code that
    // compares kinds has to mask it off first.
    PRINT_EXC_SUBCLASS = 0x80,
} zk_print_kind_t;

// Room for a small iterator supplied by the caller of a getiter function, so that a loop need not
// allocate one. An iterator placed here is only good while the buffer exists, and must fit in the
// header plus three words.
typedef struct _zk_obj_iter_buf_t {
    zk_obj_base_t base;
    zk_obj_t buf[3];
} zk_obj_iter_buf_t;
// Size of the buffer counted in value words, rounded up, for reserving it on a stack of zk_obj_t.
// With 4-byte pointers that is (16 + 3) / 4 = 4.
#define ZK_OBJ_ITER_BUF_NSLOTS ((sizeof(zk_obj_iter_buf_t) + sizeof(zk_obj_t) - 1) / sizeof(zk_obj_t))

typedef struct _zk_buffer_info_t {
    void *buf;
    size_t len;
    int typecode;
} zk_buffer_info_t;
#define ZK_BUFFER_READ (1)
#define ZK_BUFFER_WRITE (2)
#define ZK_BUFFER_RW (ZK_BUFFER_READ | ZK_BUFFER_WRITE)
// Lies outside the two access bits, so it can be ORed with a read or write request.
#define ZK_BUFFER_RAISE_IF_UNSUPPORTED (4)

typedef zk_obj_t (*zk_make_new_fun_t)(const zk_obj_type_t *type, size_t n_args, size_t n_kw, const zk_obj_t *args);
typedef void (*zk_print_fun_t)(const zk_print_t *print, zk_obj_t o, zk_print_kind_t kind);
typedef zk_obj_t (*zk_call_fun_t)(zk_obj_t fun, size_t n_args, size_t n_kw, const zk_obj_t *args);
typedef zk_obj_t (*zk_unary_op_fun_t)(int op, zk_obj_t);
typedef zk_obj_t (*zk_binary_op_fun_t)(int op, zk_obj_t, zk_obj_t);
typedef void (*zk_attr_fun_t)(zk_obj_t self_in, qstr attr, zk_obj_t *dest);
typedef zk_obj_t (*zk_subscr_fun_t)(zk_obj_t self_in, zk_obj_t index, zk_obj_t value);
typedef zk_obj_t (*zk_getiter_fun_t)(zk_obj_t self_in, zk_obj_iter_buf_t *iter_buf);
typedef zk_obj_t (*zk_fun_1_t)(zk_obj_t);
// An iternext function takes just the iterator and returns the next item, or ZK_OBJ_STOP_ITERATION
// when there are no more.
typedef zk_fun_1_t zk_iternext_fun_t;
typedef int (*zk_buffer_fun_t)(zk_obj_t obj, zk_buffer_info_t *bufinfo, int flags);
// The iter slot holds a single pointer, so a type that needs its own getiter and its own iternext
// points the slot at such a pair and sets ZK_TYPE_FLAG_ITER_IS_CUSTOM.
typedef struct _zk_getiter_iternext_custom_t {
    zk_getiter_fun_t getiter;
    zk_iternext_fun_t iternext;
} zk_getiter_iternext_custom_t;

// Slot numbers, in the fixed slot order.
enum zk_type_slot_t {
    // The slot macros paste a bare slot name onto ZK_SLOT_ and ZK_SLOT_TYPE_, so a new slot needs
    // an entry here and a matching type define below. Its place here also fixes its byte in
    // slot_index.
    ZK_SLOT_make_new, ZK_SLOT_print, ZK_SLOT_call, ZK_SLOT_unary_op, ZK_SLOT_binary_op, ZK_SLOT_attr,
    ZK_SLOT_subscr, ZK_SLOT_iter, ZK_SLOT_buffer, ZK_SLOT_protocol, ZK_SLOT_parent, ZK_SLOT_locals_dict,
    ZK_SLOT_NUM,
};
// The slots array stores plain const void *, and these defines give the type each entry is cast
// back to. A wrong one compiles quietly and fails at the call.
#define ZK_SLOT_TYPE_make_new zk_make_new_fun_t
#define ZK_SLOT_TYPE_print zk_print_fun_t
#define ZK_SLOT_TYPE_call zk_call_fun_t
#define ZK_SLOT_TYPE_unary_op zk_unary_op_fun_t
#define ZK_SLOT_TYPE_binary_op zk_binary_op_fun_t
#define ZK_SLOT_TYPE_attr zk_attr_fun_t
#define ZK_SLOT_TYPE_subscr zk_subscr_fun_t
// Left untyped because the pointer means different things (a getiter, an iternext or a pair)
// depending on the ZK_TYPE_FLAG_ITER_ bits in the type's flags. Check those before casting.
#define ZK_SLOT_TYPE_iter const void *
#define ZK_SLOT_TYPE_buffer zk_buffer_fun_t
#define ZK_SLOT_TYPE_protocol const void *
#define ZK_SLOT_TYPE_parent const void *
#define ZK_SLOT_TYPE_locals_dict struct _zk_obj_dict_t *

// One byte per possible slot, so a type pays for a full pointer only for the slots it has. Storing
// entry number plus one leaves 0 free to mean absent, and a zeroed struct describes a type without
// slots.
typedef struct _zk_slot_indices_t {
    uint8_t v[ZK_SLOT_NUM];   // 0 = absent, n = entry n-1 of slots
} zk_slot_indices_t;

// Variable-sized record: the number of pointers at the end depends on the slots in use, so sizeof
// does not cover them, and a type must not be copied by plain assignment.
struct _zk_obj_type_t {
    zk_obj_base_t base;    // always &zk_type_type
    // A combination of the ZK_TYPE_FLAG_ bits below.
    uint16_t flags;
    // Only 16 bits wide, so a type's name must have a qstr number below 65536, a tighter limit
    // than the 19 bits of a qstr word.
    uint16_t name;         // qstr
    zk_slot_indices_t slot_index;
    // Packed in the order the type was defined in, not in slot-number order, so go through
    // slot_index to find an entry.
    const void *slots[];
};
// Offset of a slot's index byte, for walking base classes by slot position.
#define ZK_OBJ_TYPE_OFFSETOF_SLOT(slot) (offsetof(zk_obj_type_t, slot_index) + ZK_SLOT_##slot)

#define ZK_OBJ_TYPE_HAS_SLOT(t, slot) ((t)->slot_index.v[ZK_SLOT_##slot] != 0)
// The offset counts bytes from the start of the type, as ZK_OBJ_TYPE_OFFSETOF_SLOT gives it. One
// loop can thus search base classes for a slot chosen at run time.
#define ZK_OBJ_TYPE_HAS_SLOT_BY_OFFSET(t, offset) (((const uint8_t *)(t))[offset] != 0)
// The slot must be present: index 0 would read the entry before the start of slots. Use the
// OR_NULL form, or test with ZK_OBJ_TYPE_HAS_SLOT first.
#define ZK_OBJ_TYPE_GET_SLOT(t, slot) ((ZK_SLOT_TYPE_##slot)(t)->slots[(t)->slot_index.v[ZK_SLOT_##slot] - 1])
// Evaluates t several times, so pass a plain variable rather than a call.
#define ZK_OBJ_TYPE_GET_SLOT_OR_NULL(t, slot) \
    (ZK_OBJ_TYPE_HAS_SLOT(t, slot) ? ZK_OBJ_TYPE_GET_SLOT(t, slot) : (ZK_SLOT_TYPE_##slot)NULL)
// For types built in writable memory. Here n counts from 0 while the stored index counts from 1:
// setting print with n = 0 writes index 1 and slots[0]. The caller must have allocated more than n
// entries and must not use one n for two slots.
#define ZK_OBJ_TYPE_SET_SLOT(t, slot, value, n) \
    ((t)->slot_index.v[ZK_SLOT_##slot] = (n) + 1, (t)->slots[(n)] = (const void *)(value))

// Type flags.
#define ZK_TYPE_FLAG_NONE (0x0000)
#define ZK_TYPE_FLAG_IS_SUBCLASSED (0x0001)
#define ZK_TYPE_FLAG_HAS_SPECIAL_ACCESSORS (0x0002)
#define ZK_TYPE_FLAG_EQ_NOT_REFLEXIVE (0x0004)
#define ZK_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE (0x0008)
#define ZK_TYPE_FLAG_EQ_HAS_NEQ_TEST (0x0010)
#define ZK_TYPE_FLAG_BINDS_SELF (0x0020)
#define ZK_TYPE_FLAG_BUILTIN_FUN (0x0040)
// Zero, so a type that says nothing about iteration has this form. It can't be tested with &; mask
// with ZK_TYPE_FLAG_ITER_IS_STREAM and compare.
#define ZK_TYPE_FLAG_ITER_IS_GETITER (0x0000)
#define ZK_TYPE_FLAG_ITER_IS_ITERNEXT (0x0080)
#define ZK_TYPE_FLAG_ITER_IS_CUSTOM (0x0100)
// Both iteration bits together form a fourth case, not a mix of the other two. Testing just the
// ITERNEXT or CUSTOM bit would also match stream types.
#define ZK_TYPE_FLAG_ITER_IS_STREAM (ZK_TYPE_FLAG_ITER_IS_ITERNEXT | ZK_TYPE_FLAG_ITER_IS_CUSTOM)
// Read by zk_obj_is_instance_type and zk_obj_is_native_type, which split types into two groups by
// this bit alone.
#define ZK_TYPE_FLAG_INSTANCE_TYPE (0x0200)
#define ZK_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE (0x0400)
#define ZK_TYPE_FLAG_PRINT_JSON (0x0800)

// Compile-time slot numbering for read-only types: the listed slots get indices
// 1, 2, 3, ... in the order written.
template <int... S> consteval zk_slot_indices_t zk_make_slot_indices() {
    // Starts from all zeros, so slots that are not listed stay marked as absent.
    zk_slot_indices_t r = {};
    // An empty list would make a zero-length array, which C++ rejects; types without slots use
    // ZK_DEFINE_CONST_OBJ_TYPE_NO_SLOTS.
    int order[] = {S...};
    for (int i = 0; i < (int)sizeof...(S); ++i) {
        // Listing make_new, print, locals_dict gives v[0] = 1, v[1] = 2 and v[11] = 3. If a slot
        // is listed twice, the later index wins and the earlier value stays in the table
        // unreachable.
        r.v[order[i]] = (uint8_t)(i + 1);
    }
    return r;
}
// Returns its 25th argument. The caller's arguments push the descending numbers to the right, so
// the number that lands there is the count: with six arguments it is 6. It works for 1 to 24
// arguments; an empty list also counts as 1.
#define ZK_PP_NARGS_(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, _17, _18, _19, _20, _21, _22, _23, _24, N, ...) N
#define ZK_PP_NARGS(...) ZK_PP_NARGS_(__VA_ARGS__, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define ZK_PP_CAT_(a, b) a##b
// The extra level lets an argument such as ZK_PP_NARGS(...) expand to its number before ## joins
// the tokens. Pasting directly would join the macro's name instead.
#define ZK_PP_CAT(a, b) ZK_PP_CAT_(a, b)
#define ZK_SK_0()
// The ZK_SK_ family walks the (slot, value) pairs and keeps the slot names, turned into slot
// numbers. Only even counts are defined, so a list with a missing value ends in an unknown name
// and does not compile.
#define ZK_SK_2(s, v) ZK_SLOT_##s
#define ZK_SK_4(s, v, ...) ZK_SLOT_##s, ZK_SK_2(__VA_ARGS__)
#define ZK_SK_6(s, v, ...) ZK_SLOT_##s, ZK_SK_4(__VA_ARGS__)
#define ZK_SK_8(s, v, ...) ZK_SLOT_##s, ZK_SK_6(__VA_ARGS__)
#define ZK_SK_10(s, v, ...) ZK_SLOT_##s, ZK_SK_8(__VA_ARGS__)
#define ZK_SK_12(s, v, ...) ZK_SLOT_##s, ZK_SK_10(__VA_ARGS__)
#define ZK_SK_14(s, v, ...) ZK_SLOT_##s, ZK_SK_12(__VA_ARGS__)
#define ZK_SK_16(s, v, ...) ZK_SLOT_##s, ZK_SK_14(__VA_ARGS__)
#define ZK_SK_18(s, v, ...) ZK_SLOT_##s, ZK_SK_16(__VA_ARGS__)
#define ZK_SK_20(s, v, ...) ZK_SLOT_##s, ZK_SK_18(__VA_ARGS__)
#define ZK_SK_22(s, v, ...) ZK_SLOT_##s, ZK_SK_20(__VA_ARGS__)
// Twelve pairs are the limit, which matches ZK_SLOT_NUM. Another slot would need a further step
// here, in ZK_SV_ and in ZK_PP_NARGS.
#define ZK_SK_24(s, v, ...) ZK_SLOT_##s, ZK_SK_22(__VA_ARGS__)
// The ZK_SV_ family walks the same list but keeps the values. Both families go through the pairs
// in the same order, which makes index n written by zk_make_slot_indices refer to entry n - 1.
#define ZK_SV_2(s, v) (const void *)(v)
#define ZK_SV_4(s, v, ...) (const void *)(v), ZK_SV_2(__VA_ARGS__)
#define ZK_SV_6(s, v, ...) (const void *)(v), ZK_SV_4(__VA_ARGS__)
#define ZK_SV_8(s, v, ...) (const void *)(v), ZK_SV_6(__VA_ARGS__)
#define ZK_SV_10(s, v, ...) (const void *)(v), ZK_SV_8(__VA_ARGS__)
#define ZK_SV_12(s, v, ...) (const void *)(v), ZK_SV_10(__VA_ARGS__)
#define ZK_SV_14(s, v, ...) (const void *)(v), ZK_SV_12(__VA_ARGS__)
#define ZK_SV_16(s, v, ...) (const void *)(v), ZK_SV_14(__VA_ARGS__)
#define ZK_SV_18(s, v, ...) (const void *)(v), ZK_SV_16(__VA_ARGS__)
#define ZK_SV_20(s, v, ...) (const void *)(v), ZK_SV_18(__VA_ARGS__)
#define ZK_SV_22(s, v, ...) (const void *)(v), ZK_SV_20(__VA_ARGS__)
#define ZK_SV_24(s, v, ...) (const void *)(v), ZK_SV_22(__VA_ARGS__)

// Defines a read-only type from (slot, value) pairs, e.g.
//   ZK_DEFINE_CONST_OBJ_TYPE(zk_type_list, ZK_QSTR_list, ZK_TYPE_FLAG_NONE,
//       make_new, list_make_new, print, list_print, locals_dict, &list_locals_dict);
#define ZK_DEFINE_CONST_OBJ_TYPE(_name, _qname, _flags, ...)                              \
    const zk_obj_type_t _name = {                                                          \
        {&zk_type_type}, (uint16_t)(_flags), (uint16_t)(_qname),                           \
        zk_make_slot_indices<ZK_PP_CAT(ZK_SK_, ZK_PP_NARGS(__VA_ARGS__))(__VA_ARGS__)>(),  \
        {ZK_PP_CAT(ZK_SV_, ZK_PP_NARGS(__VA_ARGS__))(__VA_ARGS__)}}
// A type with no slots at all.
#define ZK_DEFINE_CONST_OBJ_TYPE_NO_SLOTS(_name, _qname, _flags) \
    const zk_obj_type_t _name = {{&zk_type_type}, (uint16_t)(_flags), (uint16_t)(_qname), {}, {}}

// ---------------------------------------------------------------------------
// Operators
// ---------------------------------------------------------------------------
enum {
    // These four sit below ZK_UNARY_OP_NUM_BYTECODE, which sets them apart from the operations
    // used only inside the runtime.
    ZK_UNARY_OP_POSITIVE, ZK_UNARY_OP_NEGATIVE, ZK_UNARY_OP_INVERT, ZK_UNARY_OP_NOT,
    ZK_UNARY_OP_NUM_BYTECODE,
    // Reuses the value 4 of the count before it, because a count is not itself an operation and
    // must leave no gap in the numbering.
    ZK_UNARY_OP_BOOL = ZK_UNARY_OP_NUM_BYTECODE, ZK_UNARY_OP_LEN, ZK_UNARY_OP_HASH, ZK_UNARY_OP_ABS,
    ZK_UNARY_OP_INT_MAYBE, ZK_UNARY_OP_FLOAT_MAYBE, ZK_UNARY_OP_COMPLEX_MAYBE, ZK_UNARY_OP_SIZEOF,
    ZK_UNARY_OP_NUM_RUNTIME,
};
enum {
    ZK_BINARY_OP_LESS, ZK_BINARY_OP_MORE, ZK_BINARY_OP_EQUAL, ZK_BINARY_OP_LESS_EQUAL,
    ZK_BINARY_OP_MORE_EQUAL, ZK_BINARY_OP_NOT_EQUAL, ZK_BINARY_OP_IN, ZK_BINARY_OP_IS,
    ZK_BINARY_OP_EXCEPTION_MATCH,
    // The in-place, plain and reverse operators are three blocks of 13 in the same order, so one
    // form turns into another by adding a constant. INPLACE_ADD is 14, ADD is 27 and REVERSE_ADD
    // is 42. Insert a new operator at the same place in all three.
    ZK_BINARY_OP_INPLACE_OR, ZK_BINARY_OP_INPLACE_XOR, ZK_BINARY_OP_INPLACE_AND,
    ZK_BINARY_OP_INPLACE_LSHIFT, ZK_BINARY_OP_INPLACE_RSHIFT, ZK_BINARY_OP_INPLACE_ADD,
    ZK_BINARY_OP_INPLACE_SUBTRACT, ZK_BINARY_OP_INPLACE_MULTIPLY, ZK_BINARY_OP_INPLACE_MAT_MULTIPLY,
    ZK_BINARY_OP_INPLACE_FLOOR_DIVIDE, ZK_BINARY_OP_INPLACE_TRUE_DIVIDE, ZK_BINARY_OP_INPLACE_MODULO,
    ZK_BINARY_OP_INPLACE_POWER,
    ZK_BINARY_OP_OR, ZK_BINARY_OP_XOR, ZK_BINARY_OP_AND, ZK_BINARY_OP_LSHIFT, ZK_BINARY_OP_RSHIFT,
    ZK_BINARY_OP_ADD, ZK_BINARY_OP_SUBTRACT, ZK_BINARY_OP_MULTIPLY, ZK_BINARY_OP_MAT_MULTIPLY,
    ZK_BINARY_OP_FLOOR_DIVIDE, ZK_BINARY_OP_TRUE_DIVIDE, ZK_BINARY_OP_MODULO, ZK_BINARY_OP_POWER,
    ZK_BINARY_OP_NUM_BYTECODE,
    // DIVMOD takes the value 35 of the count before it. DIVMOD and CONTAINS fill the two numbers
    // between the plain and the reverse block, which is why the reverse distance is 15 and not 13.
    ZK_BINARY_OP_DIVMOD = ZK_BINARY_OP_NUM_BYTECODE, ZK_BINARY_OP_CONTAINS,
    ZK_BINARY_OP_REVERSE_OR, ZK_BINARY_OP_REVERSE_XOR, ZK_BINARY_OP_REVERSE_AND,
    ZK_BINARY_OP_REVERSE_LSHIFT, ZK_BINARY_OP_REVERSE_RSHIFT, ZK_BINARY_OP_REVERSE_ADD,
    ZK_BINARY_OP_REVERSE_SUBTRACT, ZK_BINARY_OP_REVERSE_MULTIPLY, ZK_BINARY_OP_REVERSE_MAT_MULTIPLY,
    ZK_BINARY_OP_REVERSE_FLOOR_DIVIDE, ZK_BINARY_OP_REVERSE_TRUE_DIVIDE, ZK_BINARY_OP_REVERSE_MODULO,
    ZK_BINARY_OP_REVERSE_POWER,
    ZK_BINARY_OP_NUM_RUNTIME,
    // These two lie at and above ZK_BINARY_OP_NUM_RUNTIME, so a table sized by that count has no
    // entry for them. They have to be turned into IN or IS with a negated result before such a
    // table is used.
    ZK_BINARY_OP_NOT_IN = ZK_BINARY_OP_NUM_RUNTIME, ZK_BINARY_OP_IS_NOT,
};
// Pins the numbering, so that adding or moving an operator stops the build instead of quietly
// shifting the codes.
static_assert(ZK_UNARY_OP_NUM_RUNTIME == 12 && ZK_BINARY_OP_NUM_BYTECODE == 35);
static_assert(ZK_BINARY_OP_REVERSE_POWER == 49 && ZK_BINARY_OP_IS_NOT == 51);
// Checks the two distances between the operator blocks on ADD, as a sample for the rest.
static_assert(ZK_BINARY_OP_INPLACE_ADD == ZK_BINARY_OP_ADD - 13 && ZK_BINARY_OP_REVERSE_ADD == ZK_BINARY_OP_ADD + 15);

// ---------------------------------------------------------------------------
// Hash maps and sets (py/map.cpp)
// ---------------------------------------------------------------------------
typedef struct _zk_map_elem_t {
    zk_obj_t key;
    zk_obj_t value;
} zk_map_elem_t;
// Same layout as zk_map_elem_t; the constant map macros cast arrays of this type to it.
typedef struct _zk_rom_map_elem_t {
    zk_rom_obj_t key;
    zk_rom_obj_t value;
} zk_rom_map_elem_t;

typedef struct _zk_map_t {
    // Promises that the keys are all qstr words, which can be compared as words. Code that adds
    // another kind of key has to clear it.
    size_t all_keys_are_qstrs : 1;
    // Marks a table the map does not own, such as a static array, which must not be grown,
    // replaced or freed.
    size_t is_fixed : 1;
    // The entries stand in sequence rather than at hashed positions, so their order carries
    // meaning and removal must not disturb it.
    size_t is_ordered : 1;
    // Shares one size_t with the three flags, leaving 29 bits for the count when size_t has 32.
    size_t used : (8 * sizeof(size_t) - 3);
    // Number of slots in table, without the hidden extra element described at ZK_MAP_BIG_TABLE.
    size_t alloc;
    zk_map_elem_t *table;
} zk_map_t;

typedef enum _zk_map_lookup_kind_t {
    // The values act as bits: 1 allows adding and 2 allows removing, so 3 is both and 0 is a plain
    // search.
    ZK_MAP_LOOKUP = 0,
    ZK_MAP_LOOKUP_ADD_IF_NOT_FOUND = 1,
    ZK_MAP_LOOKUP_REMOVE_IF_FOUND = 2,
    ZK_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND = 3,
} zk_map_lookup_kind_t;

// Walking a map means going over pos from 0 to alloc - 1 and skipping slots that fail this test;
// used counts entries but does not say where they are. There is no bounds check on pos.
static inline bool zk_map_slot_is_filled(const zk_map_t *map, size_t pos) {
    return map->table[pos].key != ZK_OBJ_NULL && map->table[pos].key != ZK_OBJ_SENTINEL;
}
// Hash tables of more than ZK_MAP_BIG_TABLE slots carry one hidden element past the last
// slot that counts the deleted-slot markers (so that they count toward the fill that
// triggers a rebuild); copies of a table must take it along.
#define ZK_MAP_BIG_TABLE (256)
static inline size_t zk_map_table_len(const zk_map_t *map) {
    // The comparison adds 0 or 1. A hashed map with alloc 256 has 256 elements and one with alloc
    // 257 has 258; an ordered or fixed map of 1000 has just 1000. Use this, not alloc, when
    // sizing, copying or freeing a table.
    return map->alloc + (map->alloc > ZK_MAP_BIG_TABLE && !map->is_ordered && !map->is_fixed);
}
void zk_map_init(zk_map_t *map, size_t n);
void zk_map_init_fixed_table(zk_map_t *map, size_t n, const zk_obj_t *table);
zk_map_t *zk_map_new(size_t n);
void zk_map_deinit(zk_map_t *map);
void zk_map_free(zk_map_t *map);
zk_map_elem_t *zk_map_lookup(zk_map_t *map, zk_obj_t index, zk_map_lookup_kind_t lookup_kind);
zk_obj_t zk_map_rehash(zk_map_t *map);
void zk_map_clear(zk_map_t *map);
void zk_map_dump(zk_map_t *map);

typedef struct _zk_set_t {
    size_t alloc;
    size_t used;
    zk_obj_t *table;
    // Code that fills a slot before this position must move it back, or pop would miss that item.
    size_t pop_pos;     // no slot before it is filled: where pop starts looking
} zk_set_t;
// Set slots hold just the key word, with the same two words for unfilled slots as in maps.
static inline bool zk_set_slot_is_filled(const zk_set_t *set, size_t pos) {
    return set->table[pos] != ZK_OBJ_NULL && set->table[pos] != ZK_OBJ_SENTINEL;
}
// Same rule as zk_map_table_len, without the exceptions because a set has no ordered or fixed
// form.
static inline size_t zk_set_table_len(const zk_set_t *set) {
    return set->alloc + (set->alloc > ZK_MAP_BIG_TABLE);
}
void zk_set_init(zk_set_t *set, size_t n);
zk_obj_t zk_set_lookup(zk_set_t *set, zk_obj_t index, zk_map_lookup_kind_t lookup_kind);
zk_obj_t zk_set_remove_first(zk_set_t *set);
void zk_set_clear(zk_set_t *set);

// ---------------------------------------------------------------------------
// Common object layouts
// ---------------------------------------------------------------------------
typedef struct _zk_obj_dict_t {
    zk_obj_base_t base;
    // Embedded, not pointed to, so a map pointer taken from a dict stays valid only as long as the
    // dict object does.
    zk_map_t map;
} zk_obj_dict_t;

// The items follow the header in the same allocation, so the length is settled when the tuple is
// allocated; see zk_obj_malloc_var.
typedef struct _zk_obj_tuple_t {
    zk_obj_base_t base;
    size_t len;
    zk_obj_t items[];
} zk_obj_tuple_t;
// A read-only tuple with a fixed number of items.
typedef struct _zk_rom_obj_tuple_t {
    zk_obj_base_t base;
    size_t len;
    zk_rom_obj_t items[];
} zk_rom_obj_tuple_t;

// Unlike a tuple, the items are a separate block, so the list can grow while its own address stays
// the same. A pointer to items taken earlier may be stale after such a change.
typedef struct _zk_obj_list_t {
    zk_obj_base_t base;
    // Capacity of items, at least len. Entries from len up to alloc are spare and hold no list
    // items.
    size_t alloc;
    size_t len;
    zk_obj_t *items;
} zk_obj_list_t;

// Layout of string values that are not qstr words. A str may also be a bare qstr with none of
// these fields, so read through the GET_STR_ macros or the zk_obj_str_ functions unless the qstr
// case is ruled out.
typedef struct _zk_obj_str_t {
    zk_obj_base_t base;
    size_t hash;
    size_t len;
    const byte *data;
} zk_obj_str_t;

typedef struct _zk_obj_module_t {
    zk_obj_base_t base;
    zk_obj_dict_t *globals;
} zk_obj_module_t;

typedef struct _zk_obj_singleton_t {
    zk_obj_base_t base;
    qstr_short_t name;
} zk_obj_singleton_t;

typedef struct _zk_obj_slice_t {
    zk_obj_base_t base;
    zk_obj_t start;
    zk_obj_t stop;
    zk_obj_t step;
} zk_obj_slice_t;

typedef struct _zk_obj_float_t {   // unused with the word encoding; kept for the type name
    zk_obj_base_t base;
    zk_float_t value;
} zk_obj_float_t;

// One extra step between a variable and its value. Functions that share the cell see each other's
// assignments, which copying the value would not allow.
typedef struct _zk_obj_cell_t {
    zk_obj_base_t base;
    zk_obj_t obj;
} zk_obj_cell_t;

typedef struct _zk_obj_bound_meth_t {
    zk_obj_base_t base;
    zk_obj_t meth;
    zk_obj_t self;
} zk_obj_bound_meth_t;

typedef struct _zk_obj_property_t {
    zk_obj_base_t base;
    zk_obj_t proxy[3];   // getter, setter, deleter
} zk_obj_property_t;

// Static and class methods have the same layout; only the type pointer in base tells them apart.
typedef struct _zk_obj_static_class_method_t {
    zk_obj_base_t base;
    zk_obj_t fun;
} zk_obj_static_class_method_t;
typedef struct _zk_rom_obj_static_class_method_t {
    zk_obj_base_t base;
    zk_rom_obj_t fun;
} zk_rom_obj_static_class_method_t;

// Built-in functions.
typedef zk_obj_t (*zk_fun_0_t)(void);
typedef zk_obj_t (*zk_fun_2_t)(zk_obj_t, zk_obj_t);
typedef zk_obj_t (*zk_fun_3_t)(zk_obj_t, zk_obj_t, zk_obj_t);
typedef zk_obj_t (*zk_fun_var_t)(size_t n, const zk_obj_t *);
// Keyword arguments arrive in a separate map, so n counts the positional ones only.
typedef zk_obj_t (*zk_fun_kw_t)(size_t n, const zk_obj_t *, zk_map_t *);

// The struct does not record the number of arguments: the type pointer, zk_type_fun_builtin_0 to
// _3, says which union member is valid. Calling through another member would pass the wrong
// arguments.
typedef struct _zk_obj_fun_builtin_fixed_t {
    zk_obj_base_t base;
    union {
        zk_fun_0_t _0;
        zk_fun_1_t _1;
        zk_fun_2_t _2;
        zk_fun_3_t _3;
    } fun;
} zk_obj_fun_builtin_fixed_t;

// Signature word: bit 0 takes keywords, bits 1..16 max positional, bits 17..31 min positional.
#define ZK_OBJ_FUN_ARGS_MAX (0xffff)
// For 1 to 2 arguments without keywords the word is (1 << 17) | (2 << 1) = 0x20004. The maximum
// must not exceed 0xffff, or it spills into the minimum, which itself has 15 bits.
#define ZK_OBJ_FUN_MAKE_SIG(n_args_min, n_args_max, takes_kw) \
    ((uint32_t)((((uint32_t)(n_args_min)) << 17) | (((uint32_t)(n_args_max)) << 1) | ((takes_kw) ? 1 : 0)))

typedef struct _zk_obj_fun_builtin_var_t {
    zk_obj_base_t base;
    // Bit 0 also selects the member of the union below: set means kw, clear means var.
    uint32_t sig;
    union {
        zk_fun_var_t var;
        zk_fun_kw_t kw;
    } fun;
} zk_obj_fun_builtin_var_t;

// Sets the type and the matching union member together, so a function with the wrong number of
// parameters is rejected by the compiler.
#define ZK_DEFINE_CONST_FUN_OBJ_0(obj_name, fun_name) \
    const zk_obj_fun_builtin_fixed_t obj_name = {{&zk_type_fun_builtin_0}, {._0 = fun_name}}
#define ZK_DEFINE_CONST_FUN_OBJ_1(obj_name, fun_name) \
    const zk_obj_fun_builtin_fixed_t obj_name = {{&zk_type_fun_builtin_1}, {._1 = fun_name}}
#define ZK_DEFINE_CONST_FUN_OBJ_2(obj_name, fun_name) \
    const zk_obj_fun_builtin_fixed_t obj_name = {{&zk_type_fun_builtin_2}, {._2 = fun_name}}
#define ZK_DEFINE_CONST_FUN_OBJ_3(obj_name, fun_name) \
    const zk_obj_fun_builtin_fixed_t obj_name = {{&zk_type_fun_builtin_3}, {._3 = fun_name}}
// The maximum field is filled with ones, which stands for no upper limit.
#define ZK_DEFINE_CONST_FUN_OBJ_VAR(obj_name, n_args_min, fun_name) \
    const zk_obj_fun_builtin_var_t obj_name = {{&zk_type_fun_builtin_var}, ZK_OBJ_FUN_MAKE_SIG(n_args_min, ZK_OBJ_FUN_ARGS_MAX, false), {.var = fun_name}}
// Both bounds are inclusive. The function gets the actual count in n and has to fill in defaults
// for missing arguments itself.
#define ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(obj_name, n_args_min, n_args_max, fun_name) \
    const zk_obj_fun_builtin_var_t obj_name = {{&zk_type_fun_builtin_var}, ZK_OBJ_FUN_MAKE_SIG(n_args_min, n_args_max, false), {.var = fun_name}}
// Sets the keyword bit and the kw member together; they must agree, since the two function types
// take different parameters.
#define ZK_DEFINE_CONST_FUN_OBJ_KW(obj_name, n_args_min, fun_name) \
    const zk_obj_fun_builtin_var_t obj_name = {{&zk_type_fun_builtin_var}, ZK_OBJ_FUN_MAKE_SIG(n_args_min, ZK_OBJ_FUN_ARGS_MAX, true), {.kw = fun_name}}

// In C++ a const object at namespace scope is private to its source file unless it was first
// declared extern. The file that defines the function object therefore needs this declaration too,
// ahead of the definition.
#define ZK_DECLARE_CONST_FUN_OBJ_0(obj_name) extern const zk_obj_fun_builtin_fixed_t obj_name
#define ZK_DECLARE_CONST_FUN_OBJ_1(obj_name) extern const zk_obj_fun_builtin_fixed_t obj_name
#define ZK_DECLARE_CONST_FUN_OBJ_2(obj_name) extern const zk_obj_fun_builtin_fixed_t obj_name
#define ZK_DECLARE_CONST_FUN_OBJ_3(obj_name) extern const zk_obj_fun_builtin_fixed_t obj_name
#define ZK_DECLARE_CONST_FUN_OBJ_VAR(obj_name) extern const zk_obj_fun_builtin_var_t obj_name
#define ZK_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(obj_name) extern const zk_obj_fun_builtin_var_t obj_name
#define ZK_DECLARE_CONST_FUN_OBJ_KW(obj_name) extern const zk_obj_fun_builtin_var_t obj_name

// Read-only maps and dicts over zk_rom_map_elem_t arrays.
#define ZK_DEFINE_CONST_MAP(map_name, table_name) \
    const zk_map_t map_name = {1, 1, 1, ZK_ARRAY_SIZE(table_name), ZK_ARRAY_SIZE(table_name), (zk_map_elem_t *)(zk_rom_map_elem_t *)table_name}
// The three ones mark the map as qstr-keyed, fixed and ordered, so the table must hold only qstr
// keys. Both used and alloc are n, so it counts as full with no empty slots. The casts drop const
// from the table, and is_fixed is what warns map code off.
#define ZK_DEFINE_CONST_DICT_WITH_SIZE(dict_name, table_name, n) \
    const zk_obj_dict_t dict_name = {{&zk_type_dict}, {1, 1, 1, n, n, (zk_map_elem_t *)(zk_rom_map_elem_t *)table_name}}
// Takes the size from the array itself, so table_name must be a real array whose length is visible
// here, not a pointer.
#define ZK_DEFINE_CONST_DICT(dict_name, table_name) ZK_DEFINE_CONST_DICT_WITH_SIZE(dict_name, table_name, ZK_ARRAY_SIZE(table_name))
// A fixed, ordered dict in writable memory (module dicts that programs may change).
#define ZK_DEFINE_MUTABLE_DICT(dict_name, table_name) \
    zk_obj_dict_t dict_name = {{&zk_type_dict}, {1, 1, 1, ZK_ARRAY_SIZE(table_name), ZK_ARRAY_SIZE(table_name), (zk_map_elem_t *)(zk_rom_map_elem_t *)table_name}}

// Read-only tuples of n items: ZK_DEFINE_CONST_TUPLE(name, n, {items...}).
template <size_t N> struct zk_rom_obj_tuple_n_t {
    // The members match zk_obj_tuple_t in order and type, so a pointer to this struct can serve as
    // a tuple. The array needs a fixed size N so that a constant can be laid out by the compiler.
    zk_obj_base_t base;
    // Readers go by this field, not by N, so it must be set to the same number.
    size_t len;
    zk_rom_obj_t items[N];
};

// Registers a built-in module; tools/makeqstrdata.py collects these into the module table.
//   ZK_REGISTER_MODULE(ZK_QSTR_json, zk_module_json);
#define ZK_REGISTER_MODULE(module_name, obj_module) static_assert(true, "")
// The same for a portable module that only the board firmware has.
#define ZK_REGISTER_BOARD_MODULE(module_name, obj_module) static_assert(true, "")

// ---------------------------------------------------------------------------
// Built-in types (defined where the type lives)
// ---------------------------------------------------------------------------
extern const zk_obj_type_t zk_type_type;
// These extern lines are also what gives the const definitions external linkage, so a file that
// defines a type must see this header first.
extern const zk_obj_type_t zk_type_object;
extern const zk_obj_type_t zk_type_NoneType;
extern const zk_obj_type_t zk_type_bool;
extern const zk_obj_type_t zk_type_int;
extern const zk_obj_type_t zk_type_str;
extern const zk_obj_type_t zk_type_bytes;
extern const zk_obj_type_t zk_type_bytearray;
extern const zk_obj_type_t zk_type_memoryview;
extern const zk_obj_type_t zk_type_float;
extern const zk_obj_type_t zk_type_complex;
extern const zk_obj_type_t zk_type_tuple;
extern const zk_obj_type_t zk_type_list;
extern const zk_obj_type_t zk_type_map;        // map() iterator
extern const zk_obj_type_t zk_type_enumerate;
extern const zk_obj_type_t zk_type_filter;
extern const zk_obj_type_t zk_type_deque;
extern const zk_obj_type_t zk_type_dict;
extern const zk_obj_type_t zk_type_ordereddict;
extern const zk_obj_type_t zk_type_range;
extern const zk_obj_type_t zk_type_set;
extern const zk_obj_type_t zk_type_frozenset;
extern const zk_obj_type_t zk_type_slice;
extern const zk_obj_type_t zk_type_zip;
extern const zk_obj_type_t zk_type_array;
extern const zk_obj_type_t zk_type_super;
extern const zk_obj_type_t zk_type_gen_wrap;
extern const zk_obj_type_t zk_type_gen_instance;
extern const zk_obj_type_t zk_type_coro_wrap;
extern const zk_obj_type_t zk_type_coro_instance;
// One type per argument count; the constant function macros choose among them, and the type is the
// only record of the count.
extern const zk_obj_type_t zk_type_fun_builtin_0;
extern const zk_obj_type_t zk_type_fun_builtin_1;
extern const zk_obj_type_t zk_type_fun_builtin_2;
extern const zk_obj_type_t zk_type_fun_builtin_3;
extern const zk_obj_type_t zk_type_fun_builtin_var;
extern const zk_obj_type_t zk_type_fun_bc;
extern const zk_obj_type_t zk_type_closure;
extern const zk_obj_type_t zk_type_cell;
extern const zk_obj_type_t zk_type_bound_meth;
extern const zk_obj_type_t zk_type_module;
extern const zk_obj_type_t zk_type_staticmethod;
extern const zk_obj_type_t zk_type_classmethod;
extern const zk_obj_type_t zk_type_property;
extern const zk_obj_type_t zk_type_stringio;
extern const zk_obj_type_t zk_type_bytesio;
extern const zk_obj_type_t zk_type_reversed;
extern const zk_obj_type_t zk_type_singleton;
extern const zk_obj_type_t zk_type_traceback;

// Exception types (py/objexcept.cpp).
extern const zk_obj_type_t zk_type_BaseException;
extern const zk_obj_type_t zk_type_ArithmeticError;
extern const zk_obj_type_t zk_type_AssertionError;
extern const zk_obj_type_t zk_type_AttributeError;
extern const zk_obj_type_t zk_type_EOFError;
extern const zk_obj_type_t zk_type_Exception;
extern const zk_obj_type_t zk_type_GeneratorExit;
extern const zk_obj_type_t zk_type_ImportError;
extern const zk_obj_type_t zk_type_IndentationError;
extern const zk_obj_type_t zk_type_IndexError;
extern const zk_obj_type_t zk_type_KeyboardInterrupt;
extern const zk_obj_type_t zk_type_ReloadException;
extern const zk_obj_type_t zk_type_KeyError;
extern const zk_obj_type_t zk_type_LookupError;
extern const zk_obj_type_t zk_type_MemoryError;
extern const zk_obj_type_t zk_type_NameError;
extern const zk_obj_type_t zk_type_NotImplementedError;
extern const zk_obj_type_t zk_type_OSError;
extern const zk_obj_type_t zk_type_TimeoutError;
extern const zk_obj_type_t zk_type_ConnectionError;
extern const zk_obj_type_t zk_type_BrokenPipeError;
extern const zk_obj_type_t zk_type_OverflowError;
extern const zk_obj_type_t zk_type_RuntimeError;
extern const zk_obj_type_t zk_type_StopAsyncIteration;
extern const zk_obj_type_t zk_type_StopIteration;
extern const zk_obj_type_t zk_type_SyntaxError;
extern const zk_obj_type_t zk_type_SystemExit;
extern const zk_obj_type_t zk_type_TypeError;
extern const zk_obj_type_t zk_type_UnicodeError;
extern const zk_obj_type_t zk_type_ValueError;
extern const zk_obj_type_t zk_type_ZeroDivisionError;
extern const zk_obj_type_t zk_type_Warning;
extern const zk_obj_type_t zk_type_FutureWarning;

// Constant objects.
extern const zk_obj_singleton_t zk_const_ellipsis_obj;
extern const zk_obj_singleton_t zk_const_notimplemented_obj;
extern const struct _zk_obj_tuple_t zk_const_empty_tuple_obj;
extern const zk_obj_dict_t zk_const_empty_dict_obj;
// Gives the address of a read-only object as a plain word. The cast drops const, so take care not
// to write through it. Comparing with == is enough to recognise the object.
#define zk_const_empty_tuple (ZK_OBJ_FROM_PTR(&zk_const_empty_tuple_obj))
#define zk_const_notimplemented (ZK_OBJ_FROM_PTR(&zk_const_notimplemented_obj))
#define zk_const_ellipsis (ZK_OBJ_FROM_PTR(&zk_const_ellipsis_obj))

// ---------------------------------------------------------------------------
// Type tests (inline-cheap)
// ---------------------------------------------------------------------------
static inline bool zk_obj_is_type(zk_const_obj_t o, const zk_obj_type_t *t) {
    // Compares the exact type, so an instance of a subclass does not match. The null test is
    // needed because word 0 passes zk_obj_is_obj. ZK_OBJ_SENTINEL is not filtered out and must not
    // be passed in.
    return zk_obj_is_obj(o) && o != ZK_OBJ_NULL && ((const zk_obj_base_t *)o)->type == t;
}
static inline bool zk_obj_is_exact_type(zk_const_obj_t o, const zk_obj_type_t *t) { return zk_obj_is_type(o, t); }
// Bools are whole immediate words, so no header is read and any word can be passed.
static inline bool zk_obj_is_bool(zk_const_obj_t o) { return o == zk_const_false || o == zk_const_true; }
// A bool does not count as an int here, since True and False are immediates; code that wants to
// accept them has to ask separately. Both the small and the object form are accepted.
static inline bool zk_obj_is_int(zk_const_obj_t o) { return zk_obj_is_small_int(o) || zk_obj_is_type(o, &zk_type_int); }
// True for either form of a string, a qstr word or a zk_type_str object. Bytes and subclasses of
// str give false.
static inline bool zk_obj_is_str(zk_const_obj_t o) { return zk_obj_is_qstr(o) || zk_obj_is_type(o, &zk_type_str); }
static inline bool zk_obj_is_instance_type(const zk_obj_type_t *t) { return (t->flags & ZK_TYPE_FLAG_INSTANCE_TYPE) != 0; }
static inline bool zk_obj_is_native_type(const zk_obj_type_t *t) { return (t->flags & ZK_TYPE_FLAG_INSTANCE_TYPE) == 0; }
bool zk_obj_is_str_or_bytes(zk_const_obj_t o);
bool zk_obj_is_fun(zk_const_obj_t o);
bool zk_obj_is_tuple_compatible(zk_const_obj_t o);
bool zk_obj_is_dict_or_ordereddict(zk_const_obj_t o);
bool zk_obj_is_callable(zk_obj_t o);

// The type of a value (non-pointer words map to int, str, NoneType, bool, float).
// Objects are the common case and are answered inline.
const zk_obj_type_t *zk_obj_get_type_slow(zk_const_obj_t o_in);
// Unlike zk_obj_is_type this does not look for null: word 0 and ZK_OBJ_SENTINEL would be followed
// as pointers, so rule them out first.
static inline const zk_obj_type_t *zk_obj_get_type(zk_const_obj_t o_in) {
    if (zk_obj_is_obj(o_in)) {
        return ((const zk_obj_base_t *)o_in)->type;
    }
    return zk_obj_get_type_slow(o_in);
}
const char *zk_obj_get_type_str(zk_const_obj_t o_in);
// The stored name has 16 bits and is widened back to a qstr here.
#define zk_obj_get_type_qstr(o_in) ((qstr)(zk_obj_get_type((o_in))->name))
bool zk_obj_is_subclass_fast(zk_const_obj_t object, zk_const_obj_t classinfo);

// Object allocation: raises MemoryError on failure, sets the type.
#define zk_obj_malloc(struct_type, obj_type) ((struct_type *)zk_obj_malloc_helper(sizeof(struct_type), obj_type))
// For structs ending in a variable array. The size is var_num items plus the offset of the array:
// a tuple of 3 takes 8 + 3 * 4 = 20 bytes with 4-byte words. It uses offsetof, not sizeof, because
// the array begins at that offset. The length field is left for the caller to set.
#define zk_obj_malloc_var(struct_type, var_field, var_type, var_num, obj_type) \
    ((struct_type *)zk_obj_malloc_helper(zk_size_mul_add(sizeof(var_type), (var_num), offsetof(struct_type, var_field)), obj_type))
#define zk_obj_malloc_with_finaliser(struct_type, obj_type) \
    ((struct_type *)zk_obj_malloc_with_finaliser_helper(sizeof(struct_type), obj_type))
void *zk_obj_malloc_helper(size_t num_bytes, const zk_obj_type_t *type);
void *zk_obj_malloc_with_finaliser_helper(size_t num_bytes, const zk_obj_type_t *type);

// ---------------------------------------------------------------------------
// Constructors
// ---------------------------------------------------------------------------
zk_obj_t zk_obj_new_type(qstr name, zk_obj_t bases_tuple, zk_obj_t locals_dict);
// The argument can lie outside the small range, so callers should not assume a tagged word comes
// back; test with zk_obj_is_int.
zk_obj_t zk_obj_new_int(zk_int_t value);
zk_obj_t zk_obj_new_int_from_uint(zk_uint_t value);
zk_obj_t zk_obj_new_int_from_str_len(const char **str, size_t len, bool neg, unsigned int base);
zk_obj_t zk_obj_new_int_from_ll(long long val);
zk_obj_t zk_obj_new_int_from_ull(unsigned long long val);
zk_obj_t zk_obj_new_int_from_float(zk_float_t val);
zk_obj_t zk_obj_new_str(const char *data, size_t len);        // checks UTF-8, interns if known
zk_obj_t zk_obj_new_str_via_qstr(const char *data, size_t len);
zk_obj_t zk_obj_new_str_from_cstr(const char *str);
zk_obj_t zk_obj_new_str_copy(const zk_obj_type_t *type, const byte *data, size_t len);
zk_obj_t zk_obj_new_str_of_type(const zk_obj_type_t *type, const byte *data, size_t len);
zk_obj_t zk_obj_new_str_from_vstr(vstr_t *vstr);
zk_obj_t zk_obj_new_str_from_utf8_vstr(vstr_t *vstr);
zk_obj_t zk_obj_new_str_type_from_vstr(const zk_obj_type_t *type, vstr_t *vstr);
zk_obj_t zk_obj_new_bytes(const byte *data, size_t len);
zk_obj_t zk_obj_new_bytes_from_vstr(vstr_t *vstr);
zk_obj_t zk_obj_new_bytes_of_zeros(size_t len);
zk_obj_t zk_obj_new_bytearray(size_t n, const void *items);
zk_obj_t zk_obj_new_bytearray_by_ref(size_t n, void *items);
zk_obj_t zk_obj_new_complex(zk_float_t real, zk_float_t imag);
zk_obj_t zk_obj_new_exception(const zk_obj_type_t *exc_type);
zk_obj_t zk_obj_new_exception_args(const zk_obj_type_t *exc_type, size_t n_args, const zk_obj_t *args);
zk_obj_t zk_obj_new_exception_msg(const zk_obj_type_t *exc_type, zk_rom_error_text_t msg);
zk_obj_t zk_obj_new_exception_msg_varg(const zk_obj_type_t *exc_type, zk_rom_error_text_t fmt, ...);
zk_obj_t zk_obj_new_exception_msg_vlist(const zk_obj_type_t *exc_type, zk_rom_error_text_t fmt, va_list arg);
zk_obj_t zk_obj_new_fun_bc(const zk_obj_t *def_args, const byte *code, const struct _zk_module_context_t *context, struct _zk_raw_code_t *const *child_table);
zk_obj_t zk_obj_new_closure(zk_obj_t fun, size_t n_closed, const zk_obj_t *closed);
zk_obj_t zk_obj_new_tuple(size_t n, const zk_obj_t *items);
zk_obj_t zk_obj_new_list(size_t n, const zk_obj_t *items);
zk_obj_t zk_obj_new_dict(size_t n_args);
zk_obj_t zk_obj_new_set(size_t n_args, const zk_obj_t *items);
zk_obj_t zk_obj_new_slice(zk_obj_t start, zk_obj_t stop, zk_obj_t step);
zk_obj_t zk_obj_new_cell(zk_obj_t obj);
zk_obj_t zk_obj_new_bound_meth(zk_obj_t meth, zk_obj_t self);
zk_obj_t zk_obj_new_getitem_iter(zk_obj_t *args, zk_obj_iter_buf_t *iter_buf);
zk_obj_t zk_obj_new_module(qstr module_name);
zk_obj_t zk_obj_new_memoryview(byte typecode, size_t nitems, void *items);

// ---------------------------------------------------------------------------
// Generic operations (py/obj.cpp)
// ---------------------------------------------------------------------------
void zk_obj_print_helper(const zk_print_t *print, zk_obj_t o_in, zk_print_kind_t kind);
void zk_obj_print(zk_obj_t o, zk_print_kind_t kind);
void zk_obj_print_exception(const zk_print_t *print, zk_obj_t exc);
void zk_obj_print_exception_with_limit(const zk_print_t *print, zk_obj_t exc, zk_int_t limit);

bool zk_obj_is_true(zk_obj_t arg);
bool zk_obj_is_callable(zk_obj_t o_in);
zk_obj_t zk_obj_equal_not_equal(int op, zk_obj_t o1, zk_obj_t o2);
bool zk_obj_equal(zk_obj_t o1, zk_obj_t o2);

zk_int_t zk_obj_get_int(zk_const_obj_t arg);
zk_int_t zk_obj_get_int_truncated(zk_const_obj_t arg);
bool zk_obj_get_int_maybe(zk_const_obj_t arg, zk_int_t *value);
zk_float_t zk_obj_get_float(zk_obj_t self_in);
bool zk_obj_get_float_maybe(zk_obj_t arg, zk_float_t *value);
void zk_obj_get_complex(zk_obj_t self_in, zk_float_t *real, zk_float_t *imag);
bool zk_obj_get_complex_maybe(zk_obj_t self_in, zk_float_t *real, zk_float_t *imag);
void zk_obj_get_array(zk_obj_t o, size_t *len, zk_obj_t **items);
void zk_obj_get_array_fixed_n(zk_obj_t o, size_t len, zk_obj_t **items);
size_t zk_get_index(const zk_obj_type_t *type, size_t len, zk_obj_t index, bool is_slice);
zk_obj_t zk_obj_id(zk_obj_t o_in);
zk_obj_t zk_obj_len(zk_obj_t o_in);
zk_obj_t zk_obj_len_maybe(zk_obj_t o_in);
zk_obj_t zk_obj_subscr(zk_obj_t base, zk_obj_t index, zk_obj_t val);
zk_obj_t zk_generic_unary_op(int op, zk_obj_t o_in);
bool zk_get_buffer(zk_obj_t obj, zk_buffer_info_t *bufinfo, int flags);
void zk_get_buffer_raise(zk_obj_t obj, zk_buffer_info_t *bufinfo, int flags);

// The iternext function of a type (null if it has none).
zk_iternext_fun_t zk_type_get_iternext(const zk_obj_type_t *type);

// ---- integers (py/objint.cpp) ----
int zk_print_zk_int(const zk_print_t *print, zk_obj_t x, unsigned int base, int base_char, int flags, char fill, int width, int prec);
zk_int_t zk_obj_int_get_truncated(zk_const_obj_t self_in);
zk_int_t zk_obj_int_get_checked(zk_const_obj_t self_in);
zk_uint_t zk_obj_int_get_uint_checked(zk_const_obj_t self_in);
int zk_obj_int_sign(zk_obj_t self_in);
zk_obj_t zk_obj_int_binary_op(int op, zk_obj_t lhs_in, zk_obj_t rhs_in);
zk_obj_t zk_obj_int_unary_op(int op, zk_obj_t o_in);
zk_float_t zk_obj_int_as_float(zk_obj_t self_in);   // nearest float; OverflowError beyond the range
zk_obj_t zk_obj_int_true_divide(zk_obj_t lhs_in, zk_obj_t rhs_in);   // ints, rounded once
// Small-int a / b (b != 0): one float division when both are exact floats.
static inline zk_obj_t zk_small_int_true_divide(zk_int_t a, zk_int_t b) {
    // A single has 24 bits of significand, so ints up to 2^24 = 16777216 in size convert exactly
    // and the division is the only rounding before the value is encoded. Since 16777217 has no
    // exact float, converting it first would round twice.
    if (a >= -(1 << 24) && a <= (1 << 24) && b >= -(1 << 24) && b <= (1 << 24)) {
        return zk_obj_new_float((zk_float_t)a / (zk_float_t)b);
    }
    // Larger operands are tagged again for the general routine. ZK_OBJ_NEW_SMALL_INT does no
    // check, so a and b must be within the small-int range on entry.
    return zk_obj_int_true_divide(ZK_OBJ_NEW_SMALL_INT(a), ZK_OBJ_NEW_SMALL_INT(b));
}
zk_obj_t zk_obj_int_from_bytes_impl(bool big_endian, size_t len, const byte *buf);
void zk_obj_int_to_bytes_impl(zk_obj_t self_in, bool big_endian, size_t len, byte *buf);
zk_int_t zk_small_int_floor_divide(zk_int_t num, zk_int_t denom);
zk_int_t zk_small_int_modulo(zk_int_t dividend, zk_int_t divisor);
bool zk_small_int_mul_overflow(zk_int_t x, zk_int_t y);

// ---- floats and complex (py/objfloat.cpp, py/objcomplex.cpp) ----
zk_obj_t zk_obj_float_binary_op(int op, zk_float_t lhs_val, zk_obj_t rhs);
void zk_obj_float_divmod(zk_float_t *x, zk_float_t *y);
// The float nearest to m * 2^exp2 (ties to even), m > 0 with at least two bits below the
// rounding point or a sticky lowest bit; beyond the float range: inf with *overflow set.
zk_float_t zk_float_from_parts(uint64_t m, int exp2, bool *overflow);
// Exact order of a float and an int (small, big or bool): -1, 0 or 1; 2 when f is NaN.
int zk_float_int_compare(zk_float_t f, zk_obj_t i);
zk_obj_t zk_obj_complex_binary_op(int op, zk_float_t lhs_real, zk_float_t lhs_imag, zk_obj_t rhs_in);
void zk_obj_complex_get(zk_obj_t self_in, zk_float_t *real, zk_float_t *imag);

// ---- strings (py/objstr.cpp) ----
bool zk_obj_str_equal(zk_obj_t s1, zk_obj_t s2);
size_t zk_obj_str_get_hash(zk_obj_t self_in);
size_t zk_obj_str_get_len(zk_obj_t self_in);
qstr zk_obj_str_get_qstr(zk_obj_t self_in);        // intern and return
const char *zk_obj_str_get_str(zk_obj_t self_in);  // NUL-terminated
const char *zk_obj_str_get_data(zk_obj_t self_in, size_t *len);
zk_obj_t zk_obj_str_intern(zk_obj_t str);
zk_obj_t zk_obj_str_intern_checked(zk_obj_t obj);
zk_obj_t zk_obj_str_binary_op(int op, zk_obj_t lhs_in, zk_obj_t rhs_in);
void zk_str_print_quoted(const zk_print_t *print, const byte *str_data, size_t str_len, bool is_bytes);
void zk_str_print_json(const zk_print_t *print, const byte *str_data, size_t str_len);
zk_obj_t zk_obj_str_format(size_t n_args, const zk_obj_t *args, zk_map_t *kwargs);
zk_obj_t zk_obj_str_make_new(const zk_obj_type_t *type_in, size_t n_args, size_t n_kw, const zk_obj_t *args);
// Direct access to a str/bytes/bytearray object's bytes (no type check).
const byte *zk_obj_str_get_data_no_check(zk_obj_t self_in, size_t *len);
// Declares str_hash in the caller's scope and then runs an if statement, so it needs a block of
// its own and can't be the body of an if without braces. str_obj_in is evaluated more than once
// and must already be known to be a string.
#define GET_STR_HASH(str_obj_in, str_hash)                                           \
    size_t str_hash;                                                                 \
    if (zk_obj_is_qstr(str_obj_in)) {                                                \
        str_hash = qstr_hash(ZK_OBJ_QSTR_VALUE(str_obj_in));                         \
    } else {                                                                         \
        str_hash = ((const zk_obj_str_t *)ZK_OBJ_TO_PTR(str_obj_in))->hash;          \
    }
// Covers both forms of a string: a qstr keeps its length in the qstr store, an object in its own
// field. The rules given for GET_STR_HASH apply.
#define GET_STR_LEN(str_obj_in, str_len)                                             \
    size_t str_len;                                                                  \
    if (zk_obj_is_qstr(str_obj_in)) {                                                \
        str_len = qstr_len(ZK_OBJ_QSTR_VALUE(str_obj_in));                           \
    } else {                                                                         \
        str_len = ((const zk_obj_str_t *)ZK_OBJ_TO_PTR(str_obj_in))->len;            \
    }
// Fetches pointer and length in one go. The data is not copied, so the pointer must not outlive
// the string, and it is const because the bytes may be shared.
#define GET_STR_DATA_LEN(str_obj_in, str_data, str_len)                              \
    const byte *str_data;                                                            \
    size_t str_len;                                                                  \
    if (zk_obj_is_qstr(str_obj_in)) {                                                \
        str_data = qstr_data(ZK_OBJ_QSTR_VALUE(str_obj_in), &str_len);               \
    } else {                                                                         \
        str_len = ((const zk_obj_str_t *)ZK_OBJ_TO_PTR(str_obj_in))->len;            \
        str_data = ((const zk_obj_str_t *)ZK_OBJ_TO_PTR(str_obj_in))->data;          \
    }

// ---- tuples, lists, dicts, sets, slices (py/objtuple.cpp, objlist.cpp, objdict.cpp, objset.cpp, objslice.cpp) ----
void zk_obj_tuple_get(zk_obj_t self_in, size_t *len, zk_obj_t **items);
void zk_obj_tuple_del(zk_obj_t self_in);
zk_int_t zk_obj_tuple_hash(zk_obj_t self_in);
zk_obj_t zk_obj_list_append(zk_obj_t self_in, zk_obj_t arg);
zk_obj_t zk_obj_list_remove(zk_obj_t self_in, zk_obj_t value);
void zk_obj_list_get(zk_obj_t self_in, size_t *len, zk_obj_t **items);
void zk_obj_list_set_len(zk_obj_t self_in, size_t len);
void zk_obj_list_store(zk_obj_t self_in, zk_obj_t index, zk_obj_t value);
zk_obj_t zk_obj_list_sort(size_t n_args, const zk_obj_t *pos_args, zk_map_t *kw_args);
size_t zk_obj_dict_len(zk_obj_t self_in);
zk_obj_t zk_obj_dict_get(zk_obj_t self_in, zk_obj_t index);
zk_obj_t zk_obj_dict_store(zk_obj_t self_in, zk_obj_t key, zk_obj_t value);
zk_obj_t zk_obj_dict_delete(zk_obj_t self_in, zk_obj_t key);
zk_obj_t zk_obj_dict_copy(zk_obj_t self_in);
void zk_obj_dict_init(zk_obj_dict_t *dict, size_t n_args);
// Returns the map inside the dict without a type check, so changes made through it are changes to
// the dict itself.
static inline zk_map_t *zk_obj_dict_get_map(zk_obj_t dict) { return &((zk_obj_dict_t *)ZK_OBJ_TO_PTR(dict))->map; }
void zk_obj_set_store(zk_obj_t self_in, zk_obj_t item);
void zk_obj_slice_get(zk_obj_t self_in, zk_obj_t *start, zk_obj_t *stop, zk_obj_t *step);

// Slice resolution shared by sequences.
typedef struct {
    // A slice object may hold any values in its three fields; this struct holds plain integers
    // worked out for a sequence of known length.
    zk_int_t start;
    zk_int_t stop;
    zk_int_t step;
} zk_bound_slice_t;
void zk_obj_slice_indices(zk_obj_t self_in, zk_int_t length, zk_bound_slice_t *result);
bool zk_seq_get_fast_slice_indexes(zk_uint_t len, zk_obj_t slice, zk_bound_slice_t *indexes);

// ---- functions (py/objfun.cpp) ----
qstr zk_obj_fun_get_name(zk_const_obj_t fun);
zk_obj_t zk_obj_code_get_name(const byte *code_info);

// ---- modules (py/objmodule.cpp) ----
static inline zk_obj_dict_t *zk_obj_module_get_globals(zk_obj_t module) {
    // No type check, so the caller must know it has a module. The result is the module's own dict,
    // not a copy.
    return ((zk_obj_module_t *)ZK_OBJ_TO_PTR(module))->globals;
}
void zk_module_generic_attr(qstr attr, zk_obj_t *dest);

// ---- exceptions (py/objexcept.cpp) ----
bool zk_obj_is_exception_type(zk_obj_t self_in);
bool zk_obj_is_exception_instance(zk_obj_t self_in);
bool zk_obj_is_native_exception_instance(zk_obj_t self_in);
bool zk_obj_exception_match(zk_obj_t exc, zk_const_obj_t exc_type);
void zk_obj_exception_clear_traceback(zk_obj_t self_in);
void zk_obj_exception_add_traceback(zk_obj_t self_in, qstr file, size_t line, qstr block);
void zk_obj_exception_get_traceback(zk_obj_t self_in, size_t *n, size_t **values);
zk_obj_t zk_obj_exception_get_value(zk_obj_t self_in);
zk_obj_t zk_obj_exception_make_new(const zk_obj_type_t *type_in, size_t n_args, size_t n_kw, const zk_obj_t *args);
void zk_obj_exception_print(const zk_print_t *print, zk_obj_t o_in, zk_print_kind_t kind);
void zk_obj_exception_attr(zk_obj_t self_in, qstr attr, zk_obj_t *dest);

// Sequence helpers shared by str, bytes, tuple, list (py/sequence.cpp).
#define zk_seq_copy(dest, src, len, item_t) memcpy(dest, src, (len) * sizeof(item_t))
// Zeroes the spare items from len up to alloc_len, which for value words means ZK_OBJ_NULL rather
// than stale values. With len 3, alloc_len 8 and 4-byte items it clears 20 bytes starting at byte
// 12. alloc_len must not be less than len, or the unsigned size wraps to a huge number.
#define zk_seq_clear(start, len, alloc_len, item_sz) memset((byte *)(start) + (len) * (item_sz), 0, ((alloc_len) - (len)) * (item_sz))
size_t zk_seq_multiply_len(size_t item_sz, size_t len);
// The caller supplies dest, which needs room for item_sz * len * times bytes.
void zk_seq_multiply(const void *items, size_t item_sz, size_t len, size_t times, void *dest);
bool zk_seq_cmp_bytes(int op, const byte *data1, size_t len1, const byte *data2, size_t len2);
bool zk_seq_cmp_objs(int op, const zk_obj_t *items1, size_t len1, const zk_obj_t *items2, size_t len2);
zk_obj_t zk_seq_index_obj(const zk_obj_t *items, size_t len, size_t n_args, const zk_obj_t *args);
zk_obj_t zk_seq_count_obj(const zk_obj_t *items, size_t len, zk_obj_t value);
zk_obj_t zk_seq_extract_slice(const zk_obj_t *seq, zk_bound_slice_t *indexes);
