// The status LED's pin, P2_12, through the chip kit's GPIO operations.
#include "supervisor/shared/status_led_pin.h"

#if __has_include("gpio.h") && __has_include("mxc_device.h")
#include "mxc_device.h"
#include "gpio.h"
#include "ports/analog/peripherals/max32690/pins.h"

static void configure(mxc_gpio_func_t func) {
    mxc_gpio_cfg_t cfg = {
        MXC_GPIO2, MXC_GPIO_PIN_12, func, MXC_GPIO_PAD_NONE, MXC_GPIO_VSSEL_VDDIOH, MXC_GPIO_DRVSTR_0,
    };
    MXC_GPIO_Config(&cfg);
}

// The pin is claimed like any other while the LED uses it, so a program cannot take it.
void status_led_pin_claim(void) {
    common_hal_mcu_pin_claim(&pin_P2_12);
    MXC_GPIO_OutSet(MXC_GPIO2, MXC_GPIO_PIN_12);   // dark until a colour is shown
    configure(MXC_GPIO_FUNC_OUT);
}

void status_led_pin_set(bool high) {
    if (high) {
        MXC_GPIO_OutSet(MXC_GPIO2, MXC_GPIO_PIN_12);
    } else {
        MXC_GPIO_OutClr(MXC_GPIO2, MXC_GPIO_PIN_12);
    }
}

void status_led_pin_release(void) {
    // The pin goes back to its reset state (not driven, so the LED is dark) and is free.
    MXC_GPIO_OutSet(MXC_GPIO2, MXC_GPIO_PIN_12);
    common_hal_reset_pin(&pin_P2_12);
}
#else
void status_led_pin_claim(void) {
}
void status_led_pin_set(bool high) {
    (void)high;
}
void status_led_pin_release(void) {
}
#endif
