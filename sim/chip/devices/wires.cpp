// Pin-level decoders between the pads and the attached device models: an I2C target state
// machine on SCL/SDA edges, an SPI target on clock edges, 1-Wire slots classified by how long
// the controller holds the line low, and touch pads that keep their charge for a while.
#include "sim/chip/devices/attached.h"
#include "sim/chip/board.h"
#include <string.h>

// Lets the device models take part in pad resolution: sim_wires_drive reports what they put on one
// port's pins, and once the pads are resolved sim_wires_observe passes the new state to the
// decoders. Each decoder keeps the levels it saw last, so it can react to edges. When a device
// changes its own output, the result is a mask of ports to resolve again, with bit n for port n.
// Timed changes go through sim_wires_next_deadline and sim_wires_advance, while touch pads count
// input reads in sim_wires_read_in. All of them work on the board's one sim_attached_t.
sim_attached_t *sim_attached(sim_board_t *b) {
    // Looked up once per process: every pad update asks.
    static sim_board_t *cached_board;
    static sim_attached_t *cached;
    if (b != cached_board) {
        cached = (sim_attached_t *)sim_board_ext(b, "devices", sizeof(sim_attached_t));
        cached_board = b;
    }
    return cached;
}

static bool on_port(sim_pin_ref_t p, int port) {
    return p.port == port;
}

static uint32_t bit_of(sim_pin_ref_t p) {
    return 1u << p.pin;
}

static bool level_of(sim_board_t *b, sim_pin_ref_t p) {
    // The port check comes first because it guards the array index; a pin on no valid port reads
    // low.
    return p.port < SIM_GPIO_PORTS && (b->pads[p.port].high & bit_of(p)) != 0;
}

void sim_wires_drive(sim_board_t *b, int port, sim_wire_drive_t *out) {
    memset(out, 0, sizeof(*out));
    sim_attached_t *a = sim_attached(b);
    if (a == NULL) {
        return;
    }
    for (auto &w : a->i2c) {
        if (!w.used) {
            continue;
        }
        // The bus has its pull-up resistors wherever a device sits on it.
        if (on_port(w.scl, port)) {
            out->pull_up |= bit_of(w.scl);
            if (w.hold_scl_low) {
                out->pull_low |= bit_of(w.scl);
            }
        }
        if (on_port(w.sda, port)) {
            out->pull_up |= bit_of(w.sda);
            if (w.hold_sda_low) {
                out->pull_low |= bit_of(w.sda);
            }
        }
    }
    if (a->spi.used && on_port(a->spi.miso, port) && a->spi.miso_driven) {
        out->drive_en |= bit_of(a->spi.miso);
        if (a->spi.miso_high) {
            out->drive_high |= bit_of(a->spi.miso);
        }
    }
    for (auto &w : a->onewire) {
        if (w.used && on_port(w.dq, port)) {
            out->pull_up |= bit_of(w.dq);
            if (w.pulling) {
                out->pull_low |= bit_of(w.dq);
            }
        }
    }
    for (auto &w : a->touch) {
        if (!w.used || !on_port(w.pad, port)) {
            continue;
        }
        // chip_driving and reads_left are kept by touch_observe and sim_wires_read_in. Once the
        // count reaches zero, the pad falls through to its resistor below.
        if (!w.chip_driving && w.reads_left > 0) {
            // The released pad still holds the charge the chip left on it.
            out->drive_en |= bit_of(w.pad);
            if (w.charged_high) {
                out->drive_high |= bit_of(w.pad);
            }
        } else if (w.pull_up) {
            out->pull_up |= bit_of(w.pad);
        } else {
            out->pull_down |= bit_of(w.pad);
        }
    }
}

// ---- I2C target on SCL/SDA ----
enum : uint8_t { I2C_IDLE, I2C_RECEIVE, I2C_ACK, I2C_SEND, I2C_MASTER_ACK, I2C_IGNORE };

// Returns the port to resolve again, or 0 if the line already had this state, which lets the
// update rounds come to rest.
static uint32_t i2c_set_sda(sim_i2c_wire_t *w, bool low) {
    if (w->hold_sda_low == low) {
        return 0;
    }
    w->hold_sda_low = low;
    return 1u << w->sda.port;
}

