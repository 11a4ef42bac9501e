// The chip's bus controllers over the attached devices: I2C and SPI transactions with the
// waveform they produce, the I2C register block the address probe uses, the UARTs with
// their FIFOs, frame timing and peers, and the pin trace.
#include "sim/chip/buses.h"
#include "sim/chip/chip.h"
#include "gpio.h"
#include "i2c.h"
#include "uart.h"
#include <string.h>

// Plays the chip's I2C, SPI and UART traffic against the attached devices and logs the line
// changes it would cause. I2C and SPI transactions compute a whole transfer at once from a frozen
// start time, stamp its edges ahead, then spend the duration. The register models instead catch up
// with board time whenever the program touches a register, and the UARTs also through a deadline
// and an update hook. Their FIFOs and pending flags are static state that the first model's boot
// hook clears for all instances; devices, rings and the pin trace live in board memory.
#define P(port, pin) {(uint8_t)(port), (uint8_t)(pin)}
// Rows are ordered SCL, SDA: i2c_find compares them with a wire by that position, and the wave
// line numbers SCL = 0 and SDA = 1 follow it.
const sim_pin_ref_t sim_i2c_pins[SIM_I2C_COUNT][2] = {
    {P(2, 8), P(2, 7)}, {P(0, 12), P(0, 11)}, {P(1, 8), P(1, 7)},
};
// Rows begin SCK, MOSI, MISO, matching the wave line numbers. sim_spi_transaction draws those
// three and leaves the fourth pin alone.
const sim_pin_ref_t sim_spi_pins[SIM_SPI_COUNT][4] = {
    {P(2, 29), P(2, 28), P(2, 27), P(2, 26)},
    {P(1, 29), P(1, 28), P(1, 26), P(1, 27)},
    {P(2, 4), P(2, 3), P(2, 2), P(2, 5)},
    {P(0, 16), P(0, 21), P(0, 20), P(0, 19)},
    {P(1, 1), P(1, 3), P(1, 2), P(1, 0)},
};
// The first pin carries what the chip sends, the second what it receives; uart_sent and
// uart_advance log frames by these positions.
const sim_pin_ref_t sim_uart_pins[SIM_UART_COUNT][2] = {
    {P(2, 12), P(2, 11)}, {P(2, 16), P(2, 14)}, {P(1, 10), P(1, 9)}, {P(3, 1), P(3, 0)},
};
#undef P

static const uint32_t gpio_bases[4] = {MXC_BASE_GPIO0, MXC_BASE_GPIO1, MXC_BASE_GPIO2, MXC_BASE_GPIO3};

void sim_bus_mux(const sim_pin_ref_t *pins, int n, bool peripheral) {
    for (int i = 0; i < n; i++) {
        // gpio_bases has four entries while the pad record has five ports, so a pin on port 4 or
        // an absent pin must be skipped before the table is indexed.
        if (pins[i].port >= 4) {
            continue;
        }
        mxc_gpio_regs_t *g = (mxc_gpio_regs_t *)(uintptr_t)gpio_bases[pins[i].port];
        uint32_t bit = 1u << pins[i].pin;
        if (peripheral) {
            // The set and clear registers change just this pin's bit, so the other pins of the
            // port keep their function without a read-modify-write.
            g->en0_clr = bit;
            g->en1_set = bit;
        } else {
            g->en1_clr = bit;
            g->en0_set = bit;
        }
    }
}

static bool same_pin(sim_pin_ref_t a, sim_pin_ref_t b) {
    return a.port == b.port && a.pin == b.pin;
}

// ---- waveforms ----
// Lines of one bus as the controller moves them; only changes are logged, and at the end
// every line returns to what its pad shows.
struct wave_t {
    int n;
    sim_pin_ref_t pin[4];
    int8_t level[4];
};

// Starts from the levels the pads show now, so the first wave_set on a line logs an event only if
// the level really changes. A pin without a valid port gets -1 and is ignored from then on. There
// is room for four lines.
static void wave_begin(wave_t *w, const sim_pin_ref_t *pins, int n) {
    w->n = n;
    for (int i = 0; i < n; i++) {
        w->pin[i] = pins[i];
        w->level[i] = pins[i].port < SIM_GPIO_PORTS ? (int8_t)sim_gpio_level(sim_board, pins[i].port, pins[i].pin) : -1;
    }
}

// Callers pass times in rising order within a bus, since events are logged in call order. Driver 0
// is the chip; the callers here use 4 for levels that come from the attached device.
static void wave_set(wave_t *w, int line, bool high, uint64_t t, uint8_t driver = 0) {
    int8_t lv = high ? SIM_LEVEL_HIGH : SIM_LEVEL_LOW;
    if (w->pin[line].port >= SIM_GPIO_PORTS || w->level[line] == lv) {
        return;
    }
    w->level[line] = lv;
    sim_gpio_log(sim_board, w->pin[line].port, w->pin[line].pin, (uint8_t)lv, driver, t);
}

// A line left away from its pad level gets one closing event, marked as driven by a pull, so the
// log ends in the state that sim_gpio_level reports.
static void wave_end(wave_t *w, uint64_t t) {
    for (int i = 0; i < w->n; i++) {
        if (w->pin[i].port >= SIM_GPIO_PORTS) {
            continue;
        }
        int lv = sim_gpio_level(sim_board, w->pin[i].port, w->pin[i].pin);
        if (lv != w->level[i]) {
            sim_gpio_log(sim_board, w->pin[i].port, w->pin[i].pin, (uint8_t)lv, 2, t);
        }
    }
}

