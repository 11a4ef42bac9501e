// The run time: interpreter state, name lookup, attributes, calls, operators, iteration,
// unpacking and the compile-and-run entry used by eval/exec and the module loader.
#include "py/runtime.h"
#include "py/objexcept.h"
#include "py/objtype.h"
#include "py/objtuple.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/gc.h"

#if __has_include("py/parse.h") && __has_include("py/compile.h") && __has_include("py/lexer.h")
#include "py/lexer.h"
#include "py/parse.h"
#include "py/compile.h"
// Set when the lexer, parser and compiler headers are all present. It decides which body
// zk_parse_compile_execute gets: the real one here, or one that raises NotImplementedError when
// any of the three is absent.
#define ZK_RUNTIME_HAVE_COMPILER (1)
#else
#define ZK_RUNTIME_HAVE_COMPILER (0)
#endif

zk_state_ctx_t zk_state_ctx;

// Generators and coroutines resume through their own code (py/objgenerator.cpp).
zk_vm_return_kind_t zk_obj_gen_resume(zk_obj_t self_in, zk_obj_t send_value, zk_obj_t throw_value, zk_obj_t *ret_val);

void zk_raise_size_overflow(void) {
    zk_raise_msg(&zk_type_OverflowError, ZK_ERROR_TEXT("size too large"));
}

// ---------------------------------------------------------------------------
// Lifecycle
// ---------------------------------------------------------------------------

void zk_init(void) {
    qstr_init();
    ZK_STATE_THREAD(zk_pending_exception) = ZK_OBJ_NULL;
    ZK_STATE_THREAD(stop_iteration_arg) = ZK_OBJ_NULL;
    ZK_STATE_THREAD(vm_frame) = NULL;
    zk_obj_exception_init_preallocated();
    ZK_STATE_VM(zk_optimise_value) = 0;
    zk_obj_dict_init(&ZK_STATE_VM(zk_loaded_modules_dict), 3);
    zk_obj_dict_init(&ZK_STATE_VM(dict_main), 1);
    zk_obj_dict_store(ZK_OBJ_FROM_PTR(&ZK_STATE_VM(dict_main)), ZK_OBJ_NEW_QSTR(ZK_QSTR___name__),
        ZK_OBJ_NEW_QSTR(ZK_QSTR___main__));
    // At the top level locals and globals are the same dictionary. zk_load_name compares the two
    // pointers and skips its first lookup in that case, so both must point to the same object
    // here.
    zk_locals_set(&ZK_STATE_VM(dict_main));
    zk_globals_set(&ZK_STATE_VM(dict_main));
    // Null means that no builtin has been replaced. builtins_lookup_all and zk_load_build_class
    // test for it before they look into the dictionary.
    ZK_STATE_VM(zk_module_builtins_override_dict) = NULL;
    ZK_STATE_VM(asyncio_context) = ZK_OBJ_NULL;   // nothing of the last run may survive
    // The path list is made anew for the run and gets one entry; the argument list below starts
    // empty, for the host to fill if it wants to.
    ZK_STATE_VM(sys_mutable)[ZK_SYS_MUTABLE_PATH] = zk_obj_new_list(0, NULL);
    zk_obj_list_append(ZK_STATE_VM(sys_mutable)[ZK_SYS_MUTABLE_PATH], ZK_OBJ_NEW_QSTR(ZK_QSTR_));
    ZK_STATE_VM(zk_sys_argv_obj) = zk_obj_new_list(0, NULL);
}

void zk_deinit(void) {
    // The preallocated exceptions die with the heap: an interrupt arriving between runs
    // must find nothing to make pending.
    ZK_STATE_THREAD(zk_pending_exception) = ZK_OBJ_NULL;
    ZK_STATE_VM(zk_kbd_exception) = ZK_OBJ_NULL;
    ZK_STATE_VM(zk_reload_exception) = ZK_OBJ_NULL;
}

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------

static zk_obj_t builtins_lookup_all(qstr qst) {
    zk_obj_t key = ZK_OBJ_NEW_QSTR(qst);
    zk_obj_dict_t *override = ZK_STATE_VM(zk_module_builtins_override_dict);
    if (override != NULL) {
        zk_map_elem_t *elem = zk_map_lookup(&override->map, key, ZK_MAP_LOOKUP);
        if (elem != NULL) {
            return elem->value;
        }
    }
    zk_map_elem_t *elem = zk_map_lookup((zk_map_t *)&zk_module_builtins.globals->map, key, ZK_MAP_LOOKUP);
    return elem != NULL ? elem->value : ZK_OBJ_NULL;
}

// Resolves a name for code whose locals are a real dictionary, such as a class body or exec with
// separate namespaces. The order is locals, globals, overridden builtins, builtins; a miss in all
// of them raises NameError from zk_load_global.
zk_obj_t zk_load_name(qstr qst) {
    zk_obj_dict_t *locals = zk_locals_get();
    // At module level both pointers are equal, and the lookup is left to zk_load_global so that
    // the same dictionary is not searched twice.
    if (locals != zk_globals_get()) {
        zk_map_elem_t *elem = zk_map_lookup(&locals->map, ZK_OBJ_NEW_QSTR(qst), ZK_MAP_LOOKUP);
        if (elem != NULL) {
            return elem->value;
        }
    }
    return zk_load_global(qst);
}

zk_obj_t zk_load_global(qstr qst) {
    zk_map_elem_t *elem = zk_map_lookup(&zk_globals_get()->map, ZK_OBJ_NEW_QSTR(qst), ZK_MAP_LOOKUP);
    if (ZK_LIKELY(elem != NULL)) {
        return elem->value;
    }
    zk_obj_t value = builtins_lookup_all(qst);
    if (value == ZK_OBJ_NULL) {
        zk_raise_NameError(qst);
    }
    return value;
}

// Finds the function that runs a class statement. It honours an override of __build_class__ like
// any other builtin, but falls back to the native object directly, without a table lookup, so it
// cannot fail with NameError.
zk_obj_t zk_load_build_class(void) {
    zk_obj_dict_t *override = ZK_STATE_VM(zk_module_builtins_override_dict);
    if (override != NULL) {
        zk_map_elem_t *elem = zk_map_lookup(&override->map, ZK_OBJ_NEW_QSTR(ZK_QSTR___build_class__), ZK_MAP_LOOKUP);
        if (elem != NULL) {
            return elem->value;
        }
    }
    return ZK_OBJ_FROM_PTR(&zk_builtin___build_class___obj);
}

void zk_store_name(qstr qst, zk_obj_t obj) {
    zk_obj_dict_store(ZK_OBJ_FROM_PTR(zk_locals_get()), ZK_OBJ_NEW_QSTR(qst), obj);
}

// Deleting a name that is not bound is a NameError, not the dictionary's KeyError.
static void delete_from(zk_obj_dict_t *dict, qstr qst) {
    zk_map_elem_t *elem = zk_map_lookup(&dict->map, ZK_OBJ_NEW_QSTR(qst), ZK_MAP_LOOKUP);
    // An entry whose value is null counts as unbound too, so it gives the same NameError as a
    // missing key.
    if (elem == NULL || elem->value == ZK_OBJ_NULL) {
        zk_raise_NameError(qst);
    }
    zk_obj_dict_delete(ZK_OBJ_FROM_PTR(dict), ZK_OBJ_NEW_QSTR(qst));
}

void zk_delete_name(qstr qst) {
    delete_from(zk_locals_get(), qst);
}

void zk_store_global(qstr qst, zk_obj_t obj) {
    zk_obj_dict_store(ZK_OBJ_FROM_PTR(zk_globals_get()), ZK_OBJ_NEW_QSTR(qst), obj);
}

void zk_delete_global(qstr qst) {
    delete_from(zk_globals_get(), qst);
}

// ---------------------------------------------------------------------------
// Unary operators
// ---------------------------------------------------------------------------

