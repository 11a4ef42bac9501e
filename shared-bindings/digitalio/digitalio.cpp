// The digitalio module: DigitalInOut, Direction, DriveMode and Pull, and the protocol
// helpers for drivers that take a pin or a DigitalInOut-like object.
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-bindings/util/enum.h"
#include "supervisor/port.h"
#include "py/runtime.h"
#include "py/gc.h"

// ---- enumerations ----
static const zk_enum_value_t direction_INPUT = ZK_ENUM_MEMBER(digitalio_direction_type, ZK_QSTR_digitalio, ZK_QSTR_INPUT, DIRECTION_INPUT);
// The members are constant singletons, and the attribute code below recognises them by address.
// Their values come from the C enum, so the two sides cannot drift apart.
static const zk_enum_value_t direction_OUTPUT = ZK_ENUM_MEMBER(digitalio_direction_type, ZK_QSTR_digitalio, ZK_QSTR_OUTPUT, DIRECTION_OUTPUT);
static const zk_rom_map_elem_t direction_locals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR_INPUT), ZK_ROM_PTR(&direction_INPUT)},
    {ZK_ROM_QSTR(ZK_QSTR_OUTPUT), ZK_ROM_PTR(&direction_OUTPUT)},
};
static ZK_DEFINE_CONST_DICT(direction_locals, direction_locals_table);
// Member records point to this type and its locals table points back to them; the extern
// declaration in the header allows the circle.
ZK_DEFINE_CONST_OBJ_TYPE(digitalio_direction_type, ZK_QSTR_Direction, ZK_TYPE_FLAG_NONE,
    print, zk_enum_print, locals_dict, &direction_locals);

// PUSH_PULL is also the default for switch_to_output, which refers to this object by address in
// its argument table.
static const zk_enum_value_t drive_PUSH_PULL = ZK_ENUM_MEMBER(digitalio_drive_mode_type, ZK_QSTR_digitalio, ZK_QSTR_PUSH_PULL, DRIVE_MODE_PUSH_PULL);
static const zk_enum_value_t drive_OPEN_DRAIN = ZK_ENUM_MEMBER(digitalio_drive_mode_type, ZK_QSTR_digitalio, ZK_QSTR_OPEN_DRAIN, DRIVE_MODE_OPEN_DRAIN);
static const zk_rom_map_elem_t drive_locals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR_PUSH_PULL), ZK_ROM_PTR(&drive_PUSH_PULL)},
    {ZK_ROM_QSTR(ZK_QSTR_OPEN_DRAIN), ZK_ROM_PTR(&drive_OPEN_DRAIN)},
};
static ZK_DEFINE_CONST_DICT(drive_locals, drive_locals_table);
ZK_DEFINE_CONST_OBJ_TYPE(digitalio_drive_mode_type, ZK_QSTR_DriveMode, ZK_TYPE_FLAG_NONE,
    print, zk_enum_print, locals_dict, &drive_locals);

// Pull has no member for "no pull". Python uses None for it, and pull_obj and pull_from_obj
// convert in both directions.
static const zk_enum_value_t pull_UP = ZK_ENUM_MEMBER(digitalio_pull_type, ZK_QSTR_digitalio, ZK_QSTR_UP, PULL_UP);
static const zk_enum_value_t pull_DOWN = ZK_ENUM_MEMBER(digitalio_pull_type, ZK_QSTR_digitalio, ZK_QSTR_DOWN, PULL_DOWN);
static const zk_rom_map_elem_t pull_locals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR_UP), ZK_ROM_PTR(&pull_UP)},
    {ZK_ROM_QSTR(ZK_QSTR_DOWN), ZK_ROM_PTR(&pull_DOWN)},
};
static ZK_DEFINE_CONST_DICT(pull_locals, pull_locals_table);
ZK_DEFINE_CONST_OBJ_TYPE(digitalio_pull_type, ZK_QSTR_Pull, ZK_TYPE_FLAG_NONE,
    print, zk_enum_print, locals_dict, &pull_locals);

// Inverse of pull_from_obj: PULL_UP and PULL_DOWN give their singletons, and PULL_NONE gives None.
static zk_obj_t pull_obj(digitalio_pull_t pull) {
    return pull == PULL_UP ? ZK_OBJ_FROM_PTR(&pull_UP) : pull == PULL_DOWN ? ZK_OBJ_FROM_PTR(&pull_DOWN) : zk_const_none;
}

