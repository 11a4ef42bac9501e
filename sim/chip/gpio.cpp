// GPIO pads: ports 0-3 are GPIO register blocks, port 4 is two pins in the misc control
// block. A pad's level comes from the chip's output driver, the outside world's drive and
// the pulls; every change of a level goes into the pin log with its board time.
#include "sim/chip/chip.h"
#include "gpio.h"
#include "sim/chip/devices/attached.h"
#include "sim/chip/buses.h"
#include <string.h>

static const uint32_t gpio_bases[4] = {MXC_BASE_GPIO0, MXC_BASE_GPIO1, MXC_BASE_GPIO2, MXC_BASE_GPIO3};
static const uint32_t port_pin_count[SIM_GPIO_PORTS] = {32, 32, 32, 10, 2};

#define GREG(periph, port, field) \
    (*(uint32_t *)((periph) + (gpio_bases[port] - MXC_PERIPH_BASE) + offsetof(mxc_gpio_regs_t, field)))
#define MREG(periph, field) \
    (*(uint32_t *)((periph) + (MXC_BASE_MCR - MXC_PERIPH_BASE) + offsetof(mxc_mcr_regs_t, field)))

// What the chip does with each pin of a port: drive (and to what level), pull up or down.
struct pad_inputs_t {
    uint32_t drive, drive_high, pull_up, pull_down;
};

static pad_inputs_t pad_inputs(const uint8_t *periph_c, int port) {
    uint8_t *periph = (uint8_t *)periph_c;
    pad_inputs_t in;
    if (port < 4) {
        uint32_t gpio_mode = GREG(periph, port, en0);
        in.drive = gpio_mode & GREG(periph, port, outen);
        in.drive_high = GREG(periph, port, out);
        uint32_t up = GREG(periph, port, padctrl0), down = GREG(periph, port, padctrl1);
        in.pull_up = up & ~down;
        in.pull_down = down & ~up;
    } else {
        uint32_t ctrl = MREG(periph, gpio4_ctrl), af = MREG(periph, outen);
        in = {0, 0, 0, 0};
        for (int n = 0; n < 2; n++) {
            uint32_t bit = 1u << n;
            bool alt = (af & MXC_F_MCR_OUTEN_P4(n)) != 0;
            if ((ctrl & MXC_F_MCR_GPIO4_CTRL_OE(n)) && !alt) {
                in.drive |= bit;
            }
            if (ctrl & MXC_F_MCR_GPIO4_CTRL_DO(n)) {
                in.drive_high |= bit;
            }
            if (!(ctrl & MXC_F_MCR_GPIO4_CTRL_PDIS(n))) {
                if (ctrl & MXC_F_MCR_GPIO4_CTRL_DO(n)) {
                    in.pull_up |= bit;
                } else {
                    in.pull_down |= bit;
                }
            }
        }
    }
    return in;
}

static void log_event(sim_board_t *b, int port, int pin, uint8_t level, uint8_t driver, uint64_t t) {
    sim_pin_event_t *e = &b->pin_log[b->pin_log_count % SIM_PIN_LOG_SIZE];
    e->t_ns = t;
    e->port = (uint8_t)port;
    e->pin = (uint8_t)pin;
    e->level = level;
    e->driver = driver;
    __atomic_store_n(&b->pin_log_count, b->pin_log_count + 1, __ATOMIC_RELEASE);
    sim_trace_event(b, port, pin, level, t);
}

