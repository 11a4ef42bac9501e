// DigitalInOut on the MAX32690: ports 0-3 through their GPIO registers, port 4 through
// the misc control block.
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "mxc_device.h"
#include "gpio.h"

// Drives one pin as a digital input or output on top of the chip kit's GPIO calls, with port 4
// handled through bit fields of a shared control register. Construction claims the pin and leaves
// it an input without pull; the switch functions then change its direction, and set_value and
// get_value act on the state that results. Open drain is emulated: a low value drives the line, a
// high one turns the pin into an input. The pull is read back from the registers, while the
// open-drain choice and the supply selection live in the object. Reading or switching needs a pin
// that is not NULL, so neither may follow deinit.
static mxc_gpio_regs_t *port_regs(const mcu_pin_obj_t *pin) {
    return MXC_GPIO_GET_GPIO(pin->port);
}

// Port 4 keeps direction, pull and output bits in MXC_MCR->gpio4_ctrl, so code that works on port
// registers directly has to branch on this first.
static bool is_port4(const mcu_pin_obj_t *pin) {
    return pin->port == 4;
}

digitalinout_result_t common_hal_digitalio_digitalinout_construct(digitalio_digitalinout_obj_t *self, const mcu_pin_obj_t *pin) {
    // The claim is made without asking whether the pin is free, so the caller has to check that
    // beforehand.
    common_hal_mcu_pin_claim(pin);
    self->pin = pin;
    self->open_drain = false;
    self->vssel = MXC_GPIO_VSSEL_VDDIOH;
    mxc_gpio_cfg_t cfg = {port_regs(pin), pin->mask, MXC_GPIO_FUNC_IN, MXC_GPIO_PAD_NONE, MXC_GPIO_VSSEL_VDDIOH, MXC_GPIO_DRVSTR_0};
    MXC_GPIO_Config(&cfg);
    return DIGITALINOUT_OK;
}

bool common_hal_digitalio_digitalinout_deinited(digitalio_digitalinout_obj_t *self) {
    return self->pin == NULL;
}

void common_hal_digitalio_digitalinout_deinit(digitalio_digitalinout_obj_t *self) {
    // A second deinit finds NULL and does nothing, so a pin that has been claimed again since then
    // is not reset under its new user.
    if (self->pin == NULL) {
        return;
    }
    common_hal_reset_pin(self->pin);
    self->pin = NULL;
}

digitalio_direction_t common_hal_digitalio_digitalinout_get_direction(digitalio_digitalinout_obj_t *self) {
    const mcu_pin_obj_t *pin = self->pin;
    if (is_port4(pin)) {
        int n = mcu_pin_index(pin);
        return (MXC_MCR->gpio4_ctrl & MXC_F_MCR_GPIO4_CTRL_OE(n)) ? DIRECTION_OUTPUT : DIRECTION_INPUT;
    }
    mxc_gpio_regs_t *g = port_regs(pin);
    // A released open-drain line has its driver off and looks like an input in the registers, so
    // the flag has to answer for it. Otherwise both the GPIO function and the driver must be on; a
    // pin in an alternate function counts as an input.
    if (self->open_drain || ((g->en0 & pin->mask) && (g->outen & pin->mask))) {
        return DIRECTION_OUTPUT;
    }
    return DIRECTION_INPUT;
}

digitalinout_result_t common_hal_digitalio_digitalinout_set_pull(digitalio_digitalinout_obj_t *self, digitalio_pull_t pull) {
    const mcu_pin_obj_t *pin = self->pin;
    if (is_port4(pin)) {
        int n = mcu_pin_index(pin);
        // PDIS switches the pull off and DO picks its direction. Both are changed in a local copy
        // and written once, so the pin never passes through a half-made setting such as a pull-up
        // with the old DO.
        uint32_t ctrl = MXC_MCR->gpio4_ctrl;
        uint32_t pdis = MXC_F_MCR_GPIO4_CTRL_PDIS(n), dout = MXC_F_MCR_GPIO4_CTRL_DO(n);
        if (pull == PULL_UP) {
            ctrl = (ctrl & ~pdis) | dout;
        } else if (pull == PULL_DOWN) {
            ctrl &= ~(pdis | dout);
        } else {
            // DO keeps its value, as it has no pull to steer while PDIS is set.
            ctrl |= pdis;
        }
        MXC_MCR->gpio4_ctrl = ctrl;
        return DIGITALINOUT_OK;
    }
    mxc_gpio_regs_t *g = port_regs(pin);
    uint32_t m = pin->mask;
    if (!(g->en0 & m) || (g->outen & m)) {
        return DIGITALINOUT_PIN_BUSY;   // not a GPIO input
    }
    if (pull == PULL_UP) {
        // padctrl0 selects up and padctrl1 down; a cleared ps is the setting that the kit's
        // set_pad uses for its weak pulls.
        g->padctrl0 = g->padctrl0 | m;
        g->padctrl1 = g->padctrl1 & ~m;
        g->ps = g->ps & ~m;
    } else if (pull == PULL_DOWN) {
        g->padctrl0 = g->padctrl0 & ~m;
        g->padctrl1 = g->padctrl1 | m;
        g->ps = g->ps & ~m;
    } else {
        g->padctrl0 = g->padctrl0 & ~m;
        g->padctrl1 = g->padctrl1 & ~m;
    }
    return DIGITALINOUT_OK;
}