// ---- I2C ----
enum { SCL = 0, SDA = 1 };
struct i2c_run_t {
    wave_t w;
    uint64_t t, h;   // current time, half a clock period
};

static void i2c_start(i2c_run_t *r, bool repeated) {
    // A repeated start finds SCL low after the last acknowledge. SDA has to rise before SCL does,
    // otherwise the fall of SDA below would not happen with the clock high. At 100 kHz, where h is
    // 5000 ns, this doubles the start from 5000 to 10000 ns.
    if (repeated) {
        wave_set(&r->w, SDA, true, r->t + r->h / 2);
        wave_set(&r->w, SCL, true, r->t + r->h);
        r->t += r->h;
    }
    wave_set(&r->w, SDA, false, r->t + r->h / 2);
    wave_set(&r->w, SCL, false, r->t + r->h);
    r->t += r->h;
}

// Nine clocks: eight data bits from `byte` then the acknowledge level; the controller
// drives the first `ctl_bits` bits, the target the others.
static void i2c_clocks(i2c_run_t *r, uint8_t byte, bool ack_low, bool controller_sends) {
    // Expects SCL low, as i2c_start leaves it. SDA moves h/2 into the low phase and then holds
    // while SCL is high, because a change during the high phase would read as a start or a stop.
    for (int i = 0; i < 9; i++) {
        bool high = i < 8 ? ((byte >> (7 - i)) & 1) != 0 : !ack_low;
        // When the controller sends, it owns clocks 0 to 7 and the target owns the acknowledge; on
        // a read the roles swap. The one comparison covers both cases.
        bool by_ctl = (i < 8) == controller_sends;
        wave_set(&r->w, SDA, high, r->t + r->h / 2, by_ctl ? 0 : 4);
        wave_set(&r->w, SCL, true, r->t + r->h);
        wave_set(&r->w, SCL, false, r->t + 2 * r->h);
        r->t += 2 * r->h;
    }
}

static void i2c_stop(i2c_run_t *r) {
    // SDA is pulled low while SCL is still low, so that its rise at 2h, with the clock high, forms
    // the stop condition.
    wave_set(&r->w, SDA, false, r->t + r->h / 2);
    wave_set(&r->w, SCL, true, r->t + r->h);
    wave_set(&r->w, SDA, true, r->t + 2 * r->h);
    r->t += 2 * r->h;
}

// A target answers on a bus only if both of its wires sit on that controller's pins and the 7-bit
// address matches. The first match wins; null means nobody answers.
static sim_i2c_target_t *i2c_find(int idx, uint8_t addr) {
    sim_attached_t *a = sim_attached(sim_board);
    for (auto &wire : a->i2c) {
        if (wire.used && same_pin(wire.scl, sim_i2c_pins[idx][0]) && same_pin(wire.sda, sim_i2c_pins[idx][1])
            && wire.target.addr == addr) {
            return &wire.target;
        }
    }
    return NULL;
}

static bool i2c_address(i2c_run_t *r, int idx, uint8_t addr, bool read, sim_i2c_target_t **tg) {
    *tg = i2c_find(idx, addr);
    // The target is asked before the byte is drawn because its answer is the level of the ninth
    // clock. Address 0x3C with a read goes out as 0x79.
    bool ack = *tg != NULL && sim_i2c_target_start(*tg, read, r->t);
    i2c_clocks(r, (uint8_t)((addr << 1) | (read ? 1 : 0)), ack, true);
    return ack;
}

int sim_i2c_transaction(int idx, uint32_t hz, uint8_t addr, const uint8_t *tx, size_t tx_len,
                        uint8_t *rx, size_t rx_len, bool keep_bus) {
    // The clock is read once and all edges are offsets from it; board time moves only at the
    // sim_spend at the end.
    uint64_t t0 = sim_peek_now();
    i2c_run_t r;
    wave_begin(&r.w, sim_i2c_pins[idx], 2);
    r.t = t0;
    // Half a clock period in nanoseconds: 400000 Hz gives 1250, and 0 falls back to 100 kHz, which
    // gives 5000.
    r.h = 500000000ull / (hz ? hz : 100000);
    int result = SIM_I2C_OK;
    sim_i2c_target_t *tg;
    i2c_start(&r, false);
    // With both lengths zero this still sends the address for writing, so an empty transaction
    // works as a probe. A pure read skips this block and uses the start already sent.
    if (tx_len > 0 || rx_len == 0) {
        if (!i2c_address(&r, idx, addr, false, &tg)) {
            result = SIM_I2C_ADDR_NACK;
        } else {
            for (size_t i = 0; i < tx_len; i++) {
                bool ack = sim_i2c_target_write(tg, tx[i]);
                i2c_clocks(&r, tx[i], ack, true);
                // The refused byte has been clocked by now; the remaining bytes are not sent, and
                // the result also suppresses the read phase.
                if (!ack) {
                    result = SIM_I2C_DATA_NACK;
                    break;
                }
            }
        }
        if (result == SIM_I2C_OK && rx_len > 0) {
            i2c_start(&r, true);
        }
    }
    if (result == SIM_I2C_OK && rx_len > 0) {
        if (!i2c_address(&r, idx, addr, true, &tg)) {
            result = SIM_I2C_ADDR_NACK;
        } else {
            for (size_t i = 0; i < rx_len; i++) {
                rx[i] = sim_i2c_target_read(tg);
                // The controller acknowledges all bytes but the last; that final NACK tells the
                // target to let go of SDA. For three bytes the answers are ACK, ACK, NACK.
                i2c_clocks(&r, rx[i], i + 1 < rx_len, false);
            }
        }
    }
    // A failed transaction ends with a stop even if the caller asked to keep the bus, so an error
    // does not leave the bus held.
    if (!keep_bus || result != SIM_I2C_OK) {
        i2c_stop(&r);
        sim_i2c_target_t *any = i2c_find(idx, addr);
        if (any != NULL) {
            sim_i2c_target_stop(any, r.t);
        }
    }
    wave_end(&r.w, r.t);
    sim_spend(r.t - t0);
    return result;
}

