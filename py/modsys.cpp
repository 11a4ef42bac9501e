// The `sys` module: argv, path, modules, exit, the console streams and facts about
// the interpreter and the platform.
#include "py/runtime.h"
#include "py/objtuple.h"
#include "py/objexcept.h"
#include "py/stream.h"
#include "shared/runtime/pyexec.h"

// ---------------------------------------------------------------------------
// Console streams: stdin (0), stdout (1), stderr (2)
// ---------------------------------------------------------------------------

typedef struct _sys_stdio_obj_t {
    // Must stay the first member: the functions below cast a generic object pointer straight to
    // this struct, and the type of any object is read through the zk_obj_base_t at its start.
    zk_obj_base_t base;
    int fd;
} sys_stdio_obj_t;

// Error numbers handed back through errcode: this one for reading an output stream or writing
// stdin, the next for an ioctl request the console does not know.
#define ZK_EPERM (1)
#define ZK_EINVAL (22)
#define CHAR_CTRL_D (4)

static void stdout_print_strn(void *data, const char *str, size_t len) {
    (void)data;
    zk_hal_stdout_tx_strn_cooked(str, len);
}
// Printer without state of its own, hence the NULL data. zk_obj_print and sys.print_exception
// without a file both send their text through it.
const zk_print_t zk_sys_stdout_print = {NULL, stdout_print_strn};

static int stdio_fd(zk_const_obj_t self_in) {
    return ((const sys_stdio_obj_t *)self_in)->fd;
}

static void stdio_print(const zk_print_t *print, zk_obj_t self_in, zk_print_kind_t kind) {
    zk_printf(print, "<io.%s %d>", zk_obj_get_type_str(self_in), stdio_fd(self_in));
}

// stdin: one console byte at a time, a carriage return becoming a line feed.
static zk_uint_t stdio_read(zk_obj_t self_in, void *buf, zk_uint_t size, int *errcode) {
    // Only descriptor 0 can be read. The error travels as a return value plus errcode, so nothing
    // is raised here.
    if (stdio_fd(self_in) != 0) {
        *errcode = ZK_EPERM;
        return ZK_STREAM_ERROR;
    }
    byte *out = (byte *)buf;
    // A newline does not end the read: the loop runs until size bytes are stored or the input
    // ends. With size 10 and the input a, b, carriage return, Ctrl-D, the buffer gets 'a', 'b',
    // '\n' and the result is 3. A Ctrl-D as the very first byte gives 0, and the Ctrl-D itself is
    // consumed without being stored.
    for (zk_uint_t i = 0; i < size; i++) {
        int c = zk_hal_stdin_rx_chr();
        if (c < 0 || c == CHAR_CTRL_D) {
            return i;   // end of input (the console reports it as Ctrl-D)
        }
        out[i] = c == '\r' ? '\n' : (byte)c;
    }
    return size;
}

static zk_uint_t stdio_write(zk_obj_t self_in, const void *buf, zk_uint_t size, int *errcode) {
    // Descriptors 1 and 2 share the one console output, so stderr text appears in the same place
    // as stdout text, in call order.
    if (stdio_fd(self_in) == 0) {
        *errcode = ZK_EPERM;
        return ZK_STREAM_ERROR;
    }
    zk_hal_stdout_tx_strn_cooked((const char *)buf, size);
    return size;
}

static zk_uint_t stdio_ioctl(zk_obj_t self_in, zk_uint_t request, uintptr_t arg, int *errcode) {
    switch (request) {
        // The direction this stream cannot serve is masked out before the console is asked: a
        // request on stdin for both reading and writing is passed on as reading alone.
        case ZK_STREAM_POLL:
            // The console answers for both directions; stdin is never writable and
            // stdout/stderr never readable.
            return zk_hal_stdio_poll(arg & (stdio_fd(self_in) == 0 ? ~(uintptr_t)ZK_STREAM_POLL_WR : ~(uintptr_t)ZK_STREAM_POLL_RD));
        // Writes go out directly and this object buffers nothing, so a flush has no work to do.
        // Close also succeeds without changing anything, which leaves the stream usable
        // afterwards.
        case ZK_STREAM_FLUSH:
        case ZK_STREAM_CLOSE:
            return 0;
        default:
            *errcode = ZK_EINVAL;
            return ZK_STREAM_ERROR;
    }
}