// Resolves one port's pads: the chip's push-pull drive wins, then the outside's drive, then
// attached devices (open-drain pulls low, push-pull outputs), then pull resistors (the
// chip's own, bus pull-ups, weak resistors of attached pads). A pin nobody drives or pulls
// floats and keeps its last level, as a real pad holds its charge.
static uint32_t gpio_resolve(sim_board_t *b, uint8_t *periph, int port, uint64_t t_ns,
                             uint32_t *chip_low, uint32_t *chip_drive) {
    sim_wire_drive_t dev;
    sim_wires_drive(b, port, &dev);
    sim_board_lock(b);
    sim_pad_state_t *ps = &b->pads[port];
    pad_inputs_t in = pad_inputs(periph, port);
    uint32_t valid = port_pin_count[port] >= 32 ? 0xFFFFFFFFu : (1u << port_pin_count[port]) - 1;
    uint32_t chip = in.drive, ext = ps->ext_en & ~in.drive;
    uint32_t devd = (dev.drive_en | dev.pull_low) & ~(chip | ext);
    uint32_t high = (chip & in.drive_high) | (ext & ps->ext_val)
                    | (devd & dev.drive_en & dev.drive_high & ~dev.pull_low);
    uint32_t rest = ~(chip | ext | devd);
    uint32_t ups = in.pull_up | dev.pull_up, downs = in.pull_down | dev.pull_down;
    high |= rest & ups;
    uint32_t floating = rest & ~(ups | downs);
    high |= floating & ps->high;   // a floating pad keeps its charge
    high &= valid;
    floating &= valid;
    ps->contention = in.drive & ps->ext_en & (in.drive_high ^ ps->ext_val) & valid;
    uint32_t changed = (high ^ ps->high) | (floating ^ ps->floating);
    for (int pin = 0; changed != 0 && pin < 32; pin++) {
        uint32_t bit = 1u << pin;
        if (changed & bit) {
            changed &= ~bit;
            uint8_t level = (floating & bit) ? SIM_LEVEL_FLOAT : (high & bit) ? SIM_LEVEL_HIGH : SIM_LEVEL_LOW;
            uint8_t driver = (chip & bit) ? 0 : (ext & bit) ? 1 : (devd & bit) ? 4 : (floating & bit) ? 3 : 2;
            log_event(b, port, pin, level, driver, t_ns);
        }
    }
    ps->high = high;
    ps->floating = floating;
    // The input register (and port 4's input bits) follow the pads.
    if (port < 4) {
        GREG(periph, port, in) = high & GREG(periph, port, inen);
    } else {
        uint32_t ctrl = MREG(periph, gpio4_ctrl) & ~(MXC_F_MCR_GPIO4_CTRL_IN(0) | MXC_F_MCR_GPIO4_CTRL_IN(1));
        for (int n = 0; n < 2; n++) {
            if (high & (1u << n)) {
                ctrl |= MXC_F_MCR_GPIO4_CTRL_IN(n);
            }
        }
        MREG(periph, gpio4_ctrl) = ctrl;
    }
    sim_board_unlock(b);
    *chip_low = chip & ~in.drive_high & valid;
    *chip_drive = chip & valid;
    return high;
}

void sim_gpio_update(sim_board_t *b, uint8_t *periph, int port, uint64_t t_ns) {
    if (port < 0 || port >= SIM_GPIO_PORTS) {
        return;
    }
    // Attached devices answer edges (an acknowledge, a presence pulse), which changes pads
    // again; a few rounds settle every device this board has.
    uint32_t todo = 1u << port;
    for (int round = 0; todo != 0 && round < 8; round++) {
        uint32_t next = 0;
        for (int p = 0; p < SIM_GPIO_PORTS; p++) {
            if (todo & (1u << p)) {
                uint32_t chip_low, chip_drive;
                uint32_t high = gpio_resolve(b, periph, p, t_ns, &chip_low, &chip_drive);
                next |= sim_wires_observe(b, p, high, chip_low, chip_drive, t_ns);
            }
        }
        todo = next;
    }
}

void sim_gpio_log(sim_board_t *b, int port, int pin, uint8_t level, uint8_t driver, uint64_t t_ns) {
    sim_board_lock(b);
    log_event(b, port, pin, level, driver, t_ns);
    sim_board_unlock(b);
}

int sim_gpio_level(const sim_board_t *b, int port, int pin) {
    const sim_pad_state_t *ps = &b->pads[port];
    if (ps->floating & (1u << pin)) {
        return SIM_LEVEL_FLOAT;
    }
    return (ps->high & (1u << pin)) ? SIM_LEVEL_HIGH : SIM_LEVEL_LOW;
}

