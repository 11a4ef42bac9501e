// The pin under the status LED, as a push-pull output claimed while the LED is in use.
#pragma once
#include <stdbool.h>

void status_led_pin_claim(void);      // claim P2_12 as an output, driven high (dark)
void status_led_pin_set(bool high);
void status_led_pin_release(void);    // reset the pin (the LED goes dark)
