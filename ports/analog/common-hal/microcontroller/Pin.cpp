// Claims of the chip's pins and their reset to the idle state between program runs.
#include "shared-bindings/microcontroller/Pin.h"
#include "mxc_device.h"
#include "gpio.h"

// Records which pins are in use, one bit per pad in a 32-bit word per port, and puts pins back to
// idle. A claim sets the pin's bits unconditionally, common_hal_mcu_pin_is_free tests them, and
// reset_pin_number clears them after reworking the pad's registers. Pad 5 of port 2, for example,
// is bit 0x20 of the third word.
#define PORT_COUNT 5
static uint32_t claimed_pins[PORT_COUNT];
static uint32_t never_reset_pins[PORT_COUNT];
static mxc_gpio_regs_t *const gpio_ports[PORT_COUNT] = {MXC_GPIO0, MXC_GPIO1, MXC_GPIO2, MXC_GPIO3, MXC_GPIO4};

void common_hal_mcu_pin_claim(const mcu_pin_obj_t *pin) {
    if (pin != NULL) {
        claimed_pins[pin->port] |= pin->mask;
    }
}

bool common_hal_mcu_pin_is_free(const mcu_pin_obj_t *pin) {
    // A NULL pin counts as free, so optional pins need no check by the caller.
    return pin == NULL || (claimed_pins[pin->port] & pin->mask) == 0;
}

void reset_pin_number(uint8_t port, uint8_t pad) {
    // These limits protect the array index and the shift below, which is undefined for a count of
    // 32 or more.
    if (port >= PORT_COUNT || pad >= 32) {
        return;
    }
    uint32_t b = 1u << pad;
    if (port < 4) {
        mxc_gpio_regs_t *g = gpio_ports[port];
        g->en0_set = b;
        g->en0_clr = b;
        g->en1_clr = b;
        g->en2_clr = b;
        g->inen = g->inen | b;
        g->padctrl0 = g->padctrl0 & ~b;
        g->padctrl1 = g->padctrl1 & ~b;
        g->outen = g->outen | b;
        g->inten = g->inten & ~b;
    } else if (pad < 2) {
        // Port 4: an input without pull, its alternate function off.
        MXC_MCR->outen = MXC_MCR->outen & ~MXC_F_MCR_OUTEN_P4(pad);
        MXC_MCR->gpio4_ctrl = (MXC_MCR->gpio4_ctrl & ~MXC_F_MCR_GPIO4_CTRL_OE(pad)) | MXC_F_MCR_GPIO4_CTRL_PDIS(pad);
    }
    claimed_pins[port] &= ~b;
}

void common_hal_reset_pin(const mcu_pin_obj_t *pin) {
    if (pin != NULL) {
        reset_pin_number(pin->port, (uint8_t)mcu_pin_index(pin));
    }
}

void reset_all_pins(void) {
    static const uint8_t pins_per_port[PORT_COUNT] = {32, 32, 32, 10, 2};
    for (uint8_t port = 0; port < PORT_COUNT; port++) {
        for (uint8_t pad = 0; pad < pins_per_port[port]; pad++) {
            if (!(never_reset_pins[port] & (1u << pad))) {
                reset_pin_number(port, pad);
            }
        }
        // This also drops claim bits above the port's pad count, which the loop does not visit.
        claimed_pins[port] = never_reset_pins[port];
    }
}
