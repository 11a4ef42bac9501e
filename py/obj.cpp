// Generic object operations: type of a value, printing, truth, equality, length,
// subscription, buffers and numeric extraction, all dispatched through type slots.
#include "py/runtime.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/stream.h"

// Non-pointer words with the low bits 110: qstr (bit 3 clear) or immediate (bit 3 set);
// bit 4 then tells None (0) from bool (1).
static const zk_obj_type_t *const immediate_types[4] = {
    &zk_type_str, &zk_type_NoneType, &zk_type_str, &zk_type_bool,
};

// Classifies words that are not object pointers, in the order small int, interned string or
// immediate, float. Float is the fallback and is not tested for, so a pointer passed here would be
// reported as a float; the caller has to rule pointers out first.
const zk_obj_type_t *zk_obj_get_type_slow(zk_const_obj_t o_in) {
    if (zk_obj_is_small_int(o_in)) {
        return &zk_type_int;
    }
    zk_uint_t w = ZK_OBJ_WORD(o_in);
    // The top nine bits must be zero as well as the low three being 110; any other word left at
    // this point is a float.
    if ((w & 0xff800007u) == 0x6) {
        // Bits 3 and 4 form the index. 0x0e gives 1, NoneType, and 0x1e gives 3, bool. With bit 3
        // clear, bit 4 belongs to the string's number, which is why both 0 and 2 map to str: 0x16
        // gives 2.
        return immediate_types[(w >> 3) & 3];
    }
    return &zk_type_float;
}

const char *zk_obj_get_type_str(zk_const_obj_t o_in) {
    return qstr_str(zk_obj_get_type_qstr(o_in));
}

// Recognises the string family by its shared binary_op handler instead of by a list of types. A
// new type that reuses zk_obj_str_binary_op will therefore be accepted here too.
bool zk_obj_is_str_or_bytes(zk_const_obj_t o) {
    if (zk_obj_is_qstr(o)) {
        return true;
    }
    // Null needs its own test in these checks, because the next step reads the type through the
    // pointer.
    if (!zk_obj_is_obj(o) || o == ZK_OBJ_NULL) {
        return false;
    }
    const zk_obj_type_t *t = ((const zk_obj_base_t *)o)->type;
    return ZK_OBJ_TYPE_HAS_SLOT(t, binary_op) && ZK_OBJ_TYPE_GET_SLOT(t, binary_op) == zk_obj_str_binary_op;
}

// Compares the type's name, not its address, so different function types count as long as each is
// named "function".
bool zk_obj_is_fun(zk_const_obj_t o) {
    return zk_obj_is_obj(o) && o != ZK_OBJ_NULL && ((const zk_obj_base_t *)o)->type->name == ZK_QSTR_function;
}

// Accepts every type that iterates with the tuple's own iterator. zk_obj_get_array then hands such
// objects to zk_obj_tuple_get, so a type using that iterator must also have the tuple's layout.
bool zk_obj_is_tuple_compatible(zk_const_obj_t o) {
    if (!zk_obj_is_obj(o) || o == ZK_OBJ_NULL) {
        return false;
    }
    const zk_obj_type_t *t = ((const zk_obj_base_t *)o)->type;
    return ZK_OBJ_TYPE_HAS_SLOT(t, iter) && ZK_OBJ_TYPE_GET_SLOT(t, iter) == (const void *)zk_obj_tuple_getiter;
}

// num_bytes covers the whole object including its base. Only the type is set here; the remaining
// fields are for the caller to fill.
void *zk_obj_malloc_helper(size_t num_bytes, const zk_obj_type_t *type) {
    zk_obj_base_t *base = (zk_obj_base_t *)m_malloc(num_bytes);
    base->type = type;
    return base;
}

void *zk_obj_malloc_with_finaliser_helper(size_t num_bytes, const zk_obj_type_t *type) {
    zk_obj_base_t *base = (zk_obj_base_t *)m_malloc_with_finaliser(num_bytes);
    base->type = type;
    return base;
}

// ---------------------------------------------------------------------------
// Printing
// ---------------------------------------------------------------------------

