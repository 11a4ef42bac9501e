// Touch readings: ten charge-and-release cycles, counting input reads while the pad keeps
// its charge.
#include "shared-module/touchio/TouchIn.h"
#include "shared-bindings/microcontroller/microcontroller.h"
#include "py/runtime.h"

// Both the limit on counted reads over all ten cycles and the value that reports a pad which did
// not return.
#define TOUCH_NEVER_RETURNED 10000u

// The count runs on across the cycles, so 30 reads per cycle give 300. Once the limit is passed,
// the remaining cycles still charge the pad but add nothing.
static uint16_t measure(touchio_touchin_obj_t *self) {
    digitalio_digitalinout_obj_t *dio = self->digitalinout;
    bool charged = self->pull != PULL_UP;   // charge against the resistor's direction
    uint32_t total = 0;
    for (int cycle = 0; cycle < 10; cycle++) {
        common_hal_digitalio_digitalinout_switch_to_output(dio, charged, DRIVE_MODE_PUSH_PULL);
        common_hal_mcu_delay_us(10);
        common_hal_digitalio_digitalinout_switch_to_input(dio, PULL_NONE);
        // Bounded, so a pad that never returns ends the reading instead of the program.
        while (total <= TOUCH_NEVER_RETURNED && common_hal_digitalio_digitalinout_get_value(dio) == charged) {
            total++;
        }
    }
    // The loop can stop at 10001, which is cut to 10000. A total of exactly 10000 reads as the
    // same failure.
    return total > TOUCH_NEVER_RETURNED ? TOUCH_NEVER_RETURNED : (uint16_t)total;
}

void shared_module_touchio_touchin_construct(touchio_touchin_obj_t *self, const mcu_pin_obj_t *pin, digitalio_pull_t pull) {
    digitalio_digitalinout_obj_t *dio = zk_obj_malloc(digitalio_digitalinout_obj_t, &digitalio_digitalinout_type);
    dio->pin = NULL;
    common_hal_digitalio_digitalinout_construct(dio, pin);
    self->digitalinout = dio;
    self->pull = pull;
    // This first reading becomes the untouched baseline, so the pad should be free of fingers
    // during construction.
    uint16_t raw = measure(self);
    if (raw == TOUCH_NEVER_RETURNED) {
        // The pin is released before raising, because the raise does not return here.
        common_hal_digitalio_digitalinout_deinit(dio);
        self->digitalinout = NULL;
        if (pull == PULL_UP) {
            zk_raise_ValueError(ZK_ERROR_TEXT("No pullup on pin; 1Mohm recommended"));
        }
        zk_raise_ValueError(ZK_ERROR_TEXT("No pulldown on pin; 1Mohm recommended"));
    }
    // A reading must exceed the baseline by 5 percent plus 100: a baseline of 1000 gives 1150. The
    // largest accepted baseline, 9999, still fits 16 bits.
    self->threshold = (uint16_t)(raw * 1.05f + 100);
}

bool shared_module_touchio_touchin_deinited(touchio_touchin_obj_t *self) {
    return self->digitalinout == NULL;
}

void shared_module_touchio_touchin_deinit(touchio_touchin_obj_t *self) {
    // NULL marks the released state, so a second call does nothing.
    if (self->digitalinout != NULL) {
        common_hal_digitalio_digitalinout_deinit(self->digitalinout);
        self->digitalinout = NULL;
    }
}

uint16_t shared_module_touchio_touchin_get_raw_value(touchio_touchin_obj_t *self) {
    return measure(self);
}

bool shared_module_touchio_touchin_get_value(touchio_touchin_obj_t *self) {
    // Each query runs ten new cycles; no reading is cached.
    return measure(self) > self->threshold;
}
