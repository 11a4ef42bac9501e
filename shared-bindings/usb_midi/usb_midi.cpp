// The usb_midi module: the MIDI function's two byte streams (PortIn from the host, PortOut
// to it), and the switches and names boot.py sets before the descriptors are built.
#include "lib/usb/midi_device.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-module/usb_midi/usb_midi.h"
#include <errno.h>

struct usb_midi_port_obj_t {
    zk_obj_base_t base;
};

extern const zk_obj_type_t usb_midi_portin_type, usb_midi_portout_type;
static const usb_midi_port_obj_t port_in = {{&usb_midi_portin_type}};
static const usb_midi_port_obj_t port_out = {{&usb_midi_portout_type}};

static zk_uint_t portin_read(zk_obj_t self, void *buf, zk_uint_t size, int *errcode) {
    if (size == 0) return 0;
    return tud_midi_n_stream_read(0, 0, buf, size);
}

static zk_uint_t portout_write(zk_obj_t self, const void *buf, zk_uint_t size, int *errcode) {
    return tud_midi_n_stream_write(0, 0, (const uint8_t *)buf, size);
}

static zk_uint_t portin_ioctl(zk_obj_t self, zk_uint_t request, uintptr_t arg, int *errcode) {
    if (request == ZK_STREAM_POLL) {
        return (arg & ZK_STREAM_POLL_RD) && tud_midi_n_available(0, 0) ? ZK_STREAM_POLL_RD : 0;
    }
    *errcode = EINVAL;
    return ZK_STREAM_ERROR;
}

static zk_uint_t portout_ioctl(zk_obj_t self, zk_uint_t request, uintptr_t arg, int *errcode) {
    if (request == ZK_STREAM_POLL) {
        return (arg & ZK_STREAM_POLL_WR) && tud_midi_n_mounted(0) ? ZK_STREAM_POLL_WR : 0;
    }
    *errcode = EINVAL;
    return ZK_STREAM_ERROR;
}

static const zk_rom_map_elem_t portin_locals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR_read), ZK_ROM_PTR(&zk_stream_read_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_readinto), ZK_ROM_PTR(&zk_stream_readinto_obj)},
};
static ZK_DEFINE_CONST_DICT(portin_locals_dict, portin_locals_table);
static const zk_rom_map_elem_t portout_locals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR_write), ZK_ROM_PTR(&zk_stream_write_obj)},
};
static ZK_DEFINE_CONST_DICT(portout_locals_dict, portout_locals_table);

static const zk_stream_p_t portin_stream_p = {ZK_QSTR_protocol_stream, portin_read, nullptr, portin_ioctl, 0, 0, 0, 0};
static const zk_stream_p_t portout_stream_p = {ZK_QSTR_protocol_stream, nullptr, portout_write, portout_ioctl, 0, 0, 0, 0};

ZK_DEFINE_CONST_OBJ_TYPE(usb_midi_portin_type, ZK_QSTR_PortIn, ZK_TYPE_FLAG_NONE,
    protocol, &portin_stream_p,
    locals_dict, &portin_locals_dict);
ZK_DEFINE_CONST_OBJ_TYPE(usb_midi_portout_type, ZK_QSTR_PortOut, ZK_TYPE_FLAG_NONE,
    protocol, &portout_stream_p,
    locals_dict, &portout_locals_dict);

static const zk_rom_obj_tuple_t midi_ports_tuple = {
    {&zk_type_tuple}, 2, {ZK_ROM_PTR(&port_in), ZK_ROM_PTR(&port_out)},
};

static zk_obj_t usb_midi_enable(void) {
    if (!usb_midi_enable(true)) zk_raise_RuntimeError(ZK_ERROR_TEXT("Cannot change USB devices now"));
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_0(usb_midi_enable_obj, usb_midi_enable);

static zk_obj_t usb_midi_disable(void) {
    if (!usb_midi_enable(false)) zk_raise_RuntimeError(ZK_ERROR_TEXT("Cannot change USB devices now"));
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_0(usb_midi_disable_obj, usb_midi_disable);

static zk_obj_t usb_midi_set_names(size_t n_args, const zk_obj_t *pos_args, zk_map_t *kw_args) {
    static const zk_arg_t allowed_args[] = {
        {ZK_QSTR_streaming_interface_name, ZK_ARG_OBJ | ZK_ARG_KW_ONLY, {.u_rom_obj = ZK_ROM_NONE}},
        {ZK_QSTR_audio_control_interface_name, ZK_ARG_OBJ | ZK_ARG_KW_ONLY, {.u_rom_obj = ZK_ROM_NONE}},
        {ZK_QSTR_in_jack_name, ZK_ARG_OBJ | ZK_ARG_KW_ONLY, {.u_rom_obj = ZK_ROM_NONE}},
        {ZK_QSTR_out_jack_name, ZK_ARG_OBJ | ZK_ARG_KW_ONLY, {.u_rom_obj = ZK_ROM_NONE}},
    };
    zk_arg_val_t args[4];
    zk_arg_parse_all(n_args, pos_args, kw_args, 4, allowed_args, args);
    // Check every name before storing any.
    zk_buffer_info_t info[4];
    for (int i = 0; i < 4; i++) {
        if (args[i].u_obj == zk_const_none) continue;
        zk_get_buffer_raise(args[i].u_obj, &info[i], ZK_BUFFER_READ);
        zk_arg_validate_length_range(info[i].len, 1, 126, allowed_args[i].qst);
    }
    for (int i = 0; i < 4; i++) {
        if (args[i].u_obj != zk_const_none && !usb_midi_set_name(i, (const char *)info[i].buf, info[i].len)) {
            zk_raise_msg(&zk_type_MemoryError, nullptr);
        }
    }
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(usb_midi_set_names_obj, 0, usb_midi_set_names);

static zk_rom_map_elem_t usb_midi_globals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___name__), ZK_ROM_QSTR(ZK_QSTR_usb_midi)},
    {ZK_ROM_QSTR(ZK_QSTR_disable), ZK_ROM_PTR(&usb_midi_disable_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_enable), ZK_ROM_PTR(&usb_midi_enable_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_set_names), ZK_ROM_PTR(&usb_midi_set_names_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_ports), ZK_ROM_PTR(&midi_ports_tuple)},
    {ZK_ROM_QSTR(ZK_QSTR_PortIn), ZK_ROM_PTR(&usb_midi_portin_type)},
    {ZK_ROM_QSTR(ZK_QSTR_PortOut), ZK_ROM_PTR(&usb_midi_portout_type)},
};
static ZK_DEFINE_MUTABLE_DICT(usb_midi_globals, usb_midi_globals_table);

// ports, per interpreter start: both ports while the function is enabled, else empty (a
// change in boot.py shows from the next program on, as the host sees it).
void usb_midi_setup_ports(void) {
    usb_midi_globals_table[4].value = usb_midi_is_enabled ? ZK_OBJ_FROM_PTR(&midi_ports_tuple) : zk_const_empty_tuple;
}

extern const zk_obj_module_t zk_module_usb_midi;
const zk_obj_module_t zk_module_usb_midi = {{&zk_type_module}, (zk_obj_dict_t *)&usb_midi_globals};
ZK_REGISTER_BOARD_MODULE(ZK_QSTR_usb_midi, zk_module_usb_midi);