// Runs after the pads are resolved and handles one change of the bus. Bits are sampled when SCL
// rises, and SDA is changed when SCL falls, so the target's own changes do not look like a start
// or stop.
static uint32_t i2c_observe(sim_board_t *b, sim_i2c_wire_t *w, uint64_t t) {
    bool scl = level_of(b, w->scl), sda = level_of(b, w->sda);
    bool scl_rise = scl && !w->scl_high, scl_fall = !scl && w->scl_high;
    bool sda_rise = sda && !w->sda_high, sda_fall = !sda && w->sda_high;
    w->scl_high = scl;
    w->sda_high = sda;
    uint32_t dirty = 0;
    sim_i2c_target_t *tg = &w->target;
    // SCL must have been high before and after the SDA edge. If both lines rose or fell in the
    // same update, it is not a start or stop.
    if (scl && !scl_rise && sda_fall && !w->hold_sda_low) {
        // A start (or repeated start): the address byte follows.
        w->state = I2C_RECEIVE;
        w->bits = 0;
        w->shift = 0;
        w->out = 0xFF;   // 0xFF: this byte is the address
        return dirty;
    }
    if (scl && !scl_rise && sda_rise && !w->hold_sda_low) {
        // The target hears of a stop only if it accepted its address: an unfinished address still
        // has out at 0xFF, and a refused one left the state at I2C_IGNORE.
        if (w->state != I2C_IDLE && w->state != I2C_IGNORE && w->out != 0xFF) {
            sim_i2c_target_stop(tg, t);
        }
        w->state = I2C_IDLE;
        return dirty | i2c_set_sda(w, false);
    }
    if (scl_rise) {
        switch (w->state) {
            case I2C_RECEIVE:
                w->shift = (uint8_t)((w->shift << 1) | (sda ? 1 : 0));
                w->bits++;
                break;
            case I2C_MASTER_ACK:
                if (sda) {
                    w->state = I2C_IGNORE;   // not acknowledged: the controller is done reading
                }
                break;
            default:
                break;
        }
    }
    if (scl_fall) {
        switch (w->state) {
            case I2C_RECEIVE:
                // The falling edge right after a start arrives with bits at 0 and does nothing;
                // only the one after the eighth sampled bit completes the byte.
                if (w->bits == 8) {
                    bool ack;
                    if (w->out == 0xFF) {
                        bool read = w->shift & 1;
                        // The low bit is the direction and the rest the address: 0xA1 is a read
                        // from 0x50. The target is not started for another device's address.
                        ack = (w->shift >> 1) == tg->addr && sim_i2c_target_start(tg, read, t);
                        w->out = read ? 1 : 0;   // from now on: 1 reading, 0 writing
                    } else {
                        ack = sim_i2c_target_write(tg, w->shift);
                    }
                    if (ack) {
                        w->state = I2C_ACK;
                        dirty |= i2c_set_sda(w, true);
                    } else {
                        w->state = I2C_IGNORE;
                    }
                }
                break;
            case I2C_ACK:
                // This is the falling edge that ends the acknowledge clock, so SDA is freed before
                // the next byte begins.
                dirty |= i2c_set_sda(w, false);
                if (w->stretch_us > 0) {
                    // Holds the clock after each acknowledged byte; sim_wires_advance lets it go.
                    // A stretch_us of 50 ends 50000 ns after this edge.
                    w->hold_scl_low = true;
                    w->scl_release_ns = t + (uint64_t)w->stretch_us * 1000u;
                    dirty |= 1u << w->scl.port;
                }
                if (w->out == 1) {
                    w->state = I2C_SEND;
                    w->shift = sim_i2c_target_read(tg);
                    w->bits = 0;
                    // A read puts its top bit out at once, before the controller's next rising
                    // edge. A 1 is sent by releasing the line, a 0 by pulling it low.
                    dirty |= i2c_set_sda(w, !(w->shift & 0x80));
                } else {
                    w->state = I2C_RECEIVE;
                    w->bits = 0;
                    w->shift = 0;
                }
                break;
            case I2C_SEND:
                // Bit 7 is already out, so the first edge here sends bit 6: with 0xA0, bits
                // becomes 1, bit 6 is 0 and SDA is pulled low. The eighth edge frees SDA for the
                // controller's acknowledge.
                if (++w->bits < 8) {
                    dirty |= i2c_set_sda(w, !((w->shift << w->bits) & 0x80));
                } else {
                    dirty |= i2c_set_sda(w, false);
                    w->state = I2C_MASTER_ACK;
                }
                break;
            case I2C_MASTER_ACK:
                w->state = I2C_SEND;
                w->shift = sim_i2c_target_read(tg);
                w->bits = 0;
                dirty |= i2c_set_sda(w, !(w->shift & 0x80));
                break;
            default:
                break;
        }
    }
    return dirty;
}

// ---- SPI target on SCK/MOSI/MISO with a chip-select line ----
static uint32_t spi_drive(sim_spi_wire_t *w, bool driven, bool high) {
    if (w->miso_driven == driven && w->miso_high == high) {
        return 0;
    }
    w->miso_driven = driven;
    w->miso_high = high;
    return w->miso.port < SIM_GPIO_PORTS ? 1u << w->miso.port : 0;
}

