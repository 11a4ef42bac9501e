// The high-speed USB device controller at the transaction level: the firmware's register
// accesses on one side, single packets from the host (setup, IN and OUT tokens, bus reset,
// cable) on the other, meeting in shared state guarded by the board lock. The interrupt line
// follows the flag registers and their enables.
#include "sim/chip/usbhs.h"
#include "sim/chip/chip.h"
#include "usbhs_regs.h"
#include <stddef.h>
#include <string.h>

// Lets firmware register accesses and host tokens meet in one sim_usb_t kept in a board extension
// area. A SETUP or OUT token fills out_fifo, sets a packet-ready bit and raises an interrupt flag;
// usb_update turns enabled flags into a pending interrupt, and the firmware reads the FIFO and
// releases it through the CSR. For IN the firmware fills in_fifo and sets INPKTRDY, and a later
// sim_usb_host_in collects the packet. Entry points that lock fetch the state first, because
// sim_usb_state may take the same non-recursive lock.
sim_usb_t *sim_usb_state(sim_board_t *b) {
    // One mapping per process side; the area never moves once made.
    static sim_board_t *cached_board;
    static sim_usb_t *cached;
    if (b != cached_board) {
        cached = (sim_usb_t *)sim_board_ext(b, "usbhs", sizeof(sim_usb_t));
        cached_board = b;
    }
    return cached;
}