// The register block as the address probe uses it: an address byte written to the FIFO,
// a start that sends it (ADDR_ACK or ADDR_NACK_ERR a byte time later), a stop that ends
// the busy state.
struct i2c_block_t {
    uint8_t fifo[MXC_I2C_FIFO_DEPTH];
    int count;
    // Results are computed at once but must appear later: flags_pending waits for flags_at, and
    // the busy bit reads as set until busy_until.
    uint64_t flags_at, busy_until;
    uint32_t flags_pending;
    bool holding;         // between a start and its stop
    uint8_t addr;
};
static i2c_block_t i2c_blocks[SIM_I2C_COUNT];
static const uint32_t i2c_bases[SIM_I2C_COUNT] = {MXC_BASE_I2C0, MXC_BASE_I2C1, MXC_BASE_I2C2};

static int i2c_index(uint32_t addr) {
    for (int i = 0; i < SIM_I2C_COUNT; i++) {
        // The subtraction is unsigned, so an address below the base wraps to a huge value and this
        // one comparison checks both ends of the block.
        if (addr - i2c_bases[i] < MXC_I2C_REGS_SIZE) {
            return i;
        }
    }
    return 0;
}

static uint32_t i2c_reg(int idx, size_t off) {
    return sim_reg_word(i2c_bases[idx] + (uint32_t)off)[0];
}

static uint32_t i2c_block_hz(int idx) {
    // The registers hold the low and high phase lengths minus one. With a 120 MHz core clock and
    // 299 in both, 60 MHz / 600 gives 100 kHz.
    uint32_t lo = i2c_reg(idx, offsetof(mxc_i2c_regs_t, clklo)) + 1, hi = i2c_reg(idx, offsetof(mxc_i2c_regs_t, clkhi)) + 1;
    return (SystemCoreClock / 2) / (lo + hi);
}

// Runs first in i2c_read and i2c_write, so a program polling intfl0 sees a flag no earlier than
// its time. At 100 kHz an address result appears 95 us after a fresh start: 5 us for the start and
// 90 us for nine clocks.
static void i2c_settle(int idx, uint64_t now) {
    i2c_block_t *k = &i2c_blocks[idx];
    if (k->flags_pending != 0 && now >= k->flags_at) {
        sim_reg_word(i2c_bases[idx] + offsetof(mxc_i2c_regs_t, intfl0))[0] |= k->flags_pending;
        k->flags_pending = 0;
    }
}

static uint32_t i2c_read(uint32_t addr, uint32_t stored) {
    int idx = i2c_index(addr);
    size_t off = addr - i2c_bases[idx];
    uint64_t now = sim_peek_now();
    i2c_settle(idx, now);
    i2c_block_t *k = &i2c_blocks[idx];
    switch (off) {
        case offsetof(mxc_i2c_regs_t, status):
            return (k->holding || now < k->busy_until) ? MXC_F_I2C_STATUS_BUSY : 0;
        case offsetof(mxc_i2c_regs_t, intfl0):
            // `stored` was passed in before i2c_settle ran, so the word is read again to include a
            // flag that has just become due.
            return sim_reg_word(addr)[0];
        case offsetof(mxc_i2c_regs_t, fifo):
            return 0;
        default:
            return stored;
    }
}

