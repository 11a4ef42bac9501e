// 1-Wire time slots; each runs with interrupts off so background work cannot stretch it.
#include "shared-module/onewireio/OneWire.h"
#include "shared-bindings/microcontroller/microcontroller.h"

static void line_low(onewireio_onewire_obj_t *self) {
    common_hal_digitalio_digitalinout_switch_to_output(&self->pin, false, DRIVE_MODE_OPEN_DRAIN);
}

static void line_release(onewireio_onewire_obj_t *self) {
    common_hal_digitalio_digitalinout_switch_to_input(&self->pin, PULL_NONE);
}

static bool line_level(onewireio_onewire_obj_t *self) {
    return common_hal_digitalio_digitalinout_get_value(&self->pin);
}

void shared_module_onewireio_onewire_construct(onewireio_onewire_obj_t *self, const mcu_pin_obj_t *pin) {
    self->pin.base.type = &digitalio_digitalinout_type;
    common_hal_digitalio_digitalinout_construct(&self->pin, pin);
}

bool shared_module_onewireio_onewire_deinited(onewireio_onewire_obj_t *self) {
    return common_hal_digitalio_digitalinout_deinited(&self->pin);
}

void shared_module_onewireio_onewire_deinit(onewireio_onewire_obj_t *self) {
    common_hal_digitalio_digitalinout_deinit(&self->pin);
}

bool shared_module_onewireio_onewire_reset(onewireio_onewire_obj_t *self) {
    common_hal_mcu_disable_interrupts();
    line_low(self);
    common_hal_mcu_delay_us(480);
    line_release(self);
    common_hal_mcu_delay_us(70);
    bool a = line_level(self);
    common_hal_mcu_delay_us(410);
    bool b = line_level(self);
    common_hal_mcu_enable_interrupts();
    return a || !b;
}

bool shared_module_onewireio_onewire_read_bit(onewireio_onewire_obj_t *self) {
    common_hal_mcu_disable_interrupts();
    line_low(self);
    common_hal_mcu_delay_us(6);
    line_release(self);
    common_hal_mcu_delay_us(6);
    bool bit = line_level(self);
    common_hal_mcu_delay_us(55);
    common_hal_mcu_enable_interrupts();
    return bit;
}

void shared_module_onewireio_onewire_write_bit(onewireio_onewire_obj_t *self, bool bit) {
    common_hal_mcu_disable_interrupts();
    line_low(self);
    common_hal_mcu_delay_us(bit ? 6 : 60);
    line_release(self);
    common_hal_mcu_delay_us(bit ? 64 : 10);
    common_hal_mcu_enable_interrupts();
}