static const zk_stream_p_t stdio_stream_p = {
    ZK_QSTR_protocol_stream, stdio_read, stdio_write, stdio_ioctl, 1, 0, 0, 0,
};

static zk_obj_t stdio_fileno(zk_obj_t self_in) {
    return ZK_OBJ_NEW_SMALL_INT(stdio_fd(self_in));
}
static ZK_DEFINE_CONST_FUN_OBJ_1(stdio_fileno_obj, stdio_fileno);

// Lets a console stream stand in a with statement wherever a file could. The object is constant,
// so entering records nothing.
static zk_obj_t stdio_enter(zk_obj_t self_in) {
    return self_in;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(stdio_enter_obj, stdio_enter);

// The readline entries are the unbuffered variants. stdio_read keeps going until its whole request
// is filled, so a read-ahead would wait for, and take, bytes beyond the end of the line.
static const zk_rom_map_elem_t stdio_locals_dict_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR_read), ZK_ROM_PTR(&zk_stream_read_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_readinto), ZK_ROM_PTR(&zk_stream_readinto_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_readline), ZK_ROM_PTR(&zk_stream_unbuffered_readline_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_readlines), ZK_ROM_PTR(&zk_stream_unbuffered_readlines_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_write), ZK_ROM_PTR(&zk_stream_write_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_flush), ZK_ROM_PTR(&zk_stream_flush_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_close), ZK_ROM_PTR(&zk_stream_close_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_fileno), ZK_ROM_PTR(&stdio_fileno_obj)},
    {ZK_ROM_QSTR(ZK_QSTR___enter__), ZK_ROM_PTR(&stdio_enter_obj)},
    {ZK_ROM_QSTR(ZK_QSTR___exit__), ZK_ROM_PTR(&zk_stream___exit___obj)},
};
static ZK_DEFINE_CONST_DICT(stdio_locals_dict, stdio_locals_dict_table);

// The stream iteration flag makes zk_type_get_iternext pick zk_stream_unbuffered_iter, so no iter
// slot is given here.
static ZK_DEFINE_CONST_OBJ_TYPE(sys_stdio_type, ZK_QSTR_TextIOWrapper, ZK_TYPE_FLAG_ITER_IS_STREAM,
    print, stdio_print, protocol, &stdio_stream_p, locals_dict, &stdio_locals_dict);

static const sys_stdio_obj_t sys_stdin_obj = {{&sys_stdio_type}, 0};
static const sys_stdio_obj_t sys_stdout_obj = {{&sys_stdio_type}, 1};
static const sys_stdio_obj_t sys_stderr_obj = {{&sys_stdio_type}, 2};

// ---------------------------------------------------------------------------
// Functions
// ---------------------------------------------------------------------------

