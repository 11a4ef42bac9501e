// The status LED: one LED on P2_12, lit while the pin is driven low. A colour lights it
// when its brightness-scaled value is not black.
#include "supervisor/shared/status_led.h"
#include "supervisor/shared/status_led_pin.h"

static uint32_t current_status_color;
static uint8_t rgb_status_brightness = 255;
static bool status_led_inited;
static bool status_led_initing;   // a nested init (from the pin driver) does nothing

uint32_t color_brightness(uint32_t rgb, uint8_t brightness) {
    uint32_t r = ((rgb >> 16) & 0xff) * brightness / 255;
    uint32_t g = ((rgb >> 8) & 0xff) * brightness / 255;
    uint32_t b = (rgb & 0xff) * brightness / 255;
    return r << 16 | g << 8 | b;
}

static void apply_color(void) {
    if (status_led_inited) {
        // Low lights the LED.
        status_led_pin_set(color_brightness(current_status_color, rgb_status_brightness) == 0);
    }
}

void status_led_init(void) {
    if (status_led_initing) {
        return;
    }
    status_led_initing = true;
    if (!status_led_inited) {
        status_led_pin_claim();
        status_led_inited = true;
    }
    apply_color();
    status_led_initing = false;
}

void status_led_deinit(void) {
    if (status_led_inited) {
        status_led_pin_release();
        status_led_inited = false;
    }
}

void new_status_color(uint32_t rgb) {
    if (rgb == current_status_color) {
        return;
    }
    current_status_color = rgb;
    apply_color();
}

void set_status_brightness(uint8_t level) {
    rgb_status_brightness = level;
    apply_color();
}

uint8_t get_status_brightness(void) {
    return rgb_status_brightness;
}
