// The getpass module: reads a line from the console without echo.
#include "py/runtime.h"
#include "shared/runtime/pyexec.h"

// Prints a prompt, then collects console characters one by one without echoing them until carriage
// return. The prompt goes to the given stream's write method, or to the platform's output if there
// is none. Editing is limited to deleting the last byte; Ctrl-C raises KeyboardInterrupt.
static zk_obj_t getpass_getpass(size_t n_args, const zk_obj_t *pos_args, zk_map_t *kw_args) {
    static const zk_arg_t allowed_args[] = {
        {ZK_QSTR_prompt, ZK_ARG_OBJ, {.u_rom_obj = ZK_ROM_NONE}},
        {ZK_QSTR_stream, ZK_ARG_OBJ, {.u_rom_obj = ZK_ROM_NONE}},
    };
    zk_arg_val_t args[2];
    zk_arg_parse_all(n_args, pos_args, kw_args, 2, allowed_args, args);
    zk_obj_t prompt = args[0].u_obj != zk_const_none ? args[0].u_obj : zk_obj_new_str("Password: ", 10);
    if (args[1].u_obj != zk_const_none) {
        zk_obj_t dest[3];
        zk_load_method(args[1].u_obj, ZK_QSTR_write, dest);
        dest[2] = prompt;
        zk_call_method_n_kw(1, 0, dest);
    } else {
        zk_obj_print_helper(&zk_plat_print, prompt, PRINT_STR);
    }
    vstr_t vstr;
    vstr_init(&vstr, 16);
    for (;;) {
        int c = zk_hal_stdin_rx_chr();
        if (c == 0x03) {
            zk_raise_type_arg(&zk_type_KeyboardInterrupt, zk_const_none);
        } else if (c == 0x04) {
            // Ctrl-D means end of input only on an empty line; after some typing it is ignored.
            if (vstr.len == 0) {
                zk_raise_msg(&zk_type_EOFError, NULL);
            }
        } else if (c == 0x08 || c == 0x7f) {
            vstr_cut_tail_bytes(&vstr, 1);
        } else if (c == '\r') {
            // The Enter key was not echoed either, so the line break is sent here to keep later
            // output off the prompt line.
            zk_hal_stdout_tx_strn("\r\n", 2);
            return zk_obj_new_str_from_vstr(&vstr);
        } else if (c >= 0x20) {
            vstr_add_byte(&vstr, (byte)c);
        }
    }
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(getpass_getpass_obj, 0, getpass_getpass);

static const zk_rom_map_elem_t getpass_globals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___name__), ZK_ROM_QSTR(ZK_QSTR_getpass)},
    {ZK_ROM_QSTR(ZK_QSTR_getpass), ZK_ROM_PTR(&getpass_getpass_obj)},
};
static ZK_DEFINE_CONST_DICT(getpass_globals, getpass_globals_table);

extern const zk_obj_module_t zk_module_getpass;
const zk_obj_module_t zk_module_getpass = {{&zk_type_module}, (zk_obj_dict_t *)&getpass_globals};
ZK_REGISTER_MODULE(ZK_QSTR_getpass, zk_module_getpass);
