// GPIO operations of the chip kit over the port registers (ports 0-3) and the misc
// control block (port 4). The chip and the simulated chip share this code: the simulator
// maps the register blocks at the chip's addresses.
#include "gpio.h"
#include "mxc_sys.h"

// Sets function, pull, supply, drive strength and level of pins, which are chosen by a port's
// register block and a mask with one bit per pin. Ports 0-3 have registers of their own, while the
// pins of port 4 are fields of the misc control block, mostly changed through p4_update.
// MXC_GPIO_Config runs the single setters in turn; the output calls then work on the latch. A
// block's position in this table is its port number, and both lookups depend on that order.
static mxc_gpio_regs_t *const gpio_ports[MXC_CFG_GPIO_INSTANCES] = {MXC_GPIO0, MXC_GPIO1, MXC_GPIO2, MXC_GPIO3, MXC_GPIO4};

mxc_gpio_regs_t *MXC_GPIO_GET_GPIO(int idx) {
    return idx >= 0 && idx < MXC_CFG_GPIO_INSTANCES ? gpio_ports[idx] : NULL;
}

// Doubles as the validity test of MXC_GPIO_Config: a NULL or stray pointer matches no entry and
// gives -1.
int MXC_GPIO_GET_IDX(mxc_gpio_regs_t *port) {
    for (int i = 0; i < MXC_CFG_GPIO_INSTANCES; i++) {
        if (gpio_ports[i] == port) {
            return i;
        }
    }
    return -1;
}

int MXC_GPIO_Init(uint32_t portMask) {
    // With five ports the largest valid mask is 0x1F; 0x20 shifted right by five leaves 1 and is
    // refused before any clock is switched.
    if (portMask >> MXC_CFG_GPIO_INSTANCES) {
        return E_BAD_PARAM;
    }
    for (int i = 0; i < MXC_CFG_GPIO_INSTANCES; i++) {
        if (portMask & (1u << i)) {
            // Adding the port number works only while the clock enumerators of the ports are
            // consecutive.
            MXC_SYS_ClockEnable((mxc_sys_periph_clock_t)(MXC_SYS_PERIPH_CLOCK_GPIO0 + i));
        }
    }
    return E_NO_ERROR;
}

int MXC_GPIO_Shutdown(uint32_t portMask) {
    // Bits beyond the last port are skipped without an error here, unlike in MXC_GPIO_Init.
    for (int i = 0; i < MXC_CFG_GPIO_INSTANCES; i++) {
        if (portMask & (1u << i)) {
            MXC_SYS_ClockDisable((mxc_sys_periph_clock_t)(MXC_SYS_PERIPH_CLOCK_GPIO0 + i));
        }
    }
    return E_NO_ERROR;
}

int MXC_GPIO_Reset(uint32_t portMask) {
    for (int i = 0; i < MXC_CFG_GPIO_INSTANCES; i++) {
        if (portMask & (1u << i)) {
            MXC_SYS_Reset_Periph((mxc_sys_reset_t)(MXC_SYS_RESET0_GPIO0 + i));
        }
    }
    return E_NO_ERROR;
}

// Port 4 pins are bits 0 and 1 of a mask.
static void p4_update(uint32_t mask, uint32_t set_bits(int n), bool set) {
    // One read and one write serve both pins, so they change together. With mask 2 and p4_do, only
    // the output bit of pin 1 changes.
    uint32_t ctrl = MXC_MCR->gpio4_ctrl;
    for (int n = 0; n < 2; n++) {
        if (mask & (1u << n)) {
            ctrl = set ? (ctrl | set_bits(n)) : (ctrl & ~set_bits(n));
        }
    }
    MXC_MCR->gpio4_ctrl = ctrl;
}
static uint32_t p4_do(int n) { return MXC_F_MCR_GPIO4_CTRL_DO(n); }
static uint32_t p4_oe(int n) { return MXC_F_MCR_GPIO4_CTRL_OE(n); }
static uint32_t p4_pdis(int n) { return MXC_F_MCR_GPIO4_CTRL_PDIS(n); }