void sim_gpio_reset_registers(uint8_t *periph) {
    for (int port = 0; port < 4; port++) {
        memset(periph + (gpio_bases[port] - MXC_PERIPH_BASE), 0, MXC_GPIO_REGS_SIZE);
        GREG(periph, port, en0) = 0xFFFFFFFFu;     // GPIO function
        GREG(periph, port, inen) = 0xFFFFFFFFu;    // inputs enabled
    }
    memset(periph + (MXC_BASE_MCR - MXC_PERIPH_BASE), 0, MXC_MCR_REGS_SIZE);
    MREG(periph, gpio4_ctrl) = MXC_F_MCR_GPIO4_CTRL_PDIS(0) | MXC_F_MCR_GPIO4_CTRL_PDIS(1);
}

// ---- register model (firmware side) ----
static int port_of(uint32_t addr) {
    for (int p = 0; p < 4; p++) {
        if (addr - gpio_bases[p] < MXC_GPIO_REGS_SIZE) {
            return p;
        }
    }
    return -1;
}

static uint32_t *reg_of(int port, size_t offset) {
    return sim_reg_word(gpio_bases[port] + (uint32_t)offset);
}

static uint32_t gpio_read(uint32_t addr, uint32_t stored) {
    int port = port_of(addr);
    size_t off = addr - gpio_bases[port];
    // Set and clear registers read back as the register they change.
    switch (off) {
        case offsetof(mxc_gpio_regs_t, en0_set): case offsetof(mxc_gpio_regs_t, en0_clr):
            return *reg_of(port, offsetof(mxc_gpio_regs_t, en0));
        case offsetof(mxc_gpio_regs_t, outen_set): case offsetof(mxc_gpio_regs_t, outen_clr):
            return *reg_of(port, offsetof(mxc_gpio_regs_t, outen));
        case offsetof(mxc_gpio_regs_t, out_set): case offsetof(mxc_gpio_regs_t, out_clr):
            return *reg_of(port, offsetof(mxc_gpio_regs_t, out));
        case offsetof(mxc_gpio_regs_t, inten_set): case offsetof(mxc_gpio_regs_t, inten_clr):
            return *reg_of(port, offsetof(mxc_gpio_regs_t, inten));
        case offsetof(mxc_gpio_regs_t, wken_set): case offsetof(mxc_gpio_regs_t, wken_clr):
            return *reg_of(port, offsetof(mxc_gpio_regs_t, wken));
        case offsetof(mxc_gpio_regs_t, en1_set): case offsetof(mxc_gpio_regs_t, en1_clr):
            return *reg_of(port, offsetof(mxc_gpio_regs_t, en1));
        case offsetof(mxc_gpio_regs_t, en2_set): case offsetof(mxc_gpio_regs_t, en2_clr):
            return *reg_of(port, offsetof(mxc_gpio_regs_t, en2));
        case offsetof(mxc_gpio_regs_t, in): {
            uint32_t dirty = 0;
            uint32_t v = sim_wires_read_in(sim_board, port, stored, &dirty);
            if (dirty != 0) {
                sim_gpio_update(sim_board, sim_periph, port, sim_peek_now());
                v = *reg_of(port, offsetof(mxc_gpio_regs_t, in));
            }
            return v;
        }
        default:
            return stored;
    }
}

