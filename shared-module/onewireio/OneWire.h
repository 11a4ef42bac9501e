// A 1-Wire bus controller on one pin: reset with presence detection and bit time slots.
#pragma once
#include "shared-bindings/digitalio/DigitalInOut.h"

typedef struct {
    zk_obj_base_t base;
    digitalio_digitalinout_obj_t pin;
} onewireio_onewire_obj_t;

extern const zk_obj_type_t onewireio_onewire_type;

void shared_module_onewireio_onewire_construct(onewireio_onewire_obj_t *self, const mcu_pin_obj_t *pin);
void shared_module_onewireio_onewire_deinit(onewireio_onewire_obj_t *self);
bool shared_module_onewireio_onewire_deinited(onewireio_onewire_obj_t *self);
// True when no device answered (or the line stayed low).
bool shared_module_onewireio_onewire_reset(onewireio_onewire_obj_t *self);
bool shared_module_onewireio_onewire_read_bit(onewireio_onewire_obj_t *self);
void shared_module_onewireio_onewire_write_bit(onewireio_onewire_obj_t *self, bool bit);
