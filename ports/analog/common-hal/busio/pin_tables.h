// Which pin sets select which bus instance: an entry matches when the reference pin (SDA,
// MOSI or TX) is on its port and the pins given together make up exactly its mask.
#pragma once
#include <stdint.h>
#include "shared-bindings/microcontroller/Pin.h"

typedef struct {
    uint8_t port;
    uint32_t mask;
} busio_pin_set_t;

#define BUSIO_BIT(n) (1u << (n))
// Main I2C pin sets, then the alternative ones, per instance.
static const busio_pin_set_t busio_i2c_main[3] = {
    {2, BUSIO_BIT(7) | BUSIO_BIT(8)}, {0, BUSIO_BIT(11) | BUSIO_BIT(12)}, {1, BUSIO_BIT(7) | BUSIO_BIT(8)},
};
static const busio_pin_set_t busio_i2c_alt[3] = {
    {0, BUSIO_BIT(30) | BUSIO_BIT(31)}, {2, BUSIO_BIT(17) | BUSIO_BIT(18)}, {0, BUSIO_BIT(13) | BUSIO_BIT(14)},
};
static const busio_pin_set_t busio_spi_sets[5] = {
    {2, BUSIO_BIT(27) | BUSIO_BIT(28) | BUSIO_BIT(29)},
    {1, BUSIO_BIT(26) | BUSIO_BIT(28) | BUSIO_BIT(29)},
    {2, BUSIO_BIT(2) | BUSIO_BIT(3) | BUSIO_BIT(4)},
    {0, BUSIO_BIT(16) | BUSIO_BIT(20) | BUSIO_BIT(21)},
    {1, BUSIO_BIT(1) | BUSIO_BIT(2) | BUSIO_BIT(3)},
};
static const busio_pin_set_t busio_uart_sets[4] = {
    {2, BUSIO_BIT(11) | BUSIO_BIT(12)}, {2, BUSIO_BIT(14) | BUSIO_BIT(16)},
    {1, BUSIO_BIT(9) | BUSIO_BIT(10)}, {3, BUSIO_BIT(0) | BUSIO_BIT(1)},
};

static inline int busio_find_set(const busio_pin_set_t *sets, int n, uint8_t port, uint32_t mask) {
    for (int i = 0; i < n; i++) {
        if (sets[i].port == port && sets[i].mask == mask) {
            return i;
        }
    }
    return -1;
}