namespace {

constexpr uint32_t OFF(size_t o) { return (uint32_t)o; }
#define REGOFF(field) OFF(offsetof(mxc_usbhs_regs_t, field))

// Holds the board lock for a scope, so the many early returns in the register and token functions
// all release it.
struct locked {
    sim_board_t *b;
    explicit locked(sim_board_t *board) : b(board) { sim_board_lock(b); }
    ~locked() { sim_board_unlock(b); }
};

// Puts all endpoints and the control transfer back to idle. keep_config preserves the maximum
// packet sizes, which the cable removal uses; bus reset, pull-up off and processor reset drop
// them.
void reset_endpoints(sim_usb_t *u, bool keep_config) {
    for (uint32_t i = 0; i < SIM_USB_EPS; i++) {
        sim_usb_ep_t &e = u->ep[i];
        uint32_t inmaxp = e.inmaxp, outmaxp = e.outmaxp;
        // Clears only the members ahead of in_fifo; what lies from there on keeps its contents.
        memset(&e, 0, offsetof(sim_usb_ep_t, in_fifo));
        if (keep_config) {
            e.inmaxp = inmaxp;
            e.outmaxp = outmaxp;
        }
    }
    // Endpoint 0 has a fixed size of 64, set after the loop because the loop may have cleared it.
    // usb_write ignores size writes for it.
    u->ep[0].inmaxp = u->ep[0].outmaxp = 64;
    u->ep0_phase = SIM_EP0_IDLE;
    u->ep0_dataend = 0;
}

// The interrupt enables have no copy in sim_usb_t; they are read from the plain register words
// that usb_write stores.
uint32_t periph_word(uint32_t off) { return *sim_reg_word(MXC_BASE_USBHS + off); }

bool line_active(sim_usb_t *u) {
    return (u->intrin & periph_word(REGOFF(intrinen))) || (u->introut & periph_word(REGOFF(introuten)))
        || (u->intrusb & periph_word(REGOFF(intrusben)));
}

// The index register selects which endpoint the shared size, CSR and count registers refer to. An
// index beyond the modelled endpoints gives nullptr, which callers must check.
sim_usb_ep_t *indexed(sim_usb_t *u) {
    uint32_t i = periph_word(REGOFF(index)) & 15;
    return i < SIM_USB_EPS ? &u->ep[i] : nullptr;
}

// Reads have side effects: flag registers clear and FIFO reads consume bytes, so a register must
// not be read just to look at it.
uint32_t usb_read(uint32_t addr, uint32_t stored) {
    uint32_t off = addr - MXC_BASE_USBHS;
    sim_usb_t *u = sim_usb_state(sim_board);
    locked g(sim_board);
    uint32_t v;
    switch (off) {
        case REGOFF(faddr): return u->addr;
        case REGOFF(power): {
            // The speed bit reports what the last bus reset settled, not what the firmware wrote.
            v = u->power & ~(MXC_F_USBHS_POWER_HS_MODE | MXC_F_USBHS_POWER_RESET);
            if (u->high_speed) v |= MXC_F_USBHS_POWER_HS_MODE;
            return v;
        }
        // Reading hands over the flags and clears them. Both happen under the lock, so a flag the
        // host raises meanwhile is not lost.
        case REGOFF(intrin): v = u->intrin; u->intrin = 0; return v;
        case REGOFF(introut): v = u->introut; u->introut = 0; return v;
        case REGOFF(intrusb): v = u->intrusb; u->intrusb = 0; return v;
        case REGOFF(frame): return u->frame & 0x7FF;
        default: break;
    }
    if (off >= REGOFF(inmaxp) && off <= REGOFF(count)) {
        sim_usb_ep_t *e = indexed(u);
        if (!e) return 0;
        switch (off) {
            case REGOFF(inmaxp): return e->inmaxp;
            case REGOFF(csr0): {
                v = e->incsr;
                if (e != &u->ep[0] && e->in_len) v |= MXC_F_USBHS_INCSRL_FIFONOTEMPTY;
                return v;
            }
            case REGOFF(outmaxp): return e->outmaxp;
            case REGOFF(outcsrl): return e->outcsr;
            // Counts the bytes still unread: a 64-byte packet after four word reads shows 48.
            case REGOFF(count): return e->out_len - e->out_rd;
            default: return stored;
        }
    }
    bool bytewise = off >= REGOFF(fifo8) && off < REGOFF(fifo8) + 64;
    if ((off >= REGOFF(fifo) && off < REGOFF(fifo) + 64) || bytewise) {
        // Each endpoint owns a four-byte window, so offset 8 in either FIFO range belongs to
        // endpoint 2. The position inside the window does not matter; a read takes the next bytes
        // in order.
        uint32_t n = ((off - (bytewise ? REGOFF(fifo8) : REGOFF(fifo))) / 4);
        if (n >= SIM_USB_EPS) return 0;
        sim_usb_ep_t &e = u->ep[n];
        uint32_t take = bytewise ? 1 : 4;
        v = 0;
        // The first byte lands in the low bits, and missing bytes read as 0: with 11 22 33 (hex)
        // left, a word read gives 0x00332211.
        for (uint32_t i = 0; i < take && e.out_rd < e.out_len; i++) v |= (uint32_t)e.out_fifo[e.out_rd++] << (8 * i);
        return v;
    }
    return stored;
}

// Bits written as 1 act as commands and zeros change nothing, so the firmware can acknowledge a
// packet without disturbing the other bits.
void ep0_csr_write(sim_usb_t *u, uint32_t value) {
    sim_usb_ep_t &e = u->ep[0];
    if (value & MXC_F_USBHS_CSR0_SERV_OUTPKTRDY) {
        e.incsr &= ~MXC_F_USBHS_CSR0_OUTPKTRDY;
        // Acknowledging discards the packet even if part of it is unread, so the FIFO must be read
        // first.
        e.out_len = e.out_rd = 0;
    }
    if (value & MXC_F_USBHS_CSR0_SERV_SETUPEND) e.incsr &= ~MXC_F_USBHS_CSR0_SETUPEND;
    if (value & MXC_F_USBHS_CSR0_SENTSTALL) e.incsr &= ~MXC_F_USBHS_CSR0_SENTSTALL;
    if (value & MXC_F_USBHS_CSR0_SENDSTALL) e.incsr |= MXC_F_USBHS_CSR0_SENDSTALL;
    // Kept apart from the CSR: the host functions use it to tell when the data stage is over and
    // the status stage may follow.
    if (value & MXC_F_USBHS_CSR0_DATAEND) u->ep0_dataend = 1;
    // Valid with an empty FIFO too, which sends a zero-length packet.
    if (value & MXC_F_USBHS_CSR0_INPKTRDY) e.incsr |= MXC_F_USBHS_CSR0_INPKTRDY;
}

void usb_write(uint32_t addr, uint32_t *stored, uint32_t value) {
    uint32_t off = addr - MXC_BASE_USBHS;
    sim_usb_t *u = sim_usb_state(sim_board);
    locked g(sim_board);
    switch (off) {
        case REGOFF(faddr): u->addr = value & 0x7F; return;
        case REGOFF(power): {
            uint32_t was = u->power;
            u->power = value & (MXC_F_USBHS_POWER_SUSPEND_EN | MXC_F_USBHS_POWER_RESUME
                                | MXC_F_USBHS_POWER_HS_ENABLE | MXC_F_USBHS_POWER_SOFTCONN);
            // Each change of the pull-up counts as a connection change. Switching it off also
            // forgets the address and the endpoint setup.
            if ((was ^ u->power) & MXC_F_USBHS_POWER_SOFTCONN) {
                u->connect_seq++;
                if (!(u->power & MXC_F_USBHS_POWER_SOFTCONN)) {
                    reset_endpoints(u, false);
                    u->addr = 0;
                }
            }
            // Only the rising edge counts as a wakeup, so leaving RESUME set across several writes
            // adds just one.
            if ((value & MXC_F_USBHS_POWER_RESUME) && !(was & MXC_F_USBHS_POWER_RESUME)) u->wakeups++;
            return;
        }
        case REGOFF(intrin): case REGOFF(introut): case REGOFF(intrusb): case REGOFF(frame):
            return;   // read-only
        default: break;
    }
    if (off >= REGOFF(inmaxp) && off <= REGOFF(count)) {
        sim_usb_ep_t *e = indexed(u);
        if (!e) return;
        bool ep0 = e == &u->ep[0];
        switch (off) {
            case REGOFF(inmaxp): if (!ep0) e->inmaxp = value & 0x7FF; return;
            case REGOFF(outmaxp): if (!ep0) e->outmaxp = value & 0x7FF; return;
            case REGOFF(csr0):
                // One offset serves two layouts: the control CSR when the index is 0, the IN CSR
                // otherwise.
                if (ep0) {
                    ep0_csr_write(u, value);
                    return;
                }
                // Flushing comes before INPKTRDY is looked at, so a write with both bits drops the
                // old bytes and offers an empty packet.
                if (value & MXC_F_USBHS_INCSRL_FLUSHFIFO) {
                    e->in_len = 0;
                    e->incsr &= ~MXC_F_USBHS_INCSRL_INPKTRDY;
                }
                if (value & MXC_F_USBHS_INCSRL_CLRDATATOG) e->in_toggle = 0;
                if (value & MXC_F_USBHS_INCSRL_SENTSTALL) e->incsr &= ~MXC_F_USBHS_INCSRL_SENTSTALL;
                // SENDSTALL follows the written value, so each write must repeat it to keep the
                // endpoint halted. INPKTRDY can only be set here; writing 0 does not withdraw a
                // packet.
                e->incsr = (e->incsr & ~MXC_F_USBHS_INCSRL_SENDSTALL) | (value & MXC_F_USBHS_INCSRL_SENDSTALL);
                if (value & MXC_F_USBHS_INCSRL_INPKTRDY) e->incsr |= MXC_F_USBHS_INCSRL_INPKTRDY;
                return;
            case REGOFF(outcsrl):
                if (ep0) return;
                if (value & MXC_F_USBHS_OUTCSRL_FLUSHFIFO) {
                    e->out_len = e->out_rd = 0;
                    e->outcsr &= ~MXC_F_USBHS_OUTCSRL_OUTPKTRDY;
                }
                // Writing OUTPKTRDY as 0 releases the buffer, so a write meant for another bit
                // must carry a 1 here to keep an unread packet.
                if (!(value & MXC_F_USBHS_OUTCSRL_OUTPKTRDY) && (e->outcsr & MXC_F_USBHS_OUTCSRL_OUTPKTRDY)) {
                    e->outcsr &= ~MXC_F_USBHS_OUTCSRL_OUTPKTRDY;   // the packet is unloaded
                    e->out_len = e->out_rd = 0;
                }
                if (value & MXC_F_USBHS_OUTCSRL_CLRDATATOG) e->out_toggle = 0;
                if (value & MXC_F_USBHS_OUTCSRL_SENTSTALL) e->outcsr &= ~MXC_F_USBHS_OUTCSRL_SENTSTALL;
                e->outcsr = (e->outcsr & ~MXC_F_USBHS_OUTCSRL_SENDSTALL) | (value & MXC_F_USBHS_OUTCSRL_SENDSTALL);
                return;
            default:
                *stored = value;
                return;
        }
    }
    bool bytewise = off >= REGOFF(fifo8) && off < REGOFF(fifo8) + 64;
    if ((off >= REGOFF(fifo) && off < REGOFF(fifo) + 64) || bytewise) {
        uint32_t n = (off - (bytewise ? REGOFF(fifo8) : REGOFF(fifo))) / 4;
        if (n >= SIM_USB_EPS) return;
        sim_usb_ep_t &e = u->ep[n];
        uint32_t put = bytewise ? 1 : 4;
        // Low byte first, and a word write adds four bytes, so a 6-byte packet takes one word
        // write and two byte writes. Bytes beyond SIM_USB_FIFO are dropped.
        for (uint32_t i = 0; i < put && e.in_len < SIM_USB_FIFO; i++) e.in_fifo[e.in_len++] = (uint8_t)(value >> (8 * i));
        return;
    }
    *stored = value;
}

void usb_update(uint64_t) {
    sim_usb_t *u = sim_usb_state(sim_board);
    // Tested on every update, so the interrupt becomes pending again until the firmware reads the
    // enabled flags and thereby clears them.
    if (u && (u->intrin | u->introut | u->intrusb) && line_active(u)) sim_irq_set_pending(USB_IRQn);
}

void usb_boot(void) {
    // A processor reset puts the controller into its reset state: pull-up off, so a host
    // that had the device enumerated sees it leave.
    sim_usb_t *u = sim_usb_state(sim_board);
    if (!u) return;
    locked g(sim_board);
    // Must come before power is cleared, since it depends on the old pull-up state. The cable
    // state is left alone because the plug does not move with the processor.
    if (u->power & MXC_F_USBHS_POWER_SOFTCONN) u->connect_seq++;
    u->power = 0;
    u->addr = 0;
    u->high_speed = 0;
    u->intrin = u->introut = u->intrusb = 0;
    reset_endpoints(u, false);
}

bool present(sim_usb_t *u) { return u->cable && (u->power & MXC_F_USBHS_POWER_SOFTCONN); }

}  // namespace