static ZK_NOINLINE zk_obj_t unary_op_slow(int op, zk_obj_t arg) {
    if (zk_obj_is_small_int(arg)) {
        zk_int_t val = ZK_OBJ_SMALL_INT_VALUE(arg);
        switch (op) {
            case ZK_UNARY_OP_BOOL:
                return ZK_OBJ_NEW_BOOL(val != 0);
            case ZK_UNARY_OP_HASH:
            case ZK_UNARY_OP_POSITIVE:
            case ZK_UNARY_OP_INT_MAYBE:
                return arg;
            case ZK_UNARY_OP_NEGATIVE:
                // The small int range has one more negative value than positive ones, so negating
                // the minimum leaves the range: -(-0x40000000) is 0x40000000, one above the
                // largest small int 0x3fffffff. Such a result has to become a full int object. The
                // absolute value below has the same edge.
                if (val == ZK_SMALL_INT_MIN) {
                    return zk_obj_new_int(-val);
                }
                return ZK_OBJ_NEW_SMALL_INT(-val);
            case ZK_UNARY_OP_ABS:
                if (val >= 0) {
                    return arg;
                }
                if (val == ZK_SMALL_INT_MIN) {
                    return zk_obj_new_int(-val);
                }
                return ZK_OBJ_NEW_SMALL_INT(-val);
            case ZK_UNARY_OP_INVERT:
                // No range test is needed: inverting maps the smallest small int to the largest
                // and back, and any other value stays between them. For example ~5 is -6.
                return ZK_OBJ_NEW_SMALL_INT(~val);
            case ZK_UNARY_OP_FLOAT_MAYBE:
            case ZK_UNARY_OP_COMPLEX_MAYBE:
                // Null from the MAYBE operators is an answer, not an error: it tells the caller
                // that the object offers no such conversion. Small ints decline float and complex
                // here, so callers must deal with them on their own.
                return ZK_OBJ_NULL;
            default:
                break;
        }
        // fall through to the int type for anything else
    } else if (op == ZK_UNARY_OP_HASH && zk_obj_is_str_or_bytes(arg)) {
        if (zk_obj_is_qstr(arg)) {
            return ZK_OBJ_NEW_SMALL_INT(qstr_hash(ZK_OBJ_QSTR_VALUE(arg)));
        }
        zk_obj_str_t *s = ZK_OBJ_TO_PTR(arg);
        size_t h = s->hash;
        // A stored hash of zero stands for "not computed yet", so it is worked out from the bytes
        // on demand. The result is not written back to the object.
        if (h == 0) {
            h = qstr_compute_hash(s->data, s->len);
        }
        return ZK_OBJ_NEW_SMALL_INT(h & ZK_SMALL_INT_POSITIVE_MASK);
    }
    const zk_obj_type_t *type = zk_obj_get_type(arg);
    if (ZK_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        // Containers hash their items through here: a deeply nested one must end in
        // RuntimeError, not in a machine-stack overflow.
        zk_cstack_check();
        zk_obj_t result = ZK_OBJ_TYPE_GET_SLOT(type, unary_op)(op, arg);
        // Null means the type declines the operator. Control then drops to the defaults below,
        // where a declined hash ends in TypeError; the identity hash is given just to types that
        // have no unary_op slot at all.
        if (result != ZK_OBJ_NULL) {
            return result;
        }
    } else if (op == ZK_UNARY_OP_HASH) {
        // identity hash
        return ZK_OBJ_NEW_SMALL_INT(ZK_OBJ_WORD(arg) >> 1);
    }
    switch (op) {
        case ZK_UNARY_OP_BOOL:
            // An object that says nothing about its truth value counts as true.
            return zk_const_true;
        case ZK_UNARY_OP_INT_MAYBE:
        case ZK_UNARY_OP_FLOAT_MAYBE:
        case ZK_UNARY_OP_COMPLEX_MAYBE:
            return ZK_OBJ_NULL;
        default:
            zk_raise_msg_varg(&zk_type_TypeError, ZK_ERROR_TEXT("unsupported type for %q: '%s'"),
                (qstr)zk_unary_op_method_name[op], zk_obj_get_type_str(arg));
    }
}

// Entry point for unary operators. NOT is built from the truth value, so types are never asked for
// it. Negating a small int is answered at once, except for the minimum, which needs the wider
// result made in unary_op_slow.
zk_obj_t zk_unary_op(int op, zk_obj_t arg) {
    if (op == ZK_UNARY_OP_NOT) {
        return ZK_OBJ_NEW_BOOL(!zk_obj_is_true(arg));
    }
    if (ZK_LIKELY(zk_obj_is_small_int(arg))) {
        zk_int_t val = ZK_OBJ_SMALL_INT_VALUE(arg);
        if (op == ZK_UNARY_OP_NEGATIVE && val != ZK_SMALL_INT_MIN) {
            return ZK_OBJ_NEW_SMALL_INT(-val);
        }
    }
    return unary_op_slow(op, arg);
}

// ---------------------------------------------------------------------------
// Binary operators
// ---------------------------------------------------------------------------

static bool exception_match_obj(zk_obj_t lhs, zk_obj_t rhs, bool *supported) {
    if (zk_obj_is_exception_type(rhs)) {
        return zk_obj_exception_match(lhs, rhs);
    }
    if (zk_obj_is_type(rhs, &zk_type_tuple)) {
        size_t n;
        zk_obj_t *items;
        zk_obj_tuple_get(rhs, &n, &items);
        // The whole tuple is checked before any matching starts. With (ValueError, 3) the clause
        // is therefore an error even when a ValueError is being handled, instead of depending on
        // where the wrong item stands.
        for (size_t i = 0; i < n; i++) {
            if (!zk_obj_is_exception_type(items[i])) {
                *supported = false;
                return false;
            }
        }
        for (size_t i = 0; i < n; i++) {
            if (zk_obj_exception_match(lhs, items[i])) {
                return true;
            }
        }
        return false;
    }
    *supported = false;
    return false;
}

// Both operands are small ints; returns null when the operation must go to the int type.
static zk_obj_t small_int_binary_op(int op, zk_obj_t lhs, zk_obj_t rhs, bool *unsupported) {
    zk_int_t a = ZK_OBJ_SMALL_INT_VALUE(lhs);
    zk_int_t b = ZK_OBJ_SMALL_INT_VALUE(rhs);
    // Ints cannot change in place, so x += y is worked out as x + y. Adding the distance between
    // the two operator blocks maps one to the other, which relies on both blocks listing their
    // operators in the same order.
    if (op >= ZK_BINARY_OP_INPLACE_OR && op <= ZK_BINARY_OP_INPLACE_POWER) {
        op += ZK_BINARY_OP_OR - ZK_BINARY_OP_INPLACE_OR;
    }
    zk_int_t r;
    switch (op) {
        case ZK_BINARY_OP_LESS:
            return ZK_OBJ_NEW_BOOL(a < b);
        case ZK_BINARY_OP_MORE:
            return ZK_OBJ_NEW_BOOL(a > b);
        case ZK_BINARY_OP_LESS_EQUAL:
            return ZK_OBJ_NEW_BOOL(a <= b);
        case ZK_BINARY_OP_MORE_EQUAL:
            return ZK_OBJ_NEW_BOOL(a >= b);
        case ZK_BINARY_OP_OR:
            return ZK_OBJ_NEW_SMALL_INT(a | b);
        case ZK_BINARY_OP_XOR:
            return ZK_OBJ_NEW_SMALL_INT(a ^ b);
        case ZK_BINARY_OP_AND:
            return ZK_OBJ_NEW_SMALL_INT(a & b);
        case ZK_BINARY_OP_LSHIFT:
            if (b < 0) {
                zk_raise_ValueError(ZK_ERROR_TEXT("negative shift count"));
            }
            // b < 31: a shift by 31 would let -1 through, whose result (-2**31) is no small int
            if (b < 31 && a <= (0x3fffffff >> b) && a >= (-0x40000000 >> b)) {
                return ZK_OBJ_NEW_SMALL_INT((zk_int_t)((zk_uint_t)a << b));
            }
            return ZK_OBJ_NULL;
        case ZK_BINARY_OP_RSHIFT:
            if (b < 0) {
                zk_raise_ValueError(ZK_ERROR_TEXT("negative shift count"));
            }
            // Shifting by the width of the word or more is undefined in C++. Capping the count at
            // 31 gives the mathematically right answer for larger counts as well: 5 >> 40 becomes
            // 0 and -5 >> 40 becomes -1.
            if (b >= 31) {
                b = 31;
            }
            return ZK_OBJ_NEW_SMALL_INT(a >> b);
        case ZK_BINARY_OP_ADD:
            r = a + b;
            break;
        case ZK_BINARY_OP_SUBTRACT:
            r = a - b;
            break;
        case ZK_BINARY_OP_MULTIPLY: {
            // The product is formed in 64 bits, where two small ints cannot overflow, and is
            // narrowed after the range test. 32768 * 32768 = 0x40000000 passes the test but is no
            // small int, so the check after the switch boxes it; larger products return null and
            // go to the int type.
            long long p = (long long)a * (long long)b;
            if (p < INT32_MIN || p > INT32_MAX) {
                return ZK_OBJ_NULL;
            }
            r = (zk_int_t)p;
            break;
        }
        case ZK_BINARY_OP_FLOOR_DIVIDE:
            if (b == 0) {
                goto zero_division;
            }
            // The quotient can leave the small int range in one case: -0x40000000 // -1 is
            // 0x40000000. That is why the result passes through the range check after the switch.
            r = zk_small_int_floor_divide(a, b);
            break;
        case ZK_BINARY_OP_MODULO:
            if (b == 0) {
                goto zero_division;
            }
            // A remainder is smaller in magnitude than the divisor, which is itself a small int,
            // so it can be packed without a range test.
            return ZK_OBJ_NEW_SMALL_INT(zk_small_int_modulo(a, b));
        case ZK_BINARY_OP_TRUE_DIVIDE:
            if (b == 0) {
                goto zero_division;
            }
            return zk_small_int_true_divide(a, b);
        case ZK_BINARY_OP_POWER: {
            // A negative exponent generally gives a fraction, so the work is handed to float
            // arithmetic.
            if (b < 0) {
                return zk_obj_float_binary_op(ZK_BINARY_OP_POWER, (zk_float_t)a, rhs);
            }
            long long ans = 1;
            long long base = a;
            zk_int_t e = b;
            // Exponentiation by squaring: the bits of e are taken from the lowest up, and base
            // holds the matching power. For 3 ** 5, ans becomes 3, base goes to 9 and then 81, and
            // the last bit gives 3 * 81 = 243. With an exponent of 0 the loop does not run and the
            // answer is 1.
            while (e > 0) {
                if (e & 1) {
                    ans *= base;
                    // Both ans and base are kept within 32 bits after each step, so the next
                    // 64-bit product cannot overflow. Once either leaves that range the result is
                    // too big for this path, and null sends the operation to the int type.
                    if (ans < INT32_MIN || ans > INT32_MAX) {
                        return ZK_OBJ_NULL;
                    }
                }
                e >>= 1;
                // Squaring is skipped after the last bit. Otherwise an unneeded square could
                // exceed the limit and send a result that fits, such as 50000 ** 1, to the slower
                // path.
                if (e > 0) {
                    base *= base;
                    if (base < INT32_MIN || base > INT32_MAX) {
                        return ZK_OBJ_NULL;
                    }
                }
            }
            r = (zk_int_t)ans;
            break;
        }
        case ZK_BINARY_OP_DIVMOD: {
            if (b == 0) {
                goto zero_division;
            }
            zk_obj_t tuple[2] = {
                zk_obj_new_int(zk_small_int_floor_divide(a, b)),
                ZK_OBJ_NEW_SMALL_INT(zk_small_int_modulo(a, b)),
            };
            return zk_obj_new_tuple(2, tuple);
        }
        default:
            *unsupported = true;
            return ZK_OBJ_NULL;
    }
    // r holds a correct 32-bit value here, but small ints cover one bit less. Values between the
    // two ranges, such as 0x3fffffff + 1, need an int object.
    if (ZK_SMALL_INT_FITS(r)) {
        return ZK_OBJ_NEW_SMALL_INT(r);
    }
    return zk_obj_new_int(r);
zero_division:
    zk_raise_msg(&zk_type_ZeroDivisionError, ZK_ERROR_TEXT("division by zero"));
}