digitalio_pull_t common_hal_digitalio_digitalinout_get_pull(digitalio_digitalinout_obj_t *self) {
    const mcu_pin_obj_t *pin = self->pin;
    if (is_port4(pin)) {
        int n = mcu_pin_index(pin);
        uint32_t ctrl = MXC_MCR->gpio4_ctrl;
        if (ctrl & MXC_F_MCR_GPIO4_CTRL_PDIS(n)) {
            return PULL_NONE;
        }
        return (ctrl & MXC_F_MCR_GPIO4_CTRL_DO(n)) ? PULL_UP : PULL_DOWN;
    }
    mxc_gpio_regs_t *g = port_regs(pin);
    bool up = (g->padctrl0 & pin->mask) != 0, down = (g->padctrl1 & pin->mask) != 0;
    // Both bits set matches neither pull and is reported as none, just like both clear.
    if (up && !down) {
        return PULL_UP;
    }
    if (down && !up) {
        return PULL_DOWN;
    }
    return PULL_NONE;
}

digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_input(digitalio_digitalinout_obj_t *self, digitalio_pull_t pull) {
    // The function has to change first, because on ports 0-3 set_pull refuses a pin that is not
    // yet a GPIO input.
    if (MXC_GPIO_RevA_SetAF(port_regs(self->pin), MXC_GPIO_FUNC_IN, self->pin->mask) != E_NO_ERROR) {
        return DIGITALINOUT_PIN_BUSY;
    }
    return common_hal_digitalio_digitalinout_set_pull(self, pull);
}

void common_hal_digitalio_digitalinout_set_value(digitalio_digitalinout_obj_t *self, bool value) {
    const mcu_pin_obj_t *pin = self->pin;
    mxc_gpio_regs_t *g = port_regs(pin);
    MXC_GPIO_SetVSSEL(g, (mxc_gpio_vssel_t)self->vssel, pin->mask);
    if (self->open_drain) {
        if (value) {
            common_hal_digitalio_digitalinout_switch_to_input(self, PULL_NONE);   // the line floats
        } else {
            // Latch first: turning the driver on with an old high latch would glitch the line.
            MXC_GPIO_OutClr(g, pin->mask);
            MXC_GPIO_RevA_SetAF(g, MXC_GPIO_FUNC_OUT, pin->mask);
        }
        return;
    }
    // On an input the value is dropped: neither the latch nor the line changes.
    if (common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_OUTPUT) {
        if (value) {
            MXC_GPIO_OutSet(g, pin->mask);
        } else {
            MXC_GPIO_OutClr(g, pin->mask);
        }
    }
}

digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_output(digitalio_digitalinout_obj_t *self, bool value, digitalio_drive_mode_t drive_mode) {
    // Stored first because set_value, called at the end, picks its branch by this flag.
    self->open_drain = drive_mode == DRIVE_MODE_OPEN_DRAIN;
    mxc_gpio_regs_t *g = port_regs(self->pin);
    // The latch takes the new level before the driver turns on (and a released open-drain
    // line never turns it on), so the line shows no glitch of the old latch value.
    if (!(self->open_drain && value) && !is_port4(self->pin)) {
        if (value) {
            MXC_GPIO_OutSet(g, self->pin->mask);
        } else {
            MXC_GPIO_OutClr(g, self->pin->mask);
        }
    }
    // For a released open-drain line the first condition skips the function change, and set_value
    // below makes the pin an input instead.
    if (!(self->open_drain && value) && MXC_GPIO_RevA_SetAF(g, MXC_GPIO_FUNC_OUT, self->pin->mask) != E_NO_ERROR) {
        return DIGITALINOUT_PIN_BUSY;
    }
    common_hal_digitalio_digitalinout_set_value(self, value);
    return DIGITALINOUT_OK;
}

bool common_hal_digitalio_digitalinout_get_value(digitalio_digitalinout_obj_t *self) {
    const mcu_pin_obj_t *pin = self->pin;
    mxc_gpio_regs_t *g = port_regs(pin);
    // A push-pull output reports its latch, that is the level last written. An open-drain pin
    // reports the line itself, which another device may hold low after the release.
    if (!self->open_drain && common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_OUTPUT) {
        return MXC_GPIO_OutGet(g, pin->mask) != 0;
    }
    return MXC_GPIO_InGet(g, pin->mask) != 0;
}

digitalinout_result_t common_hal_digitalio_digitalinout_set_drive_mode(digitalio_digitalinout_obj_t *self, digitalio_drive_mode_t drive_mode) {
    // Read before the flag changes, because get_value chooses between latch and line by that flag.
    bool value = common_hal_digitalio_digitalinout_get_value(self);
    self->open_drain = drive_mode == DRIVE_MODE_OPEN_DRAIN;
    return common_hal_digitalio_digitalinout_switch_to_output(self, value, drive_mode);
}

digitalio_drive_mode_t common_hal_digitalio_digitalinout_get_drive_mode(digitalio_digitalinout_obj_t *self) {
    return self->open_drain ? DRIVE_MODE_OPEN_DRAIN : DRIVE_MODE_PUSH_PULL;
}