extern const sim_model_t sim_model_usbhs;
const sim_model_t sim_model_usbhs = {"usbhs", MXC_BASE_USBHS, MXC_USBHS_REGS_SIZE, usb_read, usb_write,
                                      nullptr, usb_update, usb_boot};

// ---------------------------------------------------------------------------------------
// The cable side

void sim_usb_host_cable(sim_board_t *b, bool on) {
    sim_usb_t *u = sim_usb_state(b);
    locked g(b);
    // Repeating the current state does nothing, so connect_seq moves only on real changes.
    if ((u->cable != 0) == on) return;
    u->cable = on;
    u->connect_seq++;
    if (!on) {
        reset_endpoints(u, true);
        u->addr = 0;
        u->high_speed = 0;
        u->intrusb |= MXC_F_USBHS_INTRUSB_DISCON;
    }
}

bool sim_usb_host_connected(sim_board_t *b) {
    sim_usb_t *u = sim_usb_state(b);
    locked g(b);
    return present(u);
}

int sim_usb_host_reset(sim_board_t *b) {
    sim_usb_t *u = sim_usb_state(b);
    locked g(b);
    if (!present(u)) return SIM_USB_NO_RESPONSE;
    reset_endpoints(u, false);
    u->addr = 0;
    // The speed is settled at bus reset, from whether the firmware allows high speed at that
    // moment.
    u->high_speed = (u->power & MXC_F_USBHS_POWER_HS_ENABLE) != 0;
    // Endpoint flags from before the reset are dropped, while bus flags are added to, so an unread
    // disconnect is still reported.
    u->intrin = u->introut = 0;
    u->intrusb |= MXC_F_USBHS_INTRUSB_RESET;
    return SIM_USB_ACK;
}

