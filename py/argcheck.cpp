// Argument checking for native functions: the signature check, the table-driven parser
// of positional and keyword arguments, and the range/length/type validators.
#include "py/runtime.h"

// Checks arguments on their way into native functions, in three layers. The signature check
// compares only counts with a packed word, the parser matches positional and keyword arguments to
// a table of allowed entries and stores one value per entry, and the validators test a single
// value. Failures raise instead of returning a code, so statements after a check run only with
// accepted input. Validators hand the accepted value back, which lets a call wrap an expression in
// place.
void zk_arg_check_num_sig(size_t n_args, size_t n_kw, uint32_t sig) {
    // Bit 0 says whether keywords are taken, the next 16 bits hold the maximum and the bits above
    // them the minimum. For one to two arguments without keywords sig is (1 << 17) | (2 << 1) =
    // 131076, which unpacks to 1, 2 and false.
    size_t n_args_min = sig >> 17;
    size_t n_args_max = (sig >> 1) & 0xffff;
    bool takes_kw = sig & 1;
    if (n_kw > 0 && !takes_kw) {
        zk_arg_error_terse_mismatch();
    }
    if (n_args_min == n_args_max) {
        if (n_args != n_args_min) {
            zk_raise_TypeError_varg(ZK_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                (int)n_args_min, (int)n_args);
        }
    } else if (n_args < n_args_min) {
        zk_raise_TypeError_varg(ZK_ERROR_TEXT("function missing %d required positional arguments"),
            (int)(n_args_min - n_args));
    } else if (n_args > n_args_max) {
        zk_raise_TypeError_varg(ZK_ERROR_TEXT("function expected at most %d arguments, got %d"),
            (int)n_args_max, (int)n_args);
    }
}

void zk_arg_error_terse_mismatch(void) {
    zk_raise_TypeError(ZK_ERROR_TEXT("function doesn't take keyword arguments"));
}

void zk_arg_error_unimpl_kw(void) {
    zk_raise_NotImplementedError(ZK_ERROR_TEXT("keyword argument(s) not implemented - use normal args instead"));
}

void zk_arg_error_invalid(qstr arg_name) {
    zk_raise_ValueError_varg(ZK_ERROR_TEXT("Invalid %q"), arg_name);
}

// Entry i takes pos[i] while i < n_pos, then a keyword of its name, then its default. out_vals
// needs room for n_allowed values, and kws may be NULL. With entries a and b, one positional 1 and
// keyword b=2 store 1 and 2, leaving both found counts at 1.
void zk_arg_parse_all(size_t n_pos, const zk_obj_t *pos, zk_map_t *kws, size_t n_allowed, const zk_arg_t *allowed,
    zk_arg_val_t *out_vals) {
    size_t pos_found = 0;
    size_t kws_found = 0;
    for (size_t i = 0; i < n_allowed; i++) {
        zk_obj_t given;
        if (i < n_pos) {
            if (allowed[i].flags & ZK_ARG_KW_ONLY) {
                // Jumps into the body of the if after the loop, past its condition, so both kinds
                // of surplus positional share one message.
                goto extra_positional;
            }
            pos_found++;
            given = pos[i];
        } else {
            zk_map_elem_t *kw = kws != NULL
                ? zk_map_lookup(kws, ZK_OBJ_NEW_QSTR(allowed[i].qst), ZK_MAP_LOOKUP) : NULL;
            if (kw == NULL) {
                if (allowed[i].flags & ZK_ARG_REQUIRED) {
                    zk_raise_TypeError_varg(ZK_ERROR_TEXT("'%q' argument required"), (qstr)allowed[i].qst);
                }
                // The default skips the conversion switch below, so the table must already hold it
                // in the union member that matches the entry's kind.
                out_vals[i] = allowed[i].defval;
                continue;
            }
            kws_found++;
            given = kw->value;
        }
        // Masking drops modifier flags such as keyword-only, leaving just the kind that picks the
        // union member to write.
        switch (allowed[i].flags & ZK_ARG_KIND_MASK) {
            case ZK_ARG_BOOL:
                out_vals[i].u_bool = zk_obj_is_true(given);
                break;
            case ZK_ARG_INT:
                out_vals[i].u_int = zk_obj_get_int(given);
                break;
            default:
                zk_assert((allowed[i].flags & ZK_ARG_KIND_MASK) == ZK_ARG_OBJ);
                out_vals[i].u_obj = given;
                break;
        }
    }
    // Falls short only when there are more positionals than entries: three given for two entries
    // leaves pos_found at 2.
    if (pos_found < n_pos) {
    extra_positional:
        zk_raise_TypeError(ZK_ERROR_TEXT("extra positional arguments given"));
    }
    // Each match consumed one keyword, so a lower count means some were left over. The table can
    // have empty slots, which is why the scan runs to alloc rather than used.
    if (kws != NULL && kws_found < kws->used) {
        // name the first keyword that no entry after the positional ones accepts
        for (size_t j = 0; j < kws->alloc; j++) {
            if (!zk_map_slot_is_filled(kws, j)) {
                continue;
            }
            zk_obj_t key = kws->table[j].key;
            bool known = false;
            // Starting at n_pos makes a keyword that repeats a positional argument count as
            // unexpected: with entries a and b, one positional plus a=2 compares a only with b and
            // reports it.
            for (size_t i = n_pos; i < n_allowed; i++) {
                if (zk_obj_equal(key, ZK_OBJ_NEW_QSTR(allowed[i].qst))) {
                    known = true;
                    break;
                }
            }
            if (!known) {
                zk_raise_TypeError_varg(ZK_ERROR_TEXT("unexpected keyword argument '%q'"),
                    zk_obj_str_get_qstr(key));
            }
        }
        // Reached when every key is known yet the count is short, as when the same keyword sits in
        // the table twice.
        zk_raise_TypeError(ZK_ERROR_TEXT("extra keyword arguments given"));
    }
}

