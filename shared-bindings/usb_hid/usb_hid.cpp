// The usb_hid module: HID devices (the predefined keyboard, mouse and consumer control, or a
// program's own report descriptor), the devices boot.py puts on the HID interface, and
// sending and receiving reports.
#include "lib/usb/hid_device.h"
#include "lib/usb/usb_device.h"
#include "py/gc.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-module/usb_hid/usb_hid.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/tick.h"
#include "supervisor/shared/usb/usb.h"
#include <string.h>

struct usb_hid_device_obj_t {
    zk_obj_base_t base;
    const usb_hid_device_def_t *def;
};

extern const zk_obj_type_t usb_hid_device_type;
static const usb_hid_device_obj_t keyboard_obj = {{&usb_hid_device_type}, &usb_hid_keyboard};
static const usb_hid_device_obj_t mouse_obj = {{&usb_hid_device_type}, &usb_hid_mouse};
static const usb_hid_device_obj_t consumer_obj = {{&usb_hid_device_type}, &usb_hid_consumer_control};

static zk_obj_t device_obj_for(const usb_hid_device_def_t *def) {
    if (def == &usb_hid_keyboard) return ZK_OBJ_FROM_PTR(&keyboard_obj);
    if (def == &usb_hid_mouse) return ZK_OBJ_FROM_PTR(&mouse_obj);
    if (def == &usb_hid_consumer_control) return ZK_OBJ_FROM_PTR(&consumer_obj);
    usb_hid_device_obj_t *o = zk_obj_malloc(usb_hid_device_obj_t, &usb_hid_device_type);
    o->def = def;
    return ZK_OBJ_FROM_PTR(o);
}

static void sequence_bytes(zk_obj_t seq, uint8_t *out, size_t *n, qstr name) {
    size_t len;
    zk_obj_t *items;
    zk_obj_get_array(seq, &len, &items);
    *n = len;
    for (size_t i = 0; i < len && i < USB_HID_MAX_REPORT_IDS; i++) {
        out[i] = (uint8_t)zk_arg_validate_int_range(zk_obj_get_int(items[i]), 0, 255, name);
    }
}

static zk_obj_t device_make_new(const zk_obj_type_t *type, size_t n_args, size_t n_kw, const zk_obj_t *all_args) {
    enum { ARG_report_descriptor, ARG_usage_page, ARG_usage, ARG_report_ids, ARG_in_report_lengths, ARG_out_report_lengths };
    static const zk_arg_t allowed_args[] = {
        {ZK_QSTR_report_descriptor, ZK_ARG_OBJ | ZK_ARG_KW_ONLY | ZK_ARG_REQUIRED, {}},
        {ZK_QSTR_usage_page, ZK_ARG_INT | ZK_ARG_KW_ONLY | ZK_ARG_REQUIRED, {}},
        {ZK_QSTR_usage, ZK_ARG_INT | ZK_ARG_KW_ONLY | ZK_ARG_REQUIRED, {}},
        {ZK_QSTR_report_ids, ZK_ARG_OBJ | ZK_ARG_KW_ONLY | ZK_ARG_REQUIRED, {}},
        {ZK_QSTR_in_report_lengths, ZK_ARG_OBJ | ZK_ARG_KW_ONLY | ZK_ARG_REQUIRED, {}},
        {ZK_QSTR_out_report_lengths, ZK_ARG_OBJ | ZK_ARG_KW_ONLY | ZK_ARG_REQUIRED, {}},
    };
    zk_arg_val_t args[6];
    zk_map_t kw_args;
    zk_map_init_fixed_table(&kw_args, n_kw, all_args + n_args);
    zk_arg_parse_all(n_args, all_args, &kw_args, 6, allowed_args, args);
    zk_buffer_info_t desc;
    zk_get_buffer_raise(args[ARG_report_descriptor].u_obj, &desc, ZK_BUFFER_READ);
    zk_int_t usage_page = zk_arg_validate_int_range(args[ARG_usage_page].u_int, 1, 0xFFFF, ZK_QSTR_usage_page);
    zk_int_t usage = zk_arg_validate_int_range(args[ARG_usage].u_int, 0, 0xFFFF, ZK_QSTR_usage);
    size_t n_ids = zk_obj_get_int(zk_obj_len(args[ARG_report_ids].u_obj));
    size_t n_in = zk_obj_get_int(zk_obj_len(args[ARG_in_report_lengths].u_obj));
    size_t n_out = zk_obj_get_int(zk_obj_len(args[ARG_out_report_lengths].u_obj));
    if (n_ids != n_in || n_ids != n_out) {
        zk_raise_ValueError_varg(ZK_ERROR_TEXT("%q, %q, and %q must all be the same length"), ZK_QSTR_report_ids,
                                 ZK_QSTR_in_report_lengths, ZK_QSTR_out_report_lengths);
    }
    zk_arg_validate_length_range(n_ids, 1, USB_HID_MAX_REPORT_IDS, ZK_QSTR_report_ids);
    usb_hid_device_def_t *def = (usb_hid_device_def_t *)m_malloc(sizeof(usb_hid_device_def_t));
    memset(def, 0, sizeof(*def));
    size_t n;
    sequence_bytes(args[ARG_report_ids].u_obj, def->report_ids, &n, ZK_QSTR_report_ids);
    sequence_bytes(args[ARG_in_report_lengths].u_obj, def->in_report_lengths, &n, ZK_QSTR_in_report_lengths);
    sequence_bytes(args[ARG_out_report_lengths].u_obj, def->out_report_lengths, &n, ZK_QSTR_out_report_lengths);
    for (size_t i = 0; i < n_ids; i++) {
        if (def->report_ids[i] == 0 && n_ids != 1) zk_arg_validate_length(n_ids, 1, ZK_QSTR_report_id_space_0);
        if (def->in_report_lengths[i] > 64 || def->out_report_lengths[i] > 64) {
            zk_arg_error_invalid(def->in_report_lengths[i] > 64 ? ZK_QSTR_in_report_lengths : ZK_QSTR_out_report_lengths);
        }
    }
    if (desc.len > 0xFFFF) zk_arg_error_invalid(ZK_QSTR_report_descriptor);
    uint8_t *copy = (uint8_t *)m_malloc(desc.len ? desc.len : 1);
    memcpy(copy, desc.buf, desc.len);
    def->report_descriptor = copy;
    def->report_descriptor_length = (uint16_t)desc.len;
    def->usage_page = (uint16_t)usage_page;
    def->usage = (uint16_t)usage;
    def->num_report_ids = (uint8_t)n_ids;
    usb_hid_device_obj_t *self = zk_obj_malloc(usb_hid_device_obj_t, type);
    self->def = def;
    return ZK_OBJ_FROM_PTR(self);
}