void sim_usb_host_suspend(sim_board_t *b, bool suspend) {
    sim_usb_t *u = sim_usb_state(b);
    locked g(b);
    if (!present(u)) return;
    u->intrusb |= suspend ? MXC_F_USBHS_INTRUSB_SUSPEND : MXC_F_USBHS_INTRUSB_RESUME;
}

static bool addressed(sim_usb_t *u, uint8_t addr) { return present(u) && u->addr == (addr & 0x7F); }

int sim_usb_host_setup(sim_board_t *b, uint8_t addr, const uint8_t setup[8]) {
    sim_usb_t *u = sim_usb_state(b);
    locked g(b);
    if (!addressed(u, addr)) return SIM_USB_NO_RESPONSE;
    sim_usb_ep_t &e = u->ep[0];
    // A setup is always taken; one that interrupts an unfinished transfer ends it.
    if (u->ep0_phase != SIM_EP0_IDLE || (e.incsr & (MXC_F_USBHS_CSR0_OUTPKTRDY | MXC_F_USBHS_CSR0_INPKTRDY)))
        e.incsr |= MXC_F_USBHS_CSR0_SETUPEND;
    // A stall or IN packet left from the previous transfer must not answer the new request.
    e.incsr &= ~(MXC_F_USBHS_CSR0_SENDSTALL | MXC_F_USBHS_CSR0_INPKTRDY);
    e.in_len = 0;
    memcpy(e.out_fifo, setup, 8);
    e.out_len = 8;
    e.out_rd = 0;
    e.incsr |= MXC_F_USBHS_CSR0_OUTPKTRDY;
    u->ep0_phase = SIM_EP0_SETUP;
    u->ep0_dataend = 0;
    // Bit 0 of the IN flags reports endpoint 0 in both directions.
    u->intrin |= 1;
    u->packets++;
    u->bytes += 8;
    return SIM_USB_ACK;
}

