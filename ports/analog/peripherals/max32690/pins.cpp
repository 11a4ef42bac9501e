// The pin table of the MAX32690.
#include "ports/analog/peripherals/max32690/pins.h"
#include "gpio.h"

// Defines one constant pin object from its port, its bit number and its name. The pin is stored as
// a one-bit mask, not as a number: PIN(1, 5, pin_P1_05) holds port 1 and mask 0x20. In C++ a const
// object at file scope is private to its file unless an earlier declaration makes it extern, so a
// pin added here also needs an extern declaration ahead of it to be usable elsewhere.
#define PIN(p, n, name) const mcu_pin_obj_t name = {{&mcu_pin_type}, (p), 1u << (n), MXC_GPIO_VSSEL_VDDIO}

PIN(0, 0, pin_P0_00);
PIN(0, 1, pin_P0_01);
PIN(0, 2, pin_P0_02);
PIN(0, 3, pin_P0_03);
PIN(0, 4, pin_P0_04);
PIN(0, 5, pin_P0_05);
PIN(0, 6, pin_P0_06);
PIN(0, 7, pin_P0_07);
// The bit number is written 8, not 08, because a leading zero makes the literal octal and 08 does
// not compile; only the name carries two digits.
PIN(0, 8, pin_P0_08);
PIN(0, 9, pin_P0_09);
PIN(0, 10, pin_P0_10);
PIN(0, 11, pin_P0_11);
PIN(0, 12, pin_P0_12);
PIN(0, 13, pin_P0_13);
PIN(0, 14, pin_P0_14);
PIN(0, 15, pin_P0_15);
PIN(0, 16, pin_P0_16);
PIN(0, 17, pin_P0_17);
PIN(0, 18, pin_P0_18);
PIN(0, 19, pin_P0_19);
PIN(0, 20, pin_P0_20);
PIN(0, 21, pin_P0_21);
PIN(0, 22, pin_P0_22);
PIN(0, 23, pin_P0_23);
PIN(0, 24, pin_P0_24);
PIN(0, 25, pin_P0_25);
PIN(0, 26, pin_P0_26);
PIN(0, 27, pin_P0_27);
PIN(0, 28, pin_P0_28);
PIN(0, 29, pin_P0_29);
PIN(0, 30, pin_P0_30);
// The highest bit of a port gives mask 0x80000000, which is why the macro shifts an unsigned 1.
PIN(0, 31, pin_P0_31);
PIN(1, 0, pin_P1_00);
PIN(1, 1, pin_P1_01);
PIN(1, 2, pin_P1_02);
PIN(1, 3, pin_P1_03);
PIN(1, 4, pin_P1_04);
PIN(1, 5, pin_P1_05);
PIN(1, 6, pin_P1_06);
PIN(1, 7, pin_P1_07);
PIN(1, 8, pin_P1_08);
PIN(1, 9, pin_P1_09);
PIN(1, 10, pin_P1_10);
PIN(1, 11, pin_P1_11);
PIN(1, 12, pin_P1_12);
PIN(1, 13, pin_P1_13);
PIN(1, 14, pin_P1_14);
PIN(1, 15, pin_P1_15);
PIN(1, 16, pin_P1_16);
PIN(1, 17, pin_P1_17);
PIN(1, 18, pin_P1_18);
PIN(1, 19, pin_P1_19);
PIN(1, 20, pin_P1_20);
PIN(1, 21, pin_P1_21);
PIN(1, 22, pin_P1_22);
PIN(1, 23, pin_P1_23);
PIN(1, 24, pin_P1_24);
PIN(1, 25, pin_P1_25);
PIN(1, 26, pin_P1_26);
PIN(1, 27, pin_P1_27);
PIN(1, 28, pin_P1_28);
PIN(1, 29, pin_P1_29);
PIN(1, 30, pin_P1_30);
PIN(1, 31, pin_P1_31);
PIN(2, 0, pin_P2_00);
PIN(2, 1, pin_P2_01);
PIN(2, 2, pin_P2_02);
PIN(2, 3, pin_P2_03);
PIN(2, 4, pin_P2_04);
PIN(2, 5, pin_P2_05);
PIN(2, 6, pin_P2_06);
PIN(2, 7, pin_P2_07);
PIN(2, 8, pin_P2_08);
PIN(2, 9, pin_P2_09);
PIN(2, 10, pin_P2_10);
PIN(2, 11, pin_P2_11);
PIN(2, 12, pin_P2_12);
PIN(2, 13, pin_P2_13);
PIN(2, 14, pin_P2_14);
PIN(2, 15, pin_P2_15);
PIN(2, 16, pin_P2_16);
PIN(2, 17, pin_P2_17);
PIN(2, 18, pin_P2_18);
PIN(2, 19, pin_P2_19);
PIN(2, 20, pin_P2_20);
PIN(2, 21, pin_P2_21);
PIN(2, 22, pin_P2_22);
PIN(2, 23, pin_P2_23);
PIN(2, 24, pin_P2_24);
PIN(2, 25, pin_P2_25);
PIN(2, 26, pin_P2_26);
PIN(2, 27, pin_P2_27);
PIN(2, 28, pin_P2_28);
PIN(2, 29, pin_P2_29);
PIN(2, 30, pin_P2_30);
PIN(2, 31, pin_P2_31);
// Port 3 has only bits 0 to 9 here, unlike the full 32 of ports 0 to 2.
PIN(3, 0, pin_P3_00);
PIN(3, 1, pin_P3_01);
PIN(3, 2, pin_P3_02);
PIN(3, 3, pin_P3_03);
PIN(3, 4, pin_P3_04);
PIN(3, 5, pin_P3_05);
PIN(3, 6, pin_P3_06);
PIN(3, 7, pin_P3_07);
PIN(3, 8, pin_P3_08);
PIN(3, 9, pin_P3_09);
PIN(4, 0, pin_P4_00);
PIN(4, 1, pin_P4_01);