// Which active device this is and which of its ids is meant.
static size_t resolve_id(const usb_hid_device_def_t *def, zk_obj_t report_id) {
    if (report_id == zk_const_none) {
        if (def->num_report_ids != 1) zk_arg_error_invalid(ZK_QSTR_report_id);
        return 0;
    }
    zk_int_t id = zk_obj_get_int(report_id);
    for (size_t k = 0; k < def->num_report_ids; k++) {
        if (def->report_ids[k] == id) return k;
    }
    zk_arg_error_invalid(ZK_QSTR_report_id);
}

static int active_index(const usb_hid_device_def_t *def) {
    for (size_t d = 0; d < usb_hid_num_devices(); d++) {
        const usb_hid_device_def_t *a = usb_hid_device(d);
        if (a == def || (a->report_descriptor_length == def->report_descriptor_length && a->usage == def->usage
                         && a->usage_page == def->usage_page && a->report_ids[0] == def->report_ids[0]))
            return (int)d;
    }
    return -1;
}

static zk_obj_t device_send_report(size_t n_args, const zk_obj_t *pos_args, zk_map_t *kw_args) {
    static const zk_arg_t allowed_args[] = {
        {ZK_QSTR_report, ZK_ARG_OBJ | ZK_ARG_REQUIRED, {}},
        {ZK_QSTR_report_id, ZK_ARG_OBJ, {.u_rom_obj = ZK_ROM_NONE}},
    };
    usb_hid_device_obj_t *self = (usb_hid_device_obj_t *)ZK_OBJ_TO_PTR(pos_args[0]);
    zk_arg_val_t args[2];
    zk_arg_parse_all(n_args - 1, pos_args + 1, kw_args, 2, allowed_args, args);
    zk_buffer_info_t report;
    zk_get_buffer_raise(args[0].u_obj, &report, ZK_BUFFER_READ);
    size_t k = resolve_id(self->def, args[1].u_obj);
    zk_arg_validate_length(report.len, self->def->in_report_lengths[k], ZK_QSTR_report);
    int d = active_index(self->def);
    if (d >= 0) memcpy(usb_hid_in_buffer((size_t)d, k), report.buf, report.len);
    uint64_t start = supervisor_ticks_ms64();
    while (!tud_hid_n_ready(0) && supervisor_ticks_ms64() - start < 2000) {
        if (tud_suspended()) break;
        background_callback_run_all();
        port_idle_until_interrupt();
    }
    if (tud_suspended()) {
        tud_remote_wakeup();
        return zk_const_none;
    }
    if (!tud_hid_n_ready(0)) zk_raise_msg(&zk_type_OSError, ZK_ERROR_TEXT("USB busy"));
    if (!tud_hid_n_report(0, self->def->report_ids[k], report.buf, (uint16_t)report.len)) {
        zk_raise_msg(&zk_type_OSError, ZK_ERROR_TEXT("USB error"));
    }
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(device_send_report_obj, 2, device_send_report);

static zk_obj_t device_get_last_received_report(size_t n_args, const zk_obj_t *args) {
    usb_hid_device_obj_t *self = (usb_hid_device_obj_t *)ZK_OBJ_TO_PTR(args[0]);
    size_t k = resolve_id(self->def, n_args > 1 ? args[1] : zk_const_none);
    int d = active_index(self->def);
    uint8_t buf[64];
    int n = d >= 0 ? usb_hid_take_out_report((size_t)d, k, buf) : -1;
    if (n < 0) return zk_const_none;
    return zk_obj_new_bytes(buf, (size_t)n);
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(device_get_last_received_report_obj, 1, 2, device_get_last_received_report);

static zk_obj_t device_get_usage_page(zk_obj_t self) {
    return ZK_OBJ_NEW_SMALL_INT(((usb_hid_device_obj_t *)ZK_OBJ_TO_PTR(self))->def->usage_page);
}
static ZK_DEFINE_CONST_FUN_OBJ_1(device_get_usage_page_obj, device_get_usage_page);
static const zk_obj_property_t device_usage_page_obj = {
    {&zk_type_property}, {ZK_ROM_PTR(&device_get_usage_page_obj), ZK_ROM_NONE, ZK_ROM_NONE},
};

static zk_obj_t device_get_usage(zk_obj_t self) {
    return ZK_OBJ_NEW_SMALL_INT(((usb_hid_device_obj_t *)ZK_OBJ_TO_PTR(self))->def->usage);
}
static ZK_DEFINE_CONST_FUN_OBJ_1(device_get_usage_obj, device_get_usage);
static const zk_obj_property_t device_usage_obj = {
    {&zk_type_property}, {ZK_ROM_PTR(&device_get_usage_obj), ZK_ROM_NONE, ZK_ROM_NONE},
};

static const zk_rom_map_elem_t device_locals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR_KEYBOARD), ZK_ROM_PTR(&keyboard_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_MOUSE), ZK_ROM_PTR(&mouse_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_CONSUMER_CONTROL), ZK_ROM_PTR(&consumer_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_send_report), ZK_ROM_PTR(&device_send_report_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_get_last_received_report), ZK_ROM_PTR(&device_get_last_received_report_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_usage_page), ZK_ROM_PTR(&device_usage_page_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_usage), ZK_ROM_PTR(&device_usage_obj)},
};
static ZK_DEFINE_CONST_DICT(device_locals_dict, device_locals_table);