static ZK_NORETURN void raise_unsupported_binop(int op, zk_obj_t lhs, zk_obj_t rhs) {
    // By the time dispatch gives up, the operands may have been swapped for the reversed operator.
    // Undoing the swap and the operator's offset lets the message name the types in the order the
    // program wrote them.
    if (op >= ZK_BINARY_OP_REVERSE_OR && op <= ZK_BINARY_OP_REVERSE_POWER) {
        op -= ZK_BINARY_OP_REVERSE_OR - ZK_BINARY_OP_OR;
        zk_obj_t t = lhs;
        lhs = rhs;
        rhs = t;
    }
    // The name table covers the runtime operators alone; an operator number past its end must not
    // be used as an index.
    qstr name = op < ZK_BINARY_OP_NUM_RUNTIME ? (qstr)zk_binary_op_method_name[op] : (qstr)ZK_QSTR_;
    zk_raise_msg_varg(&zk_type_TypeError, ZK_ERROR_TEXT("unsupported types for %q: '%q', '%q'"),
        name, zk_obj_get_type_qstr(lhs), zk_obj_get_type_qstr(rhs));
}

// General dispatch for what zk_binary_op did not answer. Equality, identity and exception matching
// are settled first, then a small int on the left with an int, float or complex on the right, and
// last the types' own binary_op slots. Null from a handler means "declined"; when nobody accepts,
// a TypeError is raised.
static ZK_NOINLINE zk_obj_t binary_op_slow(int op, zk_obj_t lhs, zk_obj_t rhs) {
    if (op == ZK_BINARY_OP_EQUAL || op == ZK_BINARY_OP_NOT_EQUAL) {
        return zk_obj_equal_not_equal(op, lhs, rhs);
    }
    if (op == ZK_BINARY_OP_IS) {
        return ZK_OBJ_NEW_BOOL(lhs == rhs);
    }
    if (op == ZK_BINARY_OP_EXCEPTION_MATCH) {
        bool supported = true;
        bool match = exception_match_obj(lhs, rhs, &supported);
        if (!supported) {
            raise_unsupported_binop(op, lhs, rhs);
        }
        return ZK_OBJ_NEW_BOOL(match);
    }
    if (zk_obj_is_small_int(lhs)) {
        if (zk_obj_is_small_int(rhs)) {
            bool unsupported = false;
            zk_obj_t res = small_int_binary_op(op, lhs, rhs, &unsupported);
            if (res != ZK_OBJ_NULL) {
                return res;
            }
            if (unsupported) {
                // An int is not a container, so "1 in 2" is reported here, with the operands still
                // in the order of the source. Other operators that ints do not know go on to the
                // generic path.
                if (op == ZK_BINARY_OP_IN) {
                    raise_unsupported_binop(op, lhs, rhs);
                }
                goto generic;
            }
            // the result leaves the word range: let the int type work in big integers
            res = zk_obj_int_binary_op(op, lhs, rhs);
            if (res != ZK_OBJ_NULL) {
                return res;
            }
            raise_unsupported_binop(op, lhs, rhs);
        }
        if (zk_obj_is_float(rhs)) {
            // comparisons go to the int type, which compares exactly
            zk_obj_t res = op >= ZK_BINARY_OP_LESS && op <= ZK_BINARY_OP_NOT_EQUAL
                ? zk_obj_int_binary_op(op, lhs, rhs)
                : zk_obj_float_binary_op(op, (zk_float_t)ZK_OBJ_SMALL_INT_VALUE(lhs), rhs);
            if (res == ZK_OBJ_NULL) {
                raise_unsupported_binop(op, lhs, rhs);
            }
            return res;
        }
        if (zk_obj_is_type(rhs, &zk_type_complex)) {
            zk_obj_t res = zk_obj_complex_binary_op(op, (zk_float_t)ZK_OBJ_SMALL_INT_VALUE(lhs), 0, rhs);
            if (res == ZK_OBJ_NULL) {
                raise_unsupported_binop(op, lhs, rhs);
            }
            return res;
        }
    }
generic:
    // Membership is a question for the container, which stands on the right of "in". Swapping the
    // operands puts the container on the left, where the loop below takes the type to ask.
    if (op == ZK_BINARY_OP_IN) {
        op = ZK_BINARY_OP_CONTAINS;
        zk_obj_t t = lhs;
        lhs = rhs;
        rhs = t;
    }
    // Tries the operator in up to three forms. For a += b, a's type is asked for the in-place add,
    // then for the plain add, and then b's type gets the reversed add with the operands exchanged.
    // A reversed operator lies in neither range below, so the loop ends after it; comparisons and
    // CONTAINS leave after one round.
    for (;;) {
        const zk_obj_type_t *type = zk_obj_get_type(lhs);
        if (ZK_OBJ_TYPE_HAS_SLOT(type, binary_op)) {
            zk_cstack_check();   // nested containers compare their items recursively
            zk_obj_t res = ZK_OBJ_TYPE_GET_SLOT(type, binary_op)(op, lhs, rhs);
            if (res != ZK_OBJ_NULL) {
                return res;
            }
        }
        if (op >= ZK_BINARY_OP_INPLACE_OR && op <= ZK_BINARY_OP_INPLACE_POWER) {
            op += ZK_BINARY_OP_OR - ZK_BINARY_OP_INPLACE_OR;
            continue;
        }
        if (op >= ZK_BINARY_OP_OR && op <= ZK_BINARY_OP_POWER) {
            op += ZK_BINARY_OP_REVERSE_OR - ZK_BINARY_OP_OR;
            zk_obj_t t = lhs;
            lhs = rhs;
            rhs = t;
            continue;
        }
        break;
    }
    if (op <= ZK_BINARY_OP_MORE_EQUAL && op != ZK_BINARY_OP_EQUAL) {
        // an ordering the left operand declines is asked of the right one, mirrored
        // (a > b as b < a), as Python programs expect from classes defining only __lt__
        static const uint8_t mirrored[] = {ZK_BINARY_OP_MORE, ZK_BINARY_OP_LESS, 0,
            ZK_BINARY_OP_MORE_EQUAL, ZK_BINARY_OP_LESS_EQUAL};
        const zk_obj_type_t *type = zk_obj_get_type(rhs);
        // When both operands share a native type, its handler has already declined and is not
        // asked again. Instances of Python classes are asked even when the classes are equal,
        // because the mirrored operator may be a different method: a > b can succeed through b's
        // __lt__.
        if (ZK_OBJ_TYPE_HAS_SLOT(type, binary_op) && (type != zk_obj_get_type(lhs) || zk_obj_is_instance_type(type))) {
            zk_obj_t res = ZK_OBJ_TYPE_GET_SLOT(type, binary_op)(mirrored[op], rhs, lhs);
            if (res != ZK_OBJ_NULL) {
                return res;
            }
        }
    }
    // The container has no membership test of its own, so its items are compared one by one until
    // a match. On an iterator this uses up the items read so far, and the search ends just with a
    // match or the end of the iteration.
    if (op == ZK_BINARY_OP_CONTAINS) {
        zk_obj_iter_buf_t iter_buf;
        zk_obj_t iter = zk_getiter(lhs, &iter_buf);
        zk_obj_t next;
        while ((next = zk_iternext(iter)) != ZK_OBJ_STOP_ITERATION) {
            if (zk_obj_equal(next, rhs)) {
                return zk_const_true;
            }
        }
        return zk_const_false;
    }
    raise_unsupported_binop(op, lhs, rhs);
}

