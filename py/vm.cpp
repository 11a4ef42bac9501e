// The bytecode interpreter: runs one activation (code state) until it returns, yields or
// lets an exception escape. Dispatch is a computed goto on GCC (one indirect jump per
// opcode); ZARNIK_SWITCH_DISPATCH forces a plain switch for debugging.
#include "py/objfun.h"
#include "py/objgenerator.h"
#include "py/objexcept.h"
#include "py/objtype.h"
#include "py/emitglue.h"
#include "py/objtuple.h"

// Supervisor work queued by interrupts (absent in builds without a supervisor).
void background_callback_run_all(void) __attribute__((weak));

// GCC would otherwise merge the handlers' identical dispatch tails into one shared
// jump; each handler keeping its own indirect jump saves a branch per opcode and
// predicts better.
#if defined(__GNUC__) && !defined(__clang__)
#define VM_LOOP_ATTRS __attribute__((optimize("no-crossjumping", "no-strict-aliasing")))
#else
#define VM_LOOP_ATTRS
#endif

#if defined(ZARNIK_SWITCH_DISPATCH) && ZARNIK_SWITCH_DISPATCH
// Both dispatch modes share the handler bodies; DISPATCH, ENTRY and ENTRY_DEFAULT hide the
// difference. Opcodes that cover a range of values need their own case-range label in switch mode,
// so a change to the size of such a range has to be made there as well.
#define ZK_VM_COMPUTED_GOTO (0)
#elif defined(__GNUC__)
#define ZK_VM_COMPUTED_GOTO (1)
#else
#define ZK_VM_COMPUTED_GOTO (0)
#endif

// ---------------------------------------------------------------------------
// The dispatch order: handler of every opcode value, in value order. It is checked at
// compile time against the opcode table of bc0.h, which stays the single source of truth.
// ---------------------------------------------------------------------------
#define ZK_VM_DISPATCH_ORDER(T) \
    T(0x00, UNASSIGNED) T(0x01, UNASSIGNED) T(0x02, UNASSIGNED) T(0x03, UNASSIGNED) \
    T(0x04, UNASSIGNED) T(0x05, UNASSIGNED) T(0x06, UNASSIGNED) T(0x07, UNASSIGNED) \
    T(0x08, UNASSIGNED) T(0x09, UNASSIGNED) T(0x0a, UNASSIGNED) T(0x0b, UNASSIGNED) \
    T(0x0c, UNASSIGNED) T(0x0d, UNASSIGNED) T(0x0e, UNASSIGNED) T(0x0f, UNASSIGNED) \
    T(0x10, LOAD_CONST_STRING) T(0x11, LOAD_NAME) T(0x12, LOAD_GLOBAL) T(0x13, LOAD_ATTR) \
    T(0x14, LOAD_METHOD) T(0x15, LOAD_SUPER_METHOD) T(0x16, STORE_NAME) T(0x17, STORE_GLOBAL) \
    T(0x18, STORE_ATTR) T(0x19, DELETE_NAME) T(0x1a, DELETE_GLOBAL) T(0x1b, IMPORT_NAME) \
    T(0x1c, IMPORT_FROM) T(0x1d, UNASSIGNED) T(0x1e, UNASSIGNED) T(0x1f, UNASSIGNED) \
    T(0x20, MAKE_CLOSURE) T(0x21, MAKE_CLOSURE_DEFARGS) T(0x22, LOAD_CONST_SMALL_INT) T(0x23, LOAD_CONST_OBJ) \
    T(0x24, LOAD_FAST_N) T(0x25, LOAD_DEREF) T(0x26, STORE_FAST_N) T(0x27, STORE_DEREF) \
    T(0x28, DELETE_FAST) T(0x29, DELETE_DEREF) T(0x2a, BUILD_TUPLE) T(0x2b, BUILD_LIST) \
    T(0x2c, BUILD_MAP) T(0x2d, BUILD_SET) T(0x2e, BUILD_SLICE) T(0x2f, STORE_COMP) \
    T(0x30, UNPACK_SEQUENCE) T(0x31, UNPACK_EX) T(0x32, MAKE_FUNCTION) T(0x33, MAKE_FUNCTION_DEFARGS) \
    T(0x34, CALL_FUNCTION) T(0x35, CALL_FUNCTION_VAR_KW) T(0x36, CALL_METHOD) T(0x37, CALL_METHOD_VAR_KW) \
    T(0x38, UNASSIGNED) T(0x39, UNASSIGNED) T(0x3a, UNASSIGNED) T(0x3b, UNASSIGNED) \
    T(0x3c, UNASSIGNED) T(0x3d, UNASSIGNED) T(0x3e, UNASSIGNED) T(0x3f, UNASSIGNED) \
    T(0x40, UNWIND_JUMP) T(0x41, UNASSIGNED) T(0x42, JUMP) T(0x43, POP_JUMP_IF_TRUE) \
    T(0x44, POP_JUMP_IF_FALSE) T(0x45, JUMP_IF_TRUE_OR_POP) T(0x46, JUMP_IF_FALSE_OR_POP) T(0x47, SETUP_WITH) \
    T(0x48, SETUP_EXCEPT) T(0x49, SETUP_FINALLY) T(0x4a, POP_EXCEPT_JUMP) T(0x4b, FOR_ITER) \
    T(0x4c, UNASSIGNED) T(0x4d, UNASSIGNED) T(0x4e, UNASSIGNED) T(0x4f, UNASSIGNED) \
    T(0x50, LOAD_CONST_FALSE) T(0x51, LOAD_CONST_NONE) T(0x52, LOAD_CONST_TRUE) T(0x53, LOAD_NULL) \
    T(0x54, LOAD_BUILD_CLASS) T(0x55, LOAD_SUBSCR) T(0x56, STORE_SUBSCR) T(0x57, DUP_TOP) \
    T(0x58, DUP_TOP_TWO) T(0x59, POP_TOP) T(0x5a, ROT_TWO) T(0x5b, ROT_THREE) \
    T(0x5c, WITH_CLEANUP) T(0x5d, END_FINALLY) T(0x5e, GET_ITER) T(0x5f, GET_ITER_STACK) \
    T(0x60, UNASSIGNED) T(0x61, UNASSIGNED) T(0x62, STORE_MAP) T(0x63, RETURN_VALUE) \
    T(0x64, RAISE_LAST) T(0x65, RAISE_OBJ) T(0x66, RAISE_FROM) T(0x67, YIELD_VALUE) \
    T(0x68, YIELD_FROM) T(0x69, IMPORT_STAR) T(0x6a, UNASSIGNED) T(0x6b, UNASSIGNED) \
    T(0x6c, UNASSIGNED) T(0x6d, UNASSIGNED) T(0x6e, UNASSIGNED) T(0x6f, UNASSIGNED) \
    VM_R16(LOAD_CONST_SMALL_INT_MULTI, 0x70) VM_R16(LOAD_CONST_SMALL_INT_MULTI, 0x80) \
    VM_R16(LOAD_CONST_SMALL_INT_MULTI, 0x90) VM_R16(LOAD_CONST_SMALL_INT_MULTI, 0xa0) \
    VM_R16(LOAD_FAST_MULTI, 0xb0) VM_R16(STORE_FAST_MULTI, 0xc0) \
    T(0xd0, UNARY_OP_MULTI) T(0xd1, UNARY_OP_MULTI) T(0xd2, UNARY_OP_MULTI) T(0xd3, UNARY_OP_MULTI) \
    T(0xd4, UNASSIGNED) T(0xd5, UNASSIGNED) T(0xd6, UNASSIGNED) T(0xd7, BINARY_OP_MULTI) \
    VM_R8(BINARY_OP_MULTI, 0xd8) VM_R16(BINARY_OP_MULTI, 0xe0) VM_R8(BINARY_OP_MULTI, 0xf0) \
    T(0xf8, BINARY_OP_MULTI) T(0xf9, BINARY_OP_MULTI) T(0xfa, UNASSIGNED) T(0xfb, UNASSIGNED) \
    T(0xfc, UNASSIGNED) T(0xfd, UNASSIGNED) T(0xfe, UNASSIGNED) T(0xff, UNASSIGNED)
// These expand to 4, 8 or 16 consecutive T entries with the same handler: VM_R4(name, 0x70) covers
// 0x70 to 0x73. T is defined just before each use of ZK_VM_DISPATCH_ORDER and undefined after it,
// so one list produces both the array checked at compile time and the table of label addresses.
#define VM_R4(name, b) T((b), name) T((b) + 1, name) T((b) + 2, name) T((b) + 3, name)
#define VM_R8(name, b) VM_R4(name, b) VM_R4(name, (b) + 4)
#define VM_R16(name, b) VM_R8(name, b) VM_R8(name, (b) + 8)

namespace {
// One enumerator for each opcode or opcode range of the table, plus UNASSIGNED. They serve the
// compile-time check and are not used at run time. A name in the dispatch order that the opcode
// table lacks has no enumerator here and fails to compile.
enum vm_handler_t : uint8_t {
    VMH_UNASSIGNED,
#define VMH_X(name, value, fmt, effect) VMH_##name,
    ZK_BC_OPCODES(VMH_X)
#undef VMH_X
#define VMH_XR(name, first, count, effect) VMH_##name,
    ZK_BC_OPCODE_RANGES(VMH_XR)
#undef VMH_XR
};

// The macros unfold into a chain of comparisons: first the single opcodes, then the ranges, and
// UNASSIGNED for a value found in neither. 0xb5, for instance, lies in the range that starts at
// 0xb0 and so yields VMH_LOAD_FAST_MULTI.
constexpr vm_handler_t vm_handler_of(int v) {
#define VMH_X(name, value, fmt, effect) \
    if (v == (value)) {                 \
        return VMH_##name;              \
    }
    ZK_BC_OPCODES(VMH_X)
#undef VMH_X
#define VMH_XR(name, first, count, effect)         \
    if (v >= (first) && v < (first) + (count)) {   \
        return VMH_##name;                         \
    }
    ZK_BC_OPCODE_RANGES(VMH_XR)
#undef VMH_XR
    return VMH_UNASSIGNED;
}

// Keeps the value written in the list beside its handler, so that an entry in the wrong position
// can be detected; the label table itself drops the value.
struct vm_order_entry_t {
    int value;
    vm_handler_t handler;
};
#define T(v, name) {(v), VMH_##name},
constexpr vm_order_entry_t vm_dispatch_order[] = {ZK_VM_DISPATCH_ORDER(T)};
#undef T

constexpr bool vm_dispatch_order_ok() {
    // The size is tested first because the loop below indexes all 256 entries.
    if (sizeof(vm_dispatch_order) / sizeof(vm_dispatch_order[0]) != 256) {
        return false;
    }
    for (int v = 0; v < 256; ++v) {
        // The position must equal the opcode value, since dispatch_table is indexed by the raw
        // opcode byte. One missing or doubled entry would shift the ones after it and run the
        // wrong handlers without any other sign.
        if (vm_dispatch_order[v].value != v || vm_dispatch_order[v].handler != vm_handler_of(v)) {
            return false;
        }
    }
    return true;
}
static_assert(vm_dispatch_order_ok(), "VM dispatch order disagrees with the opcode table");
}  // namespace

