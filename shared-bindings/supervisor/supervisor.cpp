// The supervisor module: the run-time state of the supervisor (supervisor.runtime), the
// reload request, the next program to run, ticks, the last traceback, settings, the USB
// identification and the status bar.
#include "shared-bindings/supervisor/supervisor.h"
#include "supervisor/shared/settings.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/status_bar.h"
#include "supervisor/shared/status_led.h"
#include "supervisor/shared/tick.h"
#include "supervisor/shared/workflow.h"
#include "supervisor/port.h"
#include "py/runtime.h"
#include "py/objstr.h"

#include <string.h>

// Gives scripts access to the supervisor's state. Two singletons, runtime and status_bar, hold no
// data: their attribute handlers read and write through supervisor functions at each access.
// Reasons for a run or for safe mode are turned into constant enum objects by lookup in static
// arrays. Two functions leave records behind for code outside this module, next_code_configuration
// and the USB identification held here; both are taken from port_malloc and not from the
// interpreter's heap. This pointer stays null until the first successful set_usb_identification.
usb_identification_t *custom_usb_identification;

// ---- RunReason and SafeModeReason ----
#define RUN_REASON(m, q, v) static const zk_enum_value_t run_reason_##m = ZK_ENUM_MEMBER(supervisor_run_reason_type, ZK_QSTR_supervisor, q, v)
// Each use defines one constant object that ties a C reason to its Python name. A new reason needs
// three entries: one here, one in run_reasons so that it can be looked up, and one in the locals
// table so that scripts can name it.
RUN_REASON(STARTUP, ZK_QSTR_STARTUP, RUN_REASON_STARTUP);
RUN_REASON(AUTO_RELOAD, ZK_QSTR_AUTO_RELOAD, RUN_REASON_AUTO_RELOAD);
RUN_REASON(SUPERVISOR_RELOAD, ZK_QSTR_SUPERVISOR_RELOAD, RUN_REASON_SUPERVISOR_RELOAD);
RUN_REASON(REPL_RELOAD, ZK_QSTR_REPL_RELOAD, RUN_REASON_REPL_RELOAD);
// Searched by supervisor_run_reason_obj. A reason left out of this array would not be found, even
// if its object is defined above.
static const zk_enum_value_t *const run_reasons[] = {&run_reason_STARTUP, &run_reason_AUTO_RELOAD,
                                                     &run_reason_SUPERVISOR_RELOAD, &run_reason_REPL_RELOAD};
// Points to the very objects that run_reasons points to, so the lookup and the names on RunReason
// share one object per reason.
static const zk_rom_map_elem_t run_reason_locals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR_STARTUP), ZK_ROM_PTR(&run_reason_STARTUP)},
    {ZK_ROM_QSTR(ZK_QSTR_AUTO_RELOAD), ZK_ROM_PTR(&run_reason_AUTO_RELOAD)},
    {ZK_ROM_QSTR(ZK_QSTR_SUPERVISOR_RELOAD), ZK_ROM_PTR(&run_reason_SUPERVISOR_RELOAD)},
    {ZK_ROM_QSTR(ZK_QSTR_REPL_RELOAD), ZK_ROM_PTR(&run_reason_REPL_RELOAD)},
};
static ZK_DEFINE_CONST_DICT(run_reason_locals, run_reason_locals_table);
// No make_new is given, so scripts cannot construct further members: the constants above are the
// whole set.
ZK_DEFINE_CONST_OBJ_TYPE(supervisor_run_reason_type, ZK_QSTR_RunReason, ZK_TYPE_FLAG_NONE,
    print, zk_enum_print, locals_dict, &run_reason_locals);