zk_obj_t zk_binary_op(int op, zk_obj_t lhs, zk_obj_t rhs) {
    // The commonest loop arithmetic and comparisons on small ints, without a call.
    if (ZK_LIKELY(zk_obj_is_small_int(lhs) && zk_obj_is_small_int(rhs))) {
        zk_int_t a = ZK_OBJ_SMALL_INT_VALUE(lhs);
        zk_int_t b = ZK_OBJ_SMALL_INT_VALUE(rhs);
        switch (op) {
            case ZK_BINARY_OP_ADD:
            case ZK_BINARY_OP_INPLACE_ADD: {
                // Two small ints cannot overflow the machine word when added or subtracted, so the
                // sum may be formed first and tested afterwards. A sum outside the small int range
                // leaves the switch and is computed again in binary_op_slow, which boxes it.
                zk_int_t r = a + b;
                if (ZK_SMALL_INT_FITS(r)) {
                    return ZK_OBJ_NEW_SMALL_INT(r);
                }
                break;
            }
            case ZK_BINARY_OP_SUBTRACT:
            case ZK_BINARY_OP_INPLACE_SUBTRACT: {
                zk_int_t r = a - b;
                if (ZK_SMALL_INT_FITS(r)) {
                    return ZK_OBJ_NEW_SMALL_INT(r);
                }
                break;
            }
            case ZK_BINARY_OP_LESS:
                return ZK_OBJ_NEW_BOOL(a < b);
            case ZK_BINARY_OP_MORE:
                return ZK_OBJ_NEW_BOOL(a > b);
            case ZK_BINARY_OP_LESS_EQUAL:
                return ZK_OBJ_NEW_BOOL(a <= b);
            case ZK_BINARY_OP_MORE_EQUAL:
                return ZK_OBJ_NEW_BOOL(a >= b);
            case ZK_BINARY_OP_EQUAL:
                return ZK_OBJ_NEW_BOOL(a == b);
            case ZK_BINARY_OP_NOT_EQUAL:
                return ZK_OBJ_NEW_BOOL(a != b);
            default:
                break;
        }
    } else if (zk_obj_is_float(lhs) && zk_obj_is_float(rhs)) {
        // Float arithmetic (floats live in the value word) without the type dispatch.
        zk_float_t a = zk_obj_float_get(lhs);
        zk_float_t b = zk_obj_float_get(rhs);
        switch (op) {
            case ZK_BINARY_OP_ADD:
            case ZK_BINARY_OP_INPLACE_ADD:
                return zk_obj_new_float(a + b);
            case ZK_BINARY_OP_SUBTRACT:
            case ZK_BINARY_OP_INPLACE_SUBTRACT:
                return zk_obj_new_float(a - b);
            case ZK_BINARY_OP_MULTIPLY:
            case ZK_BINARY_OP_INPLACE_MULTIPLY:
                return zk_obj_new_float(a * b);
            case ZK_BINARY_OP_TRUE_DIVIDE:
            case ZK_BINARY_OP_INPLACE_TRUE_DIVIDE:
                // Division by zero is left to the float type's own handler, reached through
                // binary_op_slow, so the policy for it lives in one place.
                if (b != 0.0f) {
                    return zk_obj_new_float(a / b);
                }
                break;
            case ZK_BINARY_OP_LESS:
                return ZK_OBJ_NEW_BOOL(a < b);
            case ZK_BINARY_OP_MORE:
                return ZK_OBJ_NEW_BOOL(a > b);
            case ZK_BINARY_OP_LESS_EQUAL:
                return ZK_OBJ_NEW_BOOL(a <= b);
            case ZK_BINARY_OP_MORE_EQUAL:
                return ZK_OBJ_NEW_BOOL(a >= b);
            default:
                break;
        }
    }
    return binary_op_slow(op, lhs, rhs);
}

// ---------------------------------------------------------------------------
// Calls
// ---------------------------------------------------------------------------

zk_obj_t zk_call_function_0(zk_obj_t fun) {
    return zk_call_function_n_kw(fun, 0, 0, NULL);
}

zk_obj_t zk_call_function_1(zk_obj_t fun, zk_obj_t arg) {
    return zk_call_function_n_kw(fun, 1, 0, &arg);
}

zk_obj_t zk_call_function_2(zk_obj_t fun, zk_obj_t arg1, zk_obj_t arg2) {
    zk_obj_t args[2] = {arg1, arg2};
    return zk_call_function_n_kw(fun, 2, 0, args);
}

// Calls any object through its type's call slot. args holds n_args positional values followed by
// n_kw key and value pairs, so its length is n_args + 2 * n_kw; it may be null when both counts
// are zero. A type without the slot gives a TypeError.
zk_obj_t zk_call_function_n_kw(zk_obj_t fun_in, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    // Every native path that calls back into Python comes through here; an object that
    // calls itself (a __call__, __eq__ or __len__ that is the instance) must end in
    // RuntimeError, not in a machine-stack overflow.
    zk_cstack_check();
    const zk_obj_type_t *type = zk_obj_get_type(fun_in);
    if (ZK_LIKELY(ZK_OBJ_TYPE_HAS_SLOT(type, call))) {
        return ZK_OBJ_TYPE_GET_SLOT(type, call)(fun_in, n_args, n_kw, args);
    }
    zk_raise_msg_varg(&zk_type_TypeError, ZK_ERROR_TEXT("'%q' object isn't callable"), (qstr)type->name);
}

// Calls what zk_load_method left in an array: args[0] is the function, args[1] is self or null,
// and the arguments start at args[2].
zk_obj_t zk_call_method_n_kw(size_t n_args, size_t n_kw, const zk_obj_t *args) {
    // With a self, the argument pointer moves back one word so that self becomes the first
    // positional argument without copying. For a method with two arguments, three are passed from
    // args + 1; with a null self, two are passed from args + 2.
    int adjust = (args[1] == ZK_OBJ_NULL) ? 0 : 1;
    return zk_call_function_n_kw(args[0], n_args + adjust, n_kw, args + 2 - adjust);
}

// Used when self is not stored next to the arguments. It builds a contiguous array with self in
// front on the Python stack, which must be released in the reverse order of allocation, so the
// block is freed right after the call.
zk_obj_t zk_call_method_self_n_kw(zk_obj_t meth, zk_obj_t self, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    size_t n = n_args + 2 * n_kw;
    zk_obj_t *call_args = (zk_obj_t *)zk_pystack_alloc((n + 1) * sizeof(zk_obj_t));
    call_args[0] = self;
    if (n != 0) {   // args may be null when there are none
        memcpy(call_args + 1, args, n * sizeof(zk_obj_t));
    }
    zk_obj_t res = zk_call_function_n_kw(meth, n_args + 1, n_kw, call_args);
    zk_pystack_free(call_args);
    return res;
}

// Grows the argument array (the newest Python-stack block) to at least need words.
static zk_obj_t *args2_grow(zk_obj_t *args2, size_t *alloc, size_t need) {
    if (need <= *alloc) {
        return args2;
    }
    // Doubling keeps the number of re-allocations low when items arrive one at a time from an
    // iterator of unknown length.
    size_t new_alloc = *alloc * 2;
    if (new_alloc < need) {
        new_alloc = need;
    }
    // Releasing the newest block and asking for a larger one moves just the end of the stack. This
    // holds only while no later block is live, so nothing may be left allocated on the Python
    // stack between two calls of this function.
    zk_pystack_free(args2);
    zk_obj_t *p = (zk_obj_t *)zk_pystack_alloc(new_alloc * sizeof(zk_obj_t));
    // the block keeps its address, so its contents survive the re-allocation
    zk_assert(p == args2);
    *alloc = new_alloc;
    return p;
}