void zk_arg_parse_all_kw_array(size_t n_pos, size_t n_kw, const zk_obj_t *args, size_t n_allowed,
    const zk_arg_t *allowed, zk_arg_val_t *out_vals) {
    zk_map_t kw_args;
    // Keywords follow the positionals as key and value pairs, so one positional and one keyword
    // take three array slots. The map lives on the stack and serves only this call.
    zk_map_init_fixed_table(&kw_args, n_kw, args + n_pos);
    zk_arg_parse_all(n_pos, args, &kw_args, n_allowed, allowed, out_vals);
}

// ---- validators ----

zk_int_t zk_arg_validate_int(zk_int_t i, zk_int_t required_i, qstr arg_name) {
    if (i != required_i) {
        zk_raise_ValueError_varg(ZK_ERROR_TEXT("%q must be %d"), arg_name, (int)required_i);
    }
    return i;
}

zk_int_t zk_arg_validate_int_min(zk_int_t i, zk_int_t min, qstr arg_name) {
    if (i < min) {
        zk_raise_ValueError_varg(ZK_ERROR_TEXT("%q must be >= %d"), arg_name, (int)min);
    }
    return i;
}

zk_int_t zk_arg_validate_int_max(zk_int_t i, zk_int_t max, qstr arg_name) {
    if (i > max) {
        zk_raise_ValueError_varg(ZK_ERROR_TEXT("%q must be <= %d"), arg_name, (int)max);
    }
    return i;
}

zk_int_t zk_arg_validate_int_range(zk_int_t i, zk_int_t min, zk_int_t max, qstr arg_name) {
    // Both ends are allowed: with 0 and 255, 255 passes and 256 raises.
    if (i < min || i > max) {
        zk_raise_ValueError_varg(ZK_ERROR_TEXT("%q must be %d-%d"), arg_name, (int)min, (int)max);
    }
    return i;
}

zk_float_t zk_arg_validate_obj_float_range(zk_obj_t float_in, zk_int_t min, zk_int_t max, qstr arg_name) {
    // Conversion comes first, so a non-number raises TypeError while a number outside the bounds
    // raises ValueError.
    zk_float_t f = zk_arg_validate_type_float(float_in, arg_name);
    if (f < (zk_float_t)min || f > (zk_float_t)max) {
        zk_raise_ValueError_varg(ZK_ERROR_TEXT("%q must be %d-%d"), arg_name, (int)min, (int)max);
    }
    return f;
}

zk_float_t zk_arg_validate_type_float(zk_obj_t obj, qstr arg_name) {
    zk_float_t f;
    // The test is whether the object converts to a float, not what its exact type is; f is read
    // only after success.
    if (!zk_obj_get_float_maybe(obj, &f)) {
        zk_raise_TypeError_varg(ZK_ERROR_TEXT("%q must be of type %q, not %q"), arg_name, (qstr)ZK_QSTR_float,
            zk_obj_get_type_qstr(obj));
    }
    return f;
}

zk_uint_t zk_arg_validate_length_range(zk_uint_t length, zk_uint_t min, zk_uint_t max, qstr arg_name) {
    if (length < min || length > max) {
        zk_raise_ValueError_varg(ZK_ERROR_TEXT("%q length must be %d-%d"), arg_name, (int)min, (int)max);
    }
    return length;
}

zk_uint_t zk_arg_validate_length_max(zk_uint_t length, zk_uint_t max, qstr arg_name) {
    if (length > max) {
        zk_raise_ValueError_varg(ZK_ERROR_TEXT("%q length must be <= %d"), arg_name, (int)max);
    }
    return length;
}