static void i2c_write(uint32_t addr, uint32_t *stored, uint32_t value) {
    int idx = i2c_index(addr);
    size_t off = addr - i2c_bases[idx];
    i2c_block_t *k = &i2c_blocks[idx];
    uint64_t now = sim_peek_now();
    i2c_settle(idx, now);
    switch (off) {
        case offsetof(mxc_i2c_regs_t, intfl0):
        case offsetof(mxc_i2c_regs_t, intfl1):
            *stored &= ~value;
            // Writing 1 clears a flag. One that is still pending is cancelled too, otherwise it
            // would turn up after the program had cleared it.
            if (off == offsetof(mxc_i2c_regs_t, intfl0)) {
                k->flags_pending &= ~value;
            }
            return;
        case offsetof(mxc_i2c_regs_t, fifo):
            if (k->count < MXC_I2C_FIFO_DEPTH) {
                k->fifo[k->count++] = (uint8_t)value;
            }
            return;
        case offsetof(mxc_i2c_regs_t, rxctrl0):
        case offsetof(mxc_i2c_regs_t, txctrl0):
            // Both control registers share the branch, but only the transmit side holds bytes
            // here. The flush bit is left out of the stored value, so a program that waits for it
            // to drop finds the flush complete.
            if (value & MXC_F_I2C_TXCTRL0_FLUSH) {
                if (off == offsetof(mxc_i2c_regs_t, txctrl0)) {
                    k->count = 0;
                }
            }
            *stored = value & ~MXC_F_I2C_TXCTRL0_FLUSH;
            return;
        // Unlike sim_i2c_transaction this spends no board time: edges are logged ahead, and the
        // program learns the outcome by polling the status and flag registers.
        case offsetof(mxc_i2c_regs_t, mstctrl): {
            uint32_t ctrl = i2c_reg(idx, offsetof(mxc_i2c_regs_t, ctrl));
            bool controller = (ctrl & (MXC_F_I2C_CTRL_EN | MXC_F_I2C_CTRL_MST_MODE)) == (MXC_F_I2C_CTRL_EN | MXC_F_I2C_CTRL_MST_MODE);
            // A command given while the previous one is still on the wires begins where that one
            // ends, so a stop requested early lands after the address byte.
            uint64_t t = now > k->busy_until ? now : k->busy_until;
            if (controller && (value & (MXC_F_I2C_MSTCTRL_START | MXC_F_I2C_MSTCTRL_RESTART)) && k->count > 0) {
                // Send the address byte and see whether anyone answers.
                uint8_t byte = k->fifo[0];
                memmove(k->fifo, k->fifo + 1, (size_t)--k->count);
                i2c_run_t r;
                wave_begin(&r.w, sim_i2c_pins[idx], 2);
                r.t = t;
                r.h = 500000000ull / i2c_block_hz(idx);
                sim_i2c_target_t *tg;
                // A start without a stop since the last one is drawn as a repeated start.
                i2c_start(&r, k->holding);
                bool ack = i2c_address(&r, idx, (uint8_t)(byte >> 1), (byte & 1) != 0, &tg);
                wave_end(&r.w, r.t);
                // The bus stays held after a NACK as well; it reads as busy until the program
                // writes a stop or disables the block.
                k->holding = true;
                k->addr = (uint8_t)(byte >> 1);
                k->flags_pending |= ack ? MXC_F_I2C_INTFL0_ADDR_ACK : MXC_F_I2C_INTFL0_ADDR_NACK_ERR;
                k->flags_at = r.t;
                k->busy_until = r.t;
            }
            if ((value & MXC_F_I2C_MSTCTRL_STOP) && k->holding) {
                i2c_run_t r;
                wave_begin(&r.w, sim_i2c_pins[idx], 2);
                r.t = t;
                r.h = 500000000ull / i2c_block_hz(idx);
                i2c_stop(&r);
                wave_end(&r.w, r.t);
                // The stop goes to whichever target has the address of the last start, and finding
                // none is normal after a NACK.
                sim_i2c_target_t *tg = i2c_find(idx, k->addr);
                if (tg != NULL) {
                    sim_i2c_target_stop(tg, r.t);
                }
                k->holding = false;
                k->busy_until = r.t;
                k->flags_pending |= MXC_F_I2C_INTFL0_STOP;
                k->flags_at = r.t;
            }
            *stored = 0;
            return;
        }
        case offsetof(mxc_i2c_regs_t, ctrl):
            *stored = value;
            // Disabling the block abandons a held bus and queued bytes without drawing a stop.
            if (!(value & MXC_F_I2C_CTRL_EN)) {
                k->holding = false;
                k->count = 0;
            }
            return;
        default:
            *stored = value;
    }
}

// Clears all three blocks, which is why the other two models have no boot hook. It also looks up
// the trace area, since sim_trace_event uses only an area found earlier.
static void i2c_boot(void) {
    memset(i2c_blocks, 0, sizeof(i2c_blocks));
    sim_trace(sim_board);
}

const sim_model_t sim_model_i2c0 = {"i2c0", MXC_BASE_I2C0, MXC_I2C_REGS_SIZE, i2c_read, i2c_write, NULL, NULL, i2c_boot};
const sim_model_t sim_model_i2c1 = {"i2c1", MXC_BASE_I2C1, MXC_I2C_REGS_SIZE, i2c_read, i2c_write, NULL, NULL, NULL};
const sim_model_t sim_model_i2c2 = {"i2c2", MXC_BASE_I2C2, MXC_I2C_REGS_SIZE, i2c_read, i2c_write, NULL, NULL, NULL};

// ---- SPI ----
enum { SCK = 0, MOSI = 1, MISO = 2 };

void sim_spi_transaction(int idx, uint32_t hz, int mode, const uint8_t *tx, uint8_t dummy,
                         uint8_t *rx, size_t len, bool deassert) {
    (void)deassert;   // the target select is a GPIO the program drives
    uint64_t t0 = sim_peek_now();
    sim_attached_t *a = sim_attached(sim_board);
    sim_spi_wire_t *dev = NULL;
    const sim_pin_ref_t *pins = sim_spi_pins[idx];
    if (a->spi.used && same_pin(a->spi.sck, pins[0])) {
        // A device wired without a chip select counts as always selected; otherwise its select
        // line must be low. An unselected device leaves `dev` null and each byte reads as 0xFF.
        bool selected = a->spi.cs.port == SIM_NO_PORT || !a->spi.cs_high;
        if (selected) {
            dev = &a->spi;
        }
    }
    // Bit 1 of the mode is the idle level of the clock, bit 0 the edge that samples. Mode 3
    // therefore idles high and samples on the second edge.
    bool cpol = (mode & 2) != 0, cpha = (mode & 1) != 0;
    uint64_t h = 500000000ull / (hz ? hz : 1000000);
    // Above 500 MHz the division gives 0, which would put all edges at one instant and take no
    // time.
    if (h == 0) {
        h = 1;
    }
    wave_t w;
    wave_begin(&w, pins, 3);
    uint64_t t = t0;
    wave_set(&w, SCK, cpol, t);
    for (size_t i = 0; i < len; i++) {
        uint8_t out = tx != NULL ? tx[i] : dummy;
        // The device gets the whole byte before its bits are drawn, because MISO can be drawn only
        // once the reply is known.
        uint8_t in = dev != NULL ? sim_spi_flash_exchange(&dev->flash, out, t) : 0xFF;
        if (rx != NULL) {
            rx[i] = in;
        }
        for (int b = 7; b >= 0; b--) {
            bool mo = (out >> b) & 1, mi = (in >> b) & 1;
            // With phase 0 the data is set up while the clock idles and sampled at the leading
            // edge, t + h. With phase 1 the leading edge comes first, data follows 1 ns later, and
            // the trailing edge at t + h samples it. Both take 2h per bit.
            if (!cpha) {
                wave_set(&w, MOSI, mo, t);
                wave_set(&w, MISO, mi, t, 4);
                wave_set(&w, SCK, !cpol, t + h);
                wave_set(&w, SCK, cpol, t + 2 * h);
            } else {
                wave_set(&w, SCK, !cpol, t);
                wave_set(&w, MOSI, mo, t + 1);
                wave_set(&w, MISO, mi, t + 1, 4);
                wave_set(&w, SCK, cpol, t + h);
            }
            t += 2 * h;
        }
    }
    wave_end(&w, t);
    sim_spend(t - t0);
}