// Flattens a call containing * or ** into a plain argument array. The input is the function, self
// if have_self is set, the positional values, the keyword pairs and finally a small int whose bit
// i marks positional value i as starred. The caller owns the resulting block and must release it
// with zk_pystack_free, as zk_call_method_n_kw_var does.
void zk_call_prepare_args_n_kw_var(bool have_self, size_t n_args_n_kw, const zk_obj_t *args, zk_call_args_t *out_args) {
    zk_obj_t fun = *args++;
    zk_obj_t self = ZK_OBJ_NULL;
    if (have_self) {
        self = *args++;
    }
    // The counts are packed in one number: positional ones in the low byte, keyword pairs in the
    // next. 0x0203 means three positional arguments and two pairs.
    size_t n_args = n_args_n_kw & 0xff;
    size_t n_kw = (n_args_n_kw >> 8) & 0xff;
    zk_uint_t star_args = ZK_OBJ_SMALL_INT_VALUE(args[n_args + 2 * n_kw]);

    // size estimate
    size_t n_alloc = 1 + n_args + 2 * n_kw;
    for (size_t i = 0; i < n_args; i++) {
        if (star_args & (1u << i)) {
            zk_obj_t len = zk_obj_len_maybe(args[i]);
            if (len != ZK_OBJ_NULL) {
                zk_int_t l = ZK_OBJ_SMALL_INT_VALUE(len);
                // The starred argument already has one word in the estimate, so its length adds
                // one less. For f(1, *t) with three items in t the estimate is 1 + 2 + 2 = 5
                // words: one for self and four arguments. An argument without a known length adds
                // nothing and is covered by args2_grow later.
                n_alloc += l > 0 ? (size_t)l - 1 : 0;
            }
        }
    }
    for (size_t i = 0; i < n_kw; i++) {
        zk_obj_t key = args[n_args + 2 * i];
        zk_obj_t value = args[n_args + 2 * i + 1];
        // A null key marks a ** argument, whose mapping stands in the value's place. Its pair is
        // counted already, so a dictionary with four entries adds 2 * 3 = 6 words.
        if (key == ZK_OBJ_NULL && zk_obj_is_type(value, &zk_type_dict)) {
            size_t l = zk_obj_dict_len(value);
            n_alloc += l > 0 ? 2 * (l - 1) : 0;
        }
    }

    zk_obj_t *args2 = (zk_obj_t *)zk_pystack_alloc(n_alloc * sizeof(zk_obj_t));
    size_t pos = 0;
    if (self != ZK_OBJ_NULL) {
        args2[pos++] = self;
    }
    // Positional values are copied in source order. args2 may be replaced by each growth, so it is
    // reassigned and indexed by pos rather than walked with a pointer.
    for (size_t i = 0; i < n_args; i++) {
        zk_obj_t arg = args[i];
        if (!(star_args & (1u << i))) {
            args2 = args2_grow(args2, &n_alloc, pos + 1);
            args2[pos++] = arg;
        } else if (zk_obj_is_type(arg, &zk_type_tuple) || zk_obj_is_type(arg, &zk_type_list)) {
            size_t len;
            zk_obj_t *items;
            zk_obj_get_array(arg, &len, &items);
            args2 = args2_grow(args2, &n_alloc, pos + len);
            memcpy(args2 + pos, items, len * sizeof(zk_obj_t));
            pos += len;
        } else {
            zk_obj_iter_buf_t iter_buf;
            zk_obj_t iterable = zk_getiter(arg, &iter_buf);
            zk_obj_t item;
            while ((item = zk_iternext(iterable)) != ZK_OBJ_STOP_ITERATION) {
                args2 = args2_grow(args2, &n_alloc, pos + 1);
                args2[pos++] = item;
            }
        }
    }
    // Remembered before the keywords are added, because pos goes on counting through them; the
    // difference gives the number of pairs at the end.
    size_t pos_count = pos;
    args2 = args2_grow(args2, &n_alloc, pos + 2 * n_kw);
    for (size_t i = 0; i < n_kw; i++) {
        zk_obj_t key = args[n_args + 2 * i];
        zk_obj_t value = args[n_args + 2 * i + 1];
        if (key != ZK_OBJ_NULL) {
            // Checked again although room was reserved above, since an earlier ** mapping may have
            // used up that room.
            args2 = args2_grow(args2, &n_alloc, pos + 2);
            args2[pos++] = key;
            args2[pos++] = value;
        } else if (zk_obj_is_type(value, &zk_type_dict)) {
            zk_map_t *map = zk_obj_dict_get_map(value);
            for (size_t j = 0; j < map->alloc; j++) {
                if (zk_map_slot_is_filled(map, j)) {
                    zk_obj_t k = map->table[j].key;
                    // Keyword names are handed on as qstrs. Keys that are strings in another form
                    // are interned first.
                    if (!zk_obj_is_qstr(k)) {
                        k = zk_obj_str_intern_checked(k);
                    }
                    args2 = args2_grow(args2, &n_alloc, pos + 2);
                    args2[pos++] = k;
                    args2[pos++] = map->table[j].value;
                }
            }
        } else {
            // a general mapping: keys() and __getitem__
            zk_obj_t dest[3];
            zk_load_method(value, ZK_QSTR_keys, dest);
            zk_obj_t keys = zk_call_method_n_kw(0, 0, dest);
            zk_obj_iter_buf_t iter_buf;
            zk_obj_t iterable = zk_getiter(keys, &iter_buf);
            zk_obj_t k;
            // keys() has been called and its iterator made, so dest can be reused. The bound
            // __getitem__ stays in its first two words for the whole loop, and the third takes the
            // current key.
            zk_load_method(value, ZK_QSTR___getitem__, dest);
            while ((k = zk_iternext(iterable)) != ZK_OBJ_STOP_ITERATION) {
                dest[2] = k;
                // The value is fetched with the key object the mapping supplied; interning it
                // comes afterwards and affects just the name passed to the function.
                zk_obj_t v = zk_call_method_n_kw(1, 0, dest);
                if (!zk_obj_is_qstr(k)) {
                    k = zk_obj_str_intern_checked(k);
                }
                args2 = args2_grow(args2, &n_alloc, pos + 2);
                args2[pos++] = k;
                args2[pos++] = v;
            }
        }
    }
    out_args->fun = fun;
    out_args->args = args2;
    out_args->n_alloc = n_alloc;
    out_args->n_args = pos_count;
    out_args->n_kw = (pos - pos_count) / 2;
}

zk_obj_t zk_call_method_n_kw_var(bool have_self, size_t n_args_n_kw, const zk_obj_t *args) {
    zk_call_args_t out;
    zk_call_prepare_args_n_kw_var(have_self, n_args_n_kw, args, &out);
    zk_obj_t res = zk_call_function_n_kw(out.fun, out.n_args, out.n_kw, out.args);
    zk_pystack_free(out.args);
    return res;
}

// For callers that cannot let an exception pass through them. An exception is printed and null
// returned, which the caller must tell apart from a normal result; None is an ordinary return
// value. The two-argument form below works the same way.
zk_obj_t zk_call_function_1_protected(zk_obj_t fun, zk_obj_t arg) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        zk_obj_t ret = zk_call_function_1(fun, arg);
        nlr_pop();
        return ret;
    }
    zk_obj_print_exception(&zk_plat_print, ZK_OBJ_FROM_PTR(nlr.ret_val));
    return ZK_OBJ_NULL;
}

zk_obj_t zk_call_function_2_protected(zk_obj_t fun, zk_obj_t arg1, zk_obj_t arg2) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        zk_obj_t ret = zk_call_function_2(fun, arg1, arg2);
        nlr_pop();
        return ret;
    }
    zk_obj_print_exception(&zk_plat_print, ZK_OBJ_FROM_PTR(nlr.ret_val));
    return ZK_OBJ_NULL;
}

// ---------------------------------------------------------------------------
// Unpacking
// ---------------------------------------------------------------------------

static ZK_NORETURN void raise_too_few(size_t n) {
    zk_raise_ValueError_varg(ZK_ERROR_TEXT("need more than %d values to unpack"), (int)n);
}

static ZK_NORETURN void raise_too_many(size_t n) {
    zk_raise_ValueError_varg(ZK_ERROR_TEXT("too many values to unpack (expected %d)"), (int)n);
}

// Stores the items in reverse, so the first one ends at the highest index: a, b, c = 1, 2, 3 gives
// items = {3, 2, 1}. The caller provides room for num values. A length other than num raises
// ValueError; for tuples and lists this is found before anything is stored.
void zk_unpack_sequence(zk_obj_t seq_in, size_t num, zk_obj_t *items) {
    bool is_tuple = zk_obj_is_type(seq_in, &zk_type_tuple);
    if (is_tuple || zk_obj_is_type(seq_in, &zk_type_list)) {
        // Read the exact types' fields in place: `for k, v in ...` unpacks a pair per step.
        size_t seq_len;
        const zk_obj_t *seq_items;
        if (is_tuple) {
            const zk_obj_tuple_t *t = (const zk_obj_tuple_t *)ZK_OBJ_TO_PTR(seq_in);
            seq_len = t->len;
            seq_items = t->items;
        } else {
            const zk_obj_list_t *l = (const zk_obj_list_t *)ZK_OBJ_TO_PTR(seq_in);
            seq_len = l->len;
            seq_items = l->items;
        }
        if (seq_len < num) {
            raise_too_few(seq_len);
        } else if (seq_len > num) {
            raise_too_many(num);
        }
        for (size_t i = 0; i < num; i++) {
            items[i] = seq_items[num - 1 - i];
        }
        return;
    }
    zk_obj_iter_buf_t iter_buf;
    zk_obj_t iterable = zk_getiter(seq_in, &iter_buf);
    for (size_t seq_len = 0; seq_len < num; seq_len++) {
        zk_obj_t el = zk_iternext(iterable);
        if (el == ZK_OBJ_STOP_ITERATION) {
            raise_too_few(seq_len);
        }
        items[num - 1 - seq_len] = el;
    }
    // One more step is needed to tell an exact fit from too many values. It takes an extra item
    // from the iterator when there is one.
    if (zk_iternext(iterable) != ZK_OBJ_STOP_ITERATION) {
        raise_too_many(num);
    }
}

// Unpacks with a starred target. The low byte of num_in counts the targets before the star, the
// next byte those after it. items gets the right part reversed, then the list, then the left part
// reversed: a, *b, c = 1, 2, 3, 4 gives {4, [2, 3], 1}. It needs room for both counts plus one.
void zk_unpack_ex(zk_obj_t seq_in, size_t num_in, zk_obj_t *items) {
    size_t num_left = num_in & 0xff;
    size_t num_right = (num_in >> 8) & 0xff;
    if (zk_obj_is_type(seq_in, &zk_type_tuple) || zk_obj_is_type(seq_in, &zk_type_list)) {
        size_t seq_len;
        zk_obj_t *seq_items;
        zk_obj_get_array(seq_in, &seq_len, &seq_items);
        if (seq_len < num_left + num_right) {
            raise_too_few(seq_len);
        }
        for (size_t i = 0; i < num_right; i++) {
            items[i] = seq_items[seq_len - 1 - i];
        }
        // The star takes what the fixed targets leave over, which may be nothing; it is then an
        // empty list and not an error.
        items[num_right] = zk_obj_new_list(seq_len - num_left - num_right, seq_items + num_left);
        for (size_t i = 0; i < num_left; i++) {
            items[num_right + 1 + i] = seq_items[num_left - 1 - i];
        }
        return;
    }
    zk_obj_iter_buf_t iter_buf;
    zk_obj_t iterable = zk_getiter(seq_in, &iter_buf);
    zk_obj_t item;
    for (size_t seq_len = 0; seq_len < num_left; seq_len++) {
        item = zk_iternext(iterable);
        if (item == ZK_OBJ_STOP_ITERATION) {
            raise_too_few(seq_len);
        }
        items[num_left + num_right + 1 - 1 - seq_len] = item;
    }
    zk_obj_t rest = zk_obj_new_list(0, NULL);
    // An iterator does not tell its length, so everything after the left part is collected first,
    // and the values for the right part are taken from the end of that list. An endless iterator
    // does not finish here.
    while ((item = zk_iternext(iterable)) != ZK_OBJ_STOP_ITERATION) {
        zk_obj_list_append(rest, item);
    }
    size_t rest_len;
    zk_obj_t *rest_items;
    zk_obj_list_get(rest, &rest_len, &rest_items);
    if (rest_len < num_right) {
        raise_too_few(num_left + rest_len);
    }
    items[num_right] = rest;
    // The right-hand values are read from the list before it is cut. In the example above rest is
    // [2, 3, 4]: 4 goes to items[0], and shortening by one leaves [2, 3] as the starred value.
    for (size_t i = 0; i < num_right; i++) {
        items[num_right - 1 - i] = rest_items[rest_len - num_right + i];
    }
    zk_obj_list_set_len(rest, rest_len - num_right);
}

