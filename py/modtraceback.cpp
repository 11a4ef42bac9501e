// The `traceback` module: print_exception and format_exception over the traceback printer.
#include "py/objexcept.h"
#include "py/runtime.h"

// Prints Python exceptions to a stream or into a string. Both entry points parse their arguments
// with one shared table and call print_exception_common with a printer: the platform's, one that
// calls a file object's write method, or one that fills a growing string. The common step picks
// the exception and traceback, swaps fields on the exception while it prints, and relies on a jump
// callback to put them back even if printing raises.
enum { ARG_exc, ARG_value, ARG_tb, ARG_limit, ARG_file, ARG_chain };

// Entries follow the order of the ARG_ indices, because parsed values are read by those positions.
// value and tb default to a null object, so leaving them out can be told from passing None.
static const zk_arg_t traceback_allowed_args[] = {
    {ZK_QSTR_, ZK_ARG_OBJ | ZK_ARG_REQUIRED, {.u_rom_obj = ZK_ROM_NONE}},
    {ZK_QSTR_value, ZK_ARG_OBJ, {.u_rom_obj = ZK_OBJ_NULL}},
    {ZK_QSTR_tb, ZK_ARG_OBJ, {.u_rom_obj = ZK_OBJ_NULL}},
    {ZK_QSTR_limit, ZK_ARG_OBJ, {.u_rom_obj = ZK_ROM_NONE}},
    {ZK_QSTR_file, ZK_ARG_OBJ, {.u_rom_obj = ZK_ROM_NONE}},
    {ZK_QSTR_chain, ZK_ARG_BOOL, {.u_bool = true}},
};

// The fields of an exception that printing temporarily replaces.
typedef struct _saved_exc_fields_t {
    // Has to stay first: the callback is registered with this node's address, and
    // restore_exc_fields casts the pointer it receives to the whole struct.
    nlr_jump_callback_node_t node;
    zk_obj_exception_t *native;
    zk_obj_traceback_t *traceback;
    zk_obj_exception_t *cause;
    zk_obj_exception_t *context;
} saved_exc_fields_t;

static void restore_exc_fields(void *ctx) {
    saved_exc_fields_t *s = (saved_exc_fields_t *)ctx;
    s->native->traceback = s->traceback;
    s->native->cause = s->cause;
    s->native->context = s->context;
}

static void print_exception_common(const zk_print_t *print, const zk_arg_val_t *args) {
    // An explicit value wins over the first argument. Passing None as value differs from omitting
    // it: None is no exception instance and leads to the TypeError.
    zk_obj_t value = args[ARG_value].u_obj != ZK_OBJ_NULL ? args[ARG_value].u_obj : args[ARG_exc].u_obj;
    zk_obj_exception_t *native = zk_obj_is_exception_instance(value) ? zk_obj_exception_get_native(value) : NULL;
    if (native == NULL) {
        zk_raise_TypeError(ZK_ERROR_TEXT("invalid exception"));
    }
    zk_int_t limit = 0;
    bool limit_given = args[ARG_limit].u_obj != zk_const_none;
    if (limit_given) {
        limit = zk_obj_get_int(args[ARG_limit].u_obj);
    }
    zk_obj_t tb = args[ARG_tb].u_obj;
    zk_obj_traceback_t *new_tb = native->traceback;
    // Omitting tb keeps the exception's own traceback, None selects an empty one, and a traceback
    // object takes its place.
    if (tb != ZK_OBJ_NULL) {
        if (tb == zk_const_none || (limit_given && limit == 0)) {
            new_tb = (zk_obj_traceback_t *)&zk_const_empty_traceback_obj;
        } else if (zk_obj_is_type(tb, &zk_type_traceback)) {
            new_tb = (zk_obj_traceback_t *)ZK_OBJ_TO_PTR(tb);
        } else {
            zk_raise_TypeError_varg(ZK_ERROR_TEXT("%q must be of type %q, not %q"), (qstr)ZK_QSTR_tb,
                (qstr)ZK_QSTR_traceback, zk_obj_get_type_qstr(tb));
        }
    }
    // The argument checks that can raise are done by now, so the fields are captured unmodified.
    // The callback is registered before the first change, so a raise during printing still
    // restores them.
    saved_exc_fields_t saved = {{}, native, native->traceback, native->cause, native->context};
    nlr_push_jump_callback(&saved.node, restore_exc_fields);
    if (!args[ARG_chain].u_bool) {
        native->cause = NULL;
        native->context = NULL;
    }
    native->traceback = new_tb;
    zk_obj_print_exception_with_limit(print, value, limit);
    // Passing true runs the callback as it is removed, so the normal path restores the fields too.
    nlr_pop_jump_callback(true);
}