// ---- UART ----
sim_uart_link_t *sim_uart_links(sim_board_t *b) {
    static sim_board_t *cached_board;
    static sim_uart_link_t *cached;
    // The area is looked up by name once per board and then reused, since this is called on each
    // UART access. Passing another board replaces the cached one.
    if (b != cached_board) {
        cached = (sim_uart_link_t *)sim_board_ext(b, "uart_links", sizeof(sim_uart_link_t) * SIM_UART_COUNT);
        cached_board = b;
    }
    return cached;
}

size_t sim_uart_ring_count(const sim_uart_ring_t *r) {
    return __atomic_load_n(&r->head, __ATOMIC_ACQUIRE) - __atomic_load_n(&r->tail, __ATOMIC_ACQUIRE);
}

size_t sim_uart_ring_put(sim_uart_ring_t *r, const uint8_t *p, size_t n) {
    // For a single producer: `head` is its own index and needs no atomic load, while `tail`
    // belongs to the consumer. The indices count upward and are reduced only when indexing, so
    // head - tail is the fill level even after they wrap.
    uint32_t head = r->head, tail = __atomic_load_n(&r->tail, __ATOMIC_ACQUIRE);
    size_t i = 0;
    for (; i < n && head - tail < SIM_UART_RING; i++) {
        r->data[head++ % SIM_UART_RING] = p[i];
    }
    // Published after the bytes are in place, so a consumer that sees the new head also sees the
    // data. A full ring takes fewer than n bytes, and the return value says how many. Waking a
    // waiter on `seq` is left to the caller.
    __atomic_store_n(&r->head, head, __ATOMIC_RELEASE);
    __atomic_add_fetch(&r->seq, 1, __ATOMIC_ACQ_REL);
    return i;
}

size_t sim_uart_ring_get(sim_uart_ring_t *r, uint8_t *p, size_t n) {
    uint32_t tail = r->tail, head = __atomic_load_n(&r->head, __ATOMIC_ACQUIRE);
    size_t i = 0;
    for (; i < n && tail != head; i++) {
        p[i] = r->data[tail++ % SIM_UART_RING];
    }
    // The slots are handed back only after their bytes are copied out; an earlier store would let
    // the producer overwrite them.
    __atomic_store_n(&r->tail, tail, __ATOMIC_RELEASE);
    __atomic_add_fetch(&r->seq, 1, __ATOMIC_ACQ_REL);
    return i;
}

#define IBRO_HZ 7372800u
// Both FIFOs keep their oldest byte at index 0 and move down on removal. The byte being sent has
// already left `tx` and sits in shift_byte until frame_end. An rx_next of 0 means no frame is
// arriving; otherwise it is the end time of the current one.
struct uart_block_t {
    uint8_t tx[MXC_UART_FIFO_DEPTH], rx[MXC_UART_FIFO_DEPTH];
    int tx_count, rx_count;
    bool shifting;
    uint8_t shift_byte;
    uint64_t frame_end, rx_next;
    uint32_t flags;       // sticky error flags (overrun, framing)
};
static uart_block_t uart_blocks[SIM_UART_COUNT];
static const uint32_t uart_bases[SIM_UART_COUNT] = {MXC_BASE_UART0, MXC_BASE_UART1, MXC_BASE_UART2, MXC_BASE_UART3};
static const IRQn_Type uart_irqs[SIM_UART_COUNT] = {UART0_IRQn, UART1_IRQn, UART2_IRQn, UART3_IRQn};

static int uart_index(uint32_t addr) {
    for (int i = 0; i < SIM_UART_COUNT; i++) {
        if (addr - uart_bases[i] < MXC_UART_REGS_SIZE) {
            return i;
        }
    }
    return 0;
}

static uint32_t uart_reg(int idx, size_t off) {
    return sim_reg_word(uart_bases[idx] + (uint32_t)off)[0];
}

static bool uart_enabled(int idx) {
    return (uart_reg(idx, offsetof(mxc_uart_regs_t, ctrl)) & MXC_F_UART_CTRL_ENABLE) != 0;
}

struct uart_frame_t {
    int data_bits, parity;   // parity: 0 none, 1 even, 2 odd
    int stop_bits;
    uint64_t bit_ns;
};