// Returns the dictionary it was given, so a caller can go on storing into it.
zk_obj_t zk_store_map(zk_obj_t map, zk_obj_t key, zk_obj_t value) {
    zk_obj_dict_store(map, key, value);
    return map;
}

// ---------------------------------------------------------------------------
// Attributes
// ---------------------------------------------------------------------------

void zk_convert_member_lookup(zk_obj_t self, const zk_obj_type_t *type, zk_obj_t member, zk_obj_t *dest) {
    if (!zk_obj_is_obj(member)) {
        dest[0] = member;
        return;
    }
    const zk_obj_type_t *m_type = ((zk_obj_base_t *)ZK_OBJ_TO_PTR(member))->type;
    if (m_type->flags & ZK_TYPE_FLAG_BINDS_SELF) {
        if (m_type->flags & ZK_TYPE_FLAG_BUILTIN_FUN) {
            if (zk_obj_is_instance_type(type)) {
                // a native function stored on a Python class acts as a static method
                dest[0] = member;
                return;
            }
            // A native method taken from the type itself has no instance yet. It is wrapped
            // together with its type, so the first argument can be checked at call time. Methods
            // of the base object type are handed out unwrapped.
            if (self == ZK_OBJ_NULL && type != &zk_type_object) {
                dest[0] = zk_obj_new_checked_fun(type, member);
                return;
            }
        }
        dest[0] = member;
        dest[1] = self;
    } else if (m_type == &zk_type_staticmethod) {
        dest[0] = ((zk_obj_static_class_method_t *)ZK_OBJ_TO_PTR(member))->fun;
    } else if (m_type == &zk_type_classmethod) {
        // A class method receives the class it was reached through, not the one that defines it.
        // If self is a class it is used directly, and for an instance its type is taken. With make
        // defined in A and called on an instance of a subclass B, the function gets B.
        if (self != ZK_OBJ_NULL) {
            if (zk_obj_is_obj(self) && ((zk_obj_base_t *)ZK_OBJ_TO_PTR(self))->type == &zk_type_type) {
                type = (const zk_obj_type_t *)ZK_OBJ_TO_PTR(self);
            } else {
                type = zk_obj_get_type(self);
            }
        }
        dest[0] = ((zk_obj_static_class_method_t *)ZK_OBJ_TO_PTR(member))->fun;
        dest[1] = ZK_OBJ_FROM_PTR(type);
    } else if (m_type == &zk_type_property && zk_obj_is_native_type(type) && self != ZK_OBJ_NULL) {
        zk_obj_t getter = ((zk_obj_property_t *)ZK_OBJ_TO_PTR(member))->proxy[0];
        if (getter == zk_const_none) {
            zk_raise_AttributeError(ZK_ERROR_TEXT("unreadable attribute"));
        }
        dest[0] = zk_call_function_1(getter, self);
    } else {
        dest[0] = member;
    }
}

// Looks an attribute up without raising for a missing one: dest[0] stays null. Otherwise dest
// holds the value or function and, for a method, its self in dest[1]. Getters run during the
// lookup, so other exceptions can still come out of it.
void zk_load_method_maybe(zk_obj_t obj, qstr attr, zk_obj_t *dest) {
    dest[0] = ZK_OBJ_NULL;
    dest[1] = ZK_OBJ_NULL;
    const zk_obj_type_t *type = zk_obj_get_type(obj);
    if (ZK_UNLIKELY(attr == ZK_QSTR___class__)) {
        dest[0] = ZK_OBJ_FROM_PTR(type);
        return;
    }
    // Native iterators advance through a slot and need no __next__ in their tables. The builtin
    // next function bound to the object stands in for the method.
    if (attr == ZK_QSTR___next__ && (type->flags & (ZK_TYPE_FLAG_ITER_IS_ITERNEXT | ZK_TYPE_FLAG_ITER_IS_CUSTOM))) {
        dest[0] = ZK_OBJ_FROM_PTR(&zk_builtin_next_obj);
        dest[1] = obj;
        return;
    }
    if (ZK_OBJ_TYPE_HAS_SLOT(type, attr)) {
        ZK_OBJ_TYPE_GET_SLOT(type, attr)(obj, attr, dest);
        // The attr slot normally has the last word, even when it found nothing. A sentinel in
        // dest[1] asks for the search to go on in the type's locals table, and must be cleared
        // before that so it is not taken for a self.
        if (dest[1] != ZK_OBJ_SENTINEL) {
            return;
        }
        dest[1] = ZK_OBJ_NULL;
    }
    if (ZK_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        zk_obj_dict_t *locals = ZK_OBJ_TYPE_GET_SLOT(type, locals_dict);
        zk_assert(locals->base.type == &zk_type_dict);
        zk_map_elem_t *elem = zk_map_lookup(&locals->map, ZK_OBJ_NEW_QSTR(attr), ZK_MAP_LOOKUP);
        if (elem != NULL) {
            zk_obj_t member = elem->value;
            if (!(type->flags & ZK_TYPE_FLAG_HAS_SPECIAL_ACCESSORS) && zk_obj_is_type(member, &zk_type_property)) {
                return;
            }
            zk_convert_member_lookup(obj, type, member, dest);
        }
    }
}

static ZK_NORETURN void raise_no_attribute(zk_obj_t base, qstr attr) {
    if (zk_obj_is_type(base, &zk_type_type)) {
        zk_raise_msg_varg(&zk_type_AttributeError, ZK_ERROR_TEXT("type object '%q' has no attribute '%q'"),
            (qstr)((zk_obj_type_t *)ZK_OBJ_TO_PTR(base))->name, attr);
    }
    zk_raise_msg_varg(&zk_type_AttributeError, ZK_ERROR_TEXT("'%s' object has no attribute '%q'"),
        zk_obj_get_type_str(base), attr);
}

void zk_load_method(zk_obj_t base, qstr attr, zk_obj_t *dest) {
    zk_load_method_maybe(base, attr, dest);
    if (ZK_UNLIKELY(dest[0] == ZK_OBJ_NULL)) {
        raise_no_attribute(base, attr);
    }
}

// Like zk_load_method_maybe, but exceptions raised during the lookup are turned into "not found".
// With catch_all_exc false this applies to AttributeError and its subclasses, and anything else is
// raised again.
void zk_load_method_protected(zk_obj_t obj, qstr attr, zk_obj_t *dest, bool catch_all_exc) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        zk_load_method_maybe(obj, attr, dest);
        nlr_pop();
    } else {
        if (!catch_all_exc && !zk_obj_is_subclass_fast(ZK_OBJ_FROM_PTR(zk_obj_get_type(nlr.ret_val)),
                ZK_OBJ_FROM_PTR(&zk_type_AttributeError))) {
            nlr_jump(nlr.ret_val);
        }
        // The lookup may have written part of its answer before it failed, so both words are
        // reset.
        dest[0] = ZK_OBJ_NULL;
        dest[1] = ZK_OBJ_NULL;
    }
}

zk_obj_t zk_load_attr(zk_obj_t base, qstr attr) {
    zk_obj_t dest[2];
    zk_load_method(base, attr, dest);
    // A null second word means a plain value. Otherwise function and self must be kept together,
    // which costs a new bound method object; zk_load_method avoids that when the method is called
    // right away.
    if (dest[1] == ZK_OBJ_NULL) {
        return dest[0];
    }
    return zk_obj_new_bound_meth(dest[0], dest[1]);
}

// Stores an attribute, or deletes it when value is null. A type with an attr slot decides alone;
// for others just a property in the type's table can accept the operation. What is left over
// raises AttributeError.
void zk_store_attr(zk_obj_t base, qstr attr, zk_obj_t value) {
    const zk_obj_type_t *type = zk_obj_get_type(base);
    if (ZK_OBJ_TYPE_HAS_SLOT(type, attr)) {
        // The sentinel tells the slot that this is a store or delete and not a load. The slot
        // reports success by setting dest[0] to null.
        zk_obj_t dest[2] = {ZK_OBJ_SENTINEL, value};
        ZK_OBJ_TYPE_GET_SLOT(type, attr)(base, attr, dest);
        if (dest[0] == ZK_OBJ_NULL) {
            return;
        }
    } else if (ZK_OBJ_TYPE_HAS_SLOT(type, locals_dict) && base != ZK_OBJ_NULL) {
        zk_map_t *locals_map = &ZK_OBJ_TYPE_GET_SLOT(type, locals_dict)->map;
        zk_map_elem_t *elem = zk_map_lookup(locals_map, ZK_OBJ_NEW_QSTR(attr), ZK_MAP_LOOKUP);
        if (elem != NULL && zk_obj_is_type(elem->value, &zk_type_property)) {
            const zk_obj_t *proxy;
            size_t n_proxy;
            zk_obj_property_get_all(elem->value, &proxy, &n_proxy);
            // The proxies are getter, setter and deleter in that order, and None marks an absent
            // one. The count is tested first because a property may carry fewer than three.
            if (value != ZK_OBJ_NULL) {
                if (n_proxy >= 2 && proxy[1] != zk_const_none) {
                    zk_call_function_2(proxy[1], base, value);
                    return;
                }
            } else if (n_proxy == 3 && proxy[2] != zk_const_none) {
                zk_call_function_1(proxy[2], base);
                return;
            }
        }
    }
    zk_raise_msg_varg(&zk_type_AttributeError, ZK_ERROR_TEXT("can't set attribute '%q'"), attr);
}