// On ports 0-3 a set en0 means plain GPIO. With en0 clear, en1 and en2 form a two-bit number for
// the alternate function, en1 being the low bit: ALT3 is number 2, hence en1 clear and en2 set.
int MXC_GPIO_RevA_SetAF(mxc_gpio_reva_regs_t *port, mxc_gpio_func_t func, uint32_t mask) {
    if (port == NULL || mask == 0) {
        return E_BAD_PARAM;
    }
    if (port == MXC_GPIO4) {
        if (mask & ~3u) {
            return E_BAD_PARAM;
        }
        uint32_t af = MXC_MCR->outen;
        for (int n = 0; n < 2; n++) {
            if (mask & (1u << n)) {
                // The comparison relies on IN and OUT coming before ALT1 in the enumeration.
                af = func >= MXC_GPIO_FUNC_ALT1 ? (af | MXC_F_MCR_OUTEN_P4(n)) : (af & ~MXC_F_MCR_OUTEN_P4(n));
            }
        }
        MXC_MCR->outen = af;
        // An alternate function leaves the OE bits as they were.
        if (func == MXC_GPIO_FUNC_IN) {
            p4_update(mask, p4_oe, false);
        } else if (func == MXC_GPIO_FUNC_OUT) {
            p4_update(mask, p4_oe, true);
        }
        return E_NO_ERROR;
    }
    switch (func) {
        case MXC_GPIO_FUNC_IN:
            // The driver goes off before en0 makes the pin a GPIO, so a pin coming from an
            // alternate function does not drive the line in between.
            port->outen_clr = mask;
            port->en0_set = mask;
            port->en1_clr = mask;
            port->en2_clr = mask;
            break;
        case MXC_GPIO_FUNC_OUT:
            // The driver puts out whatever the latch holds, so a caller that cares about the first
            // level sets the latch beforehand.
            port->outen_set = mask;
            port->en0_set = mask;
            port->en1_clr = mask;
            port->en2_clr = mask;
            break;
        case MXC_GPIO_FUNC_ALT1:
            port->en0_clr = mask;
            port->en1_clr = mask;
            port->en2_clr = mask;
            break;
        case MXC_GPIO_FUNC_ALT2:
            port->en0_clr = mask;
            port->en1_set = mask;
            port->en2_clr = mask;
            break;
        case MXC_GPIO_FUNC_ALT3:
            port->en0_clr = mask;
            port->en1_clr = mask;
            port->en2_set = mask;
            break;
        case MXC_GPIO_FUNC_ALT4:
            port->en0_clr = mask;
            port->en1_set = mask;
            port->en2_set = mask;
            break;
        default:
            return E_BAD_PARAM;
    }
    return E_NO_ERROR;
}

// On port 4 the DO bit steers the pull of an input, so choosing a pull there overwrites the output
// latch, and weak and normal pulls come out the same.
static int set_pad(mxc_gpio_regs_t *port, mxc_gpio_pad_t pad, uint32_t mask) {
    if (port == MXC_GPIO4) {
        switch (pad) {
            case MXC_GPIO_PAD_NONE:
                p4_update(mask, p4_pdis, true);
                break;
            case MXC_GPIO_PAD_PULL_UP: case MXC_GPIO_PAD_WEAK_PULL_UP:
                p4_update(mask, p4_pdis, false);
                p4_update(mask, p4_do, true);
                break;
            case MXC_GPIO_PAD_PULL_DOWN: case MXC_GPIO_PAD_WEAK_PULL_DOWN:
                p4_update(mask, p4_pdis, false);
                p4_update(mask, p4_do, false);
                break;
            default:
                return E_BAD_PARAM;
        }
        return E_NO_ERROR;
    }
    switch (pad) {
        case MXC_GPIO_PAD_NONE:
            port->padctrl0 = port->padctrl0 & ~mask;
            port->padctrl1 = port->padctrl1 & ~mask;
            break;
        case MXC_GPIO_PAD_PULL_UP: case MXC_GPIO_PAD_WEAK_PULL_UP:
            port->padctrl0 = port->padctrl0 | mask;
            port->padctrl1 = port->padctrl1 & ~mask;
            // ps tells the two strengths apart: set for the normal pull, clear for the weak one.
            port->ps = pad == MXC_GPIO_PAD_PULL_UP ? (port->ps | mask) : (port->ps & ~mask);
            break;
        case MXC_GPIO_PAD_PULL_DOWN: case MXC_GPIO_PAD_WEAK_PULL_DOWN:
            port->padctrl0 = port->padctrl0 & ~mask;
            port->padctrl1 = port->padctrl1 | mask;
            port->ps = pad == MXC_GPIO_PAD_PULL_DOWN ? (port->ps | mask) : (port->ps & ~mask);
            break;
        default:
            return E_BAD_PARAM;
    }
    return E_NO_ERROR;
}

