// The Pin type: constant objects named by the board module; the checks that drivers use
// to accept a (free) pin.
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/board/board.h"
#include "py/runtime.h"

qstr mcu_pin_board_name(const mcu_pin_obj_t *pin) {
    const zk_map_t *map = &board_module_globals.map;
    for (size_t i = 0; i < map->alloc; i++) {
        if (map->table[i].value == ZK_OBJ_FROM_PTR(pin)) {
            return ZK_OBJ_QSTR_VALUE(map->table[i].key);
        }
    }
    return 0;
}

static void pin_print(const zk_print_t *print, zk_obj_t self_in, zk_print_kind_t kind) {
    (void)kind;
    const mcu_pin_obj_t *self = (const mcu_pin_obj_t *)ZK_OBJ_TO_PTR(self_in);
    qstr name = mcu_pin_board_name(self);
    if (name != 0) {
        zk_printf(print, "board.%q", name);
    } else {
        zk_printf(print, "P%d_%d", (int)self->port, mcu_pin_index(self));
    }
}

ZK_DEFINE_CONST_OBJ_TYPE(mcu_pin_type, ZK_QSTR_Pin, ZK_TYPE_FLAG_NONE,
    print, pin_print);

const mcu_pin_obj_t *validate_obj_is_pin(zk_obj_t obj, qstr arg_name) {
    if (!zk_obj_is_type(obj, &mcu_pin_type)) {
        zk_raise_TypeError_varg(ZK_ERROR_TEXT("%q must be of type %q, not %q"), arg_name, ZK_QSTR_Pin,
            zk_obj_get_type_qstr(obj));
    }
    return (const mcu_pin_obj_t *)ZK_OBJ_TO_PTR(obj);
}

void raise_pin_in_use(const mcu_pin_obj_t *pin) {
    qstr name = mcu_pin_board_name(pin);
    zk_raise_ValueError_varg(ZK_ERROR_TEXT("%q in use"), name != 0 ? name : (qstr)ZK_QSTR_Pin);
}

const mcu_pin_obj_t *validate_obj_is_free_pin(zk_obj_t obj, qstr arg_name) {
    const mcu_pin_obj_t *pin = validate_obj_is_pin(obj, arg_name);
    if (!common_hal_mcu_pin_is_free(pin)) {
        raise_pin_in_use(pin);
    }
    return pin;
}

const mcu_pin_obj_t *validate_obj_is_free_pin_or_none(zk_obj_t obj, qstr arg_name) {
    if (obj == zk_const_none) {
        return NULL;
    }
    return validate_obj_is_free_pin(obj, arg_name);
}

void raise_ValueError_invalid_pins(void) {
    zk_raise_ValueError_varg(ZK_ERROR_TEXT("Invalid %q"), ZK_QSTR_pins);
}