void zk_obj_print_helper(const zk_print_t *print, zk_obj_t o_in, zk_print_kind_t kind) {
    // Containers print their items through this function again, so deep or self-referencing
    // structures are caught here before they exhaust the C stack.
    zk_cstack_check();
    zk_port_background_tasks();
    // On an interrupt the rest of the output is dropped without an error from here, so the text
    // printed so far may be incomplete.
    if (zk_hal_is_interrupted()) {
        return;
    }
    if (o_in == ZK_OBJ_NULL) {
        zk_print_str(print, "(nil)");
        return;
    }
    const zk_obj_type_t *type = zk_obj_get_type(o_in);
    // JSON output is refused before anything of this value is printed, unless its type declares
    // that its print handler can produce JSON.
    if (kind == PRINT_JSON && !(type->flags & ZK_TYPE_FLAG_PRINT_JSON)) {
        zk_raise_TypeError_varg(ZK_ERROR_TEXT("can't convert %q to %q"), (qstr)type->name, (qstr)ZK_QSTR_json);
    }
    if (ZK_OBJ_TYPE_HAS_SLOT(type, print)) {
        ZK_OBJ_TYPE_GET_SLOT(type, print)(print, o_in, kind);
    } else {
        zk_printf(print, "<%q>", (qstr)type->name);
    }
}

void zk_obj_print(zk_obj_t o_in, zk_print_kind_t kind) {
    zk_obj_print_helper(&zk_sys_stdout_print, o_in, kind);
}

// ---------------------------------------------------------------------------
// Truth and equality
// ---------------------------------------------------------------------------

bool zk_obj_is_true(zk_obj_t arg) {
    // The constants and small ints are settled without a type lookup. Other values are asked for a
    // truth value first, then for a length, and count as true if they offer neither.
    if (arg == zk_const_false || arg == zk_const_none) {
        return false;
    }
    if (arg == zk_const_true) {
        return true;
    }
    if (zk_obj_is_small_int(arg)) {
        return ZK_OBJ_SMALL_INT_VALUE(arg) != 0;
    }
    const zk_obj_type_t *type = zk_obj_get_type(arg);
    if (ZK_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        zk_obj_t result = ZK_OBJ_TYPE_GET_SLOT(type, unary_op)(ZK_UNARY_OP_BOOL, arg);
        if (result != ZK_OBJ_NULL) {
            // The handler has to answer with the True constant itself; any other non-null result
            // counts as false.
            return result == zk_const_true;
        }
    }
    zk_obj_t len = zk_obj_len_maybe(arg);
    if (len != ZK_OBJ_NULL) {
        // Comparing whole words is enough because a length of zero is the small int 0.
        return len != ZK_OBJ_NEW_SMALL_INT(0);
    }
    return true;
}

bool zk_obj_is_callable(zk_obj_t o_in) {
    const zk_obj_type_t *type = zk_obj_get_type(o_in);
    if (!ZK_OBJ_TYPE_HAS_SLOT(type, call)) {
        return false;
    }
    // Instances of Python classes share one call handler whether or not their class defines a call
    // method, so the slot alone proves nothing and the instance must be asked.
    if (ZK_OBJ_TYPE_GET_SLOT(type, call) != zk_obj_instance_call) {
        return true;
    }
    return zk_obj_instance_is_callable(o_in);
}

