// GPIO of the MAX32690 over its registers: ports 0-3 are GPIO blocks, port 4 (P4.0, P4.1)
// is driven through the misc control block.
#include "gpio.h"
#include "mxc_sys.h"
#include "mxc_errors.h"

// Routes pin operations by port pointer: ports 0-3 go to their own register block, port 4 to two
// four-bit fields in the shared misc control register. MXC_GPIO_Config checks the port, then sets
// pad, supply, drive strength and direction, and hands over to MXC_GPIO_RevA_SetAF last, which
// picks the GPIO or alternate function. Pins are passed as masks with bit n for pin n, and the
// port number is the index in this table. The module keeps no state outside the registers.
static mxc_gpio_regs_t *const ports[MXC_CFG_GPIO_INSTANCES] = {MXC_GPIO0, MXC_GPIO1, MXC_GPIO2, MXC_GPIO3, MXC_GPIO4};

mxc_gpio_regs_t *MXC_GPIO_GET_GPIO(int idx) {
    return idx >= 0 && idx < MXC_CFG_GPIO_INSTANCES ? ports[idx] : nullptr;
}

// Doubles as the validity check in MXC_GPIO_Config: a pointer that is not in the table gives -1.
int MXC_GPIO_GET_IDX(mxc_gpio_regs_t *port) {
    for (int i = 0; i < MXC_CFG_GPIO_INSTANCES; i++) {
        if (ports[i] == port) {
            return i;
        }
    }
    return -1;
}

static bool is_port4(mxc_gpio_regs_t *port) {
    return port == MXC_GPIO4;
}

// Bits of portMask beyond the last port are ignored. Adding i relies on the ports' clock ids being
// consecutive. In sys.cpp only ports 0 and 1 have a clock bit, so asking for ports 2-4 writes no
// register.
int MXC_GPIO_Init(uint32_t portMask) {
    for (int i = 0; i < MXC_CFG_GPIO_INSTANCES; i++) {
        if (portMask & (1u << i)) {
            MXC_SYS_ClockEnable((mxc_sys_periph_clock_t)(MXC_SYS_PERIPH_CLOCK_GPIO0 + i));
        }
    }
    return E_NO_ERROR;
}

