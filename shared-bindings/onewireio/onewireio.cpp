// The onewireio module: OneWire, the bit-level timing of a 1-Wire bus on one pin.
#include "shared-module/onewireio/OneWire.h"
#include "shared-bindings/busio/bus_common.h"
#include "py/runtime.h"

namespace {
struct onewire_port {
    using obj_t = onewireio_onewire_obj_t;
    static constexpr auto deinited = shared_module_onewireio_onewire_deinited;
    static constexpr auto deinit = shared_module_onewireio_onewire_deinit;
};
}
using onewire = busio_object<onewire_port>;

static zk_obj_t onewire_make_new(const zk_obj_type_t *type, size_t n_args, size_t n_kw, const zk_obj_t *all_args) {
    enum { ARG_pin };
    static const zk_arg_t allowed[] = {
        {ZK_QSTR_pin, ZK_ARG_REQUIRED | ZK_ARG_OBJ, {.u_obj = ZK_OBJ_NULL}},
    };
    zk_map_t kw_args;
    zk_map_init_fixed_table(&kw_args, n_kw, all_args + n_args);
    zk_arg_val_t args[ZK_ARRAY_SIZE(allowed)];
    zk_arg_parse_all(n_args, all_args, &kw_args, ZK_ARRAY_SIZE(allowed), allowed, args);
    const mcu_pin_obj_t *pin = validate_obj_is_free_pin(args[ARG_pin].u_obj, ZK_QSTR_pin);
    onewireio_onewire_obj_t *self = zk_obj_malloc(onewireio_onewire_obj_t, &onewireio_onewire_type);
    self->pin.pin = NULL;
    shared_module_onewireio_onewire_construct(self, pin);
    return ZK_OBJ_FROM_PTR(self);
}

static zk_obj_t onewire_reset(zk_obj_t self_in) {
    return ZK_OBJ_NEW_BOOL(shared_module_onewireio_onewire_reset(onewire::checked(self_in)));
}
static ZK_DEFINE_CONST_FUN_OBJ_1(onewire_reset_obj, onewire_reset);

static zk_obj_t onewire_read_bit(zk_obj_t self_in) {
    return ZK_OBJ_NEW_BOOL(shared_module_onewireio_onewire_read_bit(onewire::checked(self_in)));
}
static ZK_DEFINE_CONST_FUN_OBJ_1(onewire_read_bit_obj, onewire_read_bit);

static zk_obj_t onewire_write_bit(zk_obj_t self_in, zk_obj_t bit) {
    shared_module_onewireio_onewire_write_bit(onewire::checked(self_in), zk_obj_is_true(bit));
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_2(onewire_write_bit_obj, onewire_write_bit);

static const zk_rom_map_elem_t onewire_locals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR_deinit), ZK_ROM_PTR(&onewire::deinit_obj)},
    {ZK_ROM_QSTR(ZK_QSTR___enter__), ZK_ROM_PTR(&onewire::enter_obj)},
    {ZK_ROM_QSTR(ZK_QSTR___exit__), ZK_ROM_PTR(&onewire::exit_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_reset), ZK_ROM_PTR(&onewire_reset_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_read_bit), ZK_ROM_PTR(&onewire_read_bit_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_write_bit), ZK_ROM_PTR(&onewire_write_bit_obj)},
};
static ZK_DEFINE_CONST_DICT(onewire_locals, onewire_locals_table);
ZK_DEFINE_CONST_OBJ_TYPE(onewireio_onewire_type, ZK_QSTR_OneWire, ZK_TYPE_FLAG_NONE,
    make_new, onewire_make_new, locals_dict, &onewire_locals);

static const zk_rom_map_elem_t onewireio_module_globals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___name__), ZK_ROM_QSTR(ZK_QSTR_onewireio)},
    {ZK_ROM_QSTR(ZK_QSTR_OneWire), ZK_ROM_PTR(&onewireio_onewire_type)},
};
static ZK_DEFINE_CONST_DICT(onewireio_module_globals, onewireio_module_globals_table);

extern const zk_obj_module_t onewireio_module;
const zk_obj_module_t onewireio_module = {{&zk_type_module}, (zk_obj_dict_t *)&onewireio_module_globals};
ZK_REGISTER_BOARD_MODULE(ZK_QSTR_onewireio, onewireio_module);