// Tries the left operand's handler, then the right operand's with the sides swapped, and falls
// back to identity. The result may be an object other than True or False when a handler returns
// one, so callers that need a C bool use zk_obj_equal.
zk_obj_t zk_obj_equal_not_equal(int op, zk_obj_t o1, zk_obj_t o2) {
    // For != the two answers trade places, so the code below can reason about equality alone.
    zk_obj_t local_true = op == ZK_BINARY_OP_NOT_EQUAL ? zk_const_false : zk_const_true;
    zk_obj_t local_false = op == ZK_BINARY_OP_NOT_EQUAL ? zk_const_true : zk_const_false;
    int pass_number = 0;
    // An object equals itself unless its type says otherwise, as a float must because NaN differs
    // from NaN. The small-int test comes first and saves the type lookup.
    if (o1 == o2 && (zk_obj_is_small_int(o1) || !(zk_obj_get_type(o1)->flags & ZK_TYPE_FLAG_EQ_NOT_REFLEXIVE))) {
        return local_true;
    }
    if (zk_obj_is_str(o1)) {
        if (zk_obj_is_str(o2)) {
            return zk_obj_str_equal(o1, o2) ? local_true : local_false;
        }
        // A string cannot judge a value that is not a string, so its turn is skipped and the
        // operands are swapped to ask the other side. The same goes for a small int against
        // something that is not one.
        goto skip_one_pass;
    } else if (zk_obj_is_small_int(o1)) {
        if (zk_obj_is_small_int(o2)) {
            // Equal small ints are identical words and have already been answered above.
            return local_false;
        }
        goto skip_one_pass;
    }
    for (;;) {
        {
            const zk_obj_type_t *type = zk_obj_get_type(o1);
            // A handler sees a foreign type on the other side only if its flag says it can cope
            // with one; otherwise both types must match.
            if (ZK_OBJ_TYPE_HAS_SLOT(type, binary_op)
                && ((type->flags & ZK_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE) || zk_obj_get_type(o2) == type)) {
                zk_binary_op_fun_t fun = ZK_OBJ_TYPE_GET_SLOT(type, binary_op);
                zk_cstack_check();   // nested containers compare their items recursively
                // A type with its own != test is asked that first. If it declines with null, the
                // answer is derived from its equality test.
                if (op == ZK_BINARY_OP_NOT_EQUAL && (type->flags & ZK_TYPE_FLAG_EQ_HAS_NEQ_TEST)) {
                    zk_obj_t r = fun(ZK_BINARY_OP_NOT_EQUAL, o1, o2);
                    if (r != ZK_OBJ_NULL) {
                        return r;
                    }
                }
                zk_obj_t r = fun(ZK_BINARY_OP_EQUAL, o1, o2);
                if (r != ZK_OBJ_NULL) {
                    if (op == ZK_BINARY_OP_EQUAL) {
                        return r;
                    }
                    return zk_obj_is_true(r) ? local_true : local_false;
                }
            }
        }
    skip_one_pass:
        // Counts turns, including skipped ones. For 1 == x the small int's turn is skipped, the
        // swap puts x first, x's handler is tried once, and the second arrival here leaves the
        // loop.
        if (pass_number++ == 1) {
            break;
        }
        zk_obj_t t = o1;
        o1 = o2;
        o2 = t;
    }
    // Neither side had an opinion. The operands may be swapped by now, which makes no difference
    // to an identity test.
    return o1 == o2 ? local_true : local_false;
}

bool zk_obj_equal(zk_obj_t o1, zk_obj_t o2) {
    zk_obj_t r = zk_obj_equal_not_equal(ZK_BINARY_OP_EQUAL, o1, o2);
    // A user __eq__ may answer with any object; its truth counts, as for `==` in an if.
    if (r == zk_const_true) {
        return true;
    }
    return r != zk_const_false && zk_obj_is_true(r);
}

// ---------------------------------------------------------------------------
// Numbers
// ---------------------------------------------------------------------------

bool zk_obj_get_int_maybe(zk_const_obj_t arg, zk_int_t *value) {
    if (arg == zk_const_false) {
        *value = 0;
    } else if (arg == zk_const_true) {
        *value = 1;
    } else if (zk_obj_is_small_int(arg)) {
        *value = ZK_OBJ_SMALL_INT_VALUE(arg);
    } else if (zk_obj_is_type(arg, &zk_type_int)) {
        *value = zk_obj_int_get_checked(arg);
    } else {
        // Other types may offer a conversion of their own; null means they have none. The cast
        // only drops const to fit the signature.
        zk_obj_t res = zk_unary_op(ZK_UNARY_OP_INT_MAYBE, (zk_obj_t)arg);
        if (res == ZK_OBJ_NULL) {
            return false;
        }
        // The converted result is checked again, since it can be any object. Small ints, int
        // objects and bools are accepted, everything else counts as no conversion.
        if (zk_obj_is_small_int(res)) {
            *value = ZK_OBJ_SMALL_INT_VALUE(res);
        } else if (zk_obj_is_type(res, &zk_type_int)) {
            *value = zk_obj_int_get_checked(res);
        } else if (zk_obj_is_bool(res)) {
            *value = res == zk_const_true;
        } else {
            return false;
        }
    }
    return true;
}

