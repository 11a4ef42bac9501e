// The atexit module: a registry of callbacks that the run cycle runs after a program.
#include "extmod/modatexit.h"
#include "py/runtime.h"
#include "py/gc.h"

// Keeps a growing array of callbacks with their saved arguments and runs it backwards when the
// program ends. Registering appends an entry, unregistering only blanks its function, and
// atexit_run_all empties the registry after the last call. The array and the argument blocks live
// on the garbage-collected heap, so atexit_gc_collect has to report them during a collection.
static pyexec_atexit_t *callbacks;
static size_t callbacks_len;

void atexit_reset(void) {
    callbacks = NULL;
    callbacks_len = 0;
}

void atexit_gc_collect(void) {
    if (callbacks != NULL) {
        gc_collect_ptr(callbacks);
        for (size_t i = 0; i < callbacks_len; i++) {
            gc_collect_ptr(callbacks[i].args);
        }
    }
}

static zk_obj_t atexit_register(size_t n_args, const zk_obj_t *pos_args, zk_map_t *kw_args) {
    zk_obj_t func = pos_args[0];
    if (!zk_obj_is_callable(func)) {
        zk_raise_TypeError_varg(ZK_ERROR_TEXT("'%q' object isn't callable"), zk_obj_get_type_qstr(func));
    }
    size_t n_pos = n_args - 1;
    size_t n_kw = kw_args ? kw_args->used : 0;
    // Positional arguments come first, then key and value pairs. Registering f with 1, 2 and x=5
    // gives n_pos 2, n_kw 1 and a block of four: 1, 2, x, 5.
    zk_obj_t *args = (n_pos + 2 * n_kw) ? m_new(zk_obj_t, n_pos + 2 * n_kw) : NULL;
    for (size_t i = 0; i < n_pos; i++) {
        args[i] = pos_args[i + 1];
    }
    size_t k = n_pos;
    if (kw_args) {
        // The keyword table can have empty slots, so the loop runs over alloc and not over used.
        for (size_t i = 0; i < kw_args->alloc; i++) {
            if (zk_map_slot_is_filled(kw_args, i)) {
                args[k++] = kw_args->table[i].key;
                args[k++] = kw_args->table[i].value;
            }
        }
    }
    callbacks = m_renew(pyexec_atexit_t, callbacks, callbacks_len, callbacks_len + 1);
    callbacks[callbacks_len++] = {func, n_pos, n_kw, args};
    // Returning the function lets register serve as a decorator.
    return func;
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(atexit_register_obj, 1, atexit_register);

static zk_obj_t atexit_unregister(zk_obj_t func) {
    for (size_t i = 0; i < callbacks_len; i++) {
        if (callbacks[i].func == func) {
            // Blanking keeps the other indices valid, even while atexit_run_all is walking the
            // array. None can't clash with a real entry because register accepts only callables.
            callbacks[i].func = zk_const_none;
        }
    }
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(atexit_unregister_obj, atexit_unregister);

void atexit_run_all(pyexec_result_t *result) {
    for (size_t i = callbacks_len; i-- > 0;) {
        if (callbacks[i].func == zk_const_none) {
            continue;
        }
        pyexec_result_t r;
        int ret = pyexec_exit_handler(&callbacks[i], &r);
        if (result != NULL && (ret & PYEXEC_DEEP_SLEEP)) {
            *result = r;
        }
    }
    atexit_reset();
}

static const zk_rom_map_elem_t atexit_globals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___name__), ZK_ROM_QSTR(ZK_QSTR_atexit)},
    {ZK_ROM_QSTR(ZK_QSTR_register), ZK_ROM_PTR(&atexit_register_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_unregister), ZK_ROM_PTR(&atexit_unregister_obj)},
};
static ZK_DEFINE_CONST_DICT(atexit_globals, atexit_globals_table);

extern const zk_obj_module_t zk_module_atexit;
const zk_obj_module_t zk_module_atexit = {{&zk_type_module}, (zk_obj_dict_t *)&atexit_globals};
ZK_REGISTER_MODULE(ZK_QSTR_atexit, zk_module_atexit);