zk_uint_t zk_arg_validate_length_min(zk_uint_t length, zk_uint_t min, qstr arg_name) {
    if (length < min) {
        zk_raise_ValueError_varg(ZK_ERROR_TEXT("%q length must be >= %d"), arg_name, (int)min);
    }
    return length;
}

zk_uint_t zk_arg_validate_length(zk_uint_t length, zk_uint_t required_length, qstr arg_name) {
    if (length != required_length) {
        zk_raise_ValueError_varg(ZK_ERROR_TEXT("%q length must be %d"), arg_name, (int)required_length);
    }
    return length;
}

zk_int_t zk_arg_validate_index_range(zk_int_t index, zk_int_t min, zk_int_t max, qstr arg_name) {
    // max is itself a valid index, so a sequence of length 4 needs max 3. Failure is an
    // IndexError, unlike the ValueError of the integer range check.
    if (index < min || index > max) {
        zk_raise_msg_varg(&zk_type_IndexError, ZK_ERROR_TEXT("%q out of range"), arg_name);
    }
    return index;
}

static ZK_NORETURN void raise_wrong_type(qstr arg_name, qstr type_name, zk_obj_t obj) {
    zk_raise_TypeError_varg(ZK_ERROR_TEXT("%q must be of type %q, not %q"), arg_name, type_name,
        zk_obj_get_type_qstr(obj));
}

zk_obj_t zk_arg_validate_is_tuple_or_list(zk_obj_t obj, qstr arg_name) {
    if (!zk_obj_is_type(obj, &zk_type_tuple) && !zk_obj_is_type(obj, &zk_type_list)) {
        zk_raise_TypeError_varg(ZK_ERROR_TEXT("%q must be of type %q or %q, not %q"), arg_name,
            (qstr)ZK_QSTR_tuple, (qstr)ZK_QSTR_list, zk_obj_get_type_qstr(obj));
    }
    return obj;
}

zk_obj_t zk_arg_validate_type(zk_obj_t obj, const zk_obj_type_t *type, qstr arg_name) {
    // These types must not come through here; strings and integers have validators of their own
    // below, because such values can be encoded directly in the object word.
    zk_assert(type != &zk_type_bool && type != &zk_type_int && type != &zk_type_str && type != &zk_type_NoneType);
    if (!zk_obj_is_type(obj, type)) {
        raise_wrong_type(arg_name, type->name, obj);
    }
    return obj;
}

zk_obj_t zk_arg_validate_type_or_none(zk_obj_t obj, const zk_obj_type_t *type, qstr arg_name) {
    // None is let through untested, so the caller has to handle it in the returned value.
    if (obj != zk_const_none && !zk_obj_is_type(obj, type)) {
        zk_raise_TypeError_varg(ZK_ERROR_TEXT("%q must be of type %q or %q, not %q"), arg_name,
            (qstr)type->name, (qstr)ZK_QSTR_None, zk_obj_get_type_qstr(obj));
    }
    return obj;
}

zk_obj_t zk_arg_validate_type_in(zk_obj_t obj, const zk_obj_type_t *type, qstr arg_name) {
    // Tests the object's type for being a subclass of type, so instances of derived types pass as
    // well.
    if (!zk_obj_is_subclass_fast(ZK_OBJ_FROM_PTR(zk_obj_get_type(obj)), ZK_OBJ_FROM_PTR(type))) {
        raise_wrong_type(arg_name, type->name, obj);
    }
    return obj;
}

zk_obj_t zk_arg_validate_type_string(zk_obj_t obj, qstr arg_name) {
    if (!zk_obj_is_str(obj)) {
        raise_wrong_type(arg_name, ZK_QSTR_str, obj);
    }
    return obj;
}

zk_int_t zk_arg_validate_type_int(zk_obj_t obj, qstr arg_name) {
    if (!zk_obj_is_int(obj)) {
        raise_wrong_type(arg_name, ZK_QSTR_int, obj);
    }
    return zk_obj_get_int(obj);
}

// A list counts as free when all its slots are None: [None, None] and an empty list pass, while
// [None, 3] raises at index 1. The argument must already be a list.
zk_obj_t zk_arg_validate_list_is_free(zk_obj_t obj, qstr arg_name) {
    size_t len;
    zk_obj_t *items;
    zk_obj_list_get(obj, &len, &items);
    for (size_t i = 0; i < len; i++) {
        if (items[i] != zk_const_none) {
            zk_raise_ValueError_varg(ZK_ERROR_TEXT("%q in use"), arg_name);
        }
    }
    return obj;
}