// A printer onto a stream object's write method.
typedef struct _write_print_t {
    zk_obj_t dest[3];
} write_print_t;

static void write_print_strn(void *data, const char *str, size_t len) {
    write_print_t *w = (write_print_t *)data;
    // Slots 0 and 1 keep the loaded method, and only the text argument is replaced for each piece.
    w->dest[2] = zk_obj_new_str(str, len);
    zk_call_method_n_kw(1, 0, w->dest);
}

static zk_obj_t traceback_print_exception(size_t n_args, const zk_obj_t *pos_args, zk_map_t *kw_args) {
    zk_arg_val_t args[ZK_ARRAY_SIZE(traceback_allowed_args)];
    zk_arg_parse_all(n_args, pos_args, kw_args, ZK_ARRAY_SIZE(traceback_allowed_args), traceback_allowed_args, args);
    zk_obj_t file = args[ARG_file].u_obj;
    if (file == zk_const_none) {
        print_exception_common(&zk_plat_print, args);
        return zk_const_none;
    }
    write_print_t w;
    zk_load_method_maybe(file, ZK_QSTR_write, w.dest);
    // A file without a write method is refused here, before anything is printed or the exception
    // is altered.
    if (w.dest[0] == ZK_OBJ_NULL) {
        zk_raise_OSError_msg(ZK_ERROR_TEXT("stream operation not supported"));
    }
    zk_print_t print = {&w, write_print_strn};
    print_exception_common(&print, args);
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(traceback_print_exception_obj, 0, traceback_print_exception);

static zk_obj_t traceback_format_exception(size_t n_args, const zk_obj_t *pos_args, zk_map_t *kw_args) {
    zk_arg_val_t args[ZK_ARRAY_SIZE(traceback_allowed_args)];
    zk_arg_parse_all(n_args, pos_args, kw_args, ZK_ARRAY_SIZE(traceback_allowed_args), traceback_allowed_args, args);
    // The shared table accepts file, but the text goes into a string here, so anything except None
    // is rejected.
    if (args[ARG_file].u_obj != zk_const_none) {
        zk_raise_TypeError_varg(ZK_ERROR_TEXT("unexpected keyword argument '%q'"), (qstr)ZK_QSTR_file);
    }
    vstr_t vstr;
    zk_print_t print;
    vstr_init_print(&vstr, 64, &print);
    print_exception_common(&print, args);
    zk_obj_t text = zk_obj_new_str_from_vstr(&vstr);
    // The list holds the whole text as one string, not one string per line.
    return zk_obj_new_list(1, &text);
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(traceback_format_exception_obj, 0, traceback_format_exception);

static const zk_rom_map_elem_t traceback_module_globals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___name__), ZK_ROM_QSTR(ZK_QSTR_traceback)},
    {ZK_ROM_QSTR(ZK_QSTR_format_exception), ZK_ROM_PTR(&traceback_format_exception_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_print_exception), ZK_ROM_PTR(&traceback_print_exception_obj)},
};
static ZK_DEFINE_CONST_DICT(traceback_module_globals, traceback_module_globals_table);

extern const zk_obj_module_t zk_module_traceback;
const zk_obj_module_t zk_module_traceback = {
    {&zk_type_module},
    (zk_obj_dict_t *)&traceback_module_globals,
};

ZK_REGISTER_MODULE(ZK_QSTR_traceback, zk_module_traceback);