static uart_frame_t uart_frame(int idx) {
    uint32_t ctrl = uart_reg(idx, offsetof(mxc_uart_regs_t, ctrl));
    uint32_t div = uart_reg(idx, offsetof(mxc_uart_regs_t, clkdiv)), osr = uart_reg(idx, offsetof(mxc_uart_regs_t, osr));
    uart_frame_t f;
    // The size field runs from 0 to 3 and stands for 5 to 8 data bits.
    f.data_bits = 5 + (int)((ctrl >> MXC_F_UART_CTRL_CHAR_SIZE_POS) & 3);
    f.parity = (ctrl & MXC_F_UART_CTRL_PAR_EN) ? ((ctrl & MXC_F_UART_CTRL_PAR_ODD) ? 2 : 1) : 0;
    f.stop_bits = (ctrl & MXC_F_UART_CTRL_STOPBITS) ? 2 : 1;
    // Zero registers fall back to 1 and 16, which keeps the bit time above zero. A divider of 4
    // with 16 samples is 64 cycles, or 8680 ns per bit, close to 115200 baud.
    uint64_t cycles = (uint64_t)(div ? div : 1) * (osr ? osr : 16);
    f.bit_ns = cycles * 1000000000ull / IBRO_HZ;
    return f;
}

static uint64_t frame_ns(const uart_frame_t &f) {
    // The leading 1 is the start bit. Eight data bits without parity and with one stop bit make 10
    // bits, 86800 ns at 8680 ns per bit.
    return f.bit_ns * (uint64_t)(1 + f.data_bits + (f.parity ? 1 : 0) + f.stop_bits);
}

// One frame on a line: start bit, data bits from the least significant, parity, stop bits.
static void log_frame(sim_pin_ref_t pin, const uart_frame_t &f, uint8_t byte, uint64_t t, uint8_t driver) {
    wave_t w;
    wave_begin(&w, &pin, 1);
    wave_set(&w, 0, false, t, driver);
    int ones = 0;
    for (int i = 0; i < f.data_bits; i++) {
        bool b = (byte >> i) & 1;
        ones += b;
        wave_set(&w, 0, b, t + f.bit_ns * (uint64_t)(1 + i), driver);
    }
    uint64_t at = t + f.bit_ns * (uint64_t)(1 + f.data_bits);
    if (f.parity) {
        // Even parity makes the total number of ones even. 0x07 has three ones, so its parity bit
        // is 1 for even and 0 for odd.
        bool p = f.parity == 1 ? (ones & 1) : !(ones & 1);
        wave_set(&w, 0, p, at, driver);
        at += f.bit_ns;
    }
    // The stop bits need just this rise; their number shows in frame_ns, which decides when the
    // next frame may begin.
    wave_set(&w, 0, true, at, driver);
}

static void uart_rx_push(int idx, uint8_t byte) {
    uart_block_t *u = &uart_blocks[idx];
    if (u->rx_count < MXC_UART_FIFO_DEPTH) {
        u->rx[u->rx_count++] = byte;
    } else {
        // A byte arriving at a full FIFO is lost, and the overrun flag stays until the program
        // writes it back to intfl.
        u->flags |= MXC_F_UART_INTFL_RX_OV;
    }
}

// The scripted responder: collects a line, answers the first entry that matches it.
static void script_feed(sim_uart_wire_t *p, sim_uart_link_t *link, uint8_t byte) {
    if (byte == '\r' || byte == '\n') {
        // Either character ends a line, so the second half of a CR LF pair arrives as an empty
        // line and must not trigger a reply.
        if (p->line_len == 0) {
            return;
        }
        p->line[p->line_len] = 0;
        // The script is a run of request and reply strings, each ended by a zero; an empty request
        // ends it. For "AT", "OK" the request is at 0, the reply at 3 and the next request at 6.
        const char *s = p->script, *end = p->script + SIM_UART_SCRIPT_SIZE;
        while (s < end && *s != 0) {
            const char *req = s;
            const char *reply = req + strnlen(req, (size_t)(end - req)) + 1;
            // A request whose terminator is missing would put the reply past the end of the
            // script.
            if (reply >= end) {
                break;
            }
            size_t rlen = strnlen(reply, (size_t)(end - reply));
            // The first match wins, so a "*" entry answers any line and hides the entries behind
            // it. The reply goes to the receive ring, from which uart_advance delivers it at line
            // speed.
            if (strcmp(req, "*") == 0 || strcmp(req, p->line) == 0) {
                sim_uart_ring_put(&link->to_board, (const uint8_t *)reply, rlen);
                break;
            }
            s = reply + rlen + 1;
        }
        p->line_len = 0;
        return;
    }
    // Keeps one place for the terminator; further characters of an overlong line are dropped.
    if (p->line_len + 1 < SIM_UART_LINE_SIZE) {
        p->line[p->line_len++] = (char)byte;
    }
}

// Called once a frame has fully left the chip, with its start time worked out backwards. Loopback
// receives the byte at that same moment, while a script's answer still needs frames of its own.
static void uart_sent(int idx, uint8_t byte, uint64_t start) {
    sim_attached_t *a = sim_attached(sim_board);
    sim_uart_wire_t *peer = &a->uart[idx];
    sim_uart_link_t *link = &sim_uart_links(sim_board)[idx];
    uart_frame_t f = uart_frame(idx);
    log_frame(sim_uart_pins[idx][0], f, byte, start, 0);
    switch (peer->peer) {
        case sim_uart_peer::loopback:
            log_frame(sim_uart_pins[idx][1], f, byte, start, 4);
            uart_rx_push(idx, byte);
            break;
        case sim_uart_peer::script:
            script_feed(peer, link, byte);
            break;
        case sim_uart_peer::pty:
            sim_uart_ring_put(&link->to_host, &byte, 1);
            sim_futex_wake(&link->to_host.seq);
            break;
        default:
            break;
    }
}

