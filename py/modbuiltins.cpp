// The builtins module: the constant namespace searched after a module's globals, and the
// built-in functions that live nowhere else (print, len, min/max, sorted, getattr, ...).
#include <math.h>
#include "py/runtime.h"
#include "py/objfun.h"
#include "py/gc.h"
#include "py/objtype.h"
#include "py/objexcept.h"
#include "py/objmodule.h"

// ---------------------------------------------------------------------------
// Objects owned by other parts of the core. The ones that may not be built into every
// configuration are weak: an absent one leaves a null entry that lookups treat as missing.
// ---------------------------------------------------------------------------
extern const zk_obj_fun_builtin_var_t zk_vfs_open_obj __attribute__((weak));
// Three-argument integer power (py/objint.cpp).
zk_obj_t zk_obj_int_pow3(zk_obj_t base, zk_obj_t exponent, zk_obj_t modulus) __attribute__((weak));
// The line editor (shared/readline): 0 for a completed line, else the control code that ended it.
int readline(vstr_t *line, const char *prompt) __attribute__((weak));
// Firmware version text for the help banner.
extern const char zk_firmware_version_str[] __attribute__((weak));

// These are the readline() results that zk_builtin_input acts on. They are the ASCII codes a
// terminal sends for Ctrl-C and Ctrl-D; a normally completed line gives 0 instead.
#define CHAR_CTRL_C (3)
#define CHAR_CTRL_D (4)

// ---------------------------------------------------------------------------
// __build_class__(body, name, *bases)
// ---------------------------------------------------------------------------
typedef struct _locals_restore_t {
    // The node is linked into the exception-handling chain while the class body runs, so the whole
    // struct must stay alive on the C stack until the matching pop.
    nlr_jump_callback_node_t node;   // first, so the callback can find the saved dict
    zk_obj_dict_t *old_locals;
} locals_restore_t;

// Runs on both ways out of the class body: during unwinding when the body raises, and from
// nlr_pop_jump_callback(true) when it returns normally. That is why the main path has no separate
// call to put the locals back.
static void restore_locals_cb(void *ctx) {
    zk_locals_set(((locals_restore_t *)ctx)->old_locals);
}

// Runs the class body with a new dict as its locals, then calls the metaclass with (name, bases,
// dict) to make the class. For `class C(A, B)` args holds body, "C", A, B, so the bases start at
// args[2].
static zk_obj_t zk_builtin___build_class__(size_t n_args, const zk_obj_t *args, zk_map_t *kw_args) {
    if (n_args < 2) {
        zk_raise_TypeError(ZK_ERROR_TEXT("__build_class__ needs at least 2 arguments"));
    }
    // metaclass= and other class keywords are not supported: refused, never ignored
    if (kw_args != NULL && kw_args->used != 0) {
        zk_raise_TypeError(ZK_ERROR_TEXT("keyword arguments (such as metaclass=) in a class statement aren't supported"));
    }
    zk_obj_t body = args[0];
    zk_obj_t name = args[1];
    zk_obj_t class_locals = zk_obj_new_dict(0);

    // The body runs with the fresh dict as its locals; an exception in the body must not
    // leave the caller's name lookups pointing at the half-built class namespace.
    locals_restore_t restore;
    // The old locals must be saved before the callback is pushed, and the callback pushed before
    // the locals are switched. In another order an exception could restore an unset pointer or
    // skip the restore.
    restore.old_locals = zk_locals_get();
    nlr_push_jump_callback(&restore.node, restore_locals_cb);
    zk_locals_set((zk_obj_dict_t *)ZK_OBJ_TO_PTR(class_locals));
    // The body fills class_locals through ordinary name stores. Its return value is either None or
    // a cell, which is filled in once the class exists.
    zk_obj_t cell = zk_call_function_0(body);
    // Passing true runs the callback as well as unlinking it, so the caller's locals are back
    // before the metaclass is called.
    nlr_pop_jump_callback(true);

    // Without bases the metaclass is plain type. Otherwise it is the type of the first base alone;
    // the other bases are not consulted when choosing it.
    const zk_obj_type_t *meta;
    if (n_args == 2) {
        meta = &zk_type_type;
    } else {
        meta = zk_obj_get_type(args[2]);
    }
    zk_obj_t meta_args[3];
    meta_args[0] = name;
    // With n_args == 2 this makes an empty tuple, so the metaclass receives a tuple of bases in
    // either case.
    meta_args[1] = zk_obj_new_tuple(n_args - 2, args + 2);
    meta_args[2] = class_locals;
    zk_obj_t new_class = zk_call_function_n_kw(ZK_OBJ_FROM_PTR(meta), 3, 0, meta_args);

    // Methods of the body can hold a reference to this cell before the class exists. Storing the
    // class here lets them reach it when they are called later, as zero-argument super() needs.
    if (cell != zk_const_none && zk_obj_is_type(cell, &zk_type_cell)) {
        ((zk_obj_cell_t *)ZK_OBJ_TO_PTR(cell))->obj = new_class;
    }
    return new_class;
}
ZK_DEFINE_CONST_FUN_OBJ_KW(zk_builtin___build_class___obj, 2, zk_builtin___build_class__);

// ---------------------------------------------------------------------------
// Printing: print, repr, __repl_print__
// ---------------------------------------------------------------------------

// A printer that forwards text to a Python object's write() method.
typedef struct _stream_write_ctx_t {
    // The first two slots are filled once by zk_load_method. The third is overwritten for each
    // piece of text, so one lookup of write serves a whole print call.
    zk_obj_t dest[3];   // write method, self, argument
} stream_write_ctx_t;

// Has the signature of a print_strn callback. Each chunk the printer emits becomes a new string
// object and one write() call, so a single print() can reach the file as several writes, and an
// exception from write() leaves the earlier chunks written.
static void stream_write_strn(void *data, const char *str, size_t len) {
    stream_write_ctx_t *ctx = (stream_write_ctx_t *)data;
    ctx->dest[2] = zk_obj_new_str(str, len);
    zk_call_method_n_kw(1, 0, ctx->dest);
}

// Writes by explicit length, so the text need not end at a NUL byte.
static void print_sep_or_end(const zk_print_t *print, zk_obj_t s) {
    size_t len;
    const char *data = zk_obj_str_get_data(s, &len);   // refuses None and non-text
    zk_print_strn(print, data, len, 0, 0, 0);
}

