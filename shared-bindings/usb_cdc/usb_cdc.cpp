// The usb_cdc module: the console and data serial ports as streams with time-outs, and the
// switches boot.py uses to choose which ports the device offers.
#include "lib/usb/cdc_device.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-module/usb_cdc/usb_cdc.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/tick.h"
#include <errno.h>

struct usb_cdc_serial_obj_t {
    zk_obj_base_t base;
    zk_float_t timeout;         // seconds; negative waits forever
    zk_float_t write_timeout;
    uint8_t idx;                // the stack's CDC instance
};

extern const zk_obj_type_t usb_cdc_serial_type;

static usb_cdc_serial_obj_t console_obj = {{&usb_cdc_serial_type}, -1.0f, -1.0f, 0};
static usb_cdc_serial_obj_t data_obj = {{&usb_cdc_serial_type}, -1.0f, -1.0f, 1};

static bool interrupted(void) { return ZK_STATE_THREAD(zk_pending_exception) != ZK_OBJ_NULL; }

static zk_uint_t serial_read(zk_obj_t self_in, void *buf, zk_uint_t size, int *errcode) {
    auto *self = (usb_cdc_serial_obj_t *)ZK_OBJ_TO_PTR(self_in);
    auto *out = (uint8_t *)buf;
    if (size == 0) return 0;
    zk_uint_t got = tud_cdc_n_read(self->idx, out, size);
    if (self->timeout == 0) return got;
    uint64_t start = supervisor_ticks_ms64();
    while (got < size) {
        if (self->timeout > 0 && supervisor_ticks_ms64() - start > (uint64_t)(self->timeout * 1000)) break;
        background_callback_run_all();
        if (interrupted()) return 0;
        got += tud_cdc_n_read(self->idx, out + got, size - got);
    }
    return got;
}

static zk_uint_t serial_write(zk_obj_t self_in, const void *buf, zk_uint_t size, int *errcode) {
    auto *self = (usb_cdc_serial_obj_t *)ZK_OBJ_TO_PTR(self_in);
    auto *in = (const uint8_t *)buf;
    zk_uint_t done = tud_cdc_n_write(self->idx, in, size);
    tud_cdc_n_write_flush(self->idx);
    if (self->write_timeout == 0) return done;
    uint64_t start = supervisor_ticks_ms64();
    while (done < size) {
        if (self->write_timeout > 0 && supervisor_ticks_ms64() - start > (uint64_t)(self->write_timeout * 1000)) break;
        background_callback_run_all();
        if (interrupted()) return 0;
        done += tud_cdc_n_write(self->idx, in + done, size - done);
        tud_cdc_n_write_flush(self->idx);
    }
    return done;
}

static zk_uint_t serial_ioctl(zk_obj_t self_in, zk_uint_t request, uintptr_t arg, int *errcode) {
    auto *self = (usb_cdc_serial_obj_t *)ZK_OBJ_TO_PTR(self_in);
    switch (request) {
        case ZK_STREAM_POLL: {
            zk_uint_t ret = 0;
            if ((arg & ZK_STREAM_POLL_RD) && tud_cdc_n_available(self->idx)) ret |= ZK_STREAM_POLL_RD;
            if ((arg & ZK_STREAM_POLL_WR) && tud_cdc_n_write_available(self->idx) == USBD_CDC_TX_BUFSIZE)
                ret |= ZK_STREAM_POLL_WR;
            return ret;
        }
        case ZK_STREAM_FLUSH:
            tud_cdc_n_write_flush(self->idx);
            return 0;
        default:
            *errcode = EINVAL;
            return ZK_STREAM_ERROR;
    }
}

static zk_obj_t timeout_obj(zk_float_t t) { return t < 0 ? zk_const_none : zk_obj_new_float(t); }
static zk_float_t timeout_arg(zk_obj_t v) { return v == zk_const_none ? -1.0f : zk_obj_get_float(v); }

static usb_cdc_serial_obj_t *serial_self(zk_obj_t self_in) { return (usb_cdc_serial_obj_t *)ZK_OBJ_TO_PTR(self_in); }