// ---------------------------------------------------------------------------
// Iteration
// ---------------------------------------------------------------------------

zk_obj_t zk_getiter(zk_obj_t o_in, zk_obj_iter_buf_t *iter_buf) {
    zk_assert(o_in != ZK_OBJ_NULL);
    const zk_obj_type_t *type = zk_obj_get_type(o_in);
    if (type->flags & ZK_TYPE_FLAG_ITER_IS_ITERNEXT) {
        return o_in;
    }
    if (ZK_OBJ_TYPE_HAS_SLOT(type, iter)) {
        const void *slot = ZK_OBJ_TYPE_GET_SLOT(type, iter);
        // The getter for Python class instances is passed the null as it is, so no buffer is
        // allocated for it. If it declines, the __getitem__ path below allocates one after all.
        if (iter_buf == NULL && slot != (const void *)zk_obj_instance_getiter) {
            iter_buf = m_new_obj(zk_obj_iter_buf_t);
        }
        zk_getiter_fun_t getiter;
        // With this flag the slot points to a pair of functions, one to get the iterator and one
        // to advance it, and not to the getter itself.
        if (type->flags & ZK_TYPE_FLAG_ITER_IS_CUSTOM) {
            getiter = ((const zk_getiter_iternext_custom_t *)slot)->getiter;
        } else {
            getiter = (zk_getiter_fun_t)slot;
        }
        zk_obj_t iter = getiter(o_in, iter_buf);
        if (iter != ZK_OBJ_NULL) {
            return iter;
        }
    }
    zk_obj_t dest[2];
    zk_load_method_maybe(o_in, ZK_QSTR___getitem__, dest);
    if (dest[0] != ZK_OBJ_NULL) {
        if (iter_buf == NULL) {
            iter_buf = m_new_obj(zk_obj_iter_buf_t);
        }
        return zk_obj_new_getitem_iter(dest, iter_buf);
    }
    zk_raise_msg_varg(&zk_type_TypeError, ZK_ERROR_TEXT("'%q' object isn't iterable"), (qstr)type->name);
}

static ZK_NOINLINE zk_obj_t iternext_method(zk_obj_t o_in, bool allow_raise) {
    zk_obj_t dest[2];
    zk_load_method_maybe(o_in, ZK_QSTR___next__, dest);
    if (dest[0] == ZK_OBJ_NULL) {
        zk_raise_msg_varg(&zk_type_TypeError, ZK_ERROR_TEXT("'%q' object isn't an iterator"), zk_obj_get_type_qstr(o_in));
    }
    // The caller is prepared for StopIteration as an exception, so the cost of catching it here is
    // avoided.
    if (allow_raise) {
        return zk_call_method_n_kw(0, 0, dest);
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        zk_obj_t ret = zk_call_method_n_kw(0, 0, dest);
        nlr_pop();
        return ret;
    }
    zk_obj_t exc = ZK_OBJ_FROM_PTR(nlr.ret_val);
    if (zk_obj_is_subclass_fast(ZK_OBJ_FROM_PTR(zk_obj_get_type(exc)), ZK_OBJ_FROM_PTR(&zk_type_StopIteration))) {
        zk_obj_t value = zk_obj_exception_get_value(exc);
        // StopIteration becomes a marker value, and the value it carried is kept in the thread
        // state. None is stored as null, meaning "no value"; zk_resume turns null back into None.
        ZK_STATE_THREAD(stop_iteration_arg) = value == zk_const_none ? ZK_OBJ_NULL : value;
        return ZK_OBJ_STOP_ITERATION;
    }
    nlr_jump(nlr.ret_val);
}

// Advances an iterator for a caller that accepts both ways of ending: native iterators return the
// stop marker, while a Python __next__ may let StopIteration escape. zk_iternext below gives the
// marker in both cases.
zk_obj_t zk_iternext_allow_raise(zk_obj_t o_in) {
    const zk_obj_type_t *type = zk_obj_get_type(o_in);
    zk_iternext_fun_t iternext = zk_type_get_iternext(type);
    if (ZK_LIKELY(iternext != NULL)) {
        // Cleared before the step, because an iterator that ends without a value need not touch
        // it. A value left by an earlier iterator would otherwise be taken for this one's.
        ZK_STATE_THREAD(stop_iteration_arg) = ZK_OBJ_NULL;
        return iternext(o_in);
    }
    return iternext_method(o_in, true);
}

zk_obj_t zk_iternext(zk_obj_t o_in) {
    zk_cstack_check();
    const zk_obj_type_t *type = zk_obj_get_type(o_in);
    zk_iternext_fun_t iternext = zk_type_get_iternext(type);
    if (ZK_LIKELY(iternext != NULL)) {
        ZK_STATE_THREAD(stop_iteration_arg) = ZK_OBJ_NULL;
        return iternext(o_in);
    }
    return iternext_method(o_in, false);
}

// Advances the target of a delegation by sending a value or throwing an exception into it; exactly
// one of the two must be non-null. The result kind tells whether ret_val is a yielded value, the
// final value or an exception object. Exceptions raised by the Python methods called here are not
// caught and travel on to the caller.
zk_vm_return_kind_t zk_resume(zk_obj_t self_in, zk_obj_t send_value, zk_obj_t throw_value, zk_obj_t *ret_val) {
    zk_assert((send_value != ZK_OBJ_NULL) ^ (throw_value != ZK_OBJ_NULL));
    const zk_obj_type_t *type = zk_obj_get_type(self_in);
    if (type == &zk_type_gen_instance || type == &zk_type_coro_instance) {
        return zk_obj_gen_resume(self_in, send_value, throw_value, ret_val);
    }
    zk_iternext_fun_t iternext = zk_type_get_iternext(type);
    // Sending None is the same as asking for the next item, so a native iterator can be stepped
    // directly. A throw does not come this way, since send_value is null then.
    if (iternext != NULL && send_value == zk_const_none) {
        ZK_STATE_THREAD(stop_iteration_arg) = ZK_OBJ_NULL;
        zk_obj_t ret = iternext(self_in);
        if (ret != ZK_OBJ_STOP_ITERATION) {
            *ret_val = ret;
            return ZK_VM_RETURN_YIELD;
        }
        zk_obj_t arg = ZK_STATE_THREAD(stop_iteration_arg);
        *ret_val = arg != ZK_OBJ_NULL ? arg : zk_const_none;
        return ZK_VM_RETURN_NORMAL;
    }
    zk_obj_t dest[3];
    if (throw_value != ZK_OBJ_NULL) {
        // GeneratorExit asks the object to shut down, so close() is called in place of throw(),
        // and its return counts as a normal end. If there is no close method, the exception is
        // handed back below.
        if (zk_obj_is_subclass_fast(ZK_OBJ_FROM_PTR(zk_obj_get_type(throw_value)), ZK_OBJ_FROM_PTR(&zk_type_GeneratorExit))) {
            zk_load_method_maybe(self_in, ZK_QSTR_close, dest);
            if (dest[0] != ZK_OBJ_NULL) {
                *ret_val = zk_call_method_n_kw(0, 0, dest);
                return ZK_VM_RETURN_NORMAL;
            }
        } else {
            zk_load_method_maybe(self_in, ZK_QSTR_throw, dest);
            if (dest[0] != ZK_OBJ_NULL) {
                dest[2] = throw_value;
                *ret_val = zk_call_method_n_kw(1, 0, dest);
                return ZK_VM_RETURN_YIELD;
            }
        }
        // The object cannot receive the exception, so it is returned to the caller as the outcome.
        // A StopIteration is replaced by RuntimeError, because it could be mistaken for an
        // ordinary end of iteration.
        if (zk_obj_is_subclass_fast(ZK_OBJ_FROM_PTR(zk_obj_get_type(throw_value)), ZK_OBJ_FROM_PTR(&zk_type_StopIteration))) {
            *ret_val = zk_obj_new_exception_msg(&zk_type_RuntimeError, ZK_ERROR_TEXT("generator raised StopIteration"));
        } else {
            *ret_val = zk_make_raise_obj(throw_value);
        }
        return ZK_VM_RETURN_EXCEPTION;
    }
    if (send_value == zk_const_none && iternext == NULL) {
        zk_load_method_maybe(self_in, ZK_QSTR___next__, dest);
        if (dest[0] != ZK_OBJ_NULL) {
            *ret_val = zk_call_method_n_kw(0, 0, dest);
            return ZK_VM_RETURN_YIELD;
        }
    }
    // Reached for a value other than None, or when the object has no way to step. An object
    // without send raises AttributeError here.
    zk_load_method(self_in, ZK_QSTR_send, dest);
    dest[2] = send_value;
    *ret_val = zk_call_method_n_kw(1, 0, dest);
    return ZK_VM_RETURN_YIELD;
}

