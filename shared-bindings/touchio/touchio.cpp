// The touchio module: TouchIn, a capacitive touch pad on a pin with a 1 MOhm resistor.
#include "shared-module/touchio/TouchIn.h"
#include "shared-bindings/busio/bus_common.h"
#include "shared-bindings/util/enum.h"
#include "py/runtime.h"

namespace {
// Supplies the busio_object template with what differs for a touch pad: the object struct, the
// test for a released object and the function that releases it. In return the template provides
// the checked() conversion used by the accessors below, and the deinit, enter and exit function
// objects listed in the locals table.
struct touchin_port {
    using obj_t = touchio_touchin_obj_t;
    static constexpr auto deinited = shared_module_touchio_touchin_deinited;
    static constexpr auto deinit = shared_module_touchio_touchin_deinit;
};
}
using touchin = busio_object<touchin_port>;

static zk_obj_t touchin_make_new(const zk_obj_type_t *type, size_t n_args, size_t n_kw, const zk_obj_t *all_args) {
    // These names index args, so their order must follow the rows of the allowed table.
    enum { ARG_pin, ARG_pull };
    static const zk_arg_t allowed[] = {
        {ZK_QSTR_pin, ZK_ARG_REQUIRED | ZK_ARG_OBJ, {.u_obj = ZK_OBJ_NULL}},
        {ZK_QSTR_pull, ZK_ARG_OBJ, {.u_rom_obj = ZK_ROM_NONE}},
    };
    zk_map_t kw_args;
    // Keyword arguments follow the positional ones in all_args as key and value pairs, which is
    // why the map starts at all_args + n_args.
    zk_map_init_fixed_table(&kw_args, n_kw, all_args + n_args);
    zk_arg_val_t args[ZK_ARRAY_SIZE(allowed)];
    zk_arg_parse_all(n_args, all_args, &kw_args, ZK_ARRAY_SIZE(allowed), allowed, args);
    // Pin and pull are both validated before the object is allocated, so a bad argument raises
    // without leaving a half-built object.
    const mcu_pin_obj_t *pin = validate_obj_is_free_pin(args[ARG_pin].u_obj, ZK_QSTR_pin);
    zk_obj_t pull_in = args[ARG_pull].u_obj;
    digitalio_pull_t pull = PULL_NONE;
    if (pull_in != zk_const_none) {
        // The type test has to come before the cast below, which reads the value field straight
        // from the object's memory. None skips the block and leaves PULL_NONE.
        if (!zk_obj_is_type(pull_in, &digitalio_pull_type)) {
            zk_raise_TypeError_varg(ZK_ERROR_TEXT("%q must be of type %q or %q, not %q"), ZK_QSTR_pull, ZK_QSTR_Pull,
                                    ZK_QSTR_None, zk_obj_get_type_qstr(pull_in));
        }
        pull = (digitalio_pull_t)((const zk_enum_value_t *)ZK_OBJ_TO_PTR(pull_in))->value;
    }
    touchio_touchin_obj_t *self = zk_obj_malloc(touchio_touchin_obj_t, &touchio_touchin_type);
    // Cleared before construct runs, so the field has a defined value even if construct raises
    // partway.
    self->digitalinout = NULL;
    shared_module_touchio_touchin_construct(self, pin, pull);
    return ZK_OBJ_FROM_PTR(self);
}

static zk_obj_t touchin_get_value(zk_obj_t self_in) {
    // checked() turns the Python object into the C struct, here and in the other accessors, before
    // the shared module or a field is touched.
    return ZK_OBJ_NEW_BOOL(shared_module_touchio_touchin_get_value(touchin::checked(self_in)));
}
static ZK_DEFINE_CONST_FUN_OBJ_1(touchin_get_value_obj, touchin_get_value);
// The three slots are getter, setter and deleter. With None in the last two, value can be read but
// not assigned; raw_value is built the same way.
static const zk_obj_property_t touchin_value_obj = {
    {&zk_type_property}, {ZK_ROM_PTR(&touchin_get_value_obj), ZK_ROM_NONE, ZK_ROM_NONE},
};

static zk_obj_t touchin_get_raw_value(zk_obj_t self_in) {
    return ZK_OBJ_NEW_SMALL_INT(shared_module_touchio_touchin_get_raw_value(touchin::checked(self_in)));
}
static ZK_DEFINE_CONST_FUN_OBJ_1(touchin_get_raw_value_obj, touchin_get_raw_value);
static const zk_obj_property_t touchin_raw_value_obj = {
    {&zk_type_property}, {ZK_ROM_PTR(&touchin_get_raw_value_obj), ZK_ROM_NONE, ZK_ROM_NONE},
};

// The threshold is a plain struct field, so reading it involves no measurement.
static zk_obj_t touchin_get_threshold(zk_obj_t self_in) { return ZK_OBJ_NEW_SMALL_INT(touchin::checked(self_in)->threshold); }
static ZK_DEFINE_CONST_FUN_OBJ_1(touchin_get_threshold_obj, touchin_get_threshold);
static zk_obj_t touchin_set_threshold(zk_obj_t self_in, zk_obj_t value) {
    touchio_touchin_obj_t *self = touchin::checked(self_in);
    // The range check must precede the cast to 16 bits: without it 70000 would be stored as 70000
    // - 65536 = 4464.
    self->threshold = (uint16_t)zk_arg_validate_int_range(zk_obj_get_int(value), 0, 65535, ZK_QSTR_threshold);
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_2(touchin_set_threshold_obj, touchin_set_threshold);
// Unlike the two properties above, this one fills the setter slot, so the threshold can be changed
// on a live object.
static const zk_obj_property_t touchin_threshold_obj = {
    {&zk_type_property}, {ZK_ROM_PTR(&touchin_get_threshold_obj), ZK_ROM_PTR(&touchin_set_threshold_obj), ZK_ROM_NONE},
};

static const zk_rom_map_elem_t touchin_locals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR_deinit), ZK_ROM_PTR(&touchin::deinit_obj)},
    {ZK_ROM_QSTR(ZK_QSTR___enter__), ZK_ROM_PTR(&touchin::enter_obj)},
    {ZK_ROM_QSTR(ZK_QSTR___exit__), ZK_ROM_PTR(&touchin::exit_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_value), ZK_ROM_PTR(&touchin_value_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_raw_value), ZK_ROM_PTR(&touchin_raw_value_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_threshold), ZK_ROM_PTR(&touchin_threshold_obj)},
};
static ZK_DEFINE_CONST_DICT(touchin_locals, touchin_locals_table);
// The accessor flag goes with the property objects in the locals table, whose getters and setters
// must run instead of the property object itself being returned.
ZK_DEFINE_CONST_OBJ_TYPE(touchio_touchin_type, ZK_QSTR_TouchIn, ZK_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
    make_new, touchin_make_new, locals_dict, &touchin_locals);

static const zk_rom_map_elem_t touchio_module_globals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___name__), ZK_ROM_QSTR(ZK_QSTR_touchio)},
    {ZK_ROM_QSTR(ZK_QSTR_TouchIn), ZK_ROM_PTR(&touchio_touchin_type)},
};
static ZK_DEFINE_CONST_DICT(touchio_module_globals, touchio_module_globals_table);

// The earlier extern gives the const module object external linkage.
extern const zk_obj_module_t touchio_module;
const zk_obj_module_t touchio_module = {{&zk_type_module}, (zk_obj_dict_t *)&touchio_module_globals};
ZK_REGISTER_BOARD_MODULE(ZK_QSTR_touchio, touchio_module);