static uint32_t spi_observe(sim_board_t *b, sim_spi_wire_t *w, uint64_t t) {
    // Without a chip-select line the chip counts as selected.
    bool cs = w->cs.port == SIM_NO_PORT ? false : level_of(b, w->cs);
    bool sck = level_of(b, w->sck);
    uint32_t dirty = 0;
    if (cs != w->cs_high) {
        w->cs_high = cs;
        if (!cs) {
            w->idle_high = sck;   // the clock's idle level gives the polarity
            w->sck_high = sck;
            sim_spi_flash_select(&w->flash, true, t);
            w->bits = 0;
            w->shift = 0;
            w->out = sim_spi_flash_peek(&w->flash, t);
            // Phase 0 samples on the first clock edge, so bit 7 must be out already. In phase 1
            // the first edge shifts it out, and the line stays high until then.
            if (w->cpha == 0) {
                dirty |= spi_drive(w, true, w->out & 0x80);
            } else {
                dirty |= spi_drive(w, true, true);
            }
        } else {
            sim_spi_flash_select(&w->flash, false, t);
            dirty |= spi_drive(w, false, false);
        }
        return dirty;
    }
    if (cs || sck == w->sck_high) {
        return 0;
    }
    w->sck_high = sck;
    bool leading = sck != w->idle_high;
    // Phase 0 samples on the leading edge and phase 1 on the trailing one. With an idle-low clock
    // that means rising for phase 0 and falling for phase 1.
    bool sample = (w->cpha == 0) == leading;
    if (sample) {
        bool mosi = w->mosi.port == SIM_NO_PORT ? true : level_of(b, w->mosi);
        w->shift = (uint8_t)((w->shift << 1) | (mosi ? 1 : 0));
        if (++w->bits == 8) {
            // The returned byte is not needed: its bits were already sent from w->out, peeked
            // before the byte began. The peek below must follow this call, since the exchange
            // moves the count and the read address.
            sim_spi_flash_exchange(&w->flash, w->shift, t);
            w->bits = 0;
            w->shift = 0;
            w->out = sim_spi_flash_peek(&w->flash, t);
        }
    } else {
        // Shift edge: the next MISO bit (the first bit of a byte in phase 1).
        dirty |= spi_drive(w, true, (w->out << w->bits) & 0x80);
    }
    return dirty;
}

// ---- 1-Wire slots ----
#define OW_RESET_MIN_NS 400000u        // a low this long is a reset pulse
#define OW_WRITE0_MIN_NS 15000u        // a low this long writes 0
#define OW_READ0_HOLD_NS 30000u        // a device sending 0 holds the line this long
#define OW_PRESENCE_DELAY_NS 20000u
#define OW_PRESENCE_NS 120000u

// The pull lasts from pull_from_ns up to, but not including, pull_until_ns. A window that starts
// later changes nothing yet; sim_wires_advance calls this again when its time comes.
static uint32_t ow_update_pull(sim_onewire_wire_t *w, uint64_t t) {
    bool pull = t >= w->pull_from_ns && t < w->pull_until_ns;
    if (pull == w->pulling) {
        return 0;
    }
    w->pulling = pull;
    return 1u << w->dq.port;
}

static uint32_t onewire_observe(sim_onewire_wire_t *w, uint32_t chip_low, uint64_t t) {
    // Uses the chip's own drive instead of the pad level, because a device holding the line low
    // would otherwise hide when the controller let go.
    bool low = (chip_low & bit_of(w->dq)) != 0;
    if (low == w->master_low) {
        return 0;
    }
    w->master_low = low;
    if (low) {
        w->low_since_ns = t;
        // A slot starts: if it is a read slot, a device sending 0 holds the line low.
        if (!sim_onewire_peek(&w->dev)) {
            w->pull_from_ns = t;
            w->pull_until_ns = t + OW_READ0_HOLD_NS;
        }
        return ow_update_pull(w, t);
    }
    // The slot is judged when the controller releases the line: 5 us low passes true to the
    // device, 60 us passes false, and 480 us is a reset.
    uint64_t held = t - w->low_since_ns;
    if (held >= OW_RESET_MIN_NS) {
        if (sim_onewire_reset(&w->dev)) {
            // A release at 1000000 ns gives a presence pulse from 1020000 to 1140000 ns.
            w->pull_from_ns = t + OW_PRESENCE_DELAY_NS;
            w->pull_until_ns = w->pull_from_ns + OW_PRESENCE_NS;
        }
    } else {
        sim_onewire_slot(&w->dev, held < OW_WRITE0_MIN_NS);
    }
    return ow_update_pull(w, t);
}