int sim_usb_host_in(sim_board_t *b, uint8_t addr, uint8_t ep, uint8_t *buf, uint32_t max, uint32_t *len) {
    sim_usb_t *u = sim_usb_state(b);
    locked g(b);
    *len = 0;
    ep &= 0x0F;
    if (!addressed(u, addr) || ep >= SIM_USB_EPS) return SIM_USB_NO_RESPONSE;
    sim_usb_ep_t &e = u->ep[ep];
    if (ep == 0) {
        // On endpoint 0 a stall is used up by one token and ends the transfer. Other endpoints
        // keep SENDSTALL and stall every token until the firmware clears it.
        if (e.incsr & MXC_F_USBHS_CSR0_SENDSTALL) {
            e.incsr = (e.incsr & ~MXC_F_USBHS_CSR0_SENDSTALL) | MXC_F_USBHS_CSR0_SENTSTALL;
            u->ep0_phase = SIM_EP0_IDLE;
            u->intrin |= 1;
            return SIM_USB_STALL;
        }
        // While the setup or OUT packet is unacknowledged, the host is told to retry, so the
        // firmware can prepare its answer first.
        if (u->ep0_phase == SIM_EP0_IDLE || (e.incsr & MXC_F_USBHS_CSR0_OUTPKTRDY)) return SIM_USB_NAK;
        if (e.incsr & MXC_F_USBHS_CSR0_INPKTRDY) {
            // Tested before any state changes, so the packet stays ready for another attempt.
            if (e.in_len > max) return SIM_USB_BABBLE;
            memcpy(buf, e.in_fifo, e.in_len);
            *len = e.in_len;
            u->bytes += e.in_len;
            e.in_len = 0;
            e.incsr &= ~MXC_F_USBHS_CSR0_INPKTRDY;
            // For an 18-byte reply the firmware loads the bytes and writes INPKTRDY with DATAEND.
            // This token carries them and sets IN_DONE; the following OUT token is then the status
            // stage and returns the phase to idle.
            if (u->ep0_dataend) {
                u->ep0_dataend = 0;
                u->ep0_phase = SIM_EP0_IN_DONE;
            }
            u->intrin |= 1;
            u->packets++;
            return SIM_USB_ACK;
        }
        if (u->ep0_phase == SIM_EP0_SETUP && u->ep0_dataend) {
            // The status stage of a request without IN data.
            u->ep0_dataend = 0;
            u->ep0_phase = SIM_EP0_IDLE;
            u->intrin |= 1;
            u->packets++;
            return SIM_USB_ACK;
        }
        return SIM_USB_NAK;
    }
    // A maximum size of 0 marks an endpoint that is not configured, which stays silent instead of
    // answering NAK.
    if (e.inmaxp == 0) return SIM_USB_NO_RESPONSE;
    if (e.incsr & MXC_F_USBHS_INCSRL_SENDSTALL) {
        e.incsr |= MXC_F_USBHS_INCSRL_SENTSTALL;
        u->intrin |= 1u << ep;
        return SIM_USB_STALL;
    }
    if (!(e.incsr & MXC_F_USBHS_INCSRL_INPKTRDY)) return SIM_USB_NAK;
    uint32_t n = e.in_len > e.inmaxp ? e.inmaxp : e.in_len;
    if (n > max) return SIM_USB_BABBLE;
    memcpy(buf, e.in_fifo, n);
    *len = n;
    e.in_len = 0;
    e.in_toggle ^= 1;
    e.incsr &= ~MXC_F_USBHS_INCSRL_INPKTRDY;
    u->intrin |= 1u << ep;
    u->packets++;
    u->bytes += n;
    return SIM_USB_ACK;
}