// Works in three stages: read the keywords, check everything that can be checked, then write.
// ZK_OBJ_NULL stands for "use the default" in sep, end and file, which keeps it distinct from any
// Python value a caller could pass.
static zk_obj_t zk_builtin_print(size_t n_args, const zk_obj_t *pos_args, zk_map_t *kw_args) {
    zk_obj_t sep = ZK_OBJ_NULL;
    zk_obj_t end = ZK_OBJ_NULL;
    zk_obj_t file = ZK_OBJ_NULL;
    bool flush = false;
    if (kw_args != NULL && kw_args->used != 0) {
        // The keyword map is a table with gaps, so the loop goes over alloc slots and skips
        // unfilled ones. Stopping at `used` could miss an entry that sits behind a gap.
        for (size_t i = 0; i < kw_args->alloc; i++) {
            if (!zk_map_slot_is_filled(kw_args, i)) {
                continue;
            }
            zk_obj_t key = kw_args->table[i].key;
            zk_obj_t value = kw_args->table[i].value;
            // A keyword name can arrive either as an interned qstr or as an ordinary string
            // object, for example from a ** dict. Converting both to a qstr lets the comparisons
            // below be integer tests.
            qstr q = zk_obj_is_qstr(key) ? ZK_OBJ_QSTR_VALUE(key) : zk_obj_str_get_qstr(key);
            // None means the default, as if the argument was not given
            if (q == ZK_QSTR_sep) {
                sep = value == zk_const_none ? ZK_OBJ_NULL : value;
            } else if (q == ZK_QSTR_end) {
                end = value == zk_const_none ? ZK_OBJ_NULL : value;
            } else if (q == ZK_QSTR_file) {
                file = value;
            } else if (q == ZK_QSTR_flush) {
                flush = zk_obj_is_true(value);
            } else {
                zk_raise_msg_varg(&zk_type_TypeError, ZK_ERROR_TEXT("unexpected keyword argument '%q'"), q);
            }
        }
    }
    // Validate separators before printing anything, so a bad argument prints nothing.
    if (sep != ZK_OBJ_NULL) {
        // The call is made only for its type check; the length is discarded. sep is checked even
        // when fewer than two values are printed and it would not be used.
        size_t len;
        zk_obj_str_get_data(sep, &len);
    }
    if (end != ZK_OBJ_NULL) {
        size_t len;
        zk_obj_str_get_data(end, &len);
    }

    stream_write_ctx_t ctx;
    zk_print_t file_print;
    const zk_print_t *print = &zk_sys_stdout_print;
    // file=None selects standard output, just like leaving file out.
    if (file != ZK_OBJ_NULL && file != zk_const_none) {
        // The write method is looked up before the first value is printed, so an object without
        // one raises with no output. ctx and file_print live on this stack frame and are valid
        // only for this call.
        zk_load_method(file, ZK_QSTR_write, ctx.dest);
        file_print.data = &ctx;
        file_print.print_strn = stream_write_strn;
        print = &file_print;
    }
    for (size_t i = 0; i < n_args; i++) {
        // The separator goes before each value except the first, so print(1, 2, 3) writes it twice
        // and print() writes only the terminator.
        if (i > 0) {
            if (sep == ZK_OBJ_NULL) {
                zk_print_strn(print, " ", 1, 0, 0, 0);
            } else {
                print_sep_or_end(print, sep);
            }
        }
        zk_obj_print_helper(print, pos_args[i], PRINT_STR);
    }
    if (end == ZK_OBJ_NULL) {
        zk_print_strn(print, "\n", 1, 0, 0, 0);
    } else {
        print_sep_or_end(print, end);
    }
    // flush takes effect only when a file object was given. The _maybe lookup leaves dest[0] null
    // when the object has no flush method, and such an object is accepted without an error.
    if (flush && print == &file_print) {
        zk_obj_t dest[2];
        zk_load_method_maybe(file, ZK_QSTR_flush, dest);
        if (dest[0] != ZK_OBJ_NULL) {
            zk_call_method_n_kw(0, 0, dest);
        }
    }
    return zk_const_none;
}
ZK_DEFINE_CONST_FUN_OBJ_KW(zk_builtin_print_obj, 0, zk_builtin_print);