static void uart_start_next(int idx, uint64_t t) {
    uart_block_t *u = &uart_blocks[idx];
    if (u->tx_count == 0) {
        u->shifting = false;
        return;
    }
    u->shift_byte = u->tx[0];
    memmove(u->tx, u->tx + 1, (size_t)--u->tx_count);
    u->shifting = true;
    // `t` is the end of the previous frame when bytes follow on, or the present when the line was
    // idle, so queued bytes go out without gaps.
    u->frame_end = t + frame_ns(uart_frame(idx));
}

static uint32_t uart_intfl(int idx) {
    uart_block_t *u = &uart_blocks[idx];
    // The low four bits of ctrl set the receive threshold, with 0 treated as 1. The threshold and
    // half-empty flags are computed from the fill levels each time, so writing intfl does not
    // clear them; only moving bytes does.
    uint32_t thd = uart_reg(idx, offsetof(mxc_uart_regs_t, ctrl)) & 0xF;
    uint32_t fl = u->flags;
    if (u->rx_count > 0 && (uint32_t)u->rx_count >= (thd ? thd : 1)) {
        fl |= MXC_F_UART_INTFL_RX_THD;
    }
    if (u->tx_count <= MXC_UART_FIFO_DEPTH / 2) {
        fl |= MXC_F_UART_INTFL_TX_HE;
    }
    return fl;
}

static void uart_advance(int idx, uint64_t now) {
    uart_block_t *u = &uart_blocks[idx];
    if (!uart_enabled(idx)) {
        return;
    }
    // Several frames may have ended since the last call. Each next one starts at the end of the
    // one before, not at `now`, so a late call does not stretch the timing.
    while (u->shifting && now >= u->frame_end) {
        uint64_t end = u->frame_end;
        uart_sent(idx, u->shift_byte, end - frame_ns(uart_frame(idx)));
        uart_start_next(idx, end);
    }
    sim_uart_link_t *link = &sim_uart_links(sim_board)[idx];
    uint64_t fns = frame_ns(uart_frame(idx));
    for (;;) {
        // A waiting byte starts its frame now and stays in the ring until the frame ends.
        // Transmission is handled first, so a script reply produced above can start here in the
        // same call.
        if (u->rx_next == 0) {
            if (sim_uart_ring_count(&link->to_board) == 0) {
                break;
            }
            u->rx_next = now + fns;
        }
        if (now < u->rx_next) {
            break;
        }
        uint8_t byte;
        if (sim_uart_ring_get(&link->to_board, &byte, 1) == 1) {
            log_frame(sim_uart_pins[idx][1], uart_frame(idx), byte, u->rx_next - fns, 4);
            uart_rx_push(idx, byte);
        }
        // With more bytes waiting, the next frame follows directly on this one; otherwise the line
        // goes idle.
        u->rx_next = sim_uart_ring_count(&link->to_board) > 0 ? u->rx_next + fns : 0;
    }
    uint32_t inten = uart_reg(idx, offsetof(mxc_uart_regs_t, inten));
    // The interrupt is raised again on each pass while an enabled condition holds, so a handler
    // that leaves bytes in the FIFO gets called again.
    if (uart_intfl(idx) & inten) {
        sim_irq_set_pending(uart_irqs[idx]);
    }
}

static uint32_t uart_read(uint32_t addr, uint32_t stored) {
    int idx = uart_index(addr);
    size_t off = addr - uart_bases[idx];
    uart_block_t *u = &uart_blocks[idx];
    // Catching up comes first, so the status, flags and FIFO include frames that ended since the
    // last access.
    uart_advance(idx, sim_peek_now());
    switch (off) {
        case offsetof(mxc_uart_regs_t, status): {
            uint32_t s = 0;
            if (u->shifting || u->tx_count > 0) s |= MXC_F_UART_STATUS_TX_BUSY;
            if (u->rx_next != 0) s |= MXC_F_UART_STATUS_RX_BUSY;
            if (u->rx_count == 0) s |= MXC_F_UART_STATUS_RX_EM;
            if (u->rx_count == MXC_UART_FIFO_DEPTH) s |= MXC_F_UART_STATUS_RX_FULL;
            if (u->tx_count == 0) s |= MXC_F_UART_STATUS_TX_EM;
            if (u->tx_count == MXC_UART_FIFO_DEPTH) s |= MXC_F_UART_STATUS_TX_FULL;
            s |= (uint32_t)u->rx_count << MXC_F_UART_STATUS_RX_LVL_POS;
            s |= (uint32_t)u->tx_count << MXC_F_UART_STATUS_TX_LVL_POS;
            return s;
        }
        case offsetof(mxc_uart_regs_t, intfl):
            return uart_intfl(idx);
        case offsetof(mxc_uart_regs_t, fifo): {
            if (u->rx_count == 0) {
                return 0;
            }
            uint8_t b = u->rx[0];
            memmove(u->rx, u->rx + 1, (size_t)--u->rx_count);
            return b;
        }
        default:
            return stored;
    }
}