#define SAFE_REASON(m, q) static const zk_enum_value_t safe_mode_##m = ZK_ENUM_MEMBER(supervisor_safe_mode_reason_type, ZK_QSTR_supervisor, q, SAFE_MODE_##m)
// The macro pastes its first argument onto SAFE_MODE_ to get the value, so that argument must be
// spelled like the end of a safe_mode_t enumerator. As with the run reasons, a new one also goes
// into the array and the locals table below.
SAFE_REASON(NONE, ZK_QSTR_NONE);
SAFE_REASON(BROWNOUT, ZK_QSTR_BROWNOUT);
SAFE_REASON(FLASH_WRITE_FAIL, ZK_QSTR_FLASH_WRITE_FAIL);
SAFE_REASON(GC_ALLOC_OUTSIDE_VM, ZK_QSTR_GC_ALLOC_OUTSIDE_VM);
SAFE_REASON(HARD_FAULT, ZK_QSTR_HARD_FAULT);
SAFE_REASON(INTERRUPT_ERROR, ZK_QSTR_INTERRUPT_ERROR);
SAFE_REASON(NLR_JUMP_FAIL, ZK_QSTR_NLR_JUMP_FAIL);
SAFE_REASON(NO_TOVRA, ZK_QSTR_NO_TOVRA);
SAFE_REASON(NO_HEAP, ZK_QSTR_NO_HEAP);
SAFE_REASON(PROGRAMMATIC, ZK_QSTR_PROGRAMMATIC);
SAFE_REASON(SDK_FATAL_ERROR, ZK_QSTR_SDK_FATAL_ERROR);
SAFE_REASON(STACK_OVERFLOW, ZK_QSTR_STACK_OVERFLOW);
SAFE_REASON(USB_BOOT_DEVICE_NOT_INTERFACE_ZERO, ZK_QSTR_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO);
SAFE_REASON(USB_TOO_MANY_ENDPOINTS, ZK_QSTR_USB_TOO_MANY_ENDPOINTS);
SAFE_REASON(USB_TOO_MANY_INTERFACE_NAMES, ZK_QSTR_USB_TOO_MANY_INTERFACE_NAMES);
SAFE_REASON(USER, ZK_QSTR_USER);
SAFE_REASON(WATCHDOG, ZK_QSTR_WATCHDOG);
// Holds the reasons that supervisor_safe_mode_reason_obj can find; a value with no entry reads as
// None in Python.
static const zk_enum_value_t *const safe_mode_reasons[] = {
    &safe_mode_NONE, &safe_mode_BROWNOUT, &safe_mode_FLASH_WRITE_FAIL, &safe_mode_GC_ALLOC_OUTSIDE_VM,
    &safe_mode_HARD_FAULT, &safe_mode_INTERRUPT_ERROR, &safe_mode_NLR_JUMP_FAIL, &safe_mode_NO_TOVRA,
    &safe_mode_NO_HEAP, &safe_mode_PROGRAMMATIC, &safe_mode_SDK_FATAL_ERROR, &safe_mode_STACK_OVERFLOW,
    &safe_mode_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO, &safe_mode_USB_TOO_MANY_ENDPOINTS,
    &safe_mode_USB_TOO_MANY_INTERFACE_NAMES, &safe_mode_USER, &safe_mode_WATCHDOG,
};
#define SAFE_ENTRY(m, q) {ZK_ROM_QSTR(q), ZK_ROM_PTR(&safe_mode_##m)}
static const zk_rom_map_elem_t safe_mode_locals_table[] = {
    SAFE_ENTRY(NONE, ZK_QSTR_NONE), SAFE_ENTRY(BROWNOUT, ZK_QSTR_BROWNOUT), SAFE_ENTRY(FLASH_WRITE_FAIL, ZK_QSTR_FLASH_WRITE_FAIL), SAFE_ENTRY(GC_ALLOC_OUTSIDE_VM, ZK_QSTR_GC_ALLOC_OUTSIDE_VM),
    SAFE_ENTRY(HARD_FAULT, ZK_QSTR_HARD_FAULT), SAFE_ENTRY(INTERRUPT_ERROR, ZK_QSTR_INTERRUPT_ERROR), SAFE_ENTRY(NLR_JUMP_FAIL, ZK_QSTR_NLR_JUMP_FAIL), SAFE_ENTRY(NO_TOVRA, ZK_QSTR_NO_TOVRA),
    SAFE_ENTRY(NO_HEAP, ZK_QSTR_NO_HEAP), SAFE_ENTRY(PROGRAMMATIC, ZK_QSTR_PROGRAMMATIC), SAFE_ENTRY(SDK_FATAL_ERROR, ZK_QSTR_SDK_FATAL_ERROR), SAFE_ENTRY(STACK_OVERFLOW, ZK_QSTR_STACK_OVERFLOW),
    SAFE_ENTRY(USB_BOOT_DEVICE_NOT_INTERFACE_ZERO, ZK_QSTR_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO), SAFE_ENTRY(USB_TOO_MANY_ENDPOINTS, ZK_QSTR_USB_TOO_MANY_ENDPOINTS),
    SAFE_ENTRY(USB_TOO_MANY_INTERFACE_NAMES, ZK_QSTR_USB_TOO_MANY_INTERFACE_NAMES), SAFE_ENTRY(USER, ZK_QSTR_USER), SAFE_ENTRY(WATCHDOG, ZK_QSTR_WATCHDOG),
};
static ZK_DEFINE_CONST_DICT(safe_mode_locals, safe_mode_locals_table);
ZK_DEFINE_CONST_OBJ_TYPE(supervisor_safe_mode_reason_type, ZK_QSTR_SafeModeReason, ZK_TYPE_FLAG_NONE,
    print, zk_enum_print, locals_dict, &safe_mode_locals);