static void gpio_write(uint32_t addr, uint32_t *stored, uint32_t value) {
    int port = port_of(addr);
    size_t off = addr - gpio_bases[port];
    struct { size_t set, clr, base; } pairs[] = {
        {offsetof(mxc_gpio_regs_t, en0_set), offsetof(mxc_gpio_regs_t, en0_clr), offsetof(mxc_gpio_regs_t, en0)},
        {offsetof(mxc_gpio_regs_t, outen_set), offsetof(mxc_gpio_regs_t, outen_clr), offsetof(mxc_gpio_regs_t, outen)},
        {offsetof(mxc_gpio_regs_t, out_set), offsetof(mxc_gpio_regs_t, out_clr), offsetof(mxc_gpio_regs_t, out)},
        {offsetof(mxc_gpio_regs_t, inten_set), offsetof(mxc_gpio_regs_t, inten_clr), offsetof(mxc_gpio_regs_t, inten)},
        {offsetof(mxc_gpio_regs_t, wken_set), offsetof(mxc_gpio_regs_t, wken_clr), offsetof(mxc_gpio_regs_t, wken)},
        {offsetof(mxc_gpio_regs_t, en1_set), offsetof(mxc_gpio_regs_t, en1_clr), offsetof(mxc_gpio_regs_t, en1)},
        {offsetof(mxc_gpio_regs_t, en2_set), offsetof(mxc_gpio_regs_t, en2_clr), offsetof(mxc_gpio_regs_t, en2)},
    };
    bool handled = false;
    for (auto &p : pairs) {
        if (off == p.set) {
            *reg_of(port, p.base) |= value;
            handled = true;
        } else if (off == p.clr) {
            *reg_of(port, p.base) &= ~value;
            handled = true;
        }
    }
    if (!handled) {
        if (off == offsetof(mxc_gpio_regs_t, in)) {
            return;   // read only
        } else if (off == offsetof(mxc_gpio_regs_t, intfl_clr)) {
            *reg_of(port, offsetof(mxc_gpio_regs_t, intfl)) &= ~value;
        } else {
            *stored = value;
        }
    }
    sim_gpio_update(sim_board, sim_periph, port, sim_peek_now());
}

static void gpio_boot(void) {
    for (int p = 0; p < SIM_GPIO_PORTS; p++) {
        sim_gpio_update(sim_board, sim_periph, p, sim_peek_now());
    }
}

const sim_model_t sim_model_gpio0 = {"gpio0", MXC_BASE_GPIO0, MXC_GPIO_REGS_SIZE, gpio_read, gpio_write, NULL, NULL, gpio_boot};
const sim_model_t sim_model_gpio1 = {"gpio1", MXC_BASE_GPIO1, MXC_GPIO_REGS_SIZE, gpio_read, gpio_write, NULL, NULL, NULL};
const sim_model_t sim_model_gpio2 = {"gpio2", MXC_BASE_GPIO2, MXC_GPIO_REGS_SIZE, gpio_read, gpio_write, NULL, NULL, NULL};
const sim_model_t sim_model_gpio3 = {"gpio3", MXC_BASE_GPIO3, MXC_GPIO_REGS_SIZE, gpio_read, gpio_write, NULL, NULL, NULL};

static void mcr_write(uint32_t addr, uint32_t *stored, uint32_t value) {
    if (addr == MXC_BASE_MCR + offsetof(mxc_mcr_regs_t, gpio4_ctrl)) {
        // The input bits are the pads'.
        uint32_t in_bits = MXC_F_MCR_GPIO4_CTRL_IN(0) | MXC_F_MCR_GPIO4_CTRL_IN(1);
        *stored = (value & ~in_bits) | (*stored & in_bits);
    } else {
        *stored = value;
    }
    sim_gpio_update(sim_board, sim_periph, 4, sim_peek_now());
}

const sim_model_t sim_model_mcr = {"mcr", MXC_BASE_MCR, MXC_MCR_REGS_SIZE, NULL, mcr_write, NULL, NULL, NULL};

// Devices on the pins: their timed events (a stretched clock released, a presence pulse).
static uint64_t wires_next_deadline(void) {
    return sim_wires_next_deadline(sim_board);
}

static void wires_update(uint64_t now) {
    // Each device event changes the pads at its own time, even when the processor comes
    // round later (a busy wait charges its whole length at once), so the log shows a
    // presence pulse where the device gave it.
    for (int guard = 0; guard < 64; guard++) {
        uint64_t at = sim_wires_next_deadline(sim_board);
        bool last = at > now;
        if (last) {
            at = now;
        }
        uint32_t dirty = sim_wires_advance(sim_board, at);
        for (int p = 0; p < SIM_GPIO_PORTS; p++) {
            if (dirty & (1u << p)) {
                sim_gpio_update(sim_board, sim_periph, p, at);
            }
        }
        if (last) {
            break;
        }
    }
}

const sim_model_t sim_model_wires = {"wires", 0, 0, NULL, NULL, wires_next_deadline, wires_update, NULL};