zk_int_t zk_obj_get_int(zk_const_obj_t arg) {
    zk_int_t val;
    if (!zk_obj_get_int_maybe(arg, &val)) {
        zk_raise_TypeError_int_conversion(arg);
    }
    return val;
}

zk_int_t zk_obj_get_int_truncated(zk_const_obj_t arg) {
    // Int objects too wide for a machine word keep their low bits here, where zk_obj_get_int uses
    // the checked getter. Everything else takes the ordinary route, including its TypeError.
    if (zk_obj_is_type(arg, &zk_type_int)) {
        return zk_obj_int_get_truncated(arg);
    }
    return zk_obj_get_int(arg);
}

bool zk_obj_get_float_maybe(zk_obj_t arg, zk_float_t *value) {
    if (arg == zk_const_false) {
        *value = 0;
    } else if (arg == zk_const_true) {
        *value = 1;
    } else if (zk_obj_is_small_int(arg)) {
        *value = (zk_float_t)ZK_OBJ_SMALL_INT_VALUE(arg);
    } else if (zk_obj_is_float(arg)) {
        *value = zk_obj_float_get(arg);
    } else if (zk_obj_is_type(arg, &zk_type_int)) {
        *value = zk_obj_int_as_float(arg);
    } else {
        zk_obj_t res = zk_unary_op(ZK_UNARY_OP_FLOAT_MAYBE, arg);
        // Only a real float is accepted from the conversion; a handler that answers with an int is
        // treated as having none.
        if (res == ZK_OBJ_NULL || !zk_obj_is_float(res)) {
            return false;
        }
        *value = zk_obj_float_get(res);
    }
    return true;
}

zk_float_t zk_obj_get_float(zk_obj_t arg) {
    zk_float_t val;
    if (!zk_obj_get_float_maybe(arg, &val)) {
        zk_raise_TypeError_varg(ZK_ERROR_TEXT("can't convert %s to float"), zk_obj_get_type_str(arg));
    }
    return val;
}

bool zk_obj_get_complex_maybe(zk_obj_t arg, zk_float_t *real, zk_float_t *imag) {
    // Every value usable as a float is a complex number with a zero imaginary part, so the real
    // conversions are tried first.
    if (zk_obj_get_float_maybe(arg, real)) {
        *imag = 0;
        return true;
    }
    if (zk_obj_is_type(arg, &zk_type_complex)) {
        zk_obj_complex_get(arg, real, imag);
        return true;
    }
    zk_obj_t res = zk_unary_op(ZK_UNARY_OP_COMPLEX_MAYBE, arg);
    if (res != ZK_OBJ_NULL && zk_obj_is_type(res, &zk_type_complex)) {
        zk_obj_complex_get(res, real, imag);
        return true;
    }
    return false;
}

void zk_obj_get_complex(zk_obj_t arg, zk_float_t *real, zk_float_t *imag) {
    if (!zk_obj_get_complex_maybe(arg, real, imag)) {
        zk_raise_TypeError_varg(ZK_ERROR_TEXT("can't convert %s to complex"), zk_obj_get_type_str(arg));
    }
}

// ---------------------------------------------------------------------------
// Sequences, length, subscription
// ---------------------------------------------------------------------------

void zk_obj_get_array(zk_obj_t o, size_t *len, zk_obj_t **items) {
    // Only tuples, types that behave as tuples, and exact lists pass; other iterables raise
    // instead of being expanded.
    if (zk_obj_is_tuple_compatible(o)) {
        zk_obj_tuple_get(o, len, items);
    } else if (zk_obj_is_type(o, &zk_type_list)) {
        zk_obj_list_get(o, len, items);
    } else {
        zk_raise_TypeError_varg(ZK_ERROR_TEXT("object '%s' isn't a tuple or list"), zk_obj_get_type_str(o));
    }
}

