// A pin of the chip, the claim bookkeeping and the argument checks drivers use.
#pragma once
#include <stdint.h>
#include "py/obj.h"

typedef struct {
    zk_obj_base_t base;
    uint8_t port;     // 0-4
    uint32_t mask;    // the pin's single bit within its port
    uint8_t level;    // voltage-select enumeration of the kit
} mcu_pin_obj_t;

extern const zk_obj_type_t mcu_pin_type;

// Index of the pin within its port.
static inline int mcu_pin_index(const mcu_pin_obj_t *pin) {
    return __builtin_ctz(pin->mask);
}

const mcu_pin_obj_t *validate_obj_is_pin(zk_obj_t obj, qstr arg_name);
const mcu_pin_obj_t *validate_obj_is_free_pin(zk_obj_t obj, qstr arg_name);
const mcu_pin_obj_t *validate_obj_is_free_pin_or_none(zk_obj_t obj, qstr arg_name);
ZK_NORETURN void raise_ValueError_invalid_pins(void);
// Raises "%q in use" with the pin's board name.
ZK_NORETURN void raise_pin_in_use(const mcu_pin_obj_t *pin);

// Port layer.
void common_hal_mcu_pin_claim(const mcu_pin_obj_t *pin);
bool common_hal_mcu_pin_is_free(const mcu_pin_obj_t *pin);
void common_hal_reset_pin(const mcu_pin_obj_t *pin);
void reset_pin_number(uint8_t port, uint8_t pad);
void reset_all_pins(void);
// The board name the pin prints as (its first entry in the board module), or 0.
qstr mcu_pin_board_name(const mcu_pin_obj_t *pin);
