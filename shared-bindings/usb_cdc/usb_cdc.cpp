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

static void serial_attr(zk_obj_t self_in, qstr attr, zk_obj_t *dest) {
    auto *self = (usb_cdc_serial_obj_t *)ZK_OBJ_TO_PTR(self_in);
    bool load = dest[0] == ZK_OBJ_NULL;
    bool store = dest[0] == ZK_OBJ_SENTINEL && dest[1] != ZK_OBJ_NULL;
    if (store) {
        if (attr == ZK_QSTR_timeout) self->timeout = timeout_arg(dest[1]);
        else if (attr == ZK_QSTR_write_timeout) self->write_timeout = timeout_arg(dest[1]);
        else return;
        dest[0] = ZK_OBJ_NULL;
        return;
    }
    if (!load) return;
    switch (attr) {
        case ZK_QSTR_timeout: dest[0] = timeout_obj(self->timeout); return;
        case ZK_QSTR_write_timeout: dest[0] = timeout_obj(self->write_timeout); return;
        case ZK_QSTR_in_waiting: dest[0] = zk_obj_new_int((zk_int_t)tud_cdc_n_available(self->idx)); return;
        case ZK_QSTR_out_waiting:
            dest[0] = zk_obj_new_int((zk_int_t)(USBD_CDC_TX_BUFSIZE - tud_cdc_n_write_available(self->idx)));
            return;
        case ZK_QSTR_connected: dest[0] = tud_cdc_n_connected(self->idx) ? zk_const_true : zk_const_false; return;
        default:
            dest[1] = ZK_OBJ_SENTINEL;   // methods from the locals table
            return;
    }
}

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
    {ZK_ROM_QSTR(ZK_QSTR_reset_input_buffer), ZK_ROM_PTR(&serial_reset_input_buffer_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_reset_output_buffer), ZK_ROM_PTR(&serial_reset_output_buffer_obj)},
};
static ZK_DEFINE_CONST_DICT(serial_locals_dict, serial_locals_table);

static const zk_stream_p_t serial_stream_p = {
    ZK_QSTR_protocol_stream, serial_read, serial_write, serial_ioctl, 0, 0, 0, 0,
};

ZK_DEFINE_CONST_OBJ_TYPE(usb_cdc_serial_type, ZK_QSTR_Serial, ZK_TYPE_FLAG_ITER_IS_STREAM,
    iter, zk_stream_unbuffered_iter,
    attr, serial_attr,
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

// console and data follow the current switches (the data port is instance 0 without a console).
static zk_obj_t usb_cdc_getattr(zk_obj_t name) {
    qstr q = ZK_OBJ_QSTR_VALUE(name);
    if (q == ZK_QSTR_console) return usb_cdc_console_is_enabled ? ZK_OBJ_FROM_PTR(&console_obj) : zk_const_none;
    if (q == ZK_QSTR_data) {
        if (!usb_cdc_data_is_enabled) return zk_const_none;
        data_obj.idx = usb_cdc_console_is_enabled ? 1 : 0;
        return ZK_OBJ_FROM_PTR(&data_obj);
    }
    zk_raise_msg_varg(&zk_type_AttributeError, ZK_ERROR_TEXT("module has no attribute '%q'"), q);
}
static ZK_DEFINE_CONST_FUN_OBJ_1(usb_cdc_getattr_obj, usb_cdc_getattr);

static const zk_rom_map_elem_t usb_cdc_globals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___name__), ZK_ROM_QSTR(ZK_QSTR_usb_cdc)},
    {ZK_ROM_QSTR(ZK_QSTR___getattr__), ZK_ROM_PTR(&usb_cdc_getattr_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_Serial), ZK_ROM_PTR(&usb_cdc_serial_type)},
    {ZK_ROM_QSTR(ZK_QSTR_enable), ZK_ROM_PTR(&usb_cdc_enable_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_disable), ZK_ROM_PTR(&usb_cdc_disable_obj)},
};
static ZK_DEFINE_CONST_DICT(usb_cdc_globals, usb_cdc_globals_table);

extern const zk_obj_module_t zk_module_usb_cdc;
const zk_obj_module_t zk_module_usb_cdc = {{&zk_type_module}, (zk_obj_dict_t *)&usb_cdc_globals};
ZK_REGISTER_BOARD_MODULE(ZK_QSTR_usb_cdc, zk_module_usb_cdc);