int MXC_GPIO_Shutdown(uint32_t portMask) {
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

// Alternate functions 1-4 are the two select bits en1/en2 with the GPIO function off.
int MXC_GPIO_RevA_SetAF(mxc_gpio_reva_regs_t *port, mxc_gpio_func_t func, uint32_t mask) {
    if (port == nullptr) {
        return E_NULL_PTR;
    }
    // Direction is not chosen here; MXC_GPIO_Config sets the output and input enables before
    // calling.
    if (func == MXC_GPIO_FUNC_IN || func == MXC_GPIO_FUNC_OUT) {
        port->en0_set = mask;
        return E_NO_ERROR;
    }
    // The subtraction is unsigned, so a value below ALT1 would wrap to a large number and fail the
    // same test as one above ALT4. ALT3 gives sel 2: en1 cleared, en2 set.
    uint32_t sel = (uint32_t)func - (uint32_t)MXC_GPIO_FUNC_ALT1;
    if (sel > 3) {
        return E_BAD_PARAM;
    }
    if (sel & 1) {
        port->en1_set = mask;
    } else {
        port->en1_clr = mask;
    }
    if (sel & 2) {
        port->en2_set = mask;
    } else {
        port->en2_clr = mask;
    }
    // The GPIO function goes off last, once both select bits are in place, so the pin does not
    // pass through another alternate function on the way.
    port->en0_clr = mask;
    return E_NO_ERROR;
}

static int config_port4(const mxc_gpio_cfg_t *cfg) {
    for (uint32_t n = 0; n < 2; n++) {
        if (!(cfg->mask & (1u << n))) {
            continue;
        }
        // Works on a copy, so an unsupported function returns before either register has been
        // written. The function is the same for both pins, so the first selected pin decides.
        uint32_t ctrl = MXC_MCR->gpio4_ctrl;
        switch (cfg->func) {
            case MXC_GPIO_FUNC_IN: ctrl &= ~MXC_F_MCR_GPIO4_CTRL_OE(n); break;
            case MXC_GPIO_FUNC_OUT: ctrl |= MXC_F_MCR_GPIO4_CTRL_OE(n); break;
            default: return E_NOT_SUPPORTED;
        }
        // Each pin has just a pull-disable bit here, so every pad setting other than NONE gives
        // the same result.
        if (cfg->pad == MXC_GPIO_PAD_NONE) {
            ctrl |= MXC_F_MCR_GPIO4_CTRL_PDIS(n);
        } else {
            ctrl &= ~MXC_F_MCR_GPIO4_CTRL_PDIS(n);
        }
        // Takes the pin away from its alternate function before the new control value lands. The
        // bits are swapped against the pin numbers: P4.0 clears bit 1, P4.1 clears bit 0.
        MXC_MCR->outen &= ~MXC_F_MCR_OUTEN_P4(n);
        MXC_MCR->gpio4_ctrl = ctrl;
    }
    return E_NO_ERROR;
}

int MXC_GPIO_Config(const mxc_gpio_cfg_t *cfg) {
    if (cfg == nullptr || cfg->port == nullptr) {
        return E_NULL_PTR;
    }
    mxc_gpio_regs_t *port = cfg->port;
    if (MXC_GPIO_GET_IDX(port) < 0) {
        return E_BAD_PARAM;
    }
    if (is_port4(port)) {
        return config_port4(cfg);
    }
    uint32_t mask = cfg->mask;
    switch (cfg->pad) {
        case MXC_GPIO_PAD_NONE:
            port->padctrl0 &= ~mask;
            port->padctrl1 &= ~mask;
            break;
        case MXC_GPIO_PAD_PULL_UP:
        case MXC_GPIO_PAD_WEAK_PULL_UP:
            port->padctrl0 |= mask;
            port->padctrl1 &= ~mask;
            break;
        case MXC_GPIO_PAD_PULL_DOWN:
        case MXC_GPIO_PAD_WEAK_PULL_DOWN:
            port->padctrl1 |= mask;
            port->padctrl0 &= ~mask;
            break;
        default:
            return E_BAD_PARAM;
    }
    // Reached with a known pad setting only, so the else branch covers the weak pulls and no pull.
    if (cfg->pad == MXC_GPIO_PAD_PULL_UP || cfg->pad == MXC_GPIO_PAD_PULL_DOWN) {
        port->ps |= mask;
    } else {
        port->ps &= ~mask;
    }
    int r = MXC_GPIO_SetVSSEL(port, cfg->vssel, mask);
    if (r == E_NO_ERROR) {
        r = MXC_GPIO_SetDriveStrength(port, cfg->drvstr, mask);
    }
    if (r != E_NO_ERROR) {
        return r;
    }
    // Direction is settled before the function select below turns the pin over to GPIO. Alternate
    // functions leave both enables as they were.
    switch (cfg->func) {
        case MXC_GPIO_FUNC_IN:
            port->outen_clr = mask;
            port->inen |= mask;
            break;
        case MXC_GPIO_FUNC_OUT:
            port->outen_set = mask;
            port->inen |= mask;   // the pad level stays readable
            break;
        default:
            break;
    }
    return MXC_GPIO_RevA_SetAF(port, cfg->func, mask);
}

int MXC_GPIO_SetVSSEL(mxc_gpio_regs_t *port, mxc_gpio_vssel_t vssel, uint32_t mask) {
    if (port == nullptr) {
        return E_NULL_PTR;
    }
    // Port 4 has no supply select bit to write, so VDDIO is accepted as already in force and
    // VDDIOH is refused.
    if (is_port4(port)) {
        return vssel == MXC_GPIO_VSSEL_VDDIO ? E_NO_ERROR : E_NOT_SUPPORTED;
    }
    if (vssel == MXC_GPIO_VSSEL_VDDIOH) {
        port->vssel |= mask;
    } else {
        port->vssel &= ~mask;
    }
    return E_NO_ERROR;
}

int MXC_GPIO_SetDriveStrength(mxc_gpio_regs_t *port, mxc_gpio_drvstr_t drvstr, uint32_t mask) {
    if (port == nullptr) {
        return E_NULL_PTR;
    }
    if (is_port4(port)) {
        return E_NO_ERROR;
    }
    uint32_t d = (uint32_t)drvstr;
    if (d > 3) {
        return E_BAD_PARAM;
    }
    // The two-bit strength is split over two registers: MXC_GPIO_DRVSTR_2 clears the pins in ds0
    // and sets them in ds1.
    port->ds0 = (d & 1) ? (port->ds0 | mask) : (port->ds0 & ~mask);
    port->ds1 = (d & 2) ? (port->ds1 | mask) : (port->ds1 & ~mask);
    return E_NO_ERROR;
}

// Pins outside mask keep their output value, and both pins change in a single register write. With
// mask 3 and val 2, bit 0 is cleared for P4.0 and bit 4 is set for P4.1.
static void port4_out(uint32_t mask, uint32_t val) {
    uint32_t ctrl = MXC_MCR->gpio4_ctrl;
    for (uint32_t n = 0; n < 2; n++) {
        if (mask & (1u << n)) {
            ctrl = (val & (1u << n)) ? (ctrl | MXC_F_MCR_GPIO4_CTRL_DO(n)) : (ctrl & ~MXC_F_MCR_GPIO4_CTRL_DO(n));
        }
    }
    MXC_MCR->gpio4_ctrl = ctrl;
}

// The pins of mask whose control field (value in, or value out) is set.
static uint32_t port4_bits(uint32_t mask, bool in) {
    // One read serves both pins. A control value of 0x80 read for input with mask 3 has only
    // P4.1's level bit set and returns 2.
    uint32_t ctrl = MXC_MCR->gpio4_ctrl, r = 0;
    for (uint32_t n = 0; n < 2; n++) {
        uint32_t bit = in ? MXC_F_MCR_GPIO4_CTRL_IN(n) : MXC_F_MCR_GPIO4_CTRL_DO(n);
        if ((mask & (1u << n)) && (ctrl & bit)) {
            r |= 1u << n;
        }
    }
    return r;
}

void MXC_GPIO_OutSet(mxc_gpio_regs_t *port, uint32_t mask) {
    if (is_port4(port)) {
        port4_out(mask, mask);
    } else {
        port->out_set = mask;
    }
}

void MXC_GPIO_OutClr(mxc_gpio_regs_t *port, uint32_t mask) {
    if (is_port4(port)) {
        port4_out(mask, 0);
    } else {
        port->out_clr = mask;
    }
}

void MXC_GPIO_OutPut(mxc_gpio_regs_t *port, uint32_t mask, uint32_t val) {
    if (is_port4(port)) {
        port4_out(mask, val);
    } else {
        port->out = (port->out & ~mask) | (val & mask);
    }
}

void MXC_GPIO_OutToggle(mxc_gpio_regs_t *port, uint32_t mask) {
    // Starts from the output latch, not the pad level. Inverting also sets bits outside mask,
    // which MXC_GPIO_OutPut drops: mask 0x3000 with latch 0x1000 writes 0x2000.
    MXC_GPIO_OutPut(port, mask, ~MXC_GPIO_OutGet(port, mask));
}

uint32_t MXC_GPIO_InGet(mxc_gpio_regs_t *port, uint32_t mask) {
    if (is_port4(port)) {
        return port4_bits(mask, true);
    }
    return port->in & mask;
}

uint32_t MXC_GPIO_OutGet(mxc_gpio_regs_t *port, uint32_t mask) {
    if (is_port4(port)) {
        return port4_bits(mask, false);
    }
    return port->out & mask;
}