// ---- touch pads ----
static uint32_t touch_observe(sim_touch_wire_t *w, uint32_t high, uint32_t chip_drive) {
    bool driving = (chip_drive & bit_of(w->pad)) != 0;
    if (driving) {
        // The level the chip charges the pad to (kept when it lets go).
        w->charged_high = (high & bit_of(w->pad)) != 0;
    }
    if (driving == w->chip_driving) {
        return 0;
    }
    w->chip_driving = driving;
    if (!driving) {
        // Released: the charge drains through the resistor over a number of reads
        // (each input read of a polling loop takes the same time on the chip).
        bool resting_high = w->pull_up;
        // No reads are counted if the pad was charged to its resting level, as nothing would
        // visibly drain. Otherwise touched selects which count applies.
        w->reads_left = w->charged_high == resting_high ? 0 : (w->touched ? w->touched_reads : w->idle_reads);
    }
    return 1u << w->pad.port;
}

// Call this after the port's levels are stored in the board, because the I2C and SPI decoders read
// them there. SPI is run only for its clock and select ports, since MOSI matters only at a clock
// edge.
uint32_t sim_wires_observe(sim_board_t *b, int port, uint32_t high, uint32_t chip_low, uint32_t chip_drive, uint64_t t_ns) {
    sim_attached_t *a = sim_attached(b);
    if (a == NULL) {
        return 0;
    }
    uint32_t dirty = 0;
    for (auto &w : a->i2c) {
        if (w.used && (on_port(w.scl, port) || on_port(w.sda, port))) {
            dirty |= i2c_observe(b, &w, t_ns);
        }
    }
    if (a->spi.used && (on_port(a->spi.sck, port) || on_port(a->spi.cs, port))) {
        dirty |= spi_observe(b, &a->spi, t_ns);
    }
    for (auto &w : a->onewire) {
        if (w.used && on_port(w.dq, port)) {
            dirty |= onewire_observe(&w, chip_low, t_ns);
        }
    }
    for (auto &w : a->touch) {
        if (w.used && on_port(w.pad, port)) {
            dirty |= touch_observe(&w, high, chip_drive);
        }
    }
    return dirty;
}

// Returns value unchanged even when a pad has just drained; the caller must resolve the ports in
// dirty and read the register again. With 3 reads to go, the third one sets the port's bit.
uint32_t sim_wires_read_in(sim_board_t *b, int port, uint32_t value, uint32_t *dirty) {
    sim_attached_t *a = sim_attached(b);
    if (a == NULL) {
        return value;
    }
    for (auto &w : a->touch) {
        if (w.used && on_port(w.pad, port) && !w.chip_driving && w.reads_left > 0) {
            if (--w.reads_left == 0) {
                *dirty |= 1u << port;   // drained: the pad falls to its resistor's level
            }
        }
    }
    return value;
}

// Gives the earliest time at which a device changes its output by itself, or UINT64_MAX if none is
// waiting.
uint64_t sim_wires_next_deadline(sim_board_t *b) {
    sim_attached_t *a = sim_attached(b);
    uint64_t dl = UINT64_MAX;
    if (a == NULL) {
        return dl;
    }
    for (auto &w : a->i2c) {
        if (w.used && w.hold_scl_low && w.scl_release_ns < dl) {
            dl = w.scl_release_ns;
        }
    }
    for (auto &w : a->onewire) {
        if (!w.used) {
            continue;
        }
        // A running pull is due at its end, a planned one at its start. Cleared windows are 0 at
        // both ends and are skipped.
        uint64_t next = w.pulling ? w.pull_until_ns : w.pull_from_ns;
        if (next > 0 && (w.pulling || w.pull_from_ns < w.pull_until_ns) && next < dl) {
            dl = next;
        }
    }
    return dl;
}

uint32_t sim_wires_advance(sim_board_t *b, uint64_t now_ns) {
    sim_attached_t *a = sim_attached(b);
    if (a == NULL) {
        return 0;
    }
    uint32_t dirty = 0;
    for (auto &w : a->i2c) {
        if (w.used && w.hold_scl_low && now_ns >= w.scl_release_ns) {
            w.hold_scl_low = false;
            dirty |= 1u << w.scl.port;
        }
    }
    for (auto &w : a->onewire) {
        if (w.used) {
            dirty |= ow_update_pull(&w, now_ns);
            // Clearing a finished window keeps its past start time from being reported as the next
            // deadline again and again. A window that has not started yet is kept, as now_ns is
            // still before its end.
            if (!w.pulling && now_ns >= w.pull_until_ns) {
                w.pull_from_ns = w.pull_until_ns = 0;   // the interval is over
            }
        }
    }
    return dirty;
}