// ---------------------------------------------------------------------------
// Operand decoding
// ---------------------------------------------------------------------------
static inline ZK_ALWAYSINLINE zk_int_t decode_slabel(const byte **ipp) {
    // Signed jump distance in one or two bytes, low 7 bits first, stored with a bias. One byte
    // covers -64 to 63: 0x45 is 0x45 - 0x40 = 5. Two bytes cover -16384 to 16383: 0x85 0x80 gives
    // 0x4005 - 0x4000, also 5. The pointer is left after the label, where the distance is counted
    // from.
    const byte *ip = *ipp;
    zk_uint_t v = ip[0];
    if (v & 0x80) {
        v = (v & 0x7f) | ((zk_uint_t)ip[1] << 7);
        *ipp = ip + 2;
        return (zk_int_t)v - 0x4000;
    }
    *ipp = ip + 1;
    return (zk_int_t)v - 0x40;
}

// Unsigned, so a jump that uses it can only go forward. The layout is that of decode_slabel
// without the bias, with a maximum of 0x7fff: 0x85 0x02 gives 5 | (2 << 7) = 261.
static inline ZK_ALWAYSINLINE zk_uint_t decode_ulabel(const byte **ipp) {
    const byte *ip = *ipp;
    zk_uint_t v = ip[0];
    if (v & 0x80) {
        v = (v & 0x7f) | ((zk_uint_t)ip[1] << 7);
        *ipp = ip + 2;
        return v;
    }
    *ipp = ip + 1;
    return v;
}

// Variable-length operand with the most significant 7-bit group first, unlike the two label
// formats; the top bit of a byte says that another follows. 0x82 0x05 gives (2 << 7) | 5 = 261.
// Values below 128 take the one-byte path.
static inline ZK_ALWAYSINLINE zk_uint_t decode_uint(const byte **ipp) {
    const byte *ip = *ipp;
    zk_uint_t v = *ip++;
    if (ZK_LIKELY(!(v & 0x80))) {
        *ipp = ip;
        return v;
    }
    v &= 0x7f;
    byte b;
    do {
        b = *ip++;
        v = (v << 7) | (b & 0x7f);
    } while (b & 0x80);
    *ipp = ip;
    return v;
}

// ---------------------------------------------------------------------------
// Out-of-line helpers for the rare paths
// ---------------------------------------------------------------------------
ZK_NOINLINE ZK_NORETURN static void raise_unbound_local(void) {
    zk_raise_msg(&zk_type_NameError, ZK_ERROR_TEXT("local variable referenced before assignment"));
}

// The source line of the current instruction, recorded as the exception leaves this frame.
ZK_NOINLINE static void add_traceback_entry(zk_code_state_t *code_state, zk_obj_t exc) {
    const zk_obj_fun_bc_t *fun = code_state->fun_bc;
    zk_bytecode_prelude_t prelude;
    zk_bytecode_prelude_decode(fun->bytecode, &prelude);
    const qstr_short_t *qstr_table = fun->context->constants.qstr_table;
    // Needs code_state->ip to be the address of the failing instruction; the exception handler
    // stores it there before calling. The offset is counted from the first opcode after the
    // prelude, which is what the line table is searched with.
    size_t offset = (size_t)(code_state->ip - prelude.opcodes);
    size_t line = zk_bytecode_get_source_line(prelude.line_info, prelude.line_info_top, offset);
    zk_obj_exception_add_traceback(exc, qstr_table[0], line, qstr_table[prelude.qstr_block_name_idx]);
}

// The exception being handled by the innermost active handler block, or null.
static inline zk_obj_t active_exception(zk_exc_stack_t *exc_sp, zk_exc_stack_t *exc_stack) {
    // A block whose handler is not running has a null prev_exc and is passed over, so an inner try
    // inside an except clause still finds the outer exception. With no blocks, exc_sp is one below
    // exc_stack and the loop does not start.
    for (; exc_sp >= exc_stack; --exc_sp) {
        if (exc_sp->prev_exc != ZK_OBJ_NULL) {
            return exc_sp->prev_exc;
        }
    }
    return ZK_OBJ_NULL;
}

// Links the exception being handled to the new one as its context. Raising the active exception
// again changes nothing, because it would otherwise become its own context and make a loop in the
// chain.
static void set_context(zk_obj_t exc, zk_obj_t active) {
    if (active != ZK_OBJ_NULL && active != exc && zk_obj_is_exception_instance(exc)) {
        zk_obj_exception_t *native = zk_obj_exception_get_native(exc);
        native->context = zk_obj_exception_get_native(active);
    }
}

static bool exc_is_subclass(zk_obj_t exc, const zk_obj_type_t *type) {
    // An exception injected into a generator may be a class or an instance; the class is compared
    // in both cases.
    zk_obj_t t = zk_obj_is_exception_type(exc) ? exc : ZK_OBJ_FROM_PTR(zk_obj_get_type(exc));
    return zk_obj_is_subclass_fast(t, ZK_OBJ_FROM_PTR(type));
}

ZK_NOINLINE static void vm_periodic_slow(void) {
    // The function is declared as optional at link time, so its address is null in a build without
    // a supervisor and has to be tested before the call.
    if (background_callback_run_all != NULL) {
        background_callback_run_all();
    }
    if (ZK_STATE_THREAD(zk_pending_exception) != ZK_OBJ_NULL) {
        zk_handle_pending_internal(true);
    }
}

// Subscript with a slice that lives on this frame instead of the heap.
ZK_NOINLINE static zk_obj_t subscr_stack_slice(zk_obj_t base, zk_obj_t start, zk_obj_t stop, zk_obj_t step, zk_obj_t value) {
    // The slice ceases to exist when this function returns, so the container's subscript code must
    // not keep a reference to it. BUILD_SLICE comes here just for types whose flag allows that.
    zk_obj_slice_t slice = {{&zk_type_slice}, start, stop, step};
    return zk_obj_subscr(base, ZK_OBJ_FROM_PTR(&slice), value);
}

// Small-int arithmetic that cannot be done inline goes through the runtime.
static inline ZK_ALWAYSINLINE zk_obj_t small_int_binary_fast(int op, zk_obj_t lhs, zk_obj_t rhs, bool *ok) {
    // Both operands must already be known to be small ints. When the result does not fit, or the
    // operator or its right operand is not covered here, ok becomes false and the returned null
    // must be ignored; the caller then repeats the operation through zk_binary_op.
    zk_int_t l = ZK_OBJ_SMALL_INT_VALUE(lhs);
    zk_int_t r = ZK_OBJ_SMALL_INT_VALUE(rhs);
    *ok = true;
    switch (op) {
        case ZK_BINARY_OP_LESS:
            return ZK_OBJ_NEW_BOOL(l < r);
        case ZK_BINARY_OP_MORE:
            return ZK_OBJ_NEW_BOOL(l > r);
        case ZK_BINARY_OP_EQUAL:
            return ZK_OBJ_NEW_BOOL(l == r);
        case ZK_BINARY_OP_LESS_EQUAL:
            return ZK_OBJ_NEW_BOOL(l <= r);
        case ZK_BINARY_OP_MORE_EQUAL:
            return ZK_OBJ_NEW_BOOL(l >= r);
        case ZK_BINARY_OP_NOT_EQUAL:
            return ZK_OBJ_NEW_BOOL(l != r);
        case ZK_BINARY_OP_ADD:
        case ZK_BINARY_OP_INPLACE_ADD: {
            zk_int_t s = l + r;   // both fit 31 bits, so the sum fits 32
            if (ZK_SMALL_INT_FITS(s)) {
                return ZK_OBJ_NEW_SMALL_INT(s);
            }
            break;
        }
        case ZK_BINARY_OP_SUBTRACT:
        case ZK_BINARY_OP_INPLACE_SUBTRACT: {
            zk_int_t s = l - r;
            if (ZK_SMALL_INT_FITS(s)) {
                return ZK_OBJ_NEW_SMALL_INT(s);
            }
            break;
        }
        case ZK_BINARY_OP_MULTIPLY:
        case ZK_BINARY_OP_INPLACE_MULTIPLY: {
            zk_int_t p;
            // The product of two small ints can exceed the machine word, so overflow is tested
            // first and the narrower small-int range second.
            if (!__builtin_mul_overflow(l, r, &p) && ZK_SMALL_INT_FITS(p)) {
                return ZK_OBJ_NEW_SMALL_INT(p);
            }
            break;
        }
        case ZK_BINARY_OP_AND:
        case ZK_BINARY_OP_INPLACE_AND:
            // The bitwise results need no range check: both operands are sign-extended small ints,
            // so the result has the same spare high bits.
            return ZK_OBJ_NEW_SMALL_INT(l & r);
        case ZK_BINARY_OP_OR:
        case ZK_BINARY_OP_INPLACE_OR:
            return ZK_OBJ_NEW_SMALL_INT(l | r);
        case ZK_BINARY_OP_XOR:
        case ZK_BINARY_OP_INPLACE_XOR:
            return ZK_OBJ_NEW_SMALL_INT(l ^ r);
        case ZK_BINARY_OP_FLOOR_DIVIDE:
        case ZK_BINARY_OP_INPLACE_FLOOR_DIVIDE:
            // Zero and negative divisors are left to the runtime. C++ division rounds towards zero
            // while Python rounds down, hence the correction for a negative dividend with a
            // remainder: -7 // 2 gives q = -3, remainder -1, and so -4.
            if (r > 0) {
                zk_int_t q = l / r;
                if ((l % r) != 0 && l < 0) {
                    q -= 1;
                }
                return ZK_OBJ_NEW_SMALL_INT(q);
            }
            break;
        case ZK_BINARY_OP_MODULO:
        case ZK_BINARY_OP_INPLACE_MODULO:
            if (r > 0) {
                // The result takes the sign of the divisor, as in Python: -7 % 3 is -1 in C++, and
                // adding 3 gives 2.
                zk_int_t m = l % r;
                if (m < 0) {
                    m += r;
                }
                return ZK_OBJ_NEW_SMALL_INT(m);
            }
            break;
        case ZK_BINARY_OP_RSHIFT:
        case ZK_BINARY_OP_INPLACE_RSHIFT:
            if (r >= 0) {
                // Shifting by the width of the type or more is undefined in C++, so the count is
                // capped. After 31 places a small int has become 0 or -1 anyway, which is also the
                // answer for larger counts.
                return ZK_OBJ_NEW_SMALL_INT(l >> (r >= 31 ? 31 : r));
            }
            break;
        default:
            break;
    }
    *ok = false;
    return ZK_OBJ_NULL;
}