static zk_obj_t sys_exit(size_t n_args, const zk_obj_t *args) {
    // Exit is an exception, so it unwinds through the running code like any other. Without an
    // argument the SystemExit carries no value; otherwise the argument is attached as it is,
    // whatever its type.
    if (n_args == 0) {
        zk_raise_msg(&zk_type_SystemExit, NULL);
    }
    zk_raise_type_arg(&zk_type_SystemExit, args[0]);
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(sys_exit_obj, 0, 1, sys_exit);

// A printer that sends text to a stream object's write method.
typedef struct _write_method_print_t {
    // Call layout: zk_load_method fills the first two slots with the write method and its self,
    // and the third holds the text argument, replaced for every piece printed.
    zk_obj_t dest[3];
} write_method_print_t;

static void write_method_strn(void *data, const char *str, size_t len) {
    write_method_print_t *w = (write_method_print_t *)data;
    // Each piece becomes a new string object, so printing to a stream allocates and may itself
    // raise, as may the stream's write method.
    w->dest[2] = zk_obj_new_str(str, len);
    zk_call_method_n_kw(1, 0, w->dest);
}

static zk_obj_t sys_print_exception(size_t n_args, const zk_obj_t *args) {
    // A missing file and an explicit None mean the same: print to the console.
    if (n_args == 1 || args[1] == zk_const_none) {
        zk_obj_print_exception(&zk_sys_stdout_print, args[0]);
        return zk_const_none;
    }
    write_method_print_t w;
    // Looked up once, before any output, so an object without a write method fails before part of
    // the traceback has been written.
    zk_load_method(args[1], ZK_QSTR_write, w.dest);
    // Both the printer and w live on this stack frame; they are valid only until the call below
    // returns.
    zk_print_t print = {&w, write_method_strn};
    zk_obj_print_exception(&print, args[0]);
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(sys_print_exception_obj, 1, 2, sys_print_exception);

// ---------------------------------------------------------------------------
// sys.implementation
// ---------------------------------------------------------------------------

static const zk_rom_obj_tuple_n_t<3> sys_version_info_obj = {{&zk_type_tuple}, 3,
    {ZK_ROM_INT(3), ZK_ROM_INT(4), ZK_ROM_INT(0)}};
// Version of the implementation itself, separate from the language version in
// sys_version_info_obj. Both the printed form and the version attribute read this tuple, so they
// cannot differ.
static const zk_rom_obj_tuple_n_t<3> sys_impl_version_obj = {{&zk_type_tuple}, 3,
    {ZK_ROM_INT(1), ZK_ROM_INT(0), ZK_ROM_INT(0)}};

static void implementation_print(const zk_print_t *print, zk_obj_t self_in, zk_print_kind_t kind) {
    // The name and machine texts are repeated as interned strings in implementation_attr; change
    // both places together.
    zk_print_str(print, "(name='zarnik', version=");
    zk_obj_print_helper(print, ZK_OBJ_FROM_PTR(&sys_impl_version_obj), PRINT_REPR);
    zk_print_str(print, ", _machine='MAX32690 EvKit with MAX32690')");
}

static void implementation_attr(zk_obj_t self_in, qstr attr, zk_obj_t *dest) {
    // A filled dest[0] marks a store or delete. Returning with dest untouched leaves the request
    // unhandled, which keeps these attributes read-only; an unknown name in the switch is left
    // unhandled in the same way.
    if (dest[0] != ZK_OBJ_NULL) {
        return;
    }
    switch (attr) {
        case ZK_QSTR_name:
            dest[0] = ZK_OBJ_NEW_QSTR(ZK_QSTR_zarnik);
            break;
        case ZK_QSTR_version:
            dest[0] = ZK_OBJ_FROM_PTR(&sys_impl_version_obj);
            break;
        case ZK_QSTR__machine:
            dest[0] = ZK_OBJ_NEW_QSTR(ZK_QSTR_MAX32690_space_EvKit_space_with_space_MAX32690);
            break;
        default:
            break;
    }
}

static ZK_DEFINE_CONST_OBJ_TYPE(sys_implementation_type, ZK_QSTR_implementation, ZK_TYPE_FLAG_NONE,
    print, implementation_print, attr, implementation_attr);
// The object is nothing but its type pointer, since its attributes are all produced by
// implementation_attr.
static const zk_obj_base_t sys_implementation_obj = {&sys_implementation_type};

// ---------------------------------------------------------------------------
// The module
// ---------------------------------------------------------------------------

static const zk_rom_map_elem_t zk_module_sys_globals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___name__), ZK_ROM_QSTR(ZK_QSTR_sys)},
    {ZK_ROM_QSTR(ZK_QSTR_modules), ZK_ROM_PTR(&zk_state_ctx.vm.zk_loaded_modules_dict)},
    {ZK_ROM_QSTR(ZK_QSTR_exit), ZK_ROM_PTR(&sys_exit_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_print_exception), ZK_ROM_PTR(&sys_print_exception_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_stdin), ZK_ROM_PTR(&sys_stdin_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_stdout), ZK_ROM_PTR(&sys_stdout_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_stderr), ZK_ROM_PTR(&sys_stderr_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_version), ZK_ROM_QSTR(ZK_QSTR_3_dot_4_dot_0)},
    {ZK_ROM_QSTR(ZK_QSTR_version_info), ZK_ROM_PTR(&sys_version_info_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_implementation), ZK_ROM_PTR(&sys_implementation_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_platform), ZK_ROM_QSTR(ZK_QSTR_MAX32690)},
    {ZK_ROM_QSTR(ZK_QSTR_byteorder), ZK_ROM_QSTR(ZK_QSTR_little)},
    {ZK_ROM_QSTR(ZK_QSTR_maxsize), ZK_ROM_INT(ZK_SMALL_INT_MAX)},
};
static ZK_DEFINE_CONST_DICT(zk_module_sys_globals, zk_module_sys_globals_table);

const zk_obj_module_t zk_module_sys = {
    {&zk_type_module},
    (zk_obj_dict_t *)&zk_module_sys_globals,
};

ZK_REGISTER_MODULE(ZK_QSTR_sys, zk_module_sys);