int MXC_GPIO_SetVSSEL(mxc_gpio_regs_t *port, mxc_gpio_vssel_t vssel, uint32_t mask) {
    if (port == NULL) {
        return E_BAD_PARAM;
    }
    if (port == MXC_GPIO4) {
        return E_NO_ERROR;   // port 4 has one fixed supply
    }
    if (vssel == MXC_GPIO_VSSEL_VDDIOH) {
        port->vssel = port->vssel | mask;
    } else if (vssel == MXC_GPIO_VSSEL_VDDIO) {
        port->vssel = port->vssel & ~mask;
    } else {
        return E_BAD_PARAM;
    }
    return E_NO_ERROR;
}

int MXC_GPIO_SetDriveStrength(mxc_gpio_regs_t *port, mxc_gpio_drvstr_t drvstr, uint32_t mask) {
    // The cast turns a negative value into a very large one, so a single comparison catches both
    // ends of the range.
    if (port == NULL || (unsigned)drvstr > MXC_GPIO_DRVSTR_3) {
        return E_BAD_PARAM;
    }
    if (port == MXC_GPIO4) {
        return E_NO_ERROR;
    }
    // The strength is split into its two bits: a value of 2 clears ds0 and sets ds1.
    port->ds0 = (drvstr & 1) ? (port->ds0 | mask) : (port->ds0 & ~mask);
    port->ds1 = (drvstr & 2) ? (port->ds1 | mask) : (port->ds1 & ~mask);
    return E_NO_ERROR;
}

// Stops at the first error and leaves the earlier steps in force: a bad pad value is reported
// after the function has already changed.
int MXC_GPIO_Config(const mxc_gpio_cfg_t *cfg) {
    if (cfg == NULL || MXC_GPIO_GET_IDX(cfg->port) < 0) {
        return E_BAD_PARAM;
    }
    int err = MXC_GPIO_RevA_SetAF(cfg->port, cfg->func, cfg->mask);
    if (err == E_NO_ERROR) {
        err = set_pad(cfg->port, cfg->pad, cfg->mask);
    }
    if (err == E_NO_ERROR) {
        err = MXC_GPIO_SetVSSEL(cfg->port, cfg->vssel, cfg->mask);
    }
    if (err == E_NO_ERROR) {
        err = MXC_GPIO_SetDriveStrength(cfg->port, cfg->drvstr, cfg->mask);
    }
    return err;
}

void MXC_GPIO_OutSet(mxc_gpio_regs_t *port, uint32_t mask) {
    if (port == MXC_GPIO4) {
        p4_update(mask, p4_do, true);
    } else {
        // The write affects just the pins in the mask, so unlike port 4 this needs no read of the
        // register first.
        port->out_set = mask;
    }
}

void MXC_GPIO_OutClr(mxc_gpio_regs_t *port, uint32_t mask) {
    if (port == MXC_GPIO4) {
        p4_update(mask, p4_do, false);
    } else {
        port->out_clr = mask;
    }
}

void MXC_GPIO_OutPut(mxc_gpio_regs_t *port, uint32_t mask, uint32_t val) {
    // With mask 6 and val 2, pin 1 is set first and pin 2 is cleared by a second write, so the
    // pins do not change at the same instant.
    MXC_GPIO_OutSet(port, mask & val);
    MXC_GPIO_OutClr(port, mask & ~val);
}

void MXC_GPIO_OutToggle(mxc_gpio_regs_t *port, uint32_t mask) {
    uint32_t cur = MXC_GPIO_OutGet(port, mask);
    // The inverted value also has ones outside the mask, which MXC_GPIO_OutPut cuts off. With mask
    // 3 and latch 1, pin 1 goes high and pin 0 low.
    MXC_GPIO_OutPut(port, mask, ~cur);
}

// The bits stay in place: a high pin 5 gives 0x20, not 1, so callers compare with zero.
uint32_t MXC_GPIO_InGet(mxc_gpio_regs_t *port, uint32_t mask) {
    if (port == MXC_GPIO4) {
        uint32_t ctrl = MXC_MCR->gpio4_ctrl, v = 0;
        for (int n = 0; n < 2; n++) {
            if (ctrl & MXC_F_MCR_GPIO4_CTRL_IN(n)) {
                v |= 1u << n;
            }
        }
        return v & mask;
    }
    return port->in & mask;
}

// Reads the latch, not the line. On a port 4 input the DO bit reflects the pull direction, so the
// result says nothing about the level at the pin.
uint32_t MXC_GPIO_OutGet(mxc_gpio_regs_t *port, uint32_t mask) {
    if (port == MXC_GPIO4) {
        uint32_t ctrl = MXC_MCR->gpio4_ctrl, v = 0;
        for (int n = 0; n < 2; n++) {
            if (ctrl & MXC_F_MCR_GPIO4_CTRL_DO(n)) {
                v |= 1u << n;
            }
        }
        return v & mask;
    }
    return port->out & mask;
}