// Matches by identity, so None, Pull.UP and Pull.DOWN are the accepted values; an integer with the
// same value as a member is a TypeError.
static digitalio_pull_t pull_from_obj(zk_obj_t obj) {
    if (obj == zk_const_none) {
        return PULL_NONE;
    }
    if (obj == ZK_OBJ_FROM_PTR(&pull_UP)) {
        return PULL_UP;
    }
    if (obj == ZK_OBJ_FROM_PTR(&pull_DOWN)) {
        return PULL_DOWN;
    }
    // Does not return, which is why no value follows it.
    zk_raise_TypeError_varg(ZK_ERROR_TEXT("%q must be of type %q or %q, not %q"), ZK_QSTR_pull, ZK_QSTR_Pull,
        ZK_QSTR_None, zk_obj_get_type_qstr(obj));
}

// Unlike a pull, a drive mode has no None form, so the shared enum helper can do the checking and
// raise in the name of drive_mode.
static digitalio_drive_mode_t drive_mode_from_obj(zk_obj_t obj) {
    return (digitalio_drive_mode_t)zk_enum_value_or_raise(obj, &digitalio_drive_mode_type, ZK_QSTR_drive_mode);
}

// ---- DigitalInOut ----
static digitalio_digitalinout_obj_t *checked(zk_obj_t self_in) {
    digitalio_digitalinout_obj_t *self = (digitalio_digitalinout_obj_t *)ZK_OBJ_TO_PTR(self_in);
    // Every use of the pin by methods and attributes passes this test first, apart from deinit,
    // the deinited attribute and the protocol functions, which must work on or report a closed
    // object.
    if (common_hal_digitalio_digitalinout_deinited(self)) {
        zk_raise_ValueError(ZK_ERROR_TEXT("Object has been deinitialized and can no longer be used. Create a new object."));
    }
    return self;
}

// Turns a port result code into a Python exception. DIGITALINOUT_OK falls through both tests and
// the function simply returns, so callers can wrap a port call in it and carry on.
static void check_result(digitalinout_result_t r) {
    if (r == DIGITALINOUT_PIN_BUSY) {
        zk_raise_ValueError_varg(ZK_ERROR_TEXT("%q in use"), ZK_QSTR_Pin);
    }
    if (r == DIGITALINOUT_INVALID_DRIVE_MODE) {
        zk_raise_ValueError_varg(ZK_ERROR_TEXT("Invalid %q"), ZK_QSTR_drive_mode);
    }
}

// Takes exactly one positional argument, the pin. The type has neither a finaliser nor a __del__
// entry, so releasing the pin rests on deinit() or a with block.
static zk_obj_t digitalinout_make_new(const zk_obj_type_t *type, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    zk_arg_check_num(n_args, n_kw, 1, 1, false);
    const mcu_pin_obj_t *pin = validate_obj_is_free_pin(args[0], ZK_QSTR_pin);
    digitalio_digitalinout_obj_t *self = zk_obj_malloc(digitalio_digitalinout_obj_t, &digitalio_digitalinout_type);
    // NULL is the deinitialised mark. Setting it before construct means that a failure leaves a
    // record that reads as closed.
    self->pin = NULL;
    check_result(common_hal_digitalio_digitalinout_construct(self, pin));
    return ZK_OBJ_FROM_PTR(self);
}