int sim_usb_host_out(sim_board_t *b, uint8_t addr, uint8_t ep, const uint8_t *buf, uint32_t len) {
    sim_usb_t *u = sim_usb_state(b);
    locked g(b);
    ep &= 0x0F;
    if (!addressed(u, addr) || ep >= SIM_USB_EPS) return SIM_USB_NO_RESPONSE;
    sim_usb_ep_t &e = u->ep[ep];
    if (ep == 0) {
        if (e.incsr & MXC_F_USBHS_CSR0_SENDSTALL) {
            e.incsr = (e.incsr & ~MXC_F_USBHS_CSR0_SENDSTALL) | MXC_F_USBHS_CSR0_SENTSTALL;
            u->ep0_phase = SIM_EP0_IDLE;
            u->intrin |= 1;
            return SIM_USB_STALL;
        }
        if (u->ep0_phase == SIM_EP0_IDLE || (e.incsr & MXC_F_USBHS_CSR0_OUTPKTRDY)) return SIM_USB_NAK;
        if (u->ep0_phase == SIM_EP0_IN_DONE) {
            // The status stage after IN data.
            u->ep0_phase = SIM_EP0_IDLE;
            u->intrin |= 1;
            u->packets++;
            return SIM_USB_ACK;
        }
        if (u->ep0_dataend) return SIM_USB_STALL;   // data after the device closed the stage
        if (len > 64) return SIM_USB_BABBLE;
        memcpy(e.out_fifo, buf, len);
        e.out_len = len;
        e.out_rd = 0;
        e.incsr |= MXC_F_USBHS_CSR0_OUTPKTRDY;
        u->intrin |= 1;
        u->packets++;
        u->bytes += len;
        return SIM_USB_ACK;
    }
    if (e.outmaxp == 0) return SIM_USB_NO_RESPONSE;
    if (e.outcsr & MXC_F_USBHS_OUTCSRL_SENDSTALL) {
        e.outcsr |= MXC_F_USBHS_OUTCSRL_SENTSTALL;
        u->introut |= 1u << ep;
        return SIM_USB_STALL;
    }
    // The single buffer stays occupied until the firmware writes OUTPKTRDY as 0; the host has to
    // send the same packet again.
    if (e.outcsr & MXC_F_USBHS_OUTCSRL_OUTPKTRDY) return SIM_USB_NAK;
    if (len > e.outmaxp) return SIM_USB_BABBLE;
    memcpy(e.out_fifo, buf, len);
    e.out_len = len;
    e.out_rd = 0;
    e.out_toggle ^= 1;
    e.outcsr |= MXC_F_USBHS_OUTCSRL_OUTPKTRDY;
    u->introut |= 1u << ep;
    u->packets++;
    u->bytes += len;
    return SIM_USB_ACK;
}

// Gives 0 both for an endpoint that is not modelled and for one that is not configured.
uint32_t sim_usb_host_maxp(sim_board_t *b, uint8_t ep, bool in) {
    sim_usb_t *u = sim_usb_state(b);
    locked g(b);
    ep &= 0x0F;
    if (ep >= SIM_USB_EPS) return 0;
    return in ? u->ep[ep].inmaxp : u->ep[ep].outmaxp;
}
