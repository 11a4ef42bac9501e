// A capacitive touch pad on one pin with a 1 MOhm resistor: the time the pad takes to
// drain after being charged, longer when a finger adds capacitance.
#pragma once
#include "shared-bindings/digitalio/DigitalInOut.h"

typedef struct {
    zk_obj_base_t base;
    digitalio_digitalinout_obj_t *digitalinout;   // NULL after deinit
    digitalio_pull_t pull;
    uint16_t threshold;
} touchio_touchin_obj_t;

extern const zk_obj_type_t touchio_touchin_type;

void shared_module_touchio_touchin_construct(touchio_touchin_obj_t *self, const mcu_pin_obj_t *pin, digitalio_pull_t pull);
void shared_module_touchio_touchin_deinit(touchio_touchin_obj_t *self);
bool shared_module_touchio_touchin_deinited(touchio_touchin_obj_t *self);
uint16_t shared_module_touchio_touchin_get_raw_value(touchio_touchin_obj_t *self);
bool shared_module_touchio_touchin_get_value(touchio_touchin_obj_t *self);