void zk_obj_get_array_fixed_n(zk_obj_t o, size_t len, zk_obj_t **items) {
    size_t seq_len;
    zk_obj_get_array(o, &seq_len, items);
    if (seq_len != len) {
        zk_raise_ValueError_varg(ZK_ERROR_TEXT("requested length %d but object has length %d"), (int)len, (int)seq_len);
    }
}

// Turns a Python index into an offset. With length 5, -1 becomes 4. For a slice bound, -7 becomes
// -2 and is clamped to 0, while 9 is clamped to 5. For a plain index, 5 and -7 both raise
// IndexError.
size_t zk_get_index(const zk_obj_type_t *type, size_t len, zk_obj_t index, bool is_slice) {
    zk_int_t i;
    if (zk_obj_is_small_int(index)) {
        i = ZK_OBJ_SMALL_INT_VALUE(index);
    } else if (!zk_obj_get_int_maybe(index, &i)) {
        zk_raise_TypeError_varg(ZK_ERROR_TEXT("%q indices must be integers, not %s"), (qstr)type->name,
            zk_obj_get_type_str(index));
    }
    // in 64 bits: a length may exceed the signed word (a long range)
    long long li = i;
    // With a length of 3000000000, index -1 becomes 2999999999, a sum that a signed 32-bit word
    // could not hold.
    if (li < 0) {
        li += (long long)len;
    }
    if (is_slice) {
        if (li < 0) {
            li = 0;
        } else if ((unsigned long long)li > len) {
            // A slice bound may equal the length, as it marks the position after the last item.
            // The negative case is handled first, so the unsigned comparison is sound.
            li = (long long)len;
        }
    } else if (li < 0 || (unsigned long long)li >= len) {
        zk_raise_msg_varg(&zk_type_IndexError, ZK_ERROR_TEXT("%q out of range"), (qstr)ZK_QSTR_index);
    }
    return (size_t)li;
}

zk_obj_t zk_obj_id(zk_obj_t o_in) {
    zk_uint_t w = ZK_OBJ_WORD(o_in);
    // Values without an address are identified by their word, so equal small ints share one id.
    if (!zk_obj_is_obj(o_in)) {
        return zk_obj_new_int_from_uint(w);
    }
    if (w <= (zk_uint_t)ZK_SMALL_INT_MAX) {
        return ZK_OBJ_NEW_SMALL_INT(w);
    }
    // an address beyond the small-int range keeps its positive value as a big int
    return zk_obj_new_int_from_uint(w);
}

zk_obj_t zk_obj_len(zk_obj_t o_in) {
    zk_obj_t len = zk_obj_len_maybe(o_in);
    if (len == ZK_OBJ_NULL) {
        zk_raise_TypeError_varg(ZK_ERROR_TEXT("object of type '%s' has no len()"), zk_obj_get_type_str(o_in));
    }
    return len;
}

zk_obj_t zk_obj_len_maybe(zk_obj_t o_in) {
    // Shortcut that reads the length field directly. Other types answer through unary_op, where
    // null means they have no length.
    if (zk_obj_is_type(o_in, &zk_type_bytes)) {
        return ZK_OBJ_NEW_SMALL_INT(((zk_obj_str_t *)ZK_OBJ_TO_PTR(o_in))->len);
    }
    const zk_obj_type_t *type = zk_obj_get_type(o_in);
    if (ZK_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        return ZK_OBJ_TYPE_GET_SLOT(type, unary_op)(ZK_UNARY_OP_LEN, o_in);
    }
    return ZK_OBJ_NULL;
}

// Checks the guard word at the far end of the C stack (the supervisor's stack canary).
__attribute__((weak)) void assert_heap_ok(void);