static zk_obj_t serial_get_in_waiting(zk_obj_t self_in) {
    return zk_obj_new_int((zk_int_t)tud_cdc_n_available(serial_self(self_in)->idx));
}
static ZK_DEFINE_CONST_FUN_OBJ_1(serial_get_in_waiting_obj, serial_get_in_waiting);
static const zk_obj_property_t serial_in_waiting_obj = {
    {&zk_type_property}, {ZK_ROM_PTR(&serial_get_in_waiting_obj), ZK_ROM_NONE, ZK_ROM_NONE},
};

static zk_obj_t serial_get_out_waiting(zk_obj_t self_in) {
    return zk_obj_new_int((zk_int_t)(USBD_CDC_TX_BUFSIZE - tud_cdc_n_write_available(serial_self(self_in)->idx)));
}
static ZK_DEFINE_CONST_FUN_OBJ_1(serial_get_out_waiting_obj, serial_get_out_waiting);
static const zk_obj_property_t serial_out_waiting_obj = {
    {&zk_type_property}, {ZK_ROM_PTR(&serial_get_out_waiting_obj), ZK_ROM_NONE, ZK_ROM_NONE},
};

static zk_obj_t serial_get_connected(zk_obj_t self_in) {
    return tud_cdc_n_connected(serial_self(self_in)->idx) ? zk_const_true : zk_const_false;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(serial_get_connected_obj, serial_get_connected);
static const zk_obj_property_t serial_connected_obj = {
    {&zk_type_property}, {ZK_ROM_PTR(&serial_get_connected_obj), ZK_ROM_NONE, ZK_ROM_NONE},
};

static zk_obj_t serial_get_timeout(zk_obj_t self_in) { return timeout_obj(serial_self(self_in)->timeout); }
static ZK_DEFINE_CONST_FUN_OBJ_1(serial_get_timeout_obj, serial_get_timeout);
static zk_obj_t serial_set_timeout(zk_obj_t self_in, zk_obj_t value) {
    serial_self(self_in)->timeout = timeout_arg(value);
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_2(serial_set_timeout_obj, serial_set_timeout);
static const zk_obj_property_t serial_timeout_obj = {
    {&zk_type_property}, {ZK_ROM_PTR(&serial_get_timeout_obj), ZK_ROM_PTR(&serial_set_timeout_obj), ZK_ROM_NONE},
};

static zk_obj_t serial_get_write_timeout(zk_obj_t self_in) { return timeout_obj(serial_self(self_in)->write_timeout); }
static ZK_DEFINE_CONST_FUN_OBJ_1(serial_get_write_timeout_obj, serial_get_write_timeout);
static zk_obj_t serial_set_write_timeout(zk_obj_t self_in, zk_obj_t value) {
    serial_self(self_in)->write_timeout = timeout_arg(value);
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_2(serial_set_write_timeout_obj, serial_set_write_timeout);
static const zk_obj_property_t serial_write_timeout_obj = {
    {&zk_type_property},
    {ZK_ROM_PTR(&serial_get_write_timeout_obj), ZK_ROM_PTR(&serial_set_write_timeout_obj), ZK_ROM_NONE},
};

static zk_obj_t serial_reset_input_buffer(zk_obj_t self_in) {
    tud_cdc_n_read_flush(((usb_cdc_serial_obj_t *)ZK_OBJ_TO_PTR(self_in))->idx);
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(serial_reset_input_buffer_obj, serial_reset_input_buffer);

static zk_obj_t serial_reset_output_buffer(zk_obj_t self_in) {
    tud_cdc_n_write_clear(((usb_cdc_serial_obj_t *)ZK_OBJ_TO_PTR(self_in))->idx);
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(serial_reset_output_buffer_obj, serial_reset_output_buffer);

static zk_obj_t serial_flush(zk_obj_t self_in) {
    tud_cdc_n_write_flush(((usb_cdc_serial_obj_t *)ZK_OBJ_TO_PTR(self_in))->idx);
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(serial_flush_obj, serial_flush);

static const zk_rom_map_elem_t serial_locals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR_read), ZK_ROM_PTR(&zk_stream_read_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_readinto), ZK_ROM_PTR(&zk_stream_readinto_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_readline), ZK_ROM_PTR(&zk_stream_unbuffered_readline_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_readlines), ZK_ROM_PTR(&zk_stream_unbuffered_readlines_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_write), ZK_ROM_PTR(&zk_stream_write_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_flush), ZK_ROM_PTR(&serial_flush_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_in_waiting), ZK_ROM_PTR(&serial_in_waiting_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_out_waiting), ZK_ROM_PTR(&serial_out_waiting_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_connected), ZK_ROM_PTR(&serial_connected_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_timeout), ZK_ROM_PTR(&serial_timeout_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_write_timeout), ZK_ROM_PTR(&serial_write_timeout_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_reset_input_buffer), ZK_ROM_PTR(&serial_reset_input_buffer_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_reset_output_buffer), ZK_ROM_PTR(&serial_reset_output_buffer_obj)},
};
static ZK_DEFINE_CONST_DICT(serial_locals_dict, serial_locals_table);

static const zk_stream_p_t serial_stream_p = {
    ZK_QSTR_protocol_stream, serial_read, serial_write, serial_ioctl, 0, 0, 0, 0,
};

ZK_DEFINE_CONST_OBJ_TYPE(usb_cdc_serial_type, ZK_QSTR_Serial, ZK_TYPE_FLAG_ITER_IS_STREAM | ZK_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
    iter, zk_stream_unbuffered_iter,
    protocol, &serial_stream_p,
    locals_dict, &serial_locals_dict);

static zk_obj_t usb_cdc_enable(size_t n_args, const zk_obj_t *pos_args, zk_map_t *kw_args) {
    enum { ARG_console, ARG_data };
    static const zk_arg_t allowed_args[] = {
        {ZK_QSTR_console, ZK_ARG_BOOL | ZK_ARG_KW_ONLY, {.u_bool = true}},
        {ZK_QSTR_data, ZK_ARG_BOOL | ZK_ARG_KW_ONLY, {.u_bool = false}},
    };
    zk_arg_val_t args[2];
    zk_arg_parse_all(n_args, pos_args, kw_args, 2, allowed_args, args);
    if (!usb_cdc_enable(args[ARG_console].u_bool, args[ARG_data].u_bool)) {
        zk_raise_RuntimeError(ZK_ERROR_TEXT("Cannot change USB devices now"));
    }
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(usb_cdc_enable_obj, 0, usb_cdc_enable);

static zk_obj_t usb_cdc_disable(void) {
    if (!usb_cdc_enable(false, false)) zk_raise_RuntimeError(ZK_ERROR_TEXT("Cannot change USB devices now"));
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_0(usb_cdc_disable_obj, usb_cdc_disable);

static zk_rom_map_elem_t usb_cdc_globals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___name__), ZK_ROM_QSTR(ZK_QSTR_usb_cdc)},
    {ZK_ROM_QSTR(ZK_QSTR_Serial), ZK_ROM_PTR(&usb_cdc_serial_type)},
    {ZK_ROM_QSTR(ZK_QSTR_console), ZK_ROM_PTR(&console_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_data), ZK_ROM_NONE},
    {ZK_ROM_QSTR(ZK_QSTR_disable), ZK_ROM_PTR(&usb_cdc_disable_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_enable), ZK_ROM_PTR(&usb_cdc_enable_obj)},
};
static ZK_DEFINE_MUTABLE_DICT(usb_cdc_globals, usb_cdc_globals_table);

// console and data follow the switches (the data port is instance 0 without a console).
void usb_cdc_publish_ports(void) {
    usb_cdc_globals_table[2].value = usb_cdc_console_is_enabled ? ZK_OBJ_FROM_PTR(&console_obj) : zk_const_none;
    data_obj.idx = usb_cdc_console_is_enabled ? 1 : 0;
    usb_cdc_globals_table[3].value = usb_cdc_data_is_enabled ? ZK_OBJ_FROM_PTR(&data_obj) : zk_const_none;
}

extern const zk_obj_module_t zk_module_usb_cdc;
const zk_obj_module_t zk_module_usb_cdc = {{&zk_type_module}, (zk_obj_dict_t *)&usb_cdc_globals};
ZK_REGISTER_BOARD_MODULE(ZK_QSTR_usb_cdc, zk_module_usb_cdc);