// Shows the value of an expression typed at the prompt and remembers it as `_`. None prints
// nothing and leaves the previous `_` in place.
static zk_obj_t zk_builtin___repl_print__(zk_obj_t o) {
    if (o != zk_const_none) {
        // Printing comes before the store, so if the object's repr raises, `_` keeps its earlier
        // value.
        zk_obj_print_helper(&zk_sys_stdout_print, o, PRINT_REPR);
        zk_print_str(&zk_sys_stdout_print, "\n");
        // `_` lives in the override dict: the builtins table itself is read-only.
        zk_obj_dict_t *over = ZK_STATE_VM(zk_module_builtins_override_dict);
        // The override dict is created on first use and kept in the VM state, where later calls
        // find it again.
        if (over == NULL) {
            over = (zk_obj_dict_t *)ZK_OBJ_TO_PTR(zk_obj_new_dict(1));
            ZK_STATE_VM(zk_module_builtins_override_dict) = over;
        }
        zk_obj_dict_store(ZK_OBJ_FROM_PTR(over), ZK_OBJ_NEW_QSTR(ZK_QSTR__), o);
    }
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(zk_builtin___repl_print___obj, zk_builtin___repl_print__);

static zk_obj_t zk_builtin_repr(zk_obj_t o) {
    vstr_t vstr;
    zk_print_t print;
    // The printer appends to vstr, which starts with room for 16 bytes and grows as needed.
    // zk_obj_new_str_from_vstr then turns that buffer into the result, so vstr must not be used
    // afterwards.
    vstr_init_print(&vstr, 16, &print);
    zk_obj_print_helper(&print, o, PRINT_REPR);
    return zk_obj_new_str_from_vstr(&vstr);
}
ZK_DEFINE_CONST_FUN_OBJ_1(zk_builtin_repr_obj, zk_builtin_repr);

// ---------------------------------------------------------------------------
// Numbers
// ---------------------------------------------------------------------------
static zk_obj_t zk_builtin_abs(zk_obj_t o) {
    // The type of the object decides the result through its unary operator; hash below works the
    // same way.
    return zk_unary_op(ZK_UNARY_OP_ABS, o);
}
static ZK_DEFINE_CONST_FUN_OBJ_1(zk_builtin_abs_obj, zk_builtin_abs);

static zk_obj_t zk_builtin_hash(zk_obj_t o) {
    return zk_unary_op(ZK_UNARY_OP_HASH, o);
}
static ZK_DEFINE_CONST_FUN_OBJ_1(zk_builtin_hash_obj, zk_builtin_hash);

static zk_obj_t zk_builtin_bin(zk_obj_t o) {
    // Goes through str.format with "{:#b}", where # asks for the 0b prefix, so 5 gives "0b101".
    // args[0] is the format string itself and args[1] the value.
    zk_obj_t args[2] = {zk_obj_new_str("{:#b}", 5), o};
    return zk_obj_str_format(2, args, NULL);
}
static ZK_DEFINE_CONST_FUN_OBJ_1(zk_builtin_bin_obj, zk_builtin_bin);

static zk_obj_t zk_builtin_hex(zk_obj_t o) {
    // Evaluates "%#x" % o, where # adds the prefix: 255 gives "0xff". oct does the same with
    // "%#o", so 8 gives "0o10".
    return zk_binary_op(ZK_BINARY_OP_MODULO, zk_obj_new_str("%#x", 3), o);
}
static ZK_DEFINE_CONST_FUN_OBJ_1(zk_builtin_hex_obj, zk_builtin_hex);

static zk_obj_t zk_builtin_oct(zk_obj_t o) {
    return zk_binary_op(ZK_BINARY_OP_MODULO, zk_obj_new_str("%#o", 3), o);
}
static ZK_DEFINE_CONST_FUN_OBJ_1(zk_builtin_oct_obj, zk_builtin_oct);

static zk_obj_t zk_builtin_divmod(zk_obj_t a, zk_obj_t b) {
    return zk_binary_op(ZK_BINARY_OP_DIVMOD, a, b);
}
static ZK_DEFINE_CONST_FUN_OBJ_2(zk_builtin_divmod_obj, zk_builtin_divmod);

static zk_obj_t zk_builtin_pow(size_t n_args, const zk_obj_t *args) {
    // The count must be tested first, because args[2] does not exist in a two-argument call. A
    // modulus of None means the same as no modulus.
    if (n_args == 2 || args[2] == zk_const_none) {
        return zk_binary_op(ZK_BINARY_OP_POWER, args[0], args[1]);
    }
    // The function is a weak symbol, so its address is null in a build without it. The test must
    // come before the call, which would otherwise jump to address zero.
    if (zk_obj_int_pow3 == NULL) {
        zk_raise_NotImplementedError(ZK_ERROR_TEXT("3-arg pow() not supported"));
    }
    return zk_obj_int_pow3(args[0], args[1], args[2]);
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(zk_builtin_pow_obj, 2, 3, zk_builtin_pow);

// Ints: exact, ties to even, for negative digit counts. Floats: single precision.
static zk_obj_t zk_builtin_round(size_t n_args, const zk_obj_t *args) {
    // Has three paths chosen by type: ints and bools use exact object arithmetic, floats use C
    // math, and other objects are asked for __round__.
    zk_obj_t x = args[0];
    // A digit count of None is treated as missing for ints and floats.
    bool have_n = n_args > 1 && args[1] != zk_const_none;
    if (zk_obj_is_int(x) || zk_obj_is_bool(x)) {
        if (zk_obj_is_bool(x)) {
            // Turns True into 1 and False into 0, so round(True) gives an int rather than a bool.
            x = ZK_OBJ_NEW_SMALL_INT(x == zk_const_true);
        }
        if (!have_n) {
            return x;
        }
        zk_int_t n = zk_obj_get_int(args[1]);
        // An int has no digits after the point, so a count of zero or more changes nothing.
        if (n >= 0) {
            return x;
        }
        // m is the power of ten to round to. Python operators are used throughout instead of C
        // arithmetic so that big integers work: for n = -2, m is 100 and half is 50.
        zk_obj_t m = zk_binary_op(ZK_BINARY_OP_POWER, ZK_OBJ_NEW_SMALL_INT(10), ZK_OBJ_NEW_SMALL_INT(-n));
        zk_obj_t half = zk_binary_op(ZK_BINARY_OP_FLOOR_DIVIDE, m, ZK_OBJ_NEW_SMALL_INT(2));
        // Python's modulo follows the sign of the divisor, so r lies in 0..m-1 even for negative
        // x, and down is the multiple of m at or below x. For x = -17 and m = 10, r is 3 and down
        // is -20.
        zk_obj_t r = zk_binary_op(ZK_BINARY_OP_MODULO, x, m);
        zk_obj_t down = zk_binary_op(ZK_BINARY_OP_SUBTRACT, x, r);
        if (zk_obj_is_true(zk_binary_op(ZK_BINARY_OP_LESS, r, half))) {
            return down;
        }
        if (zk_obj_is_true(zk_binary_op(ZK_BINARY_OP_MORE, r, half))) {
            return zk_binary_op(ZK_BINARY_OP_ADD, down, m);
        }
        // Exactly halfway: choose the multiple whose quotient is even. With m = 10, x = 25 has q =
        // 2 and stays at 20, while x = 15 has q = 1 and goes up to 20. x = -15 has q = -2 and
        // gives -20.
        zk_obj_t q = zk_binary_op(ZK_BINARY_OP_FLOOR_DIVIDE, x, m);
        zk_obj_t odd = zk_binary_op(ZK_BINARY_OP_AND, q, ZK_OBJ_NEW_SMALL_INT(1));
        if (odd == ZK_OBJ_NEW_SMALL_INT(0)) {
            return down;
        }
        return zk_binary_op(ZK_BINARY_OP_ADD, down, m);
    }
    if (zk_obj_is_float(x)) {
        zk_float_t f = zk_obj_float_get(x);
        if (!have_n) {
            // nearbyintf follows the current rounding mode, which is ties to even by default, so
            // round(2.5) gives 2 and round(3.5) gives 4. Without a digit count the result is an
            // int, otherwise a float.
            return zk_obj_new_int_from_float(nearbyintf(f));
        }
        zk_int_t n = zk_obj_get_int(args[1]);
        // Infinity and NaN come back unchanged when a digit count is given. The count has already
        // been converted, so one of a wrong type is still reported.
        if (!isfinite(f)) {
            return x;
        }
        zk_float_t p = powf(10.0f, (zk_float_t)n);
        zk_float_t scaled = f * p;
        // For n = 40 the power overflows a float to infinity, the product is not finite, and x is
        // returned as it is. This also covers 0.0, whose product with infinity is NaN. For n = -50
        // the power underflows to 0, and dividing by it below would be meaningless, so a zero with
        // the sign of f is returned.
        if (!isfinite(scaled) || p == 0.0f) {
            // Too many digits to change anything (or so few that everything rounds to 0).
            return p == 0.0f ? zk_obj_new_float(copysignf(0.0f, f)) : x;
        }
        // Shifts the wanted digits left of the point, rounds, and shifts back: 2.25 with n = 1
        // becomes 22.5, then 22, then 2.2.
        return zk_obj_new_float(nearbyintf(scaled) / p);
    }
    // Objects that define __round__ (Python classes).
    zk_obj_t dest[3];
    // zk_load_method_maybe fills dest[0] with the method and dest[1] with self, leaving dest[0]
    // null if there is none. dest[2] is the room for the one argument.
    zk_load_method_maybe(x, ZK_QSTR___round__, dest);
    if (dest[0] != ZK_OBJ_NULL) {
        if (n_args > 1) {
            dest[2] = args[1];
            return zk_call_method_n_kw(1, 0, dest);
        }
        return zk_call_method_n_kw(0, 0, dest);
    }
    zk_raise_msg_varg(&zk_type_TypeError, ZK_ERROR_TEXT("type %q doesn't define __round__ method"),
        (qstr)zk_obj_get_type_qstr(x));
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(zk_builtin_round_obj, 1, 2, zk_builtin_round);

static zk_obj_t zk_builtin_sum(size_t n_args, const zk_obj_t *args) {
    // An empty iterable returns the start value itself, or 0 when none was given.
    zk_obj_t value = n_args > 1 ? args[1] : ZK_OBJ_NEW_SMALL_INT(0);
    // The buffer gives the iterator room on the C stack and so avoids a heap allocation. An
    // iterator made this way must not outlive the function.
    zk_obj_iter_buf_t iter_buf;
    zk_obj_t iterable = zk_getiter(args[0], &iter_buf);
    zk_obj_t item;
    while ((item = zk_iternext(iterable)) != ZK_OBJ_STOP_ITERATION) {
        // Uses the plain ADD operator rather than the in-place one, so a mutable start value such
        // as a list is not extended in the caller's hands.
        value = zk_binary_op(ZK_BINARY_OP_ADD, value, item);
    }
    return value;
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(zk_builtin_sum_obj, 1, 2, zk_builtin_sum);

// ---------------------------------------------------------------------------
// Iteration helpers: all, any, iter, next, min, max, sorted
// ---------------------------------------------------------------------------
static zk_obj_t zk_builtin_all(zk_obj_t o) {
    zk_obj_iter_buf_t iter_buf;
    zk_obj_t iterable = zk_getiter(o, &iter_buf);
    zk_obj_t item;
    while ((item = zk_iternext(iterable)) != ZK_OBJ_STOP_ITERATION) {
        // Stops at the first false item and leaves the rest of the iterator unread. An empty
        // iterable gives True.
        if (!zk_obj_is_true(item)) {
            return zk_const_false;
        }
    }
    return zk_const_true;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(zk_builtin_all_obj, zk_builtin_all);

static zk_obj_t zk_builtin_any(zk_obj_t o) {
    zk_obj_iter_buf_t iter_buf;
    zk_obj_t iterable = zk_getiter(o, &iter_buf);
    zk_obj_t item;
    while ((item = zk_iternext(iterable)) != ZK_OBJ_STOP_ITERATION) {
        // The mirror of all(): the first true item ends the loop, and an empty iterable gives
        // False.
        if (zk_obj_is_true(item)) {
            return zk_const_true;
        }
    }
    return zk_const_false;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(zk_builtin_any_obj, zk_builtin_any);

static zk_obj_t zk_builtin_iter(zk_obj_t o) {
    // Passes NULL instead of a stack buffer because the iterator is returned to the caller and has
    // to survive this frame.
    return zk_getiter(o, NULL);
}
static ZK_DEFINE_CONST_FUN_OBJ_1(zk_builtin_iter_obj, zk_builtin_iter);

// next(it[, default]): with a default an exhausted iterator gives the default.
static zk_obj_t zk_builtin_next(size_t n_args, const zk_obj_t *args) {
    // With a default, exhaustion only has to be recognised, so the ordinary step is enough.
    // Without one, the step that may itself raise StopIteration is used, and an exception of that
    // kind goes straight to the caller.
    zk_obj_t ret = n_args == 2 ? zk_iternext(args[0]) : zk_iternext_allow_raise(args[0]);
    if (ret == ZK_OBJ_STOP_ITERATION) {
        if (n_args == 2) {
            return args[1];
        }
        // The iterator signalled its end by the sentinel instead of raising, so the exception is
        // built here. Its value, such as a generator's return value, is taken from the thread
        // state.
        zk_raise_StopIteration(ZK_STATE_THREAD(stop_iteration_arg));
    }
    return ret;
}
ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(zk_builtin_next_obj, 1, 2, zk_builtin_next);

// Returns the keyword's value, or ZK_OBJ_NULL when it was not given. Callers can therefore tell a
// missing keyword from one passed as None.
static zk_obj_t kw_lookup(zk_map_t *kw_args, qstr q) {
    if (kw_args == NULL || kw_args->used == 0) {
        return ZK_OBJ_NULL;
    }
    zk_map_elem_t *elem = zk_map_lookup(kw_args, ZK_OBJ_NEW_QSTR(q), ZK_MAP_LOOKUP);
    return elem == NULL ? ZK_OBJ_NULL : elem->value;
}

// Refuses keywords other than the allowed ones, naming the first stranger.
static void kw_check_allowed(zk_map_t *kw_args, qstr a, qstr b) {
    if (kw_args == NULL) {
        return;
    }
    for (size_t i = 0; i < kw_args->alloc; i++) {
        if (!zk_map_slot_is_filled(kw_args, i)) {
            continue;
        }
        zk_obj_t key = kw_args->table[i].key;
        qstr q = zk_obj_is_qstr(key) ? ZK_OBJ_QSTR_VALUE(key) : zk_obj_str_get_qstr(key);
        if (q != a && q != b) {
            zk_raise_msg_varg(&zk_type_TypeError, ZK_ERROR_TEXT("unexpected keyword argument '%q'"), q);
        }
    }
}

// Shared by min and max, which differ only in op: LESS or MORE. One argument is taken as an
// iterable, several are compared with each other; n_args is at least 1 because both functions are
// registered with that minimum.
static zk_obj_t min_max(size_t n_args, const zk_obj_t *args, zk_map_t *kwargs, int op) {
    kw_check_allowed(kwargs, ZK_QSTR_key, ZK_QSTR_default);
    zk_obj_t key_fn = kw_lookup(kwargs, ZK_QSTR_key);
    zk_obj_t default_value = kw_lookup(kwargs, ZK_QSTR_default);
    // key=None means no key function. default is not treated this way: default=None is a real
    // default, and min([], default=None) returns None.
    if (key_fn == zk_const_none) {
        key_fn = ZK_OBJ_NULL;
    }
    // best_key is what gets compared and best_obj is what gets returned; the two must be updated
    // together. A null best_obj means no item has been seen yet.
    zk_obj_t best_key = ZK_OBJ_NULL;
    zk_obj_t best_obj = ZK_OBJ_NULL;
    if (n_args == 1) {
        zk_obj_iter_buf_t iter_buf;
        zk_obj_t iterable = zk_getiter(args[0], &iter_buf);
        zk_obj_t item;
        while ((item = zk_iternext(iterable)) != ZK_OBJ_STOP_ITERATION) {
            // The key function runs once per item, and the winner's key is kept so it need not be
            // computed again.
            zk_obj_t item_key = key_fn == ZK_OBJ_NULL ? item : zk_call_function_1(key_fn, item);
            // The null test must come first because best_key is not a real object until one item
            // has been taken. The comparison is strict, so among equal items the first one wins:
            // max(1, 1.0) returns 1.
            if (best_obj == ZK_OBJ_NULL || zk_binary_op(op, item_key, best_key) == zk_const_true) {
                best_key = item_key;
                best_obj = item;
            }
        }
        if (best_obj == ZK_OBJ_NULL) {
            if (default_value != ZK_OBJ_NULL) {
                return default_value;
            }
            zk_raise_ValueError(ZK_ERROR_TEXT("arg is an empty sequence"));
        }
        return best_obj;
    }
    // Several positional arguments can never be an empty sequence, so a default would have no
    // meaning here and is refused.
    if (default_value != ZK_OBJ_NULL) {
        zk_raise_TypeError(ZK_ERROR_TEXT("default is only allowed with one iterable argument"));
    }
    for (size_t i = 0; i < n_args; i++) {
        zk_obj_t item_key = key_fn == ZK_OBJ_NULL ? args[i] : zk_call_function_1(key_fn, args[i]);
        if (best_obj == ZK_OBJ_NULL || zk_binary_op(op, item_key, best_key) == zk_const_true) {
            best_key = item_key;
            best_obj = args[i];
        }
    }
    return best_obj;
}

static zk_obj_t zk_builtin_max(size_t n_args, const zk_obj_t *args, zk_map_t *kwargs) {
    return min_max(n_args, args, kwargs, ZK_BINARY_OP_MORE);
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(zk_builtin_max_obj, 1, zk_builtin_max);

static zk_obj_t zk_builtin_min(size_t n_args, const zk_obj_t *args, zk_map_t *kwargs) {
    return min_max(n_args, args, kwargs, ZK_BINARY_OP_LESS);
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(zk_builtin_min_obj, 1, zk_builtin_min);

static zk_obj_t zk_builtin_sorted(size_t n_args, const zk_obj_t *args, zk_map_t *kwargs) {
    // A second positional argument is refused with a message that points to key=.
    if (n_args > 1) {
        zk_raise_TypeError(ZK_ERROR_TEXT("must use keyword argument for key function"));
    }
    // Items are copied into a new list first, so the caller's object is not reordered and any
    // iterable will do. An endless iterator would never get past the loop below.
    zk_obj_t list = zk_obj_new_list(0, NULL);
    zk_obj_iter_buf_t iter_buf;
    zk_obj_t iterable = zk_getiter(args[0], &iter_buf);
    zk_obj_t item;
    while ((item = zk_iternext(iterable)) != ZK_OBJ_STOP_ITERATION) {
        zk_obj_list_append(list, item);
    }
    // Called as the list's sort method would be, with the list as the single positional argument.
    // The keywords are handed over untouched, so they are examined only after the iterable has
    // been consumed.
    zk_obj_list_sort(1, &list, kwargs);
    return list;
}
ZK_DEFINE_CONST_FUN_OBJ_KW(zk_builtin_sorted_obj, 1, zk_builtin_sorted);

static zk_obj_t zk_builtin_len(zk_obj_t o) {
    return zk_obj_len(o);
}
ZK_DEFINE_CONST_FUN_OBJ_1(zk_builtin_len_obj, zk_builtin_len);

static zk_obj_t zk_builtin_id(zk_obj_t o) {
    return zk_obj_id(o);
}
static ZK_DEFINE_CONST_FUN_OBJ_1(zk_builtin_id_obj, zk_builtin_id);

static zk_obj_t zk_builtin_callable(zk_obj_t o) {
    return ZK_OBJ_NEW_BOOL(zk_obj_is_callable(o));
}
static ZK_DEFINE_CONST_FUN_OBJ_1(zk_builtin_callable_obj, zk_builtin_callable);

// ---------------------------------------------------------------------------
// Characters
// ---------------------------------------------------------------------------
static zk_obj_t zk_builtin_chr(zk_obj_t o) {
    zk_int_t c = zk_obj_get_int(o);
    // The check is made on the signed value before the cast, because a negative number would
    // become a large unsigned one. 0x10ffff is the last Unicode code point.
    if (c < 0 || c > 0x10ffff) {
        zk_raise_ValueError(ZK_ERROR_TEXT("chr() arg not in range(0x110000)"));
    }
    uint32_t u = (uint32_t)c;
    char buf[4];
    size_t len;
    // Encodes the code point as UTF-8 by hand. The lead byte carries the length marker and the top
    // bits, and each following byte is 0x80 plus six bits. The limits are the largest values that
    // fit in 7, 11 and 16 bits.
    if (u < 0x80) {
        buf[0] = (char)u;
        len = 1;
    } else if (u < 0x800) {
        // For example 0xe9 gives 0xc0 | 3 and 0x80 | 0x29, that is the bytes c3 a9.
        buf[0] = (char)(0xc0 | (u >> 6));
        buf[1] = (char)(0x80 | (u & 0x3f));
        len = 2;
    } else if (u < 0x10000) {
        // For example 0x20ac splits into 2, 2 and 0x2c, giving e2 82 ac.
        buf[0] = (char)(0xe0 | (u >> 12));
        buf[1] = (char)(0x80 | ((u >> 6) & 0x3f));
        buf[2] = (char)(0x80 | (u & 0x3f));
        len = 3;
    } else {
        // For example 0x1f600 splits into 0, 0x1f, 0x18 and 0, giving f0 9f 98 80.
        buf[0] = (char)(0xf0 | (u >> 18));
        buf[1] = (char)(0x80 | ((u >> 12) & 0x3f));
        buf[2] = (char)(0x80 | ((u >> 6) & 0x3f));
        buf[3] = (char)(0x80 | (u & 0x3f));
        len = 4;
    }
    // buf has no terminating NUL, so the length is passed explicitly; chr(0) is a string of length
    // 1.
    return zk_obj_new_str_via_qstr(buf, len);
}
static ZK_DEFINE_CONST_FUN_OBJ_1(zk_builtin_chr_obj, zk_builtin_chr);

static zk_obj_t zk_builtin_ord(zk_obj_t o) {
    if (zk_obj_is_str(o)) {
        GET_STR_DATA_LEN(o, data, len);
        // Counts characters, not bytes: a string holding only code point 0xe9 takes two bytes but
        // has one character, and ord gives 233. An empty string has zero characters and raises.
        size_t n_chars = utf8_charlen(data, len);
        if (n_chars == 1) {
            return ZK_OBJ_NEW_SMALL_INT((zk_int_t)utf8_get_char(data));
        }
        zk_raise_msg_varg(&zk_type_TypeError,
            ZK_ERROR_TEXT("ord() expected a character, but string of length %d found"), (int)n_chars);
    }
    if (zk_obj_is_type(o, &zk_type_bytes) || zk_obj_is_type(o, &zk_type_bytearray)) {
        zk_buffer_info_t bufinfo;
        zk_get_buffer_raise(o, &bufinfo, ZK_BUFFER_READ);
        // For bytes and bytearray a character is one byte, so the result is 0..255 with no UTF-8
        // decoding.
        if (bufinfo.len == 1) {
            return ZK_OBJ_NEW_SMALL_INT(((const byte *)bufinfo.buf)[0]);
        }
        zk_raise_msg_varg(&zk_type_TypeError,
            ZK_ERROR_TEXT("ord() expected a character, but string of length %d found"), (int)bufinfo.len);
    }
    // The raise does not return, which is why this path ends without a return value.
    zk_raise_msg_varg(&zk_type_TypeError, ZK_ERROR_TEXT("can't convert '%q' object to %q implicitly"),
        (qstr)zk_obj_get_type_qstr(o), (qstr)ZK_QSTR_str);
}
static ZK_DEFINE_CONST_FUN_OBJ_1(zk_builtin_ord_obj, zk_builtin_ord);

// ---------------------------------------------------------------------------
// Attributes and namespaces
// ---------------------------------------------------------------------------
static qstr attr_name(zk_obj_t name) {
    if (zk_obj_is_qstr(name)) {
        return ZK_OBJ_QSTR_VALUE(name);
    }
    if (!zk_obj_is_str(name)) {
        zk_raise_TypeError(ZK_ERROR_TEXT("attribute name must be string"));
    }
    return zk_obj_str_get_qstr(name);
}

static zk_obj_t zk_builtin_getattr(size_t n_args, const zk_obj_t *args) {
    qstr q = attr_name(args[1]);
    // Without a default the normal attribute load is used, and its exception for a missing
    // attribute reaches the caller.
    if (n_args == 2) {
        return zk_load_attr(args[0], q);
    }
    zk_obj_t dest[2];
    zk_load_method_protected(args[0], q, dest, false);
    // The protected lookup reports a missing attribute as a null dest[0], which is turned into the
    // caller's default.
    if (dest[0] == ZK_OBJ_NULL) {
        return args[2];
    }
    // The lookup can return a method and its self as two separate values. They must be joined into
    // a bound method, or the caller would get a function that has lost its object. A null dest[1]
    // means dest[0] is already the complete value.
    if (dest[1] != ZK_OBJ_NULL) {
        return zk_obj_new_bound_meth(dest[0], dest[1]);
    }
    return dest[0];
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(zk_builtin_getattr_obj, 2, 3, zk_builtin_getattr);

static zk_obj_t zk_builtin_setattr(zk_obj_t base, zk_obj_t attr, zk_obj_t value) {
    zk_store_attr(base, attr_name(attr), value);
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_3(zk_builtin_setattr_obj, zk_builtin_setattr);

static zk_obj_t zk_builtin_delattr(zk_obj_t base, zk_obj_t attr) {
    // Storing ZK_OBJ_NULL is the runtime's way of asking for deletion. Python code cannot produce
    // that value, so setattr cannot delete by accident.
    zk_store_attr(base, attr_name(attr), ZK_OBJ_NULL);
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_2(zk_builtin_delattr_obj, zk_builtin_delattr);

static zk_obj_t zk_builtin_hasattr(zk_obj_t base, zk_obj_t attr) {
    zk_obj_t dest[2];
    zk_load_method_protected(base, attr_name(attr), dest, false);
    // Does the same lookup as three-argument getattr and keeps only whether something was found.
    return ZK_OBJ_NEW_BOOL(dest[0] != ZK_OBJ_NULL);
}
static ZK_DEFINE_CONST_FUN_OBJ_2(zk_builtin_hasattr_obj, zk_builtin_hasattr);

static zk_obj_t zk_builtin_globals(void) {
    // Hands out the live dict, not a copy, so changes made through the result change the namespace
    // itself. locals() does the same with the current locals.
    return ZK_OBJ_FROM_PTR(zk_globals_get());
}
static ZK_DEFINE_CONST_FUN_OBJ_0(zk_builtin_globals_obj, zk_builtin_globals);

static zk_obj_t zk_builtin_locals(void) {
    return ZK_OBJ_FROM_PTR(zk_locals_get());
}
static ZK_DEFINE_CONST_FUN_OBJ_0(zk_builtin_locals_obj, zk_builtin_locals);

static zk_obj_t zk_builtin_dir(size_t n_args, const zk_obj_t *args) {
    zk_obj_t list = zk_obj_new_list(0, NULL);
    if (n_args == 0) {
        // Without an argument the names of the current local namespace are listed, in the order of
        // the map's slots and not sorted.
        zk_map_t *map = &zk_locals_get()->map;
        for (size_t i = 0; i < map->alloc; i++) {
            if (zk_map_slot_is_filled(map, i)) {
                zk_obj_list_append(list, map->table[i].key);
            }
        }
        return list;
    }
    zk_obj_t obj = args[0];
    zk_obj_t dest[2];
    // An object that defines __dir__ answers for itself.
    zk_load_method_protected(obj, ZK_QSTR___dir__, dest, true);
    // dest[1] must be set too, because the call needs a self. When a lookup yields __dir__ without
    // one, as for a plain function found on a class, the scan below is used instead.
    if (dest[0] != ZK_OBJ_NULL && dest[1] != ZK_OBJ_NULL) {
        return zk_call_method_n_kw(0, 0, dest);
    }
    // There is no general way to ask an object for its names, so every interned string is tried as
    // an attribute. The cost grows with the number of qstrs in the system. The total is read once,
    // so strings interned during the scan are not tried.
    size_t n_qstr = QSTR_TOTAL();
    for (size_t q = 2; q < n_qstr; q++) {
        if (q == ZK_QSTR___dir__) {
            continue;
        }
        // dest is reused for each probe, and only its null or non-null state matters here.
        zk_load_method_protected(obj, q, dest, true);
        if (dest[0] != ZK_OBJ_NULL) {
            zk_obj_list_append(list, ZK_OBJ_NEW_QSTR(q));
        }
    }
    return list;
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(zk_builtin_dir_obj, 0, 1, zk_builtin_dir);

// ---------------------------------------------------------------------------
// Console: input, help
// ---------------------------------------------------------------------------
static zk_obj_t zk_builtin_input(size_t n_args, const zk_obj_t *args) {
    if (n_args == 1) {
        // The prompt is printed in str form like any other object, so it does not have to be a
        // string. This happens before the readline check and shows even in a build without a line
        // editor.
        zk_obj_print_helper(&zk_sys_stdout_print, args[0], PRINT_STR);
    }
    // readline is a weak symbol. Without a line editor no input can ever arrive, so the call
    // reports end of file.
    if (readline == NULL) {
        zk_raise_msg(&zk_type_EOFError, NULL);
    }
    vstr_t line;
    vstr_init(&line, 16);
    int ret = readline(&line, "");
    // Ctrl-C discards whatever was typed. Ctrl-D counts as end of file only on an empty line;
    // after some text it ends the line and that text is returned.
    if (ret == CHAR_CTRL_C) {
        zk_raise_msg(&zk_type_KeyboardInterrupt, NULL);
    }
    if (line.len == 0 && ret == CHAR_CTRL_D) {
        zk_raise_msg(&zk_type_EOFError, NULL);
    }
    return zk_obj_new_str(line.buf, line.len);
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(zk_builtin_input_obj, 0, 1, zk_builtin_input);

// Prints one "name -- value" line per filled slot, in slot order. help() uses it for both module
// globals and type attributes.
static void help_print_dict(const zk_map_t *map) {
    for (size_t i = 0; i < map->alloc; i++) {
        if (zk_map_slot_is_filled(map, i)) {
            zk_print_str(&zk_sys_stdout_print, "  ");
            zk_obj_print_helper(&zk_sys_stdout_print, map->table[i].key, PRINT_STR);
            zk_print_str(&zk_sys_stdout_print, " -- ");
            zk_obj_print_helper(&zk_sys_stdout_print, map->table[i].value, PRINT_STR);
            zk_print_str(&zk_sys_stdout_print, "\n");
        }
    }
}

// Lists the built-in modules in sorted order, laid out in columns that read downwards.
static void help_print_modules(void) {
    zk_obj_t list = zk_obj_new_list(0, NULL);
    const zk_map_t *mods = &zk_builtin_module_map;
    for (size_t i = 0; i < mods->alloc; i++) {
        if (zk_map_slot_is_filled(mods, i)) {
            zk_obj_list_append(list, mods->table[i].key);
        }
    }
    zk_obj_list_sort(1, &list, NULL);
    size_t len;
    zk_obj_t *items;
    // items points into the list's own storage, so the list must not be changed while it is in
    // use.
    zk_obj_list_get(list, &len, &items);
    const size_t columns = 4;
    const size_t width = 18;
    // Rounds the division up. With 10 names and 4 columns there are (10 + 3) / 4 = 3 rows; with
    // none there are no rows and only the closing line is printed.
    size_t rows = (len + columns - 1) / columns;
    for (size_t row = 0; row < rows; row++) {
        size_t col_chars = 0;
        for (size_t col = 0; col < columns; col++) {
            // Moving one column right skips a full column of names. With 10 names and 3 rows, row
            // 0 shows items 0, 3, 6 and 9, while row 1 shows 1, 4 and 7 and stops because 10 is
            // past the end.
            size_t i = row + col * rows;
            if (i >= len) {
                break;
            }
            size_t l;
            const char *s = zk_obj_str_get_data(items[i], &l);
            if (col > 0) {
                // Pad the previous entry to the next multiple of the column width.
                size_t target = (col_chars / width + 1) * width;
                // At least one space is always added. After a 4-character name the target is 18;
                // after a name of exactly 18 the target is 36, so long names push the row wider
                // instead of running together.
                while (col_chars < target) {
                    zk_print_str(&zk_sys_stdout_print, " ");
                    col_chars++;
                }
            }
            zk_print_strn(&zk_sys_stdout_print, s, l, 0, 0, 0);
            col_chars += l;
        }
        zk_print_str(&zk_sys_stdout_print, "\n");
    }
    zk_print_str(&zk_sys_stdout_print, "Plus any modules on the filesystem\r\n");
}

static zk_obj_t zk_builtin_help(size_t n_args, const zk_obj_t *args) {
    const zk_print_t *p = &zk_sys_stdout_print;
    if (n_args == 0) {
        // The version text is a weak symbol, so its address is tested and a fixed text is used
        // when it is not linked in.
        zk_printf(p, "Welcome to Zelvar Tovrin %s!\r\n\r\n",
            zk_firmware_version_str != NULL ? zk_firmware_version_str : "0.1.0");
        zk_print_str(p, "Visit https://tovrin.example.org/ for more information.\r\n\r\n");
        zk_print_str(p, "To list built-in modules type `help(\"modules\")`.\r\n");
        return zk_const_none;
    }
    zk_obj_t obj = args[0];
    if (zk_obj_is_str(obj)) {
        GET_STR_DATA_LEN(obj, data, len);
        // Only the exact text "modules" has a special meaning. Other strings fall through and are
        // described as ordinary str objects.
        if (len == 7 && memcmp(data, "modules", 7) == 0) {
            help_print_modules();
            return zk_const_none;
        }
    }
    zk_print_str(p, "object ");
    zk_obj_print_helper(p, obj, PRINT_STR);
    zk_printf(p, " is of type %q\r\n", (qstr)zk_obj_get_type_qstr(obj));
    const zk_obj_type_t *type = zk_obj_get_type(obj);
    const zk_map_t *map = NULL;
    // Picks the table of names to list: a module shows its globals, a class its own attributes,
    // and any other object those of its type. So help(int) and help(5) list the same table.
    if (type == &zk_type_module) {
        map = &zk_obj_module_get_globals(obj)->map;
    } else {
        const zk_obj_type_t *t = type == &zk_type_type ? (const zk_obj_type_t *)ZK_OBJ_TO_PTR(obj) : type;
        // A type without a locals_dict slot has nothing to list; map stays null and only the type
        // line is printed.
        if (ZK_OBJ_TYPE_HAS_SLOT(t, locals_dict)) {
            map = &ZK_OBJ_TYPE_GET_SLOT(t, locals_dict)->map;
        }
    }
    if (map != NULL) {
        help_print_dict(map);
    }
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(zk_builtin_help_obj, 0, 1, zk_builtin_help);

// ---------------------------------------------------------------------------
// open(): the filesystem layer's, when it is built in
// ---------------------------------------------------------------------------
static zk_obj_t zk_builtin_open(size_t n_args, const zk_obj_t *args, zk_map_t *kwargs) {
    // The object is weak, so its address is null when the filesystem layer is not linked in. This
    // wrapper lets the constant table hold an ordinary open entry in every build, with the failure
    // raised at call time.
    if (&zk_vfs_open_obj == NULL) {
        zk_raise_OSError(19);   // ENODEV: no filesystem in this build
    }
    // Calls the function behind the object directly, through the union member for functions taking
    // positional arguments and a keyword map. Its arguments and result pass through unchanged.
    return zk_vfs_open_obj.fun.kw(n_args, args, kwargs);
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(zk_builtin_open_obj, 1, zk_builtin_open);

// ---------------------------------------------------------------------------
// The builtins namespace
// ---------------------------------------------------------------------------

static const zk_rom_map_elem_t zk_module_builtins_globals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___name__), ZK_ROM_QSTR(ZK_QSTR_builtins)},
    {ZK_ROM_QSTR(ZK_QSTR___build_class__), ZK_ROM_PTR(&zk_builtin___build_class___obj)},
    {ZK_ROM_QSTR(ZK_QSTR___import__), ZK_ROM_PTR(&zk_builtin___import___obj)},
    {ZK_ROM_QSTR(ZK_QSTR___repl_print__), ZK_ROM_PTR(&zk_builtin___repl_print___obj)},

    {ZK_ROM_QSTR(ZK_QSTR_bool), ZK_ROM_PTR(&zk_type_bool)},
    {ZK_ROM_QSTR(ZK_QSTR_bytes), ZK_ROM_PTR(&zk_type_bytes)},
    {ZK_ROM_QSTR(ZK_QSTR_bytearray), ZK_ROM_PTR(&zk_type_bytearray)},
    {ZK_ROM_QSTR(ZK_QSTR_complex), ZK_ROM_PTR(&zk_type_complex)},
    {ZK_ROM_QSTR(ZK_QSTR_dict), ZK_ROM_PTR(&zk_type_dict)},
    {ZK_ROM_QSTR(ZK_QSTR_enumerate), ZK_ROM_PTR(&zk_type_enumerate)},
    {ZK_ROM_QSTR(ZK_QSTR_filter), ZK_ROM_PTR(&zk_type_filter)},
    {ZK_ROM_QSTR(ZK_QSTR_float), ZK_ROM_PTR(&zk_type_float)},
    {ZK_ROM_QSTR(ZK_QSTR_frozenset), ZK_ROM_PTR(&zk_type_frozenset)},
    {ZK_ROM_QSTR(ZK_QSTR_int), ZK_ROM_PTR(&zk_type_int)},
    {ZK_ROM_QSTR(ZK_QSTR_list), ZK_ROM_PTR(&zk_type_list)},
    {ZK_ROM_QSTR(ZK_QSTR_map), ZK_ROM_PTR(&zk_type_map)},
    {ZK_ROM_QSTR(ZK_QSTR_memoryview), ZK_ROM_PTR(&zk_type_memoryview)},
    {ZK_ROM_QSTR(ZK_QSTR_object), ZK_ROM_PTR(&zk_type_object)},
    {ZK_ROM_QSTR(ZK_QSTR_property), ZK_ROM_PTR(&zk_type_property)},
    {ZK_ROM_QSTR(ZK_QSTR_range), ZK_ROM_PTR(&zk_type_range)},
    {ZK_ROM_QSTR(ZK_QSTR_reversed), ZK_ROM_PTR(&zk_type_reversed)},
    {ZK_ROM_QSTR(ZK_QSTR_set), ZK_ROM_PTR(&zk_type_set)},
    {ZK_ROM_QSTR(ZK_QSTR_slice), ZK_ROM_PTR(&zk_type_slice)},
    {ZK_ROM_QSTR(ZK_QSTR_str), ZK_ROM_PTR(&zk_type_str)},
    {ZK_ROM_QSTR(ZK_QSTR_super), ZK_ROM_PTR(&zk_type_super)},
    {ZK_ROM_QSTR(ZK_QSTR_tuple), ZK_ROM_PTR(&zk_type_tuple)},
    {ZK_ROM_QSTR(ZK_QSTR_type), ZK_ROM_PTR(&zk_type_type)},
    {ZK_ROM_QSTR(ZK_QSTR_zip), ZK_ROM_PTR(&zk_type_zip)},
    {ZK_ROM_QSTR(ZK_QSTR_classmethod), ZK_ROM_PTR(&zk_type_classmethod)},
    {ZK_ROM_QSTR(ZK_QSTR_staticmethod), ZK_ROM_PTR(&zk_type_staticmethod)},

    {ZK_ROM_QSTR(ZK_QSTR_Ellipsis), ZK_ROM_PTR(&zk_const_ellipsis_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_NotImplemented), ZK_ROM_PTR(&zk_const_notimplemented_obj)},

    {ZK_ROM_QSTR(ZK_QSTR_abs), ZK_ROM_PTR(&zk_builtin_abs_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_all), ZK_ROM_PTR(&zk_builtin_all_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_any), ZK_ROM_PTR(&zk_builtin_any_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_bin), ZK_ROM_PTR(&zk_builtin_bin_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_callable), ZK_ROM_PTR(&zk_builtin_callable_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_compile), ZK_ROM_PTR(&zk_builtin_compile_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_chr), ZK_ROM_PTR(&zk_builtin_chr_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_delattr), ZK_ROM_PTR(&zk_builtin_delattr_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_dir), ZK_ROM_PTR(&zk_builtin_dir_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_divmod), ZK_ROM_PTR(&zk_builtin_divmod_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_eval), ZK_ROM_PTR(&zk_builtin_eval_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_exec), ZK_ROM_PTR(&zk_builtin_exec_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_getattr), ZK_ROM_PTR(&zk_builtin_getattr_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_setattr), ZK_ROM_PTR(&zk_builtin_setattr_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_globals), ZK_ROM_PTR(&zk_builtin_globals_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_hasattr), ZK_ROM_PTR(&zk_builtin_hasattr_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_hash), ZK_ROM_PTR(&zk_builtin_hash_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_help), ZK_ROM_PTR(&zk_builtin_help_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_hex), ZK_ROM_PTR(&zk_builtin_hex_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_id), ZK_ROM_PTR(&zk_builtin_id_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_input), ZK_ROM_PTR(&zk_builtin_input_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_isinstance), ZK_ROM_PTR(&zk_builtin_isinstance_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_issubclass), ZK_ROM_PTR(&zk_builtin_issubclass_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_iter), ZK_ROM_PTR(&zk_builtin_iter_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_len), ZK_ROM_PTR(&zk_builtin_len_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_locals), ZK_ROM_PTR(&zk_builtin_locals_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_max), ZK_ROM_PTR(&zk_builtin_max_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_min), ZK_ROM_PTR(&zk_builtin_min_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_next), ZK_ROM_PTR(&zk_builtin_next_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_oct), ZK_ROM_PTR(&zk_builtin_oct_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_open), ZK_ROM_PTR(&zk_builtin_open_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_ord), ZK_ROM_PTR(&zk_builtin_ord_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_pow), ZK_ROM_PTR(&zk_builtin_pow_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_print), ZK_ROM_PTR(&zk_builtin_print_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_repr), ZK_ROM_PTR(&zk_builtin_repr_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_round), ZK_ROM_PTR(&zk_builtin_round_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_sorted), ZK_ROM_PTR(&zk_builtin_sorted_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_sum), ZK_ROM_PTR(&zk_builtin_sum_obj)},

    {ZK_ROM_QSTR(ZK_QSTR_BaseException), ZK_ROM_PTR(&zk_type_BaseException)},
    {ZK_ROM_QSTR(ZK_QSTR_ArithmeticError), ZK_ROM_PTR(&zk_type_ArithmeticError)},
    {ZK_ROM_QSTR(ZK_QSTR_AssertionError), ZK_ROM_PTR(&zk_type_AssertionError)},
    {ZK_ROM_QSTR(ZK_QSTR_AttributeError), ZK_ROM_PTR(&zk_type_AttributeError)},
    {ZK_ROM_QSTR(ZK_QSTR_EOFError), ZK_ROM_PTR(&zk_type_EOFError)},
    {ZK_ROM_QSTR(ZK_QSTR_Exception), ZK_ROM_PTR(&zk_type_Exception)},
    {ZK_ROM_QSTR(ZK_QSTR_GeneratorExit), ZK_ROM_PTR(&zk_type_GeneratorExit)},
    {ZK_ROM_QSTR(ZK_QSTR_ImportError), ZK_ROM_PTR(&zk_type_ImportError)},
    {ZK_ROM_QSTR(ZK_QSTR_IndentationError), ZK_ROM_PTR(&zk_type_IndentationError)},
    {ZK_ROM_QSTR(ZK_QSTR_IndexError), ZK_ROM_PTR(&zk_type_IndexError)},
    {ZK_ROM_QSTR(ZK_QSTR_KeyboardInterrupt), ZK_ROM_PTR(&zk_type_KeyboardInterrupt)},
    {ZK_ROM_QSTR(ZK_QSTR_ReloadException), ZK_ROM_PTR(&zk_type_ReloadException)},
    {ZK_ROM_QSTR(ZK_QSTR_KeyError), ZK_ROM_PTR(&zk_type_KeyError)},
    {ZK_ROM_QSTR(ZK_QSTR_LookupError), ZK_ROM_PTR(&zk_type_LookupError)},
    {ZK_ROM_QSTR(ZK_QSTR_MemoryError), ZK_ROM_PTR(&zk_type_MemoryError)},
    {ZK_ROM_QSTR(ZK_QSTR_NameError), ZK_ROM_PTR(&zk_type_NameError)},
    {ZK_ROM_QSTR(ZK_QSTR_NotImplementedError), ZK_ROM_PTR(&zk_type_NotImplementedError)},
    {ZK_ROM_QSTR(ZK_QSTR_OSError), ZK_ROM_PTR(&zk_type_OSError)},
    {ZK_ROM_QSTR(ZK_QSTR_TimeoutError), ZK_ROM_PTR(&zk_type_TimeoutError)},
    {ZK_ROM_QSTR(ZK_QSTR_ConnectionError), ZK_ROM_PTR(&zk_type_ConnectionError)},
    {ZK_ROM_QSTR(ZK_QSTR_BrokenPipeError), ZK_ROM_PTR(&zk_type_BrokenPipeError)},
    {ZK_ROM_QSTR(ZK_QSTR_OverflowError), ZK_ROM_PTR(&zk_type_OverflowError)},
    {ZK_ROM_QSTR(ZK_QSTR_RuntimeError), ZK_ROM_PTR(&zk_type_RuntimeError)},
    {ZK_ROM_QSTR(ZK_QSTR_StopAsyncIteration), ZK_ROM_PTR(&zk_type_StopAsyncIteration)},
    {ZK_ROM_QSTR(ZK_QSTR_StopIteration), ZK_ROM_PTR(&zk_type_StopIteration)},
    {ZK_ROM_QSTR(ZK_QSTR_SyntaxError), ZK_ROM_PTR(&zk_type_SyntaxError)},
    {ZK_ROM_QSTR(ZK_QSTR_SystemExit), ZK_ROM_PTR(&zk_type_SystemExit)},
    {ZK_ROM_QSTR(ZK_QSTR_TypeError), ZK_ROM_PTR(&zk_type_TypeError)},
    {ZK_ROM_QSTR(ZK_QSTR_UnicodeError), ZK_ROM_PTR(&zk_type_UnicodeError)},
    {ZK_ROM_QSTR(ZK_QSTR_ValueError), ZK_ROM_PTR(&zk_type_ValueError)},
    {ZK_ROM_QSTR(ZK_QSTR_ZeroDivisionError), ZK_ROM_PTR(&zk_type_ZeroDivisionError)},
    {ZK_ROM_QSTR(ZK_QSTR_Warning), ZK_ROM_PTR(&zk_type_Warning)},
    {ZK_ROM_QSTR(ZK_QSTR_FutureWarning), ZK_ROM_PTR(&zk_type_FutureWarning)},

    // Port additions (lookups find the first entry of a name).
    {ZK_ROM_QSTR(ZK_QSTR_help), ZK_ROM_PTR(&zk_builtin_help_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_input), ZK_ROM_PTR(&zk_builtin_input_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_open), ZK_ROM_PTR(&zk_builtin_open_obj)},
};
// The count covers the repeated entries at the end of the table as well. Adding or removing an
// entry means changing this number.
static_assert(ZK_ARRAY_SIZE(zk_module_builtins_globals_table) == 106, "builtins table layout");

// Wraps the table as a constant dict. Nothing can be stored in it at run time, which is why
// __repl_print__ keeps `_` in a separate dict.
ZK_DEFINE_CONST_DICT(zk_builtins_globals_dict, zk_module_builtins_globals_table);

// The cast drops const only to fit the field type of a module object; the dict behind it remains
// constant.
const zk_obj_module_t zk_module_builtins = {
    {&zk_type_module},
    (zk_obj_dict_t *)&zk_builtins_globals_dict,
};
ZK_REGISTER_MODULE(ZK_QSTR_builtins, zk_module_builtins);

// Linear search of the constant table, skipping entries whose object is not built in.
zk_obj_t zk_builtins_lookup(qstr name) {
    // zk_map_lookup takes a non-const map because other modes insert. ZK_MAP_LOOKUP only searches,
    // so casting const away does not lead to a write.
    zk_map_elem_t *elem = zk_map_lookup((zk_map_t *)&zk_builtins_globals_dict.map, ZK_OBJ_NEW_QSTR(name), ZK_MAP_LOOKUP);
    // A missing name is reported as ZK_OBJ_NULL instead of an exception, leaving it to the caller
    // to decide what an unknown name means.
    if (elem == NULL) {
        return ZK_OBJ_NULL;
    }
    return elem->value;
}