// value selects the operation: null deletes, the sentinel loads, and any other object is stored. A
// missing slot or a null result means unsupported, and the same distinction then picks the error
// text.
zk_obj_t zk_obj_subscr(zk_obj_t base, zk_obj_t index, zk_obj_t value) {
    const zk_obj_type_t *type = zk_obj_get_type(base);
    if (ZK_OBJ_TYPE_HAS_SLOT(type, subscr)) {
        zk_obj_t ret = ZK_OBJ_TYPE_GET_SLOT(type, subscr)(base, index, value);
        // Checked straight after the handler, which can run arbitrarily deep code, and before its
        // result is used.
        assert_heap_ok();
        if (ret != ZK_OBJ_NULL) {
            return ret;
        }
    }
    if (value == ZK_OBJ_NULL) {
        zk_raise_TypeError_varg(ZK_ERROR_TEXT("'%s' object doesn't support item deletion"), zk_obj_get_type_str(base));
    } else if (value == ZK_OBJ_SENTINEL) {
        zk_raise_TypeError_varg(ZK_ERROR_TEXT("'%s' object isn't subscriptable"), zk_obj_get_type_str(base));
    }
    zk_raise_TypeError_varg(ZK_ERROR_TEXT("'%s' object doesn't support item assignment"), zk_obj_get_type_str(base));
}

zk_obj_t zk_generic_unary_op(int op, zk_obj_t o_in) {
    // The hash comes from the object's word, not its contents. A type whose equality compares
    // contents needs its own hash, or equal objects would hash differently.
    if (op == ZK_UNARY_OP_HASH) {
        return ZK_OBJ_NEW_SMALL_INT(ZK_OBJ_WORD(o_in) >> 1);
    }
    return ZK_OBJ_NULL;
}

bool zk_get_buffer(zk_obj_t obj, zk_buffer_info_t *bufinfo, int flags) {
    const zk_obj_type_t *type = zk_obj_get_type(obj);
    // The slot reports success with 0. It sees only the read and write flags; the raise flag is
    // masked off because it is handled here.
    if (ZK_OBJ_TYPE_HAS_SLOT(type, buffer)
        && ZK_OBJ_TYPE_GET_SLOT(type, buffer)(obj, bufinfo, flags & ZK_BUFFER_RW) == 0) {
        return true;
    }
    if (flags & ZK_BUFFER_RAISE_IF_UNSUPPORTED) {
        zk_raise_TypeError(ZK_ERROR_TEXT("object with buffer protocol required"));
    }
    return false;
}

void zk_get_buffer_raise(zk_obj_t obj, zk_buffer_info_t *bufinfo, int flags) {
    // The result can be ignored: with the raise flag added, a failure does not return.
    zk_get_buffer(obj, bufinfo, flags | ZK_BUFFER_RAISE_IF_UNSUPPORTED);
}



zk_iternext_fun_t zk_type_get_iternext(const zk_obj_type_t *type) {
    // The stream flag doubles as the mask for the whole iteration field, so the other two kinds
    // must lie within its bits to be recognised below.
    unsigned iter_flags = type->flags & ZK_TYPE_FLAG_ITER_IS_STREAM;
    if (iter_flags == ZK_TYPE_FLAG_ITER_IS_STREAM) {
        return zk_stream_unbuffered_iter;
    }
    if (iter_flags == ZK_TYPE_FLAG_ITER_IS_ITERNEXT) {
        return (zk_iternext_fun_t)ZK_OBJ_TYPE_GET_SLOT(type, iter);
    }
    if (iter_flags == ZK_TYPE_FLAG_ITER_IS_CUSTOM) {
        // For the custom kind the iter slot points to a structure of functions, not to a function,
        // so it must not be called directly.
        return ((const zk_getiter_iternext_custom_t *)ZK_OBJ_TYPE_GET_SLOT(type, iter))->iternext;
    }
    // The type has no iternext of its own; callers must be ready for null.
    return NULL;
}


// Stack-canary checks of the supervisor; a build without a supervisor has no canary.
__attribute__((weak)) bool stack_ok(void) {
    return true;
}

__attribute__((weak)) void assert_heap_ok(void) {
}