static void uart_write(uint32_t addr, uint32_t *stored, uint32_t value) {
    int idx = uart_index(addr);
    size_t off = addr - uart_bases[idx];
    uart_block_t *u = &uart_blocks[idx];
    uint64_t now = sim_peek_now();
    // Frames up to now finish under the old settings; storing a new divider or format first would
    // change the length of frames already past.
    uart_advance(idx, now);
    switch (off) {
        case offsetof(mxc_uart_regs_t, fifo):
            if (u->tx_count < MXC_UART_FIFO_DEPTH) {
                u->tx[u->tx_count++] = (uint8_t)value;
            }
            // When a frame is in progress, uart_advance picks the byte up at its end. Bytes
            // written while the UART is disabled wait for the enable.
            if (!u->shifting && uart_enabled(idx)) {
                uart_start_next(idx, now);
            }
            return;
        case offsetof(mxc_uart_regs_t, intfl):
            u->flags &= ~value;
            return;
        case offsetof(mxc_uart_regs_t, ctrl):
            if (value & MXC_F_UART_CTRL_RX_FLUSH) {
                u->rx_count = 0;
            }
            if (value & MXC_F_UART_CTRL_TX_FLUSH) {
                u->tx_count = 0;
            }
            *stored = value & ~(MXC_F_UART_CTRL_RX_FLUSH | MXC_F_UART_CTRL_TX_FLUSH);
            // Disabling drops both FIFOs and the frame in progress, which is neither logged nor
            // delivered to the peer. Bytes still in the outside ring stay there.
            if (!(value & MXC_F_UART_CTRL_ENABLE)) {
                u->shifting = false;
                u->tx_count = u->rx_count = 0;
                u->rx_next = 0;
            } else if (!u->shifting) {
                uart_start_next(idx, now);
            }
            return;
        case offsetof(mxc_uart_regs_t, inten):
            *stored = value;
            // A condition that already holds must raise its interrupt at the moment it is enabled,
            // so the check runs again with the new mask.
            uart_advance(idx, now);
            return;
        default:
            *stored = value;
    }
}

// The earliest time at which some enabled UART has work, or UINT64_MAX when there is none. It
// covers all four instances.
static uint64_t uart_next_deadline(void) {
    uint64_t dl = UINT64_MAX;
    for (int i = 0; i < SIM_UART_COUNT; i++) {
        if (!uart_enabled(i)) {
            continue;
        }
        uart_block_t *u = &uart_blocks[i];
        if (u->shifting && u->frame_end < dl) {
            dl = u->frame_end;
        }
        if (u->rx_next != 0 && u->rx_next < dl) {
            dl = u->rx_next;
        } else if (u->rx_next == 0 && sim_uart_ring_count(&sim_uart_links(sim_board)[i].to_board) > 0) {
            // Input is waiting but its frame has not begun, so the deadline is the present; the
            // update that follows starts the frame and gives it an end time.
            uint64_t soon = sim_peek_now();
            if (soon < dl) {
                dl = soon;
            }
        }
    }
    return dl;
}

static void uart_update(uint64_t now) {
    for (int i = 0; i < SIM_UART_COUNT; i++) {
        uart_advance(i, now);
    }
}

static void uart_boot(void) {
    memset(uart_blocks, 0, sizeof(uart_blocks));
    sim_uart_links(sim_board);
}

// The deadline, update and boot hooks loop over all four UARTs, so only this entry carries them;
// repeating them on the others would do the same work again.
const sim_model_t sim_model_uart0 = {"uart0", MXC_BASE_UART0, MXC_UART_REGS_SIZE, uart_read, uart_write, uart_next_deadline, uart_update, uart_boot};
const sim_model_t sim_model_uart1 = {"uart1", MXC_BASE_UART1, MXC_UART_REGS_SIZE, uart_read, uart_write, NULL, NULL, NULL};
const sim_model_t sim_model_uart2 = {"uart2", MXC_BASE_UART2, MXC_UART_REGS_SIZE, uart_read, uart_write, NULL, NULL, NULL};
const sim_model_t sim_model_uart3 = {"uart3", MXC_BASE_UART3, MXC_UART_REGS_SIZE, uart_read, uart_write, NULL, NULL, NULL};

// ---- pin trace ----
static sim_board_t *trace_board;
static sim_trace_t *trace_area;

sim_trace_t *sim_trace(sim_board_t *b) {
    // The cache is at file level, reached here through references, because sim_trace_event has to
    // read it without making the lookup itself.
    static sim_board_t *&cached_board = trace_board;
    static sim_trace_t *&cached = trace_area;
    if (b != cached_board) {
        cached = (sim_trace_t *)sim_board_ext(b, "trace", sizeof(sim_trace_t));
        cached_board = b;
    }
    return cached;
}

void sim_trace_event(sim_board_t *b, int port, int pin, uint8_t level, uint64_t t_ns) {
    // Called with the board lock held: only a trace area looked up before is used.
    sim_trace_t *tr = b == trace_board ? trace_area : NULL;
    if (tr == NULL || !__atomic_load_n(&tr->on, __ATOMIC_ACQUIRE) || port >= SIM_GPIO_PORTS
        || !(tr->mask[port] & (1u << pin))) {
        return;
    }
    // A full trace waits for the outside to take events (board time does not move).
    for (int tries = 0; tr->head - __atomic_load_n(&tr->tail, __ATOMIC_ACQUIRE) >= SIM_TRACE_EVENTS; tries++) {
        // Waits of up to 10 ms, at most 200 of them, bound the delay to about two seconds. After
        // that, or once tracing is switched off, the event is dropped and counted.
        if (tries >= 200 || !__atomic_load_n(&tr->on, __ATOMIC_ACQUIRE)) {
            tr->dropped++;
            return;
        }
        uint32_t seq = __atomic_load_n(&tr->seq, __ATOMIC_ACQUIRE);
        // `seq` is loaded after the full check, so a change in between can be missed; the time
        // limit makes sure the loop looks again.
        sim_futex_wait(&tr->seq, seq, 10000000ull);
    }
    sim_trace_event_t *e = &tr->ev[tr->head % SIM_TRACE_EVENTS];
    e->t_ns = t_ns;
    e->port = (uint8_t)port;
    e->pin = (uint8_t)pin;
    e->level = level;
    // The head moves only after the event is filled in, so a reader that sees the new count finds
    // a complete entry.
    __atomic_store_n(&tr->head, tr->head + 1, __ATOMIC_RELEASE);
}