// Lists the pins by port, then by bit. For ports 0 to 2 the index is port * 32 + bit, so pin_P2_05
// is at 69. The rule ends there: port 3 starts at 96 and, having ten pins, puts pin_P4_00 at 106
// and not at 128. The last index is 107. MAX32690_PIN_COUNT must match the 108 entries: a smaller
// count does not compile, and a larger one leaves null pointers at the end. Inserting a pin shifts
// the index of those after it.
const mcu_pin_obj_t *const max32690_pins[MAX32690_PIN_COUNT] = {
    &pin_P0_00,
    &pin_P0_01,
    &pin_P0_02,
    &pin_P0_03,
    &pin_P0_04,
    &pin_P0_05,
    &pin_P0_06,
    &pin_P0_07,
    &pin_P0_08,
    &pin_P0_09,
    &pin_P0_10,
    &pin_P0_11,
    &pin_P0_12,
    &pin_P0_13,
    &pin_P0_14,
    &pin_P0_15,
    &pin_P0_16,
    &pin_P0_17,
    &pin_P0_18,
    &pin_P0_19,
    &pin_P0_20,
    &pin_P0_21,
    &pin_P0_22,
    &pin_P0_23,
    &pin_P0_24,
    &pin_P0_25,
    &pin_P0_26,
    &pin_P0_27,
    &pin_P0_28,
    &pin_P0_29,
    &pin_P0_30,
    &pin_P0_31,
    &pin_P1_00,
    &pin_P1_01,
    &pin_P1_02,
    &pin_P1_03,
    &pin_P1_04,
    &pin_P1_05,
    &pin_P1_06,
    &pin_P1_07,
    &pin_P1_08,
    &pin_P1_09,
    &pin_P1_10,
    &pin_P1_11,
    &pin_P1_12,
    &pin_P1_13,
    &pin_P1_14,
    &pin_P1_15,
    &pin_P1_16,
    &pin_P1_17,
    &pin_P1_18,
    &pin_P1_19,
    &pin_P1_20,
    &pin_P1_21,
    &pin_P1_22,
    &pin_P1_23,
    &pin_P1_24,
    &pin_P1_25,
    &pin_P1_26,
    &pin_P1_27,
    &pin_P1_28,
    &pin_P1_29,
    &pin_P1_30,
    &pin_P1_31,
    &pin_P2_00,
    &pin_P2_01,
    &pin_P2_02,
    &pin_P2_03,
    &pin_P2_04,
    &pin_P2_05,
    &pin_P2_06,
    &pin_P2_07,
    &pin_P2_08,
    &pin_P2_09,
    &pin_P2_10,
    &pin_P2_11,
    &pin_P2_12,
    &pin_P2_13,
    &pin_P2_14,
    &pin_P2_15,
    &pin_P2_16,
    &pin_P2_17,
    &pin_P2_18,
    &pin_P2_19,
    &pin_P2_20,
    &pin_P2_21,
    &pin_P2_22,
    &pin_P2_23,
    &pin_P2_24,
    &pin_P2_25,
    &pin_P2_26,
    &pin_P2_27,
    &pin_P2_28,
    &pin_P2_29,
    &pin_P2_30,
    &pin_P2_31,
    &pin_P3_00,
    &pin_P3_01,
    &pin_P3_02,
    &pin_P3_03,
    &pin_P3_04,
    &pin_P3_05,
    &pin_P3_06,
    &pin_P3_07,
    &pin_P3_08,
    &pin_P3_09,
    &pin_P4_00,
    &pin_P4_01,
};