zk_obj_t supervisor_run_reason_obj(supervisor_run_reason_t reason) {
    return zk_enum_find(run_reasons, ZK_ARRAY_SIZE(run_reasons), reason);
}

// The reason SAFE_MODE_NONE does have a member, so it reads as SafeModeReason.NONE, which is a
// different object from Python's None.
zk_obj_t supervisor_safe_mode_reason_obj(safe_mode_t reason) {
    // MANUAL and SAFEMODE_PY_ERROR have no member: they read as none.
    return zk_enum_find(safe_mode_reasons, ZK_ARRAY_SIZE(safe_mode_reasons), reason);
}

// ---- supervisor.runtime ----
typedef struct {
    // The type pointer is the only field, so one constant instance per type is enough and can be
    // static const.
    zk_obj_base_t base;
} supervisor_singleton_t;

// Follows the interpreter's attribute protocol. On a load dest[0] arrives null and receives the
// value; on a store it arrives as the sentinel with the new value in dest[1], and setting dest[0]
// to null reports success. Leaving dest untouched makes the interpreter raise AttributeError. The
// first switch holds the attributes that handle stores and the second the read-only ones, so a new
// writable attribute belongs in the first.
static void runtime_attr(zk_obj_t self_in, qstr attr, zk_obj_t *dest) {
    bool load = dest[0] == ZK_OBJ_NULL;
    bool store = dest[0] == ZK_OBJ_SENTINEL && dest[1] != ZK_OBJ_NULL;
    if (!load && !store) {
        return;   // deleting: not supported
    }
    switch (attr) {
        case ZK_QSTR_autoreload:
            if (load) {
                dest[0] = (autoreload_is_enabled()) ? zk_const_true : zk_const_false;
            } else {
                // Any object is accepted and judged by its truth, so 0, None and an empty list all
                // switch autoreload off.
                if (zk_obj_is_true(dest[1])) {
                    autoreload_enable();
                } else {
                    autoreload_disable();
                }
                dest[0] = ZK_OBJ_NULL;
            }
            return;
        case ZK_QSTR_rgb_status_brightness:
            if (load) {
                dest[0] = ZK_OBJ_NEW_SMALL_INT(get_status_brightness());
            } else {
                // The range check has to come before the cast to uint8_t: 256 would otherwise wrap
                // to 0 and turn the light off instead of raising.
                zk_int_t level = zk_arg_validate_int_range(zk_obj_get_int(dest[1]), 0, 255, ZK_QSTR_brightness);
                set_status_brightness((uint8_t)level);
                dest[0] = ZK_OBJ_NULL;
            }
            return;
        case ZK_QSTR_ble_workflow:
            if (load) {
                // Reads as False, while every store raises, even one that assigns False.
                dest[0] = zk_const_false;
            } else {
                zk_raise_NotImplementedError_varg(ZK_ERROR_TEXT("%q"), ZK_QSTR_ble_workflow);
            }
            return;
        default:
            break;
    }
    // Unknown names end here on a store as well, since the first switch leaves them alone.
    if (!load) {
        return;   // the rest are read-only: AttributeError
    }
    switch (attr) {
        case ZK_QSTR_usb_connected:
            dest[0] = (usb_connected()) ? zk_const_true : zk_const_false;
            break;
        case ZK_QSTR_serial_connected:
            dest[0] = (serial_connected()) ? zk_const_true : zk_const_false;
            break;
        case ZK_QSTR_serial_bytes_available:
            dest[0] = zk_obj_new_int((zk_int_t)serial_bytes_available());
            break;
        case ZK_QSTR_run_reason:
            dest[0] = supervisor_run_reason_obj(supervisor_get_run_reason());
            break;
        case ZK_QSTR_safe_mode_reason:
            dest[0] = supervisor_safe_mode_reason_obj(get_safe_mode());
            break;
        default:
            break;
    }
}

