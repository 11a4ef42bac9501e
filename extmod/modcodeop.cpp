// The codeop module: compile_command() returns None for an incomplete statement.
#include "py/runtime.h"
#include "shared/runtime/pyexec.h"

// Lets an interactive console decide whether to ask for another line. The source text goes first
// to the REPL's own continuation test; if more input is needed the answer is None and nothing is
// compiled. Otherwise the arguments go on to the built-in compile function, whose code object or
// exception reaches the caller unchanged.
extern const zk_obj_fun_builtin_var_t zk_builtin_compile_obj;

static zk_obj_t codeop_compile_command(size_t n_args, const zk_obj_t *pos_args, zk_map_t *kw_args) {
    static const zk_arg_t allowed_args[] = {
        {ZK_QSTR_source, ZK_ARG_OBJ | ZK_ARG_REQUIRED, {.u_obj = ZK_OBJ_NULL}},
        {ZK_QSTR_filename, ZK_ARG_OBJ, {.u_rom_obj = ZK_ROM_QSTR(ZK_QSTR__lt_input_gt_)}},
        {ZK_QSTR_symbol, ZK_ARG_OBJ, {.u_rom_obj = ZK_ROM_QSTR(ZK_QSTR_single)}},
    };
    zk_arg_val_t args[3];
    zk_arg_parse_all(n_args, pos_args, kw_args, 3, allowed_args, args);
    // Checks the type before the text is used, so a source that isn't a string raises an error
    // that names the argument.
    const char *source = zk_obj_str_get_str(zk_arg_validate_type_string(args[0].u_obj, ZK_QSTR_source));
    if (zk_repl_continue_with_input(source)) {
        return zk_const_none;
    }
    zk_obj_t call_args[3] = {args[0].u_obj, args[1].u_obj, args[2].u_obj};
    return zk_call_function_n_kw(ZK_OBJ_FROM_PTR(&zk_builtin_compile_obj), 3, 0, call_args);
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(codeop_compile_command_obj, 1, codeop_compile_command);

static const zk_rom_map_elem_t codeop_globals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___name__), ZK_ROM_QSTR(ZK_QSTR_codeop)},
    {ZK_ROM_QSTR(ZK_QSTR_compile_command), ZK_ROM_PTR(&codeop_compile_command_obj)},
};
static ZK_DEFINE_CONST_DICT(codeop_globals, codeop_globals_table);

extern const zk_obj_module_t zk_module_codeop;
const zk_obj_module_t zk_module_codeop = {{&zk_type_module}, (zk_obj_dict_t *)&codeop_globals};
ZK_REGISTER_MODULE(ZK_QSTR_codeop, zk_module_codeop);