// Skips checked(), so a repeated deinit does not raise the deinitialised error.
static zk_obj_t digitalinout_deinit(zk_obj_t self_in) {
    common_hal_digitalio_digitalinout_deinit((digitalio_digitalinout_obj_t *)ZK_OBJ_TO_PTR(self_in));
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(digitalinout_deinit_obj, digitalinout_deinit);

// Refuses a closed object, then returns the same object so that "with ... as" binds it.
static zk_obj_t digitalinout_enter(zk_obj_t self_in) {
    checked(self_in);
    return self_in;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(digitalinout_enter_obj, digitalinout_enter);

// Reuses deinit, so the pin is given up however the block ends. The None result lets a pending
// exception carry on.
static zk_obj_t digitalinout_exit(size_t n_args, const zk_obj_t *args) {
    (void)n_args;
    return digitalinout_deinit(args[0]);
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(digitalinout_exit_obj, 4, 4, digitalinout_exit);

// Called with self in pos_args[0], which is why the parser is given n_args - 1 and pos_args + 1.
// The other arguments may come by position or by keyword.
static zk_obj_t digitalinout_switch_to_output(size_t n_args, const zk_obj_t *pos_args, zk_map_t *kw_args) {
    enum { ARG_value, ARG_drive_mode };
    static const zk_arg_t allowed[] = {
        {ZK_QSTR_value, ZK_ARG_OBJ, {.u_rom_obj = ZK_ROM_FALSE}},
        {ZK_QSTR_drive_mode, ZK_ARG_OBJ, {.u_rom_obj = ZK_ROM_PTR(&drive_PUSH_PULL)}},
    };
    digitalio_digitalinout_obj_t *self = checked(pos_args[0]);
    zk_arg_val_t args[ZK_ARRAY_SIZE(allowed)];
    zk_arg_parse_all(n_args - 1, pos_args + 1, kw_args, ZK_ARRAY_SIZE(allowed), allowed, args);
    // Converted before the port call, so a wrong drive mode raises while the pin is still as it
    // was.
    digitalio_drive_mode_t mode = drive_mode_from_obj(args[ARG_drive_mode].u_obj);
    // The value goes by Python truth: 5 or a non-empty string drives the pin high, 0 or None low.
    check_result(common_hal_digitalio_digitalinout_switch_to_output(self, zk_obj_is_true(args[ARG_value].u_obj), mode));
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(digitalinout_switch_to_output_obj, 1, digitalinout_switch_to_output);

static zk_obj_t digitalinout_switch_to_input(size_t n_args, const zk_obj_t *pos_args, zk_map_t *kw_args) {
    enum { ARG_pull };
    static const zk_arg_t allowed[] = {
        {ZK_QSTR_pull, ZK_ARG_OBJ, {.u_rom_obj = ZK_ROM_NONE}},
    };
    digitalio_digitalinout_obj_t *self = checked(pos_args[0]);
    zk_arg_val_t args[ZK_ARRAY_SIZE(allowed)];
    zk_arg_parse_all(n_args - 1, pos_args + 1, kw_args, ZK_ARRAY_SIZE(allowed), allowed, args);
    // The pull is converted while the argument is evaluated, so a bad value raises before the port
    // is called.
    check_result(common_hal_digitalio_digitalinout_switch_to_input(self, pull_from_obj(args[ARG_pull].u_obj)));
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(digitalinout_switch_to_input_obj, 1, digitalinout_switch_to_input);

// Handles loads and stores of the five attributes in one place. The request is encoded in dest: a
// load arrives with dest[0] null, a store with the sentinel in dest[0] and the new value in
// dest[1]. Results and acknowledgements go back through dest[0].
static void digitalinout_attr(zk_obj_t self_in, qstr attr, zk_obj_t *dest) {
    bool load = dest[0] == ZK_OBJ_NULL;
    bool store = dest[0] == ZK_OBJ_SENTINEL && dest[1] != ZK_OBJ_NULL;
    // What remains is a delete, where dest[1] is null. Returning with dest untouched leaves it
    // unhandled.
    if (!load && !store) {
        return;
    }
    digitalio_digitalinout_obj_t *self = (digitalio_digitalinout_obj_t *)ZK_OBJ_TO_PTR(self_in);
    switch (attr) {
        // The one attribute that can be read on a closed object, so it has no checked() call. A
        // store leaves dest as it was and so is not acknowledged.
        case ZK_QSTR_deinited:
            if (load) {
                dest[0] = ZK_OBJ_NEW_BOOL(common_hal_digitalio_digitalinout_deinited(self));
            }
            return;
        case ZK_QSTR_direction:
            checked(self_in);
            if (load) {
                dest[0] = common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_OUTPUT
                    ? ZK_OBJ_FROM_PTR(&direction_OUTPUT) : ZK_OBJ_FROM_PTR(&direction_INPUT);
            } else {
                if (dest[1] == ZK_OBJ_FROM_PTR(&direction_INPUT)) {
                    // Assigning a direction gives that direction's defaults; going to input clears
                    // the pull.
                    check_result(common_hal_digitalio_digitalinout_switch_to_input(self, PULL_NONE));
                } else if (dest[1] == ZK_OBJ_FROM_PTR(&direction_OUTPUT)) {
                    // Starts low and push-pull, even if the pin was already an output. Assigning
                    // OUTPUT to a pin that is driving high therefore pulls it low;
                    // switch_to_output is the way to choose both settings.
                    check_result(common_hal_digitalio_digitalinout_switch_to_output(self, false, DRIVE_MODE_PUSH_PULL));
                } else {
                    zk_raise_ValueError_varg(ZK_ERROR_TEXT("Invalid %q"), ZK_QSTR_direction);
                }
                // Null in dest[0] tells the runtime that the store was done. It comes after
                // check_result, which raises on a failed change and so skips it.
                dest[0] = ZK_OBJ_NULL;
            }
            return;
        case ZK_QSTR_value:
            checked(self_in);
            if (load) {
                dest[0] = ZK_OBJ_NEW_BOOL(common_hal_digitalio_digitalinout_get_value(self));
            } else {
                // Reading works in both directions, but writing needs an output, so this test sits
                // in the store branch alone.
                if (common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_INPUT) {
                    zk_raise_AttributeError(ZK_ERROR_TEXT("Cannot set value when direction is input."));
                }
                common_hal_digitalio_digitalinout_set_value(self, zk_obj_is_true(dest[1]));
                dest[0] = ZK_OBJ_NULL;
            }
            return;
        case ZK_QSTR_drive_mode:
            checked(self_in);
            // Placed before the load and store branches, so on an input even reading drive_mode
            // raises AttributeError.
            if (common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_INPUT) {
                zk_raise_AttributeError(ZK_ERROR_TEXT("Drive mode not used when direction is input."));
            }
            if (load) {
                dest[0] = common_hal_digitalio_digitalinout_get_drive_mode(self) == DRIVE_MODE_OPEN_DRAIN
                    ? ZK_OBJ_FROM_PTR(&drive_OPEN_DRAIN) : ZK_OBJ_FROM_PTR(&drive_PUSH_PULL);
            } else {
                check_result(common_hal_digitalio_digitalinout_set_drive_mode(self, drive_mode_from_obj(dest[1])));
                dest[0] = ZK_OBJ_NULL;
            }
            return;
        case ZK_QSTR_pull:
            checked(self_in);
            // The mirror image of drive_mode: reading or setting a pull raises while the pin is an
            // output.
            if (common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_OUTPUT) {
                zk_raise_AttributeError(ZK_ERROR_TEXT("Pull not used when direction is output."));
            }
            if (load) {
                dest[0] = pull_obj(common_hal_digitalio_digitalinout_get_pull(self));
            } else {
                check_result(common_hal_digitalio_digitalinout_set_pull(self, pull_from_obj(dest[1])));
                dest[0] = ZK_OBJ_NULL;
            }
            return;
        default:
            // Needed for method calls such as pin.deinit(): without the sentinel the lookup would
            // stop here and not reach the locals table. An unknown name in a store is left
            // unacknowledged.
            if (load) {
                dest[1] = ZK_OBJ_SENTINEL;   // go on to the methods
            }
            return;
    }
}

// The protocol for DigitalInOut itself.
static void p_deinit(zk_obj_t o) { common_hal_digitalio_digitalinout_deinit((digitalio_digitalinout_obj_t *)ZK_OBJ_TO_PTR(o)); }
// These adapters only cast the object and forward the call. They neither call checked() nor turn
// result codes into exceptions, so C++ drivers get the code back and decide for themselves.
static bool p_deinited(zk_obj_t o) { return common_hal_digitalio_digitalinout_deinited((digitalio_digitalinout_obj_t *)ZK_OBJ_TO_PTR(o)); }
static digitalinout_result_t p_in(zk_obj_t o, digitalio_pull_t p) { return common_hal_digitalio_digitalinout_switch_to_input((digitalio_digitalinout_obj_t *)ZK_OBJ_TO_PTR(o), p); }
static digitalinout_result_t p_out(zk_obj_t o, bool v, digitalio_drive_mode_t m) { return common_hal_digitalio_digitalinout_switch_to_output((digitalio_digitalinout_obj_t *)ZK_OBJ_TO_PTR(o), v, m); }
static digitalio_direction_t p_dir(zk_obj_t o) { return common_hal_digitalio_digitalinout_get_direction((digitalio_digitalinout_obj_t *)ZK_OBJ_TO_PTR(o)); }
static void p_set(zk_obj_t o, bool v) { common_hal_digitalio_digitalinout_set_value((digitalio_digitalinout_obj_t *)ZK_OBJ_TO_PTR(o), v); }
static bool p_get(zk_obj_t o) { return common_hal_digitalio_digitalinout_get_value((digitalio_digitalinout_obj_t *)ZK_OBJ_TO_PTR(o)); }
static digitalinout_result_t p_set_dm(zk_obj_t o, digitalio_drive_mode_t m) { return common_hal_digitalio_digitalinout_set_drive_mode((digitalio_digitalinout_obj_t *)ZK_OBJ_TO_PTR(o), m); }
static digitalio_drive_mode_t p_get_dm(zk_obj_t o) { return common_hal_digitalio_digitalinout_get_drive_mode((digitalio_digitalinout_obj_t *)ZK_OBJ_TO_PTR(o)); }
static digitalinout_result_t p_set_pull(zk_obj_t o, digitalio_pull_t p) { return common_hal_digitalio_digitalinout_set_pull((digitalio_digitalinout_obj_t *)ZK_OBJ_TO_PTR(o), p); }
static digitalio_pull_t p_get_pull(zk_obj_t o) { return common_hal_digitalio_digitalinout_get_pull((digitalio_digitalinout_obj_t *)ZK_OBJ_TO_PTR(o)); }
// Filled by position, so the order must follow digitalinout_p_t. The compiler would not notice
// p_deinited and p_get being swapped, since both take an object and return bool.
static const digitalinout_p_t digitalinout_proto = {ZK_QSTR_DigitalInOut, p_deinit, p_deinited, p_in, p_out, p_dir,
    p_set, p_get, p_set_dm, p_get_dm, p_set_pull, p_get_pull};

static const zk_rom_map_elem_t digitalinout_locals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR_deinit), ZK_ROM_PTR(&digitalinout_deinit_obj)},
    {ZK_ROM_QSTR(ZK_QSTR___enter__), ZK_ROM_PTR(&digitalinout_enter_obj)},
    {ZK_ROM_QSTR(ZK_QSTR___exit__), ZK_ROM_PTR(&digitalinout_exit_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_switch_to_output), ZK_ROM_PTR(&digitalinout_switch_to_output_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_switch_to_input), ZK_ROM_PTR(&digitalinout_switch_to_input_obj)},
};
static ZK_DEFINE_CONST_DICT(digitalinout_locals, digitalinout_locals_table);

// Direction, value and the other attributes go through the attr handler and not through property
// objects, so no accessor flag is set. The protocol slot is what proto_of looks at.
ZK_DEFINE_CONST_OBJ_TYPE(digitalio_digitalinout_type, ZK_QSTR_DigitalInOut, ZK_TYPE_FLAG_NONE,
    make_new, digitalinout_make_new,
    attr, digitalinout_attr,
    protocol, &digitalinout_proto,
    locals_dict, &digitalinout_locals);

// ---- protocol helpers for drivers ----
static const digitalinout_p_t *proto_of(zk_obj_t obj) {
    const zk_obj_type_t *t = zk_obj_get_type(obj);
    const digitalinout_p_t *p = (const digitalinout_p_t *)ZK_OBJ_TYPE_GET_SLOT_OR_NULL(t, protocol);
    // The slot is shared by different protocols, so the name must be compared before a function
    // pointer is used. A busio UART has a record there too, but its name is
    // ZK_QSTR_protocol_stream, and the result for it is NULL.
    return p != NULL && p->name == ZK_QSTR_DigitalInOut ? p : NULL;
}

// Tries the cases in order: None, a bare pin, an object with the protocol record, and last an
// object that merely has the right names. *owns_pin turns true only after a pin has been
// constructed, so on an error or with a borrowed object it stays false.
zk_obj_t digitalinout_protocol_from_pin(zk_obj_t obj, qstr arg_name, bool allow_none, bool use_port_allocation, bool *owns_pin) {
    *owns_pin = false;
    // With allow_none false, None falls through to the method search below and ends in its
    // TypeError.
    if (obj == zk_const_none && allow_none) {
        return zk_const_none;
    }
    if (zk_obj_is_type(obj, &mcu_pin_type)) {
        // Checked before the allocation, so a busy pin leaves nothing to free.
        const mcu_pin_obj_t *pin = validate_obj_is_free_pin(obj, arg_name);
        digitalio_digitalinout_obj_t *dio;
        if (use_port_allocation) {
            dio = (digitalio_digitalinout_obj_t *)port_malloc(sizeof(digitalio_digitalinout_obj_t), false);
            if (dio == NULL) {
                zk_raise_ValueError_varg(ZK_ERROR_TEXT("%q init failed"), arg_name);
            }
            // Memory from the port heap comes without a type, whereas zk_obj_malloc is given one.
            // The runtime needs it to treat the block as an object.
            dio->base.type = &digitalio_digitalinout_type;
        } else {
            dio = zk_obj_malloc(digitalio_digitalinout_obj_t, &digitalio_digitalinout_type);
        }
        // Marks the record as closed until construct succeeds, as digitalinout_make_new does.
        dio->pin = NULL;
        // The code is tested here and not through check_result, because a raise does not return
        // and the port block has to be freed first. A record from the Python heap is left to the
        // collector.
        if (common_hal_digitalio_digitalinout_construct(dio, pin) != DIGITALINOUT_OK) {
            if (use_port_allocation) {
                port_free(dio);
            }
            zk_raise_ValueError_varg(ZK_ERROR_TEXT("%q init failed"), arg_name);
        }
        *owns_pin = true;
        return ZK_OBJ_FROM_PTR(dio);
    }
    // A native DigitalInOut ends here and skips the name search, since its record supplies every
    // operation.
    if (proto_of(obj) != NULL) {
        return obj;
    }
    static const qstr methods[] = {ZK_QSTR_deinit, ZK_QSTR_switch_to_input, ZK_QSTR_switch_to_output};
    static const qstr attrs[] = {ZK_QSTR_deinited, ZK_QSTR_direction, ZK_QSTR_value, ZK_QSTR_drive_mode, ZK_QSTR_pull};
    // Looks the names up now, so that an unsuitable object fails while the driver is being set up
    // and not at its first use. The first missing name is reported: an object with just deinit
    // raises for switch_to_input.
    for (qstr m : methods) {
        zk_obj_t dest[2];
        zk_load_method_maybe(obj, m, dest);
        if (dest[0] == ZK_OBJ_NULL) {
            zk_raise_TypeError_varg(ZK_ERROR_TEXT("%q object missing '%q' method"), zk_obj_get_type_qstr(obj), m);
        }
    }
    // These are plain attributes, but the same lookup serves, because it leaves dest[0] null for a
    // missing name instead of raising.
    for (qstr a : attrs) {
        zk_obj_t dest[2];
        zk_load_method_maybe(obj, a, dest);
        if (dest[0] == ZK_OBJ_NULL) {
            zk_raise_TypeError_varg(ZK_ERROR_TEXT("%q object missing '%q' attribute"), zk_obj_get_type_qstr(obj), a);
        }
    }
    return obj;
}

// Fallback for objects without the protocol record: looks up the method by name and calls it with
// positional arguments. args may be NULL when n is 0, as the loop then does not run.
static zk_obj_t call_method(zk_obj_t obj, qstr name, size_t n, const zk_obj_t *args) {
    // Two entries for the method and its self, then room for two arguments. The callers below pass
    // at most two; a larger n needs a larger array.
    zk_obj_t call[4];
    zk_load_method_maybe(obj, name, call);
    if (call[0] == ZK_OBJ_NULL) {
        zk_raise_TypeError(ZK_ERROR_TEXT("object does not support DigitalInOut protocol"));
    }
    for (size_t i = 0; i < n; i++) {
        call[2 + i] = args[i];
    }
    return zk_call_method_n_kw(n, 0, call);
}

// This and the helpers below share one scheme: use the protocol record if there is one, otherwise
// the Python method or attribute of the same name.
void digitalinout_protocol_deinit(zk_obj_t obj) {
    const digitalinout_p_t *p = proto_of(obj);
    if (p != NULL) {
        p->deinit(obj);
    } else {
        call_method(obj, ZK_QSTR_deinit, 0, NULL);
    }
}

bool digitalinout_protocol_deinited(zk_obj_t obj) {
    const digitalinout_p_t *p = proto_of(obj);
    // deinited is an attribute and not a method, so the fallback loads it and takes its truth
    // value.
    return p != NULL ? p->deinited(obj) : zk_obj_is_true(zk_load_attr(obj, ZK_QSTR_deinited));
}

digitalinout_result_t digitalinout_protocol_switch_to_input(zk_obj_t obj, digitalio_pull_t pull) {
    const digitalinout_p_t *p = proto_of(obj);
    if (p != NULL) {
        return p->switch_to_input(obj, pull);
    }
    // Hands over the Python form of the setting, so PULL_NONE arrives as None.
    zk_obj_t arg = pull_obj(pull);
    call_method(obj, ZK_QSTR_switch_to_input, 1, &arg);
    // A Python object signals failure by raising, which would leave this function before this
    // point; reaching it means success.
    return DIGITALINOUT_OK;
}

digitalinout_result_t digitalinout_protocol_switch_to_output(zk_obj_t obj, bool value, digitalio_drive_mode_t drive_mode) {
    const digitalinout_p_t *p = proto_of(obj);
    if (p != NULL) {
        return p->switch_to_output(obj, value, drive_mode);
    }
    // The order is value, then drive_mode, as in DigitalInOut.switch_to_output, because
    // call_method passes arguments by position. The mode is sent as the singleton that code like
    // drive_mode_from_obj expects.
    zk_obj_t args[2] = {ZK_OBJ_NEW_BOOL(value),
        drive_mode == DRIVE_MODE_OPEN_DRAIN ? ZK_OBJ_FROM_PTR(&drive_OPEN_DRAIN) : ZK_OBJ_FROM_PTR(&drive_PUSH_PULL)};
    call_method(obj, ZK_QSTR_switch_to_output, 2, args);
    return DIGITALINOUT_OK;
}

void digitalinout_protocol_set_value(zk_obj_t obj, bool value) {
    const digitalinout_p_t *p = proto_of(obj);
    if (p != NULL) {
        p->set_value(obj, value);
    } else {
        // For a Python object this is an ordinary attribute store, so its own setter runs and may
        // raise.
        zk_store_attr(obj, ZK_QSTR_value, ZK_OBJ_NEW_BOOL(value));
    }
}

bool digitalinout_protocol_get_value(zk_obj_t obj) {
    const digitalinout_p_t *p = proto_of(obj);
    return p != NULL ? p->get_value(obj) : zk_obj_is_true(zk_load_attr(obj, ZK_QSTR_value));
}

// Names visible in the digitalio module. The three enumerations are here at module level, unlike
// UART's Parity, which sits inside its class.
static const zk_rom_map_elem_t digitalio_module_globals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___name__), ZK_ROM_QSTR(ZK_QSTR_digitalio)},
    {ZK_ROM_QSTR(ZK_QSTR_DigitalInOut), ZK_ROM_PTR(&digitalio_digitalinout_type)},
    {ZK_ROM_QSTR(ZK_QSTR_Direction), ZK_ROM_PTR(&digitalio_direction_type)},
    {ZK_ROM_QSTR(ZK_QSTR_DriveMode), ZK_ROM_PTR(&digitalio_drive_mode_type)},
    {ZK_ROM_QSTR(ZK_QSTR_Pull), ZK_ROM_PTR(&digitalio_pull_type)},
};
static ZK_DEFINE_CONST_DICT(digitalio_module_globals, digitalio_module_globals_table);

// Gives the const definition below external linkage, which C++ would otherwise make internal to
// this file.
extern const zk_obj_module_t digitalio_module;
const zk_obj_module_t digitalio_module = {{&zk_type_module}, (zk_obj_dict_t *)&digitalio_module_globals};
ZK_REGISTER_BOARD_MODULE(ZK_QSTR_digitalio, digitalio_module);