ZK_DEFINE_CONST_OBJ_TYPE(supervisor_runtime_type, ZK_QSTR_Runtime, ZK_TYPE_FLAG_NONE,
    attr, runtime_attr);
static const supervisor_singleton_t supervisor_runtime_obj = {{&supervisor_runtime_type}};

// ---- supervisor.status_bar ----
static void status_bar_attr(zk_obj_t self_in, qstr attr, zk_obj_t *dest) {
    // A delete sets neither flag, so it passes through both branches with dest unchanged and ends
    // as an AttributeError.
    bool load = dest[0] == ZK_OBJ_NULL;
    bool store = dest[0] == ZK_OBJ_SENTINEL && dest[1] != ZK_OBJ_NULL;
    if (attr == ZK_QSTR_console) {
        if (load) {
            dest[0] = (supervisor_status_bar_get_console()) ? zk_const_true : zk_const_false;
        } else if (store) {
            supervisor_status_bar_set_console(zk_obj_is_true(dest[1]));
            dest[0] = ZK_OBJ_NULL;
        }
    } else if (attr == ZK_QSTR_display && (load || store)) {
        // Reading raises as well as writing, so a script testing for this attribute gets
        // NotImplementedError and not AttributeError.
        zk_raise_NotImplementedError_varg(ZK_ERROR_TEXT("%q"), ZK_QSTR_display);
    }
}

ZK_DEFINE_CONST_OBJ_TYPE(supervisor_status_bar_type, ZK_QSTR_StatusBar, ZK_TYPE_FLAG_NONE,
    attr, status_bar_attr);
static const supervisor_singleton_t supervisor_status_bar_obj = {{&supervisor_status_bar_type}};

// ---- functions ----
static zk_obj_t supervisor_reload(void) {
    reload_initiate(RUN_REASON_SUPERVISOR_RELOAD);
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_0(supervisor_reload_obj, supervisor_reload);

// A str, bytes or None argument; None is the empty text (or absent, for allow_absent).
static const char *text_arg(zk_obj_t obj, qstr arg_name, size_t *len) {
    if (obj == zk_const_none) {
        *len = 0;
        // Null keeps None apart from an empty str, which gives a pointer and length 0. The caller
        // relies on this for working_directory, where null means that none was given.
        return nullptr;
    }
    if (!zk_obj_is_str_or_bytes(obj)) {
        zk_raise_TypeError_varg(ZK_ERROR_TEXT("%q must be of type %q or %q, not %q"), arg_name, ZK_QSTR_str,
            ZK_QSTR_None, zk_obj_get_type(obj)->name);
    }
    // The pointer refers to the object's own bytes, so it is good only while that object lives. A
    // caller that keeps the text must copy it, using len.
    return zk_obj_str_get_data(obj, len);
}

// Asks the Python-level os.stat whether the path can be reached, and takes any exception as a no.
// nlr_push returns 0 on the first pass and non-zero when an exception jumps back to it. The jump
// has already removed the handler, so only the successful path calls nlr_pop.
static bool path_exists(zk_obj_t path) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        zk_obj_t os = zk_import_name(ZK_QSTR_os, zk_const_none, ZK_OBJ_NEW_SMALL_INT(0));
        zk_call_function_1(zk_load_attr(os, ZK_QSTR_stat), path);
        nlr_pop();
        return true;
    }
    return false;
}