ZK_DEFINE_CONST_OBJ_TYPE(usb_hid_device_type, ZK_QSTR_Device, ZK_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
    make_new, device_make_new,
    locals_dict, &device_locals_dict);

// A device chosen in boot.py outlives boot.py's heap: custom ones are copied to the port heap.
static const usb_hid_device_def_t *persistent_def(const usb_hid_device_def_t *def) {
    if (def == &usb_hid_keyboard || def == &usb_hid_mouse || def == &usb_hid_consumer_control) return def;
    usb_hid_device_def_t *copy = (usb_hid_device_def_t *)port_malloc(sizeof(usb_hid_device_def_t), false);
    uint8_t *desc = (uint8_t *)port_malloc(def->report_descriptor_length ? def->report_descriptor_length : 1, false);
    if (!copy || !desc) {
        if (copy) port_free(copy);
        if (desc) port_free(desc);
        zk_raise_msg(&zk_type_MemoryError, nullptr);
    }
    *copy = *def;
    memcpy(desc, def->report_descriptor, def->report_descriptor_length);
    copy->report_descriptor = desc;
    return copy;
}

static void publish_devices(const usb_hid_device_def_t *const *defs, size_t n);

static zk_obj_t usb_hid_enable_fn(size_t n_args, const zk_obj_t *pos_args, zk_map_t *kw_args) {
    static const zk_arg_t allowed_args[] = {
        {ZK_QSTR_devices, ZK_ARG_OBJ | ZK_ARG_REQUIRED, {}},
        {ZK_QSTR_boot_device, ZK_ARG_INT, {.u_int = 0}},
    };
    zk_arg_val_t args[2];
    zk_arg_parse_all(n_args, pos_args, kw_args, 2, allowed_args, args);
    zk_int_t boot = zk_arg_validate_int_range(args[1].u_int, 0, 2, ZK_QSTR_boot_device);
    size_t len;
    zk_obj_t *items;
    zk_obj_get_array(args[0].u_obj, &len, &items);
    zk_arg_validate_length_max(len, USB_HID_MAX_DEVICES, ZK_QSTR_devices);
    for (size_t i = 0; i < len; i++) zk_arg_validate_type(items[i], &usb_hid_device_type, ZK_QSTR_devices);
    if (usb_connected()) zk_raise_RuntimeError(ZK_ERROR_TEXT("Cannot change USB devices now"));
    const usb_hid_device_def_t *defs[USB_HID_MAX_DEVICES];
    for (size_t i = 0; i < len; i++) defs[i] = persistent_def(((usb_hid_device_obj_t *)ZK_OBJ_TO_PTR(items[i]))->def);
    if (!usb_hid_enable(defs, len, (uint8_t)boot)) zk_raise_RuntimeError(ZK_ERROR_TEXT("Cannot change USB devices now"));
    publish_devices(defs, len);
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(usb_hid_enable_obj, 1, usb_hid_enable_fn);

static zk_obj_t usb_hid_disable_fn(void) {
    if (!usb_hid_enable(nullptr, 0, 0)) zk_raise_RuntimeError(ZK_ERROR_TEXT("Cannot change USB devices now"));
    publish_devices(nullptr, 0);
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_0(usb_hid_disable_obj, usb_hid_disable_fn);

static zk_obj_t usb_hid_get_boot_device_fn(void) {
    return ZK_OBJ_NEW_SMALL_INT(usb_hid_boot_requested() ? usb_hid_boot_device() : 0);
}
static ZK_DEFINE_CONST_FUN_OBJ_0(usb_hid_get_boot_device_obj, usb_hid_get_boot_device_fn);

static zk_obj_t usb_hid_set_interface_name_fn(zk_obj_t name) {
    zk_buffer_info_t info;
    zk_get_buffer_raise(name, &info, ZK_BUFFER_READ);
    zk_arg_validate_length_range(info.len, 1, 126, ZK_QSTR_interface_name);
    if (!usb_hid_set_interface_name((const char *)info.buf, info.len)) zk_raise_msg(&zk_type_MemoryError, nullptr);
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(usb_hid_set_interface_name_obj, usb_hid_set_interface_name_fn);

static zk_rom_map_elem_t usb_hid_globals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___name__), ZK_ROM_QSTR(ZK_QSTR_usb_hid)},
    {ZK_ROM_QSTR(ZK_QSTR_Device), ZK_ROM_PTR(&usb_hid_device_type)},
    {ZK_ROM_QSTR(ZK_QSTR_devices), ZK_ROM_PTR(&zk_const_empty_tuple_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_enable), ZK_ROM_PTR(&usb_hid_enable_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_disable), ZK_ROM_PTR(&usb_hid_disable_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_get_boot_device), ZK_ROM_PTR(&usb_hid_get_boot_device_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_set_interface_name), ZK_ROM_PTR(&usb_hid_set_interface_name_obj)},
};
static ZK_DEFINE_MUTABLE_DICT(usb_hid_globals, usb_hid_globals_table);