// Gives the object that a raise statement should throw: a class is called without arguments, an
// instance is used as it is. For anything else the TypeError is returned and not raised, so the
// caller throws whatever comes back.
zk_obj_t zk_make_raise_obj(zk_obj_t o) {
    if (zk_obj_is_exception_type(o)) {
        return zk_call_function_n_kw(o, 0, 0, NULL);
    }
    if (zk_obj_is_exception_instance(o)) {
        return o;
    }
    return zk_obj_new_exception_msg(&zk_type_TypeError, ZK_ERROR_TEXT("exceptions must derive from BaseException"));
}

// ---------------------------------------------------------------------------
// Compile and run
// ---------------------------------------------------------------------------

typedef struct _restore_names_t {
    // Must stay the first member: the callback is registered with the address of node, and
    // restore_names casts the pointer it gets back to the whole structure.
    nlr_jump_callback_node_t node;
    zk_obj_dict_t *globals;
    zk_obj_dict_t *locals;
} restore_names_t;

static void restore_names(void *ctx) {
    restore_names_t *r = (restore_names_t *)ctx;
    zk_globals_set(r->globals);
    zk_locals_set(r->locals);
}

// Compiles the lexer's source and, if globals is given, runs it in those namespaces and returns
// the result. Without globals the compiled function is returned unrun. When globals is given
// locals must be too, since name lookup reads it without a null test.
zk_obj_t zk_parse_compile_execute(struct _zk_lexer_t *lex, int parse_input_kind, zk_obj_dict_t *globals, zk_obj_dict_t *locals) {
#if ZK_RUNTIME_HAVE_COMPILER
    restore_names_t saved;
    saved.globals = zk_globals_get();
    saved.locals = zk_locals_get();
    if (globals != NULL) {
        // compiling only (no globals) keeps the current namespaces in place
        zk_globals_set(globals);
        zk_locals_set(locals);
    }
    // Registered so that an exception from parsing, compiling or running still puts the old
    // namespaces back. The record lives in this stack frame and has to be removed before the
    // function returns.
    nlr_push_jump_callback(&saved.node, restore_names);
    // Read before parsing, so that the lexer is not touched again once zk_parse has been given it.
    qstr source_name = lex->source_name;
    zk_parse_tree_t parse_tree = zk_parse(lex, (zk_parse_input_kind_t)parse_input_kind);
    zk_obj_t module_fun = zk_compile(&parse_tree, source_name, parse_input_kind == ZK_PARSE_SINGLE_INPUT);
    zk_obj_t ret;
    if (globals == NULL) {
        ret = module_fun;
    } else {
        ret = zk_call_function_0(module_fun);
    }
    // The argument true runs the callback while removing it, so the normal path restores the
    // namespaces through the same code as the exception path.
    nlr_pop_jump_callback(true);
    return ret;
#else
    (void)lex;
    (void)parse_input_kind;
    (void)globals;
    (void)locals;
    zk_raise_NotImplementedError(ZK_ERROR_TEXT("compiler not available"));
#endif
}

// ---------------------------------------------------------------------------
// Raise helpers
// ---------------------------------------------------------------------------

void zk_raise_msg(const zk_obj_type_t *exc_type, zk_rom_error_text_t msg) {
    if (msg == NULL) {
        nlr_raise(zk_obj_new_exception(exc_type));
    }
    nlr_raise(zk_obj_new_exception_msg(exc_type, msg));
}

void zk_raise_msg_varg(const zk_obj_type_t *exc_type, zk_rom_error_text_t fmt, ...) {
    va_list args;
    va_start(args, fmt);
    zk_obj_t exc = zk_obj_new_exception_msg_vlist(exc_type, fmt, args);
    // The argument list is closed before raising, because nlr_raise jumps away and does not come
    // back.
    va_end(args);
    nlr_raise(exc);
}

void zk_raise_msg_vlist(const zk_obj_type_t *exc_type, zk_rom_error_text_t fmt, va_list argptr) {
    nlr_raise(zk_obj_new_exception_msg_vlist(exc_type, fmt, argptr));
}

void zk_raise_msg_str(const zk_obj_type_t *exc_type, const char *msg) {
    if (msg == NULL) {
        nlr_raise(zk_obj_new_exception(exc_type));
    }
    // The text is passed as data for "%s" and not as the format, so a percent sign in it is
    // printed as it stands.
    zk_raise_msg_varg(exc_type, ZK_ERROR_TEXT("%s"), msg);
}

void zk_raise_type_arg(const zk_obj_type_t *exc_type, zk_obj_t arg) {
    nlr_raise(zk_obj_new_exception_args(exc_type, 1, &arg));
}

void zk_raise_ValueError(zk_rom_error_text_t msg) {
    zk_raise_msg(&zk_type_ValueError, msg);
}

void zk_raise_TypeError(zk_rom_error_text_t msg) {
    zk_raise_msg(&zk_type_TypeError, msg);
}

void zk_raise_AttributeError(zk_rom_error_text_t msg) {
    zk_raise_msg(&zk_type_AttributeError, msg);
}

void zk_raise_RuntimeError(zk_rom_error_text_t msg) {
    zk_raise_msg(&zk_type_RuntimeError, msg);
}

void zk_raise_IndexError(zk_rom_error_text_t msg) {
    zk_raise_msg(&zk_type_IndexError, msg);
}

void zk_raise_NotImplementedError(zk_rom_error_text_t msg) {
    zk_raise_msg(&zk_type_NotImplementedError, msg);
}

// Generates one formatted raise function per exception type. They repeat the body of
// zk_raise_msg_varg because a variadic function cannot pass its "..." on to another one.
#define ZK_DEFINE_RAISE_VARG(name, type)                               \
    void name(zk_rom_error_text_t fmt, ...) {                          \
        va_list args;                                                  \
        va_start(args, fmt);                                           \
        zk_obj_t exc = zk_obj_new_exception_msg_vlist(&type, fmt, args); \
        va_end(args);                                                  \
        nlr_raise(exc);                                                \
    }
ZK_DEFINE_RAISE_VARG(zk_raise_ValueError_varg, zk_type_ValueError)
ZK_DEFINE_RAISE_VARG(zk_raise_TypeError_varg, zk_type_TypeError)
ZK_DEFINE_RAISE_VARG(zk_raise_RuntimeError_varg, zk_type_RuntimeError)
ZK_DEFINE_RAISE_VARG(zk_raise_IndexError_varg, zk_type_IndexError)
ZK_DEFINE_RAISE_VARG(zk_raise_NotImplementedError_varg, zk_type_NotImplementedError)
ZK_DEFINE_RAISE_VARG(zk_raise_OverflowError_varg, zk_type_OverflowError)
ZK_DEFINE_RAISE_VARG(zk_raise_OSError_msg_varg, zk_type_OSError)

void zk_raise_StopIteration(zk_obj_t arg) {
    // Null means the iteration ended without a value, and the exception then has no arguments. A
    // None passed in explicitly is kept as an argument.
    if (arg == ZK_OBJ_NULL) {
        zk_raise_msg(&zk_type_StopIteration, NULL);
    }
    zk_raise_type_arg(&zk_type_StopIteration, arg);
}

void zk_raise_OSError(int errno_) {
    zk_raise_type_arg(&zk_type_OSError, ZK_OBJ_NEW_SMALL_INT(errno_));
}

// Carries the error number first and the string second, so the number is the first argument here
// just as in zk_raise_OSError.
void zk_raise_OSError_errno_str(int errno_, zk_obj_t str) {
    zk_obj_t args[2] = {ZK_OBJ_NEW_SMALL_INT(errno_), str};
    nlr_raise(zk_obj_new_exception_args(&zk_type_OSError, 2, args));
}

void zk_raise_OSError_msg(zk_rom_error_text_t msg) {
    zk_raise_msg(&zk_type_OSError, msg);
}

void zk_raise_ConnectionError(zk_rom_error_text_t msg) {
    zk_raise_msg(&zk_type_ConnectionError, msg);
}

void zk_raise_BrokenPipeError(void) {
    zk_raise_type_arg(&zk_type_BrokenPipeError, ZK_OBJ_NEW_SMALL_INT(32));
}

void zk_raise_MemoryError(void) {
    nlr_raise(zk_obj_new_exception(&zk_type_MemoryError));
}

void zk_raise_recursion_depth(void) {
    zk_raise_RuntimeError(ZK_ERROR_TEXT("maximum recursion depth exceeded"));
}

void zk_raise_NameError(qstr name) {
    zk_raise_msg_varg(&zk_type_NameError, ZK_ERROR_TEXT("name '%q' isn't defined"), name);
}

// The format must contain exactly one %q, which takes the name.
void zk_raise_msg_name(const zk_obj_type_t *exc_type, zk_rom_error_text_t fmt, qstr name) {
    zk_raise_msg_varg(exc_type, fmt, name);
}

void zk_raise_ZeroDivisionError(void) {
    zk_raise_msg(&zk_type_ZeroDivisionError, ZK_ERROR_TEXT("division by zero"));
}

void zk_raise_TypeError_int_conversion(zk_const_obj_t arg) {
    zk_raise_TypeError_varg(ZK_ERROR_TEXT("can't convert %s to int"), zk_obj_get_type_str(arg));
}