// Checks the arguments, frees the earlier record, then builds and publishes a new one. Everything
// that can refuse an argument runs before the free, so a wrong type or a missing path leaves the
// earlier setting in force.
static zk_obj_t supervisor_set_next_code_file(size_t n_args, const zk_obj_t *pos_args, zk_map_t *kw_args) {
    enum { ARG_filename, ARG_working_directory, ARG_reload_on_success, ARG_reload_on_error, ARG_sticky_on_success,
           // Indexes args, so the order must match allowed_args below.
           ARG_sticky_on_error, ARG_sticky_on_reload };
    static const zk_arg_t allowed_args[] = {
        {ZK_QSTR_filename, ZK_ARG_REQUIRED | ZK_ARG_OBJ, {.u_rom_obj = ZK_ROM_NONE}},
        {ZK_QSTR_working_directory, ZK_ARG_KW_ONLY | ZK_ARG_OBJ, {.u_rom_obj = ZK_ROM_NONE}},
        {ZK_QSTR_reload_on_success, ZK_ARG_KW_ONLY | ZK_ARG_BOOL, {.u_bool = false}},
        {ZK_QSTR_reload_on_error, ZK_ARG_KW_ONLY | ZK_ARG_BOOL, {.u_bool = false}},
        {ZK_QSTR_sticky_on_success, ZK_ARG_KW_ONLY | ZK_ARG_BOOL, {.u_bool = false}},
        {ZK_QSTR_sticky_on_error, ZK_ARG_KW_ONLY | ZK_ARG_BOOL, {.u_bool = false}},
        {ZK_QSTR_sticky_on_reload, ZK_ARG_KW_ONLY | ZK_ARG_BOOL, {.u_bool = false}},
    };
    zk_arg_val_t args[ZK_ARRAY_SIZE(allowed_args)];
    zk_arg_parse_all(n_args, pos_args, kw_args, ZK_ARRAY_SIZE(allowed_args), allowed_args, args);

    size_t name_len, dir_len;
    const char *name = text_arg(args[ARG_filename].u_obj, ZK_QSTR_filename, &name_len);
    zk_obj_t dir_obj = args[ARG_working_directory].u_obj;
    const char *dir = text_arg(dir_obj, ZK_QSTR_working_directory, &dir_len);
    // None and an empty name are both looked up as the empty path. The str is built from pointer
    // and length, so a bytes argument reaches os.stat as a str.
    if (!path_exists(zk_obj_new_str(name != nullptr ? name : "", name_len))) {
        zk_raise_ValueError(ZK_ERROR_TEXT("File not found"));
    }
    if (dir != nullptr && !path_exists(dir_obj)) {
        zk_arg_error_invalid(ZK_QSTR_working_directory);
    }
    // The pointer is cleared along with the free because the early return and the allocation error
    // below both leave without setting it; otherwise it would go on pointing at freed memory.
    if (next_code_configuration != nullptr) {
        port_free(next_code_configuration);
        next_code_configuration = nullptr;
    }
    uint8_t options = (args[ARG_reload_on_success].u_bool ? SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS : 0)
        | (args[ARG_reload_on_error].u_bool ? SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_ERROR : 0)
        | (args[ARG_sticky_on_success].u_bool ? SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS : 0)
        | (args[ARG_sticky_on_error].u_bool ? SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR : 0)
        | (args[ARG_sticky_on_reload].u_bool ? SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD : 0);
    // With no name and no option there is nothing to record, and since the earlier record is
    // already gone, such a call just clears the setting. A working_directory given on its own does
    // not count and is dropped.
    if (options == 0 && name_len == 0) {
        return zk_const_none;
    }
    // One block: the record, then the file name, then the directory.
    size_t size = sizeof(supervisor_next_code_info_t) + name_len + 1 + (dir != nullptr ? dir_len + 1 : 0);
    // For the name "code.py" and the directory "/lib" the size is the record plus 7 + 1 plus 4 +
    // 1, so 13 bytes of text. Keeping it all in one block lets the single port_free above release
    // the record and both strings together.
    supervisor_next_code_info_t *info = (supervisor_next_code_info_t *)port_malloc(size, false);
    if (info == nullptr) {
        zk_raise_msg_varg(&zk_type_MemoryError, ZK_ERROR_TEXT("memory allocation failed, allocating %u bytes"), (unsigned)size);
    }
    // Text starts right behind the record, since info + 1 steps over one whole
    // supervisor_next_code_info_t.
    char *text = (char *)(info + 1);
    memcpy(text, name != nullptr ? name : "", name_len);
    text[name_len] = '\0';
    info->filename = text;
    info->working_directory = nullptr;
    if (dir != nullptr) {
        // Skips the name and its terminator: after "code.py" the directory begins at text + 8.
        char *d = text + name_len + 1;
        memcpy(d, dir, dir_len);
        d[dir_len] = '\0';
        info->working_directory = d;
    }
    // The newly-set flag is added only now, because the test for options == 0 above must see just
    // what the script asked for.
    info->options = options | SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET;
    // Published last, once the strings and options are in place, so the global never points to a
    // half-filled record.
    next_code_configuration = info;
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(supervisor_set_next_code_file_obj, 1, supervisor_set_next_code_file);

static zk_obj_t supervisor_ticks_ms(void) {
    uint64_t ms = supervisor_ticks_ms64();
    // Keeps the low 29 bits, so the value runs from 0 to 536870911 and then starts again, about
    // every 6.2 days, and fits a small int without allocating. Subtracting 65536 puts the first
    // wrap early: ms = 0 gives 536805376, and ms = 65536 gives 0, so the count restarts about 65
    // seconds in. The subtraction is unsigned, so a smaller ms wraps cleanly. Scripts must compare
    // two readings modulo 2^29.
    return ZK_OBJ_NEW_SMALL_INT((zk_int_t)((ms - 65536) & ((1u << 29) - 1)));
}
static ZK_DEFINE_CONST_FUN_OBJ_0(supervisor_ticks_ms_obj, supervisor_ticks_ms);

static zk_obj_t supervisor_get_previous_traceback(void) {
    const char *text = supervisor_previous_traceback();
    // No stored text and an empty one both read as None, so a script never receives an empty str.
    if (text == nullptr || text[0] == '\0') {
        return zk_const_none;
    }
    // The str refers to the stored text, which outlives this program's heap.
    zk_obj_str_t *s = m_new_obj(zk_obj_str_t);
    // The str header is filled in by hand so that the text is not copied. The length leaves out
    // the terminator, and the hash must be the one qstr_compute_hash gives, because string
    // comparison and dict lookup rely on it.
    s->base.type = &zk_type_str;
    s->len = strlen(text);
    s->data = (const byte *)text;
    s->hash = qstr_compute_hash(s->data, s->len);
    return ZK_OBJ_FROM_PTR(s);
}
static ZK_DEFINE_CONST_FUN_OBJ_0(supervisor_get_previous_traceback_obj, supervisor_get_previous_traceback);

// Separates three outcomes: a value that was read is returned, a settings file that cannot be
// opened or a key that is not in it gives the default, and any other error raises. A damaged value
// is therefore not mistaken for an absent one.
static zk_obj_t supervisor_get_setting(size_t n_args, const zk_obj_t *args) {
    const char *key = zk_obj_str_get_str(zk_arg_validate_type_string(args[0], ZK_QSTR_key));
    // Without a second argument an absent key reads as None.
    zk_obj_t default_value = n_args > 1 ? args[1] : zk_const_none;
    zk_obj_t value;
    settings_err_t err = settings_get_obj(key, &value);
    if (err == SETTINGS_OK) {
        return value;
    }
    if (err == SETTINGS_ERR_OPEN || err == SETTINGS_ERR_NOT_FOUND) {
        return default_value;
    }
    // Raises and does not come back, so no return follows.
    zk_arg_error_invalid(ZK_QSTR_value);
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(supervisor_get_setting_obj, 1, 2, supervisor_get_setting);

static zk_obj_t supervisor_reset_terminal(size_t n_args, const zk_obj_t *args) {
    // The function object sets no upper limit on arguments, so a call with any number of
    // positional ones gets this error and not a complaint about their count.
    zk_raise_NotImplementedError_varg(ZK_ERROR_TEXT("%q"), ZK_QSTR_reset_terminal);
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR(supervisor_reset_terminal_obj, 0, supervisor_reset_terminal);

// A name of 0..126 bytes into a 128-byte field.
static void copy_usb_name(char *field, zk_obj_t obj, const char *default_name, qstr arg_name) {
    // Only None selects the default; an empty str is a valid name of length 0. The strcpy has no
    // bound of its own, so a default name must stay under 128 bytes with its terminator.
    if (obj == zk_const_none) {
        strcpy(field, default_name);
        return;
    }
    zk_buffer_info_t info;
    zk_get_buffer_raise(obj, &info, ZK_BUFFER_READ);
    // Must run before the memcpy, as it is what keeps the copy inside the field: 126 bytes and the
    // terminator take 127 of 128. The length is in bytes, so a character stored as two UTF-8 bytes
    // counts twice.
    zk_arg_validate_length_range(info.len, 0, 126, arg_name);
    memcpy(field, info.buf, info.len);
    field[info.len] = '\0';
}

// Builds the whole identification in a local record and copies it to the shared one at the end. If
// a name or number is refused, or memory runs out, an earlier identification stays as it was.
static zk_obj_t supervisor_set_usb_identification(size_t n_args, const zk_obj_t *pos_args, zk_map_t *kw_args) {
    enum { ARG_manufacturer, ARG_product, ARG_vid, ARG_pid };
    static const zk_arg_t allowed_args[] = {
        {ZK_QSTR_manufacturer, ZK_ARG_OBJ, {.u_rom_obj = ZK_ROM_NONE}},
        {ZK_QSTR_product, ZK_ARG_OBJ, {.u_rom_obj = ZK_ROM_NONE}},
        {ZK_QSTR_vid, ZK_ARG_INT, {.u_int = -1}},
        {ZK_QSTR_pid, ZK_ARG_INT, {.u_int = -1}},
    };
    zk_arg_val_t args[ZK_ARRAY_SIZE(allowed_args)];
    zk_arg_parse_all(n_args, pos_args, kw_args, ZK_ARRAY_SIZE(allowed_args), allowed_args, args);
    // Here -1 stands for not given, which leaves 0 usable as a real id. The upper limit keeps the
    // later cast to uint16_t exact: 65536 is refused instead of becoming 0.
    zk_int_t vid = zk_arg_validate_int_range(args[ARG_vid].u_int, -1, 0xffff, ZK_QSTR_vid);
    zk_int_t pid = zk_arg_validate_int_range(args[ARG_pid].u_int, -1, 0xffff, ZK_QSTR_pid);
    usb_identification_t id;
    copy_usb_name(id.manufacturer_name, args[ARG_manufacturer].u_obj, "Analog Devices, Inc.", ZK_QSTR_manufacturer);
    copy_usb_name(id.product_name, args[ARG_product].u_obj, "MAX32690 EvKit", ZK_QSTR_product);
    // An argument left out takes the default, not the value from an earlier call. Setting vid in
    // one call and pid in a second therefore puts vid back to its default.
    id.vid = vid == -1 ? 0x0456 : (uint16_t)vid;
    id.pid = pid == -1 ? 0x003D : (uint16_t)pid;
    // The block is allocated once and then overwritten by later calls, so the pointer stays the
    // same after the first success.
    if (custom_usb_identification == nullptr) {
        custom_usb_identification = (usb_identification_t *)port_malloc(sizeof(usb_identification_t), false);
        if (custom_usb_identification == nullptr) {
            zk_raise_msg_varg(&zk_type_MemoryError, ZK_ERROR_TEXT("memory allocation failed, allocating %u bytes"),
                (unsigned)sizeof(usb_identification_t));
        }
    }
    *custom_usb_identification = id;
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(supervisor_set_usb_identification_obj, 0, supervisor_set_usb_identification);

// Most entries are functions or types, but runtime and status_bar are ready-made instances, so
// scripts use their attributes directly without calling anything first.
static const zk_rom_map_elem_t supervisor_globals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___name__), ZK_ROM_QSTR(ZK_QSTR_supervisor)},
    {ZK_ROM_QSTR(ZK_QSTR_runtime), ZK_ROM_PTR(&supervisor_runtime_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_reload), ZK_ROM_PTR(&supervisor_reload_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_RunReason), ZK_ROM_PTR(&supervisor_run_reason_type)},
    {ZK_ROM_QSTR(ZK_QSTR_SafeModeReason), ZK_ROM_PTR(&supervisor_safe_mode_reason_type)},
    {ZK_ROM_QSTR(ZK_QSTR_set_next_code_file), ZK_ROM_PTR(&supervisor_set_next_code_file_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_ticks_ms), ZK_ROM_PTR(&supervisor_ticks_ms_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_get_previous_traceback), ZK_ROM_PTR(&supervisor_get_previous_traceback_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_get_setting), ZK_ROM_PTR(&supervisor_get_setting_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_reset_terminal), ZK_ROM_PTR(&supervisor_reset_terminal_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_set_usb_identification), ZK_ROM_PTR(&supervisor_set_usb_identification_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_status_bar), ZK_ROM_PTR(&supervisor_status_bar_obj)},
};
static ZK_DEFINE_CONST_DICT(supervisor_globals, supervisor_globals_table);

extern const zk_obj_module_t zk_module_supervisor;
const zk_obj_module_t zk_module_supervisor = {{&zk_type_module}, (zk_obj_dict_t *)&supervisor_globals};
ZK_REGISTER_BOARD_MODULE(ZK_QSTR_supervisor, zk_module_supervisor);
