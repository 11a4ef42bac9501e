// The status LED (pin P2_12, lit when driven low) and the status colours.
#pragma once
#include <stdint.h>

#define STATUS_BLACK (0x000000u)
#define STATUS_GREEN (0x003000u)
#define STATUS_RED (0x300000u)
#define STATUS_YELLOW (0x303000u)
#define STATUS_WHITE (0x303030u)

void status_led_init(void);
void status_led_deinit(void);
void new_status_color(uint32_t rgb);
uint32_t color_brightness(uint32_t rgb, uint8_t brightness);
void set_status_brightness(uint8_t level);
uint8_t get_status_brightness(void);