// devices: the chosen devices after enable(), the active ones (those the host sees) from
// each interpreter start on. The tuple lives in the interpreter heap; usb_hid_gc_collect
// keeps it.
static void publish_devices(const usb_hid_device_def_t *const *defs, size_t n) {
    zk_obj_tuple_t *t = (zk_obj_tuple_t *)ZK_OBJ_TO_PTR(zk_obj_new_tuple(n, nullptr));
    for (size_t i = 0; i < n; i++) t->items[i] = device_obj_for(defs[i]);
    usb_hid_globals_table[2].value = ZK_OBJ_FROM_PTR(t);
}

void usb_hid_publish_active_devices(void) {
    const usb_hid_device_def_t *defs[USB_HID_MAX_DEVICES];
    size_t n = usb_hid_num_devices();
    for (size_t i = 0; i < n; i++) defs[i] = usb_hid_device(i);
    usb_hid_globals_table[2].value = zk_const_empty_tuple;
    publish_devices(defs, n);
}

void usb_hid_devices_gc_collect(void) { gc_collect_root((void **)&usb_hid_globals_table[2].value, 1); }

extern const zk_obj_module_t zk_module_usb_hid;
const zk_obj_module_t zk_module_usb_hid = {{&zk_type_module}, (zk_obj_dict_t *)&usb_hid_globals};
ZK_REGISTER_BOARD_MODULE(ZK_QSTR_usb_hid, zk_module_usb_hid);