// ---------------------------------------------------------------------------
// Lookup cache for names and attributes, keyed by the instruction's address. An entry
// is only a guess of the slot where the key was found last time; it is validated on
// every use (slot in range, same key there), so it serves any map - another instance
// of the same class usually has its members in the same slots - and a wrong guess
// merely costs a normal lookup. A key is in a map at most once, so a slot holding it
// is the lookup's answer.
// ---------------------------------------------------------------------------
#define VM_LOOKUP_CACHE_SIZE (256)
// One table is shared by all activations and maps. It starts out as zeros, which is simply the
// guess "slot 0". Nothing has to be invalidated when a map changes or grows, because the hit test
// looks at the map as it is now.
static uint16_t vm_lookup_cache[VM_LOOKUP_CACHE_SIZE];

static inline ZK_ALWAYSINLINE zk_map_elem_t *vm_cached_lookup(zk_map_t *map, qstr qst, const byte *ip) {
    // Instructions whose addresses differ by a multiple of 256 share an entry and overwrite each
    // other's guess. That costs speed, not correctness. For the same reason a slot number cut to
    // 16 bits when stored does no harm.
    uint16_t *entry = &vm_lookup_cache[((uintptr_t)ip) % VM_LOOKUP_CACHE_SIZE];
    zk_obj_t key = ZK_OBJ_NEW_QSTR(qst);
    size_t slot = *entry;
    // An ordered map holds its pairs in the first `used` slots.
    size_t bound = map->is_ordered ? map->used : map->alloc;
    if (ZK_LIKELY(slot < bound) && map->table[slot].key == key) {
        return &map->table[slot];
    }
    zk_map_elem_t *elem = zk_map_lookup(map, key, ZK_MAP_LOOKUP);
    if (elem != NULL) {
        *entry = (uint16_t)(elem - map->table);
    }
    return elem;
}

// Whether a qstr key is absent from an instance's members. A small all-qstr hash table
// is scanned inline (the key is there exactly when a slot holds that word).
static inline ZK_ALWAYSINLINE bool vm_members_lack(zk_map_t *map, qstr qst) {
    zk_obj_t key = ZK_OBJ_NEW_QSTR(qst);
    // Comparing words proves absence only if all keys are qstrs; another kind of key could be
    // equal without being the same word. Ordered, mixed or larger tables therefore go through the
    // full lookup.
    if (map->all_keys_are_qstrs && !map->is_ordered && map->alloc <= 8) {
        for (size_t i = 0; i < map->alloc; i++) {
            if (map->table[i].key == key) {
                return false;
            }
        }
        return true;
    }
    return zk_map_lookup(map, key, ZK_MAP_LOOKUP) == NULL;
}

// A call through the callee's call slot; bytecode functions take the direct path, and a
// callee without the slot goes to the runtime for its error.
static inline ZK_ALWAYSINLINE zk_obj_t vm_call(zk_obj_t f, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    // The type may be read only from a real object pointer, so small ints, qstrs and null are kept
    // out here and reach zk_call_function_n_kw instead.
    if (ZK_LIKELY(zk_obj_is_obj(f) && f != ZK_OBJ_NULL)) {
        const zk_obj_type_t *type = ((const zk_obj_base_t *)ZK_OBJ_TO_PTR(f))->type;
        if (type == &zk_type_fun_bc) {
            return zk_fun_bc_call(f, n_args, n_kw, args);
        }
        if (ZK_LIKELY(ZK_OBJ_TYPE_HAS_SLOT(type, call))) {
            return ZK_OBJ_TYPE_GET_SLOT(type, call)(f, n_args, n_kw, args);
        }
    }
    return zk_call_function_n_kw(f, n_args, n_kw, args);
}

// Truth of a condition: booleans, None and small ints inline, everything else through
// the runtime.
static inline ZK_ALWAYSINLINE bool vm_is_true(zk_obj_t v) {
    if (v == zk_const_true) {
        return true;
    }
    if (v == zk_const_false || v == zk_const_none) {
        return false;
    }
    // A small int is stored in the word itself, so zero is recognised by comparing words without
    // decoding.
    if (zk_obj_is_small_int(v)) {
        return v != ZK_OBJ_NEW_SMALL_INT(0);
    }
    return zk_obj_is_true(v);
}

// A Python-class instance whose attribute access has no descriptors or special accessors.
static inline ZK_ALWAYSINLINE bool is_plain_instance(zk_obj_t o) {
    if (!zk_obj_is_obj(o) || o == ZK_OBJ_NULL) {
        return false;
    }
    const zk_obj_type_t *t = ((zk_obj_base_t *)ZK_OBJ_TO_PTR(o))->type;
    // Both flags are tested at once: the type must have INSTANCE_TYPE and must lack
    // HAS_SPECIAL_ACCESSORS. Instances that fail the test are served by the runtime's general
    // attribute code.
    return (t->flags & (ZK_TYPE_FLAG_INSTANCE_TYPE | ZK_TYPE_FLAG_HAS_SPECIAL_ACCESSORS)) == ZK_TYPE_FLAG_INSTANCE_TYPE;
}

// ---------------------------------------------------------------------------
// The interpreter loop
// ---------------------------------------------------------------------------
VM_LOOP_ATTRS zk_vm_return_kind_t zk_execute_bytecode(zk_code_state_t *code_state, zk_obj_t inject_exc_in) {
#if ZK_VM_COMPUTED_GOTO
#define T(v, name) &&entry_##name,
    // Addresses of the handler labels of this function, indexed by opcode. It covers all 256 byte
    // values, so the indirect jump needs no range check.
    static const void *const dispatch_table[256] = {ZK_VM_DISPATCH_ORDER(T)};
#undef T
// cur_ip is stored before the opcode is fetched, so during a handler it is the address of the
// opcode byte while ip runs on over the operands. Exception handling, the unwind code and the
// lookup cache depend on that difference.
#define DISPATCH()                         \
    do {                                   \
        cur_ip = ip;                       \
        goto *dispatch_table[*ip++];       \
    } while (0)
#define ENTRY(name) entry_##name
#define ENTRY_DEFAULT entry_UNASSIGNED
#else
#define DISPATCH() goto dispatch_loop
#define ENTRY(name) case ZK_BC_##name
#define ENTRY_DEFAULT default
#endif

// sp points at the top value, not at the free slot above it; hence the increment before a store
// and the decrement after a load.
#define PUSH(v) (*++sp = (v))
#define POP() (*sp--)
#define TOP() (*sp)
#define SET_TOP(v) (*sp = (v))
#define DECODE_UINT zk_uint_t unum = decode_uint(&ip)
// The operand is an index into the module's qstr table, not a qstr itself.
#define DECODE_QSTR qstr qst = qstr_table[decode_uint(&ip)]
#define DECODE_SLABEL zk_int_t slab = decode_slabel(&ip)
#define DECODE_ULABEL zk_uint_t ulab = decode_ulabel(&ip)
// Raised by the VM itself: no jump needed, go straight to the handler code.
#define RAISE(o)                           \
    do {                                   \
        nlr_pop();                         \
        nlr.ret_val = ZK_OBJ_TO_PTR(o).p;  \
        goto exception_handler;            \
    } while (0)
// The check point after jumps and method calls: background work and pending exceptions.
#define PERIODIC_CHECK()                                                                   \
    do {                                                                                   \
        if (ZK_UNLIKELY(background_callback_run_all != NULL                                 \
                || ZK_STATE_THREAD(zk_pending_exception) != ZK_OBJ_NULL)) {                \
            cur_ip = ip;                                                                   \
            vm_periodic_slow();                                                            \
        }                                                                                  \
    } while (0)
// Opens an exception block. The handler address is counted from the end of the label. The lowest
// bit of val_sp carries the finally flag, which works because stack slots are aligned; the pointer
// must be read back with ZK_EXC_STACK_VAL_SP. prev_exc is cleared because the slot may still hold
// the exception of an earlier block.
#define PUSH_EXC_BLOCK(is_finally)                                                         \
    do {                                                                                   \
        DECODE_ULABEL;                                                                     \
        zk_exc_stack_t *e_ = exc_sp + 1;                                                   \
        e_->handler = ip + ulab;                                                           \
        e_->val_sp = (zk_obj_t *)((uintptr_t)sp | ((is_finally) ? ZK_EXC_STACK_FLAG_FINALLY : 0)); \
        e_->prev_exc = ZK_OBJ_NULL;                                                        \
        exc_sp = e_;                                                                       \
    } while (0)
// The popped record keeps its contents; moving exc_sp is enough to end the block, and with it the
// "being handled" state of its exception.
#define POP_EXC_BLOCK() (exc_sp = exc_sp - 1)
// Leaving a finally block that is already running (return/break/continue inside it):
// its protocol values are dropped and TOS takes their place.
#define CANCEL_ACTIVE_FINALLY()                                                            \
    do {                                                                                   \
        zk_obj_t *finally_sp_ = ZK_EXC_STACK_VAL_SP(exc_sp);                               \
        finally_sp_[1] = sp[0];                                                            \
        sp = &finally_sp_[1];                                                              \
    } while (0)

    // Read again after a non-local return, so it lives in memory.
    volatile zk_obj_t inject_exc = inject_exc_in;
    // exc_sp_idx is the number of open blocks. With 0, exc_sp starts one below exc_stack, which is
    // the empty state that the exc_sp >= exc_stack tests recognise; a resumed generator starts
    // with the blocks it had open when it yielded.
    zk_exc_stack_t *const exc_stack = zk_code_state_exc_stack(code_state);
    // Survives the non-local return, so it lives in memory.
    zk_exc_stack_t *volatile exc_sp = exc_stack + code_state->exc_sp_idx - 1;
    // The current instruction: kept in this activation's own memory (one store per
    // dispatch, and it survives a non-local return); code_state->ip is brought up to
    // date where the frame is suspended or an exception is being handled.
    const byte *volatile cur_ip = code_state->ip;
    // This activation joins the chain of running frames, so that a bare raise in a
    // function called from an except clause finds the exception being handled there.
    zk_vm_frame_link_t vm_link = {ZK_STATE_THREAD(vm_frame), &exc_sp, exc_stack};
    // The link lives in this C frame, so each way out of the function has to restore vm_link.prev:
    // normal return, yield, unassigned opcode and escaping exception. A missed one would leave the
    // chain pointing at a dead frame.
    ZK_STATE_THREAD(vm_frame) = &vm_link;

    // One pass lasts until an exception arrives. The handler code then stores the new ip and sp in
    // code_state and starts the next pass, which arms a fresh nlr buffer and resumes from there.
    for (;;) {
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            const byte *ip = code_state->ip;
            cur_ip = ip;
            // ip and sp are plain locals and cannot be relied on after a non-local return, so each
            // pass reloads them from code_state.
            zk_obj_t *sp = code_state->sp;
            // Locals are numbered downwards from the last state slot, local 0 being the last one,
            // while the value stack grows upwards towards them. That is why the handlers use
            // negative indexes.
            zk_obj_t *const fastn = &code_state->state[code_state->n_state - 1];
            const zk_obj_fun_bc_t *const fun = code_state->fun_bc;
            const qstr_short_t *const qstr_table = fun->context->constants.qstr_table;

            // An exception injected on resumption is raised at the suspended instruction, before
            // anything runs. At a YIELD_FROM it is left pending, because that handler has to offer
            // it to the sub-generator first.
            if (inject_exc != ZK_OBJ_NULL && *ip != ZK_BC_YIELD_FROM) {
                zk_obj_t exc = inject_exc;
                // Cleared before raising; otherwise the next pass of the loop, in the handler
                // block, would raise it again.
                inject_exc = ZK_OBJ_NULL;
                exc = zk_make_raise_obj(exc);
                set_context(exc, active_exception(exc_sp, exc_stack));
                RAISE(exc);
            }

#if ZK_VM_COMPUTED_GOTO
            DISPATCH();
#else
        dispatch_loop:
            cur_ip = ip;
            switch (*ip++) {
#endif
            {
                ENTRY(LOAD_CONST_FALSE):
                    PUSH(zk_const_false);
                    DISPATCH();

                ENTRY(LOAD_CONST_NONE):
                    PUSH(zk_const_none);
                    DISPATCH();

                ENTRY(LOAD_CONST_TRUE):
                    PUSH(zk_const_true);
                    DISPATCH();

                ENTRY(LOAD_CONST_SMALL_INT): {
                    zk_int_t v = zk_decode_sint(&ip);
                    PUSH(ZK_OBJ_NEW_SMALL_INT(v));
                    DISPATCH();
                }

                ENTRY(LOAD_CONST_STRING): {
                    DECODE_QSTR;
                    PUSH(ZK_OBJ_NEW_QSTR(qst));
                    DISPATCH();
                }

                ENTRY(LOAD_CONST_OBJ): {
                    DECODE_UINT;
                    PUSH(fun->context->constants.obj_table[unum]);
                    DISPATCH();
                }

                ENTRY(LOAD_NULL):
                    PUSH(ZK_OBJ_NULL);
                    DISPATCH();

                ENTRY(LOAD_FAST_N): {
                    DECODE_UINT;
                    zk_obj_t v = fastn[-(zk_int_t)unum];
                    // A null slot means that the local is unbound, either not assigned yet or
                    // deleted.
                    if (ZK_UNLIKELY(v == ZK_OBJ_NULL)) {
                        raise_unbound_local();
                    }
                    PUSH(v);
                    DISPATCH();
                }

                ENTRY(LOAD_DEREF): {
                    DECODE_UINT;
                    // The slot holds a cell shared with inner functions, and the variable's value
                    // is one step further inside it. The slot itself is filled; an unbound
                    // variable is a null in the cell.
                    zk_obj_t v = ((zk_obj_cell_t *)ZK_OBJ_TO_PTR(fastn[-(zk_int_t)unum]))->obj;
                    if (ZK_UNLIKELY(v == ZK_OBJ_NULL)) {
                        raise_unbound_local();
                    }
                    PUSH(v);
                    DISPATCH();
                }

                ENTRY(LOAD_NAME): {
                    DECODE_QSTR;
                    zk_obj_dict_t *locals = zk_locals_get();
                    // The shortcut applies where locals and globals are the same dict, as in
                    // module code. In a class body the two differ, and zk_load_name does the whole
                    // search.
                    if (locals == zk_globals_get()) {
                        zk_map_elem_t *elem = vm_cached_lookup(&locals->map, qst, cur_ip);
                        if (elem != NULL) {
                            PUSH(elem->value);
                            DISPATCH();
                        }
                    }
                    PUSH(zk_load_name(qst));
                    DISPATCH();
                }

                ENTRY(LOAD_GLOBAL): {
                    DECODE_QSTR;
                    zk_map_elem_t *elem = vm_cached_lookup(&zk_globals_get()->map, qst, cur_ip);
                    // Builtins are searched directly only while no override dict exists; otherwise
                    // zk_load_global has to resolve the name, since an override could replace the
                    // builtin.
                    if (elem == NULL && ZK_STATE_VM(zk_module_builtins_override_dict) == NULL) {
                        // The operand's address keys the builtins entry of this instruction.
                        elem = vm_cached_lookup((zk_map_t *)&zk_builtins_globals_dict.map, qst, cur_ip + 1);
                    }
                    PUSH(elem != NULL && elem->value != ZK_OBJ_NULL ? elem->value : zk_load_global(qst));
                    DISPATCH();
                }

                ENTRY(LOAD_ATTR): {
                    DECODE_QSTR;
                    zk_obj_t top = TOP();
                    zk_obj_t value = ZK_OBJ_NULL;
                    // Members stored in the instance are looked at first. A miss, or a member
                    // whose value is null, falls through to zk_load_attr, which covers class
                    // attributes and all other kinds of object.
                    if (zk_obj_is_obj(top) && top != ZK_OBJ_NULL
                        && zk_obj_is_instance_type(((zk_obj_base_t *)ZK_OBJ_TO_PTR(top))->type)) {
                        zk_obj_instance_t *inst = (zk_obj_instance_t *)ZK_OBJ_TO_PTR(top);
                        zk_map_elem_t *elem = vm_cached_lookup(&inst->members, qst, cur_ip);
                        if (elem != NULL) {
                            value = elem->value;
                        }
                    }
                    if (value == ZK_OBJ_NULL) {
                        value = zk_load_attr(top, qst);
                    }
                    SET_TOP(value);
                    DISPATCH();
                }

                ENTRY(LOAD_METHOD): {
                    DECODE_QSTR;
                    zk_obj_t top = TOP();
                    // These two names are not ordinary entries of the class dict, so they are left
                    // to zk_load_method.
                    if (is_plain_instance(top) && qst != ZK_QSTR___class__ && qst != ZK_QSTR___dict__) {
                        // A function defined in the instance's own class, not shadowed by an
                        // instance member: the method pair without going through the runtime.
                        zk_obj_instance_t *inst = (zk_obj_instance_t *)ZK_OBJ_TO_PTR(top);
                        const zk_obj_type_t *type = inst->base.type;
                        if (ZK_OBJ_TYPE_HAS_SLOT(type, locals_dict)
                            && vm_members_lack(&inst->members, qst)) {
                            zk_map_elem_t *elem = vm_cached_lookup(&ZK_OBJ_TYPE_GET_SLOT(type, locals_dict)->map, qst, cur_ip);
                            if (elem != NULL && zk_obj_is_obj(elem->value)
                                && (((zk_obj_base_t *)ZK_OBJ_TO_PTR(elem->value))->type->flags
                                    & (ZK_TYPE_FLAG_BINDS_SELF | ZK_TYPE_FLAG_BUILTIN_FUN)) == ZK_TYPE_FLAG_BINDS_SELF) {
                                // Leaves the pair that CALL_METHOD expects: the function, then
                                // self. The object's slot is reused for the function, so the stack
                                // grows by one.
                                sp[0] = elem->value;
                                sp[1] = top;
                                sp += 1;
                                DISPATCH();
                            }
                        }
                    }
                    // Writes the same two-slot layout starting at the object's own slot; a null in
                    // the second slot tells CALL_METHOD that there is no self to pass.
                    zk_load_method(*sp, qst, sp);
                    sp += 1;
                    DISPATCH();
                }

                ENTRY(LOAD_SUPER_METHOD): {
                    DECODE_QSTR;
                    // The pair is written to sp - 1 and sp after the decrement, so the operands of
                    // the super call shrink by one slot to the usual method layout.
                    sp -= 1;
                    zk_load_super_method(qst, sp - 1);
                    DISPATCH();
                }

                ENTRY(LOAD_BUILD_CLASS):
                    PUSH(zk_load_build_class());
                    DISPATCH();

                ENTRY(LOAD_SUBSCR): {
                    zk_obj_t index = POP();
                    zk_obj_t base = TOP();
                    if (zk_obj_is_small_int(index) && zk_obj_is_type(base, &zk_type_list)) {
                        zk_obj_list_t *l = (zk_obj_list_t *)ZK_OBJ_TO_PTR(base);
                        // The unsigned conversion makes a negative index huge, so one comparison
                        // rejects both negative and too large indexes. list[-1] therefore goes
                        // through zk_obj_subscr, which also raises the error for a bad index.
                        zk_uint_t i = (zk_uint_t)ZK_OBJ_SMALL_INT_VALUE(index);
                        if (i < l->len) {
                            SET_TOP(l->items[i]);
                            DISPATCH();
                        }
                    }
                    SET_TOP(zk_obj_subscr(base, index, ZK_OBJ_SENTINEL));
                    DISPATCH();
                }

                ENTRY(STORE_FAST_N): {
                    DECODE_UINT;
                    fastn[-(zk_int_t)unum] = POP();
                    DISPATCH();
                }

                ENTRY(STORE_DEREF): {
                    DECODE_UINT;
                    ((zk_obj_cell_t *)ZK_OBJ_TO_PTR(fastn[-(zk_int_t)unum]))->obj = POP();
                    DISPATCH();
                }

                ENTRY(STORE_NAME): {
                    DECODE_QSTR;
                    zk_map_t *locals_map = &zk_locals_get()->map;
                    if (!locals_map->is_fixed) {
                        // Rebinding an existing name.
                        zk_map_elem_t *elem = vm_cached_lookup(locals_map, qst, cur_ip);
                        if (elem != NULL) {
                            // The value is popped only after the lookup has succeeded; on a miss
                            // it is still on the stack for zk_store_name, which creates the entry.
                            elem->value = POP();
                            DISPATCH();
                        }
                    }
                    zk_store_name(qst, POP());
                    DISPATCH();
                }

                ENTRY(STORE_GLOBAL): {
                    DECODE_QSTR;
                    zk_store_global(qst, POP());
                    DISPATCH();
                }

                ENTRY(STORE_ATTR): {
                    DECODE_QSTR;
                    // A null value in sp[-1] stands for deletion of the attribute. It must not be
                    // written into an existing member, so it goes to zk_store_attr.
                    if (sp[-1] != ZK_OBJ_NULL && is_plain_instance(sp[0])) {
                        // Replacing an existing member of a plain instance.
                        zk_obj_instance_t *inst = (zk_obj_instance_t *)ZK_OBJ_TO_PTR(sp[0]);
                        zk_map_elem_t *elem = vm_cached_lookup(&inst->members, qst, cur_ip);
                        if (elem != NULL) {
                            elem->value = sp[-1];
                            sp -= 2;
                            DISPATCH();
                        }
                    }
                    zk_store_attr(sp[0], qst, sp[-1]);
                    sp -= 2;
                    DISPATCH();
                }

                ENTRY(STORE_SUBSCR): {
                    zk_obj_t index = sp[0];
                    zk_obj_t base = sp[-1];
                    zk_obj_t value = sp[-2];
                    // As with attributes, a null value asks for deletion and must not be stored in
                    // the list. The stack holds value, base and index, with the index on top.
                    if (value != ZK_OBJ_NULL && zk_obj_is_small_int(index) && zk_obj_is_type(base, &zk_type_list)) {
                        zk_obj_list_t *l = (zk_obj_list_t *)ZK_OBJ_TO_PTR(base);
                        zk_uint_t i = (zk_uint_t)ZK_OBJ_SMALL_INT_VALUE(index);
                        if (i < l->len) {
                            l->items[i] = value;
                            sp -= 3;
                            DISPATCH();
                        }
                    }
                    zk_obj_subscr(base, index, value);
                    sp -= 3;
                    DISPATCH();
                }

                ENTRY(DELETE_FAST): {
                    DECODE_UINT;
                    // Deleting a name that is already unbound raises the same error as reading it.
                    if (fastn[-(zk_int_t)unum] == ZK_OBJ_NULL) {
                        raise_unbound_local();
                    }
                    fastn[-(zk_int_t)unum] = ZK_OBJ_NULL;
                    DISPATCH();
                }

                ENTRY(DELETE_DEREF): {
                    DECODE_UINT;
                    zk_obj_cell_t *cell = (zk_obj_cell_t *)ZK_OBJ_TO_PTR(fastn[-(zk_int_t)unum]);
                    if (cell->obj == ZK_OBJ_NULL) {
                        raise_unbound_local();
                    }
                    cell->obj = ZK_OBJ_NULL;
                    DISPATCH();
                }

                ENTRY(DELETE_NAME): {
                    DECODE_QSTR;
                    zk_delete_name(qst);
                    DISPATCH();
                }

                ENTRY(DELETE_GLOBAL): {
                    DECODE_QSTR;
                    zk_delete_global(qst);
                    DISPATCH();
                }

                ENTRY(DUP_TOP): {
                    zk_obj_t top = TOP();
                    PUSH(top);
                    DISPATCH();
                }

                ENTRY(DUP_TOP_TWO):
                    sp += 2;
                    // Turns a b into a b a b. sp has already moved up by two, so the originals are
                    // now at sp[-3] and sp[-2].
                    sp[0] = sp[-2];
                    sp[-1] = sp[-3];
                    DISPATCH();

                ENTRY(POP_TOP):
                    sp -= 1;
                    DISPATCH();

                ENTRY(ROT_TWO): {
                    zk_obj_t top = sp[0];
                    sp[0] = sp[-1];
                    sp[-1] = top;
                    DISPATCH();
                }

                ENTRY(ROT_THREE): {
                    // Moves the top value below the next two: a b c, with c on top, becomes c a b.
                    zk_obj_t top = sp[0];
                    sp[0] = sp[-1];
                    sp[-1] = sp[-2];
                    sp[-2] = top;
                    DISPATCH();
                }

                ENTRY(JUMP): {
                    DECODE_SLABEL;
                    ip += slab;
                    // ip already points at the jump target, and the slow path copies it to cur_ip.
                    // An exception raised here is therefore treated as coming from the target
                    // instruction. Backward jumps of loops pass this point too, so a loop without
                    // calls can still be interrupted.
                    PERIODIC_CHECK();
                    DISPATCH();
                }

                ENTRY(POP_JUMP_IF_TRUE): {
                    DECODE_SLABEL;
                    zk_obj_t v = POP();
                    if (vm_is_true(v)) {
                        ip += slab;
                    }
                    PERIODIC_CHECK();
                    DISPATCH();
                }

                ENTRY(POP_JUMP_IF_FALSE): {
                    DECODE_SLABEL;
                    zk_obj_t v = POP();
                    if (!vm_is_true(v)) {
                        ip += slab;
                    }
                    PERIODIC_CHECK();
                    DISPATCH();
                }

                ENTRY(JUMP_IF_TRUE_OR_POP): {
                    DECODE_ULABEL;
                    // The tested value stays on the stack as the result of an "or" expression when
                    // the jump is taken, and is dropped when the right operand is to be evaluated
                    // next.
                    if (zk_obj_is_true(TOP())) {
                        ip += ulab;
                    } else {
                        sp -= 1;
                    }
                    PERIODIC_CHECK();
                    DISPATCH();
                }

                ENTRY(JUMP_IF_FALSE_OR_POP): {
                    DECODE_ULABEL;
                    if (zk_obj_is_true(TOP())) {
                        sp -= 1;
                    } else {
                        ip += ulab;
                    }
                    PERIODIC_CHECK();
                    DISPATCH();
                }

                ENTRY(SETUP_WITH): {
                    zk_obj_t obj = TOP();
                    // Builds the __exit__ pair in sp[0] and sp[1], replacing the context manager,
                    // and the __enter__ pair above it. __enter__ is called before the block is
                    // opened, so if it raises, __exit__ is not called. The result of __enter__ is
                    // pushed last, for the "as" target.
                    zk_load_method(obj, ZK_QSTR___exit__, sp);
                    zk_load_method(obj, ZK_QSTR___enter__, sp + 2);
                    zk_obj_t ret = zk_call_method_n_kw(0, 0, sp + 2);
                    sp += 1;   // the self slot of __exit__: where the block's stack starts
                    PUSH_EXC_BLOCK(1);
                    PUSH(ret);
                    DISPATCH();
                }

                ENTRY(WITH_CLEANUP): {
                    // Below TOS: the __exit__ method and its self.
                    zk_obj_t why = TOP();
                    // None on top means that the body ended normally: __exit__ gets three Nones
                    // and its result is ignored. In all three cases the method pair is used up,
                    // and what remains on top tells END_FINALLY how to go on.
                    if (why == zk_const_none) {
                        sp[1] = zk_const_none;
                        sp[2] = zk_const_none;
                        sp -= 2;
                        zk_call_method_n_kw(3, 0, sp);
                        SET_TOP(zk_const_none);
                    } else if (zk_obj_is_small_int(why)) {
                        // Leaving by return or unwind jump: exit, self, value, marker.
                        zk_obj_t data = sp[-1];
                        sp[-1] = zk_const_none;
                        sp[0] = zk_const_none;
                        sp[1] = zk_const_none;
                        // The saved value's slot and the marker's slot are needed for the
                        // arguments, so both are held in C locals during the call. They are then
                        // put back two slots lower, over the method pair: exit, self, value,
                        // marker becomes value, marker.
                        zk_call_method_n_kw(3, 0, sp - 3);
                        sp[-3] = data;
                        sp[-2] = why;
                        sp -= 2;
                    } else {
                        // An exception: __exit__(type, value, None) may swallow it.
                        sp[0] = ZK_OBJ_FROM_PTR(zk_obj_get_type(why));
                        sp[1] = why;
                        sp[2] = zk_const_none;
                        sp -= 2;
                        zk_obj_t ret = zk_call_method_n_kw(3, 0, sp);
                        // A true result swallows the exception, and None lets END_FINALLY continue
                        // after the block. Otherwise the exception stays on top and END_FINALLY
                        // raises it again.
                        SET_TOP(zk_obj_is_true(ret) ? zk_const_none : why);
                    }
                    DISPATCH();
                }

                ENTRY(UNWIND_JUMP): {
                    DECODE_SLABEL;
                    // The destination is counted from the end of the label, where the count byte
                    // lies. Both words are raw, not objects, and are taken off again by the shared
                    // code at unwind_jump, which END_FINALLY enters as well.
                    PUSH((zk_obj_t)(uintptr_t)(ip + slab));   // raw destination
                    PUSH((zk_obj_t)(uintptr_t)(*ip));         // raw count | for-loop flag
                    goto unwind_jump;
                }

                unwind_jump: {
                    const byte *cur = cur_ip;
                    zk_uint_t unum = (zk_uint_t)(uintptr_t)POP();
                    // The low 7 bits count the exception blocks to leave; bit 0x80 asks for the
                    // iterator of a for loop to be dropped at the end. 0x82 thus leaves two blocks
                    // and then removes one iterator buffer.
                    while ((unum & 0x7f) > 0) {
                        unum -= 1;
                        if (ZK_EXC_STACK_IS_FINALLY(exc_sp)) {
                            // Handlers lie after the code they protect. A handler address above
                            // the current instruction means that the finally block has not run
                            // yet; one below it means that the jump comes from inside that block,
                            // which is then abandoned.
                            if (exc_sp->handler > cur) {
                                // Run the finally block; its END_FINALLY resumes this unwind.
                                PUSH(ZK_OBJ_NEW_SMALL_INT(unum));
                                // The block stays open while its finally code runs and is popped
                                // by END_FINALLY. The count pushed above was already reduced for
                                // this block, so the resumed unwind does not count it twice.
                                ip = exc_sp->handler;
                                DISPATCH();
                            }
                            CANCEL_ACTIVE_FINALLY();
                        }
                        POP_EXC_BLOCK();
                    }
                    ip = (const byte *)(uintptr_t)POP();
                    if (unum & 0x80) {
                        sp -= ZK_OBJ_ITER_BUF_NSLOTS;
                    }
                    PERIODIC_CHECK();
                    DISPATCH();
                }

                ENTRY(SETUP_EXCEPT):
                    PUSH_EXC_BLOCK(0);
                    DISPATCH();

                ENTRY(SETUP_FINALLY):
                    PUSH_EXC_BLOCK(1);
                    DISPATCH();

                ENTRY(END_FINALLY): {
                    // The value on top says why the finally code ran: None for a normal end, a
                    // small int for an interrupted return or jump, anything else for an exception
                    // to raise again. The block is closed first, so what follows acts on the
                    // enclosing blocks.
                    zk_assert(exc_sp >= exc_stack);
                    POP_EXC_BLOCK();
                    zk_obj_t why = TOP();
                    if (why == zk_const_none) {
                        sp -= 1;
                    } else if (zk_obj_is_small_int(why)) {
                        zk_int_t cause = ZK_OBJ_SMALL_INT_VALUE(POP());
                        // -1 was pushed by the return path, whose return value is now on top.
                        // Other numbers are the remaining count of an unwind jump, with the raw
                        // destination below, and are pushed back as a raw word because unwind_jump
                        // expects one.
                        if (cause < 0) {
                            goto unwind_return;
                        }
                        PUSH((zk_obj_t)(uintptr_t)cause);
                        goto unwind_jump;
                    } else {
                        RAISE(why);   // a re-raise: no new traceback entry
                    }
                    DISPATCH();
                }

                ENTRY(POP_EXCEPT_JUMP): {
                    DECODE_ULABEL;
                    zk_assert(exc_sp >= exc_stack);
                    // Closing the block before the check point ends the handling of its exception,
                    // so a pending exception raised there looks for its handler among the
                    // enclosing blocks.
                    POP_EXC_BLOCK();
                    ip += ulab;
                    PERIODIC_CHECK();
                    DISPATCH();
                }

                ENTRY(GET_ITER):
                    SET_TOP(zk_getiter(TOP(), NULL));
                    DISPATCH();

                ENTRY(GET_ITER_STACK): {
                    // The iterator is built in the stack slots, starting at the one that holds the
                    // iterable; obj keeps the iterable because the buffer overwrites it.
                    // Afterwards sp[-3] is the first buffer slot. If the iterator was made
                    // elsewhere, a null there marks that case and the pointer sits in sp[-2].
                    zk_obj_t obj = TOP();
                    zk_obj_iter_buf_t *iter_buf = (zk_obj_iter_buf_t *)sp;
                    sp += ZK_OBJ_ITER_BUF_NSLOTS - 1;
                    obj = zk_getiter(obj, iter_buf);
                    if (obj != ZK_OBJ_FROM_PTR(iter_buf)) {
                        sp[-3] = ZK_OBJ_NULL;
                        sp[-2] = obj;
                    }
                    DISPATCH();
                }

                ENTRY(FOR_ITER): {
                    DECODE_ULABEL;
                    // Saved because __next__ may end the loop by raising StopIteration; the
                    // exception handler then drops the iterator from code_state->sp.
                    code_state->sp = sp;
                    zk_obj_t value;
                    const zk_obj_type_t *it_type = ((zk_obj_base_t *)&sp[-3])->type;
                    // The two bytes checked are the opcode after this instruction and its operand
                    // 2. got stays -1 when the iterator is of another kind or the helper declines,
                    // and the general path is taken; 0 means exhausted, and a positive value means
                    // that two slots were filled.
                    if (ip[0] == ZK_BC_UNPACK_SEQUENCE && ip[1] == 2) {
                        // `for a, b in enumerate(...)` or `in d.items()`: the pair goes
                        // straight onto the stack as the unpacking would leave it, and
                        // the unpacking is skipped; no tuple is made for each step.
                        int got = -1;
                        if (it_type == &zk_type_polymorph_iter
                            && ((zk_obj_polymorph_iter_t *)&sp[-3])->iternext == zk_dict_items_it_next) {
                            got = zk_dict_items_it_next_pair(ZK_OBJ_FROM_PTR(&sp[-3]), sp + 1);
                        } else if (sp[-3] == ZK_OBJ_NULL && zk_obj_is_type(sp[-2], &zk_type_enumerate)) {
                            got = zk_enumerate_next_pair(sp[-2], sp + 1);
                        }
                        if (got == 0) {
                            sp -= ZK_OBJ_ITER_BUF_NSLOTS;
                            ip += ulab;
                            DISPATCH();
                        } else if (got > 0) {
                            sp += 2;
                            ip += 2;
                            DISPATCH();
                        }
                    }
                    if (it_type == &zk_type_polymorph_iter) {
                        // Built-in sequence iterators in the frame carry their step function.
                        zk_obj_polymorph_iter_t *it = (zk_obj_polymorph_iter_t *)&sp[-3];
                        value = it->iternext(ZK_OBJ_FROM_PTR(it));
                    } else if (it_type != NULL && (it_type->flags & ZK_TYPE_FLAG_ITER_IS_STREAM) == ZK_TYPE_FLAG_ITER_IS_ITERNEXT
                        && ZK_OBJ_TYPE_HAS_SLOT(it_type, iter)) {
                        value = ((zk_iternext_fun_t)ZK_OBJ_TYPE_GET_SLOT(it_type, iter))(ZK_OBJ_FROM_PTR(&sp[-3]));
                    } else {
                        // A null first slot means that the iterator is a separate object and
                        // sp[-2] points to it; otherwise the frame slots themselves are the
                        // object.
                        zk_obj_t obj = sp[-3] == ZK_OBJ_NULL ? sp[-2] : ZK_OBJ_FROM_PTR(&sp[-3]);
                        value = zk_iternext_allow_raise(obj);
                    }
                    if (value == ZK_OBJ_STOP_ITERATION) {
                        // An exhausted iterator is removed here, so the loop body's exit finds the
                        // stack as it was before the iterable was pushed.
                        sp -= ZK_OBJ_ITER_BUF_NSLOTS;
                        ip += ulab;
                    } else {
                        PUSH(value);
                    }
                    DISPATCH();
                }

                ENTRY(BUILD_TUPLE): {
                    DECODE_UINT;
                    // Moves sp to the first item, which is then both the source array and the slot
                    // for the result. With unum 0 this is a new slot, so the empty tuple is simply
                    // pushed.
                    sp -= unum;
                    sp += 1;
                    SET_TOP(zk_obj_new_tuple(unum, sp));
                    DISPATCH();
                }

                ENTRY(BUILD_LIST): {
                    DECODE_UINT;
                    sp -= unum;
                    sp += 1;
                    SET_TOP(zk_obj_new_list(unum, sp));
                    DISPATCH();
                }

                ENTRY(BUILD_MAP): {
                    DECODE_UINT;
                    PUSH(zk_obj_new_dict(unum));
                    DISPATCH();
                }

                ENTRY(STORE_MAP):
                    sp -= 2;
                    // The pair is consumed and the dict stays on top, ready for the next pair of
                    // the literal. The key was above the value: sp[2] is the key, sp[1] the value.
                    zk_obj_dict_store(sp[0], sp[2], sp[1]);
                    DISPATCH();

                ENTRY(BUILD_SET): {
                    DECODE_UINT;
                    sp -= unum;
                    sp += 1;
                    SET_TOP(zk_obj_new_set(unum, sp));
                    DISPATCH();
                }

                ENTRY(BUILD_SLICE): {
                    DECODE_UINT;
                    zk_obj_t step = zk_const_none;
                    if (unum == 3) {
                        step = POP();
                    }
                    zk_obj_t stop = POP();
                    zk_obj_t start = TOP();
                    // Looks ahead at the next opcode: a slice that is used at once as a subscript
                    // need not be allocated. That opcode is then skipped, since its work is done
                    // here and its operands are taken off the stack.
                    byte next_op = *ip;
                    if (next_op == ZK_BC_LOAD_SUBSCR || next_op == ZK_BC_STORE_SUBSCR) {
                        zk_obj_t base = sp[-1];
                        if ((zk_obj_get_type(base)->flags & ZK_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE) != 0) {
                            ip += 1;
                            if (next_op == ZK_BC_LOAD_SUBSCR) {
                                sp -= 1;
                                SET_TOP(subscr_stack_slice(base, start, stop, step, ZK_OBJ_SENTINEL));
                            } else {
                                // Below start lie the base at sp[-1] and the value to store at
                                // sp[-2]. All three slots are dropped and nothing is pushed, as
                                // STORE_SUBSCR itself would do.
                                subscr_stack_slice(base, start, stop, step, sp[-2]);
                                sp -= 3;
                            }
                            DISPATCH();
                        }
                    }
                    SET_TOP(zk_obj_new_slice(start, stop, step));
                    DISPATCH();
                }

                ENTRY(STORE_COMP): {
                    DECODE_UINT;
                    // The operand packs two things: the low two bits select list, dict or set, and
                    // the rest is the distance from the top down to the collection. 17 is 4 * 4 +
                    // 1: a dict at sp[-4]. The collection lies deeper because the loop's iterator
                    // is above it.
                    zk_obj_t obj = sp[-(zk_int_t)(unum >> 2)];
                    switch (unum & 3) {
                        case 0:
                            zk_obj_list_append(obj, sp[0]);
                            sp -= 1;
                            break;
                        case 1:
                            zk_obj_dict_store(obj, sp[0], sp[-1]);
                            sp -= 2;
                            break;
                        default:
                            zk_obj_set_store(obj, sp[0]);
                            sp -= 1;
                            break;
                    }
                    DISPATCH();
                }

                ENTRY(UNPACK_SEQUENCE): {
                    DECODE_UINT;
                    zk_unpack_sequence(sp[0], unum, sp);
                    // The items replace the sequence in its own slot and upwards, so the net
                    // growth is one less than their number.
                    sp += unum - 1;
                    DISPATCH();
                }

                ENTRY(UNPACK_EX): {
                    DECODE_UINT;
                    zk_unpack_ex(sp[0], unum, sp);
                    // The low byte is the number of targets before the starred one, the next byte
                    // the number after it. With the starred list that makes before + after + 1
                    // values in place of one: 0x0102 adds three slots and leaves four values.
                    sp += (unum & 0xff) + ((unum >> 8) & 0xff);
                    DISPATCH();
                }

                ENTRY(MAKE_FUNCTION): {
                    DECODE_UINT;
                    PUSH(zk_make_function_from_proto_fun(fun->child_table[unum], fun->context, NULL));
                    DISPATCH();
                }

                ENTRY(MAKE_FUNCTION_DEFARGS): {
                    DECODE_UINT;
                    // The two top slots hold the default arguments, positional and keyword; they
                    // are read in place and replaced by the function.
                    zk_obj_t f = zk_make_function_from_proto_fun(fun->child_table[unum], fun->context, sp - 1);
                    sp -= 1;
                    SET_TOP(f);
                    DISPATCH();
                }

                ENTRY(MAKE_CLOSURE): {
                    DECODE_UINT;
                    // The number of captured cells is a plain byte after the variable-length
                    // operand. The cells lie on top of the stack, and the closure takes the place
                    // of the first one.
                    size_t n_closed = *ip++;
                    sp -= n_closed;
                    sp += 1;
                    SET_TOP(zk_make_closure_from_proto_fun(fun->child_table[unum], fun->context, n_closed, sp));
                    DISPATCH();
                }

                ENTRY(MAKE_CLOSURE_DEFARGS): {
                    DECODE_UINT;
                    size_t n_closed = *ip++;
                    // Two more slots, the default arguments, lie below the cells. Bit 0x100 in the
                    // count tells the constructor that they are there.
                    sp -= 2 + n_closed;
                    sp += 1;
                    SET_TOP(zk_make_closure_from_proto_fun(fun->child_table[unum], fun->context, 0x100 | n_closed, sp));
                    DISPATCH();
                }

                ENTRY(CALL_FUNCTION): {
                    DECODE_UINT;
                    // The low byte counts the positional arguments, the next byte the keyword
                    // pairs, which take two slots each. 0x0102 means two positional and one
                    // keyword: sp goes down by 4 to the function, and the result replaces it.
                    size_t n_pos = unum & 0xff;
                    size_t n_kw = (unum >> 8) & 0xff;
                    sp -= n_pos + 2 * n_kw;
                    SET_TOP(vm_call(*sp, n_pos, n_kw, sp + 1));
                    DISPATCH();
                }

                ENTRY(CALL_FUNCTION_VAR_KW): {
                    DECODE_UINT;
                    size_t n_pos = unum & 0xff;
                    size_t n_kw = (unum >> 8) & 0xff;
                    // Compared with CALL_FUNCTION there is one more slot above the arguments to
                    // step over. The packed operand is passed on unchanged, because the runtime
                    // needs the same counts to split up the slots.
                    sp -= n_pos + 2 * n_kw + 1;
                    SET_TOP(zk_call_method_n_kw_var(false, unum, sp));
                    DISPATCH();
                }

                ENTRY(CALL_METHOD): {
                    DECODE_UINT;
                    size_t n_pos = unum & 0xff;
                    size_t n_kw = (unum >> 8) & 0xff;
                    sp -= n_pos + 2 * n_kw + 1;
                    zk_obj_t f = sp[0];
                    zk_obj_t res;
                    // The slot after the function holds self or null. With self, the argument
                    // array starts there and is one longer; with null, the slot is skipped. Either
                    // way the arguments are used in place, without copying.
                    if (sp[1] != ZK_OBJ_NULL) {
                        res = vm_call(f, n_pos + 1, n_kw, sp + 1);
                    } else {
                        res = vm_call(f, n_pos, n_kw, sp + 2);
                    }
                    SET_TOP(res);
                    PERIODIC_CHECK();
                    DISPATCH();
                }

                ENTRY(CALL_METHOD_VAR_KW): {
                    DECODE_UINT;
                    size_t n_pos = unum & 0xff;
                    size_t n_kw = (unum >> 8) & 0xff;
                    sp -= n_pos + 2 * n_kw + 2;
                    SET_TOP(zk_call_method_n_kw_var(true, unum, sp));
                    DISPATCH();
                }

                ENTRY(RETURN_VALUE):
                unwind_return: {
                    // Reached from RETURN_VALUE and, after a finally block, from END_FINALLY.
                    // Blocks are closed from the inside outwards; the return value stays on top,
                    // and a return inside a running finally block replaces whatever that block was
                    // going to resume.
                    const byte *cur = cur_ip;
                    while (exc_sp >= exc_stack) {
                        if (ZK_EXC_STACK_IS_FINALLY(exc_sp)) {
                            if (exc_sp->handler > cur) {
                                // Run the finally block with the return value above its
                                // entry (dropping any loop iterators in between); -1 marks a return.
                                zk_obj_t *finally_sp = ZK_EXC_STACK_VAL_SP(exc_sp);
                                finally_sp[1] = sp[0];
                                sp = &finally_sp[1];
                                PUSH(ZK_OBJ_NEW_SMALL_INT(-1));
                                ip = exc_sp->handler;
                                DISPATCH();
                            }
                            CANCEL_ACTIVE_FINALLY();
                        }
                        POP_EXC_BLOCK();
                    }
                    nlr_pop();
                    // Leaves the saved stack pointer at the return value, which is how the result
                    // gets out of the activation.
                    code_state->sp = sp;
                    if (background_callback_run_all != NULL) {
                        background_callback_run_all();
                    }
                    ZK_STATE_THREAD(vm_frame) = vm_link.prev;
                    return ZK_VM_RETURN_NORMAL;
                }

                ENTRY(RAISE_LAST): {
                    zk_obj_t obj = active_exception(exc_sp, exc_stack);
                    // When this frame is not handling an exception, the calling frames are
                    // searched, nearest first. Their exc_sp is read through a pointer because it
                    // changes while they run.
                    for (zk_vm_frame_link_t *l = vm_link.prev; obj == ZK_OBJ_NULL && l != NULL; l = l->prev) {
                        obj = active_exception(*l->exc_sp, l->exc_stack);
                    }
                    if (obj == ZK_OBJ_NULL) {
                        obj = zk_obj_new_exception_msg(&zk_type_RuntimeError, ZK_ERROR_TEXT("no active exception to reraise"));
                    }
                    RAISE(obj);
                }

                ENTRY(RAISE_OBJ): {
                    zk_obj_t obj = zk_make_raise_obj(TOP());
                    // A raise inside an except clause records the exception being handled there,
                    // before RAISE reaches the handler code that may close that block.
                    set_context(obj, active_exception(exc_sp, exc_stack));
                    RAISE(obj);
                }

                ENTRY(RAISE_FROM): {
                    zk_obj_t from = POP();
                    zk_obj_t obj = zk_make_raise_obj(TOP());
                    set_context(obj, active_exception(exc_sp, exc_stack));
                    // The cause may be given as a class, as in "raise A from B"; it is
                    // instantiated so that __cause__ holds an exception. Other values, such as
                    // None, are passed on as they are.
                    if (zk_obj_is_exception_type(from)) {
                        from = zk_make_raise_obj(from);
                    }
                    zk_store_attr(obj, ZK_QSTR___cause__, from);
                    RAISE(obj);
                }

                ENTRY(YIELD_VALUE):
                yield:
                    nlr_pop();
                    code_state->ip = ip;
                    code_state->sp = sp;
                    // The number of open blocks is saved, not a pointer; the function's start
                    // turns it back into exc_sp. Two open blocks are saved as 2. The block records
                    // stay in code_state together with the stack.
                    code_state->exc_sp_idx = (uint16_t)(exc_sp - exc_stack + 1);
                    ZK_STATE_THREAD(vm_frame) = vm_link.prev;
                    return ZK_VM_RETURN_YIELD;

                ENTRY(YIELD_FROM): {
                    // The top slot holds the value sent in on resumption, and below it lies the
                    // iterator delegated to. sp is saved without the sent value, so the
                    // StopIteration path of the exception handler finds the iterator on top.
                    zk_obj_t send_value = POP();
                    zk_obj_t t_exc = ZK_OBJ_NULL;
                    zk_obj_t ret_value;
                    zk_vm_return_kind_t ret_kind;
                    code_state->sp = sp;
                    if (inject_exc != ZK_OBJ_NULL) {
                        t_exc = inject_exc;
                        inject_exc = ZK_OBJ_NULL;
                        // The injected exception goes to the sub-generator, which may handle it
                        // and yield again. t_exc remembers it for the GeneratorExit test further
                        // down.
                        ret_kind = zk_resume(TOP(), ZK_OBJ_NULL, t_exc, &ret_value);
                    } else {
                        ret_kind = zk_resume(TOP(), send_value, ZK_OBJ_NULL, &ret_value);
                    }
                    if (ret_kind == ZK_VM_RETURN_YIELD) {
                        ip -= 1;   // the next resumption repeats this YIELD_FROM
                        // The yielded value takes the slot of the sent value, so the stack has the
                        // layout that this handler expects when it is entered again.
                        PUSH(ret_value);
                        goto yield;
                    }
                    if (ret_kind == ZK_VM_RETURN_NORMAL) {
                        SET_TOP(ret_value);
                        if (t_exc != ZK_OBJ_NULL && exc_is_subclass(t_exc, &zk_type_GeneratorExit)) {
                            // The sub-generator swallowed the close(): this one closes all the same.
                            RAISE(zk_make_raise_obj(t_exc));
                        }
                        DISPATCH();
                    }
                    // The exception goes through the common handler code. If it is a
                    // StopIteration, that code sees the YIELD_FROM opcode at cur_ip and takes the
                    // exception's value as the result of the expression.
                    RAISE(ret_value);
                }

                ENTRY(IMPORT_NAME): {
                    DECODE_QSTR;
                    // The stack holds the import level with the from-list above it; the level's
                    // slot receives the module.
                    zk_obj_t fromlist = POP();
                    SET_TOP(zk_import_name(qst, fromlist, TOP()));
                    DISPATCH();
                }

                ENTRY(IMPORT_FROM): {
                    DECODE_QSTR;
                    zk_obj_t obj = zk_import_from(TOP(), qst);
                    PUSH(obj);
                    DISPATCH();
                }

                ENTRY(IMPORT_STAR):
                    zk_import_all(POP());
                    DISPATCH();

#if ZK_VM_COMPUTED_GOTO
                ENTRY(LOAD_CONST_SMALL_INT_MULTI):
#else
                case ZK_BC_LOAD_CONST_SMALL_INT_MULTI ... ZK_BC_LOAD_CONST_SMALL_INT_MULTI + 63:
#endif
                    // The value is part of the opcode: 0x80 is subtracted from the opcode byte, so
                    // 0x70 to 0xaf stand for -16 to 47 and no operand follows.
                    PUSH(ZK_OBJ_NEW_SMALL_INT((zk_int_t)ip[-1] - 0x80));
                    DISPATCH();

#if ZK_VM_COMPUTED_GOTO
                ENTRY(LOAD_FAST_MULTI):
#else
                case ZK_BC_LOAD_FAST_MULTI ... ZK_BC_LOAD_FAST_MULTI + 15:
#endif
                {
                    // The local's number is the opcode's distance from the start of its range, so
                    // the first 16 locals need no operand byte: 0xb3 reads local 3.
                    zk_obj_t v = fastn[-(zk_int_t)(ip[-1] - ZK_BC_LOAD_FAST_MULTI)];
                    if (ZK_UNLIKELY(v == ZK_OBJ_NULL)) {
                        raise_unbound_local();
                    }
                    PUSH(v);
                    DISPATCH();
                }

#if ZK_VM_COMPUTED_GOTO
                ENTRY(STORE_FAST_MULTI):
#else
                case ZK_BC_STORE_FAST_MULTI ... ZK_BC_STORE_FAST_MULTI + 15:
#endif
                    fastn[-(zk_int_t)(ip[-1] - ZK_BC_STORE_FAST_MULTI)] = POP();
                    DISPATCH();

#if ZK_VM_COMPUTED_GOTO
                ENTRY(UNARY_OP_MULTI):
#else
                case ZK_BC_UNARY_OP_MULTI ... ZK_BC_UNARY_OP_MULTI + 3:
#endif
                {
                    int op = ip[-1] - ZK_BC_UNARY_OP_MULTI;
                    zk_obj_t v = TOP();
                    if (op == ZK_UNARY_OP_NOT && zk_obj_is_bool(v)) {
                        SET_TOP(v == zk_const_true ? zk_const_false : zk_const_true);
                    } else {
                        SET_TOP(zk_unary_op(op, v));
                    }
                    DISPATCH();
                }

#if ZK_VM_COMPUTED_GOTO
                ENTRY(BINARY_OP_MULTI):
#else
                case ZK_BC_BINARY_OP_MULTI ... ZK_BC_BINARY_OP_MULTI + 34:
#endif
                {
                    // The operator number is the opcode's offset in its range, so the order of the
                    // ZK_BINARY_OP values has to match the bytecode.
                    int op = ip[-1] - ZK_BC_BINARY_OP_MULTI;
                    zk_obj_t rhs = POP();
                    zk_obj_t lhs = TOP();
                    if (zk_obj_is_small_int(lhs) && zk_obj_is_small_int(rhs)) {
                        bool ok;
                        zk_obj_t res = small_int_binary_fast(op, lhs, rhs, &ok);
                        // On failure the left operand is still on top and both values are still in
                        // C locals, so the general path below can start afresh.
                        if (ZK_LIKELY(ok)) {
                            SET_TOP(res);
                            DISPATCH();
                        }
                    }
                    SET_TOP(zk_binary_op(op, lhs, rhs));
                    DISPATCH();
                }

                ENTRY_DEFAULT: {
                    // An unassigned opcode ends the activation at once, without a handler search.
                    nlr_pop();
                    code_state->ip = cur_ip;
                    // state[0] is where an exception is handed to the caller, the same slot that
                    // the escaping path at the end uses.
                    code_state->state[0] = zk_obj_new_exception_msg(&zk_type_NotImplementedError, ZK_ERROR_TEXT("opcode"));
                    ZK_STATE_THREAD(vm_frame) = vm_link.prev;
                    return ZK_VM_RETURN_EXCEPTION;
                }
            }
#if !ZK_VM_COMPUTED_GOTO
            }
#endif
        } else {
        exception_handler:
            zk_obj_t exc = ZK_OBJ_FROM_PTR(nlr.ret_val);
            // Reached by a non-local return or by RAISE, which pops the nlr buffer and fills in
            // ret_val itself. The locals of the other branch are not used here; cur_ip tells which
            // instruction failed.
            const byte *cur = cur_ip;
            code_state->ip = cur;
            byte op = *cur;

            // The saved instruction gives StopIteration its meaning: at these two opcodes it is
            // the normal end of an iterator, so no traceback entry or handler search takes place.
            // Anywhere else it is handled like other exceptions.
            if ((op == ZK_BC_FOR_ITER || op == ZK_BC_YIELD_FROM)
                && zk_obj_is_exception_instance(exc) && zk_obj_exception_match(exc, ZK_OBJ_FROM_PTR(&zk_type_StopIteration))) {
                if (op == ZK_BC_FOR_ITER) {
                    // An iterator's __next__ ended the loop: continue after it.
                    const byte *p = cur + 1;
                    zk_uint_t ulab = decode_ulabel(&p);
                    code_state->ip = p + ulab;
                    // Mirrors the exhausted case of FOR_ITER, working on the stack pointer that
                    // the opcode had saved.
                    code_state->sp -= ZK_OBJ_ITER_BUF_NSLOTS;
                } else {
                    // The delegation ended: its value replaces the sub-generator.
                    code_state->ip = cur + 1;
                    *code_state->sp = zk_obj_exception_get_value(exc);
                }
                continue;
            }

            // END_FINALLY and RAISE_LAST pass on an exception that was already recorded in this
            // frame or a called one, so a second entry for the same journey is avoided.
            if (op != ZK_BC_END_FINALLY && op != ZK_BC_RAISE_LAST) {
                add_traceback_entry(code_state, exc);
            }

            // Blocks whose handler is already running are left by this exception.
            while (exc_sp >= exc_stack && exc_sp->handler <= cur) {
                // With a handler at offset 40 and a failure at offset 50, the handler itself
                // raised, so its block cannot catch the exception. A failure at offset 30 keeps
                // the block.
                POP_EXC_BLOCK();
            }
            // No block is left, so the exception leaves the activation through state[0].
            // code_state->ip still points at the failing instruction.
            if (exc_sp < exc_stack) {
                code_state->state[0] = exc;
                ZK_STATE_THREAD(vm_frame) = vm_link.prev;
                return ZK_VM_RETURN_EXCEPTION;
            }

            zk_exc_stack_t *e = exc_sp;
            set_context(exc, active_exception(e, exc_stack));
            // Marks the block as handling this exception, which is where active_exception finds it
            // for a bare raise or as context. It is set after set_context, so that the search
            // there sees the enclosing handlers' exceptions.
            e->prev_exc = exc;
            code_state->ip = e->handler;
            // Cuts the stack back to its height when the block was opened, dropping half-finished
            // expressions and loop iterators, and then pushes the exception, which the handler
            // code expects on top.
            zk_obj_t *sp = ZK_EXC_STACK_VAL_SP(e);
            *++sp = exc;
            code_state->sp = sp;
        }
    }
}
