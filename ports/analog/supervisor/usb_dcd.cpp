// The controller driver of the MAX32690's high-speed USB device controller for our device
// stack (lib/usb/dcd.h): endpoint 0's control-transfer handshakes, single-buffered bulk and
// interrupt endpoints moved packet by packet from the interrupt handler, bus events.
#include "lib/usb/dcd.h"
#include "mxc_delay.h"
#include "mxc_device.h"
#include "mxc_sys.h"
#include "usbhs_regs.h"
#include "supervisor/shared/usb/usb.h"
#include <string.h>

namespace {

constexpr uint8_t EP0_SIZE = 64;

enum ep0_state_t : uint8_t {
    EP0_IDLE,          // waiting for a setup
    EP0_SETUP,         // setup handed to the stack, not yet answered (the host is NAKed)
    EP0_DATA_IN,
    EP0_DATA_OUT,
    EP0_OUT_HELD,      // the last OUT data packet is read; the stack decides the status
    EP0_STATUS_IN,     // waiting for the host's status IN
    EP0_STATUS_OUT,    // waiting for the host's status OUT after IN data
};

struct xfer_t {
    uint8_t *buf;
    uint16_t total, done;
    uint16_t maxp;
    bool active;
};

struct ep0_t {
    ep0_state_t state;
    uint16_t wlength;       // of the current setup
    uint16_t stage_done;    // data-stage bytes moved so far
    bool in_dir;            // the setup asks for IN data
    bool swallow_stall;
    bool holding;           // a setup waits in `held` for the previous status stage
    uint8_t held[8];
};

ep0_t ep0;
xfer_t xin[MXC_USBHS_NUM_EP], xout[MXC_USBHS_NUM_EP];

mxc_usbhs_regs_t *const R = MXC_USBHS;

// Reports from task context run with the interrupt masked so the stack's event queue keeps a
// single writer at a time.
struct irq_guard {
    uint32_t was;
    irq_guard() : was(__get_PRIMASK()) { __disable_irq(); }
    ~irq_guard() { __set_PRIMASK(was); }
};

void select(uint8_t n) { R->index = n; }

void fifo_write(uint8_t n, const uint8_t *src, uint16_t len) {
    uint16_t i = 0;
    for (; i + 4 <= len; i += 4) {
        uint32_t w;
        memcpy(&w, src + i, 4);
        R->fifo[n] = w;
    }
    for (; i < len; i++) R->fifo8[n] = src[i];
}

void fifo_read(uint8_t n, uint8_t *dst, uint16_t len) {
    uint16_t i = 0;
    for (; i + 4 <= len; i += 4) {
        uint32_t w = R->fifo[n];
        memcpy(dst + i, &w, 4);
    }
    for (; i < len; i++) dst[i] = (uint8_t)R->fifo8[n];
}

// Discards len bytes of an OUT packet that did not fit the transfer's buffer.
void fifo_drop(uint8_t n, uint16_t len) {
    while (len--) (void)(uint32_t)R->fifo8[n];
}

// ---- endpoint 0 ----

void ep0_send_next(void) {
    xfer_t &x = xin[0];
    uint16_t n = (uint16_t)(x.total - x.done);
    if (n > EP0_SIZE) n = EP0_SIZE;
    select(0);
    fifo_write(0, x.buf ? x.buf + x.done : nullptr, n);
    x.done = (uint16_t)(x.done + n);
    ep0.stage_done = (uint16_t)(ep0.stage_done + n);
    bool last = n < EP0_SIZE || ep0.stage_done >= ep0.wlength;
    R->csr0 = MXC_F_USBHS_CSR0_INPKTRDY | (last ? MXC_F_USBHS_CSR0_DATAEND : 0);
    if (last) ep0.state = EP0_DATA_IN;   // the interrupt for this packet ends the stage
}

// The host's status IN went through (the request had no IN data).
void ep0_status_in_done(void) {
    ep0.state = EP0_IDLE;
    dcd_event_xfer_complete(0, 0x80, 0, USB_XFER_SUCCESS, true);
}

void ep0_take_setup(const uint8_t *setup, bool in_isr) {
    ep0.swallow_stall = false;
    ep0.state = EP0_SETUP;
    ep0.wlength = (uint16_t)(setup[6] | setup[7] << 8);
    ep0.in_dir = (setup[0] & 0x80) != 0;
    ep0.stage_done = 0;
    xin[0].active = xout[0].active = false;
    dcd_event_setup_received(0, setup, in_isr);
}

void ep0_release_held(void) {
    if (!ep0.holding) return;
    ep0.holding = false;
    ep0_take_setup(ep0.held, false);
}

void ep0_interrupt(void) {
    select(0);
    uint32_t csr = R->csr0;
    if (csr & MXC_F_USBHS_CSR0_SENTSTALL) {
        R->csr0 = MXC_F_USBHS_CSR0_SENTSTALL;
        ep0.state = EP0_IDLE;
    }
    if (csr & MXC_F_USBHS_CSR0_SETUPEND) {
        R->csr0 = MXC_F_USBHS_CSR0_SERV_SETUPEND;
        ep0.state = EP0_IDLE;
        xin[0].active = xout[0].active = false;
    }
    if (csr & MXC_F_USBHS_CSR0_OUTPKTRDY) {
        uint16_t count = (uint16_t)R->count;
        // A setup merged with the end of the previous transfer: that transfer is over.
        if (ep0.state == EP0_STATUS_IN) ep0_status_in_done();
        if (ep0.state == EP0_DATA_IN) {
            if (xin[0].active && xin[0].done >= xin[0].total && count == 8) {
                // The host took the data, ended the status stage and sent the next setup
                // before we ran. The stack still asks for that status stage: hold the new
                // setup back until it has, so the events keep their order.
                xin[0].active = false;
                fifo_read(0, ep0.held, 8);
                ep0.holding = true;
                ep0.state = EP0_SETUP;
                dcd_event_xfer_complete(0, 0x80, xin[0].done, USB_XFER_SUCCESS, true);
                return;
            }
            ep0.state = EP0_IDLE;
        }
        if (ep0.state == EP0_IDLE || ep0.state == EP0_STATUS_IN || ep0.state == EP0_STATUS_OUT) {
            uint8_t setup[8] = {0};
            if (count != 8) {   // not a setup packet: drop it and stall the transfer
                fifo_drop(0, count);
                R->csr0 = MXC_F_USBHS_CSR0_SERV_OUTPKTRDY | MXC_F_USBHS_CSR0_SENDSTALL;
                ep0.state = EP0_IDLE;
                return;
            }
            fifo_read(0, setup, 8);
            ep0.state = EP0_SETUP;
            ep0.wlength = (uint16_t)(setup[6] | setup[7] << 8);
            ep0.stage_done = 0;
            ep0.in_dir = (setup[0] & 0x80) != 0;
            xin[0].active = xout[0].active = false;
            dcd_event_setup_received(0, setup, true);
            return;
        }
        if (ep0.state == EP0_DATA_OUT && xout[0].active) {
            xfer_t &x = xout[0];
            uint16_t room = (uint16_t)(x.total - x.done);
            uint16_t take = count < room ? count : room;
            fifo_read(0, x.buf + x.done, take);
            fifo_drop(0, (uint16_t)(count - take));
            x.done = (uint16_t)(x.done + take);
            ep0.stage_done = (uint16_t)(ep0.stage_done + count);
            if (count < EP0_SIZE || x.done >= x.total || ep0.stage_done >= ep0.wlength) {
                x.active = false;
                ep0.state = EP0_OUT_HELD;   // answered when the stack asks for the status
                dcd_event_xfer_complete(0, 0x00, x.done, USB_XFER_SUCCESS, true);
            } else {
                R->csr0 = MXC_F_USBHS_CSR0_SERV_OUTPKTRDY;
            }
        }
        return;
    }
    // No packet waiting: an IN packet went out or a status stage finished.
    switch (ep0.state) {
        case EP0_DATA_IN: {
            xfer_t &x = xin[0];
            if (!x.active) break;
            bool stage_over = ep0.stage_done >= ep0.wlength || (x.done % EP0_SIZE) != 0 || x.total == 0;
            if (x.done < x.total) {
                ep0_send_next();
                break;
            }
            x.active = false;
            if (stage_over) ep0.state = EP0_STATUS_OUT;
            dcd_event_xfer_complete(0, 0x80, x.done, USB_XFER_SUCCESS, true);
            break;
        }
        case EP0_STATUS_IN:
            ep0_status_in_done();
            break;
        case EP0_STATUS_OUT:
            ep0.state = EP0_IDLE;
            break;
        default:
            break;
    }
}

bool ep0_xfer(uint8_t ep_addr, uint8_t *buf, uint16_t len) {
    bool in = (ep_addr & 0x80) != 0;
    select(0);
    if (!in && len == 0) {
        // The status stage after IN data: the controller answers it by itself once the
        // last packet carried DATAEND, so it is done as far as the stack is concerned.
        // Once a newer setup has been taken, that old transfer is gone for the stack too:
        // reporting it now would land after the new setup and end the wrong transfer.
        bool current = ep0.holding || ep0.state == EP0_DATA_IN || ep0.state == EP0_STATUS_OUT || ep0.state == EP0_IDLE;
        if (!current) return true;
        if (ep0.state == EP0_DATA_IN) ep0.state = EP0_STATUS_OUT;
        dcd_event_xfer_complete(0, 0x00, 0, USB_XFER_SUCCESS, false);
        ep0_release_held();
        return true;
    }
    switch (ep0.state) {
        case EP0_SETUP:
            if (in && len == 0 && (ep0.wlength == 0 || !ep0.in_dir)) {
                // No data stage (or OUT data the stack does not take): answer the setup
                // and let the host's status IN through.
                ep0.state = EP0_STATUS_IN;
                R->csr0 = MXC_F_USBHS_CSR0_SERV_OUTPKTRDY | MXC_F_USBHS_CSR0_DATAEND;
                return true;
            }
            if (in) {
                R->csr0 = MXC_F_USBHS_CSR0_SERV_OUTPKTRDY;
                xin[0] = {buf, len, 0, EP0_SIZE, true};
                ep0.state = EP0_DATA_IN;
                ep0_send_next();
                return true;
            }
            xout[0] = {buf, len, 0, EP0_SIZE, true};
            ep0.state = EP0_DATA_OUT;
            R->csr0 = MXC_F_USBHS_CSR0_SERV_OUTPKTRDY;
            return true;
        case EP0_DATA_IN:
            if (!in) return false;
            xin[0] = {buf, len, 0, EP0_SIZE, true};   // the closing empty packet
            ep0_send_next();
            return true;
        case EP0_OUT_HELD:
            if (in && len == 0) {
                ep0.state = EP0_STATUS_IN;
                R->csr0 = MXC_F_USBHS_CSR0_SERV_OUTPKTRDY | MXC_F_USBHS_CSR0_DATAEND;
                return true;
            }
            return false;
        default:
            return false;
    }
}

// ---- other endpoints ----

void in_load(uint8_t n) {
    xfer_t &x = xin[n];
    uint16_t len = (uint16_t)(x.total - x.done);
    if (len > x.maxp) len = x.maxp;
    select(n);
    fifo_write(n, x.buf + x.done, len);
    x.done = (uint16_t)(x.done + len);
    R->csr0 = MXC_F_USBHS_INCSRL_INPKTRDY;
}

// Moves a waiting OUT packet into the armed transfer; reports when it ends.
void out_unload(uint8_t n, bool in_isr) {
    xfer_t &x = xout[n];
    select(n);
    if (!x.active || !(R->outcsrl & MXC_F_USBHS_OUTCSRL_OUTPKTRDY)) return;
    uint16_t count = (uint16_t)R->count;
    uint16_t room = (uint16_t)(x.total - x.done);
    uint16_t take = count < room ? count : room;
    fifo_read(n, x.buf + x.done, take);
    x.done = (uint16_t)(x.done + take);
    R->outcsrl = 0;   // the packet is unloaded (anything that did not fit is dropped)
    if (count < x.maxp || x.done >= x.total) {
        x.active = false;
        dcd_event_xfer_complete(0, n, x.done, USB_XFER_SUCCESS, in_isr);
    }
}

void in_interrupt(uint8_t n) {
    select(n);
    uint32_t csr = R->csr0;
    if (csr & MXC_F_USBHS_INCSRL_SENTSTALL) {
        R->csr0 = MXC_F_USBHS_INCSRL_SENTSTALL | (csr & MXC_F_USBHS_INCSRL_SENDSTALL);
        return;
    }
    xfer_t &x = xin[n];
    if (!x.active || (csr & MXC_F_USBHS_INCSRL_INPKTRDY)) return;
    if (x.done < x.total) {
        in_load(n);
        return;
    }
    x.active = false;
    dcd_event_xfer_complete(0, (uint8_t)(n | 0x80), x.done, USB_XFER_SUCCESS, true);
}

void out_interrupt(uint8_t n) {
    select(n);
    uint32_t csr = R->outcsrl;
    if (csr & MXC_F_USBHS_OUTCSRL_SENTSTALL) {
        R->outcsrl = MXC_F_USBHS_OUTCSRL_SENTSTALL | (csr & (MXC_F_USBHS_OUTCSRL_SENDSTALL | MXC_F_USBHS_OUTCSRL_OUTPKTRDY));
        return;
    }
    out_unload(n, true);
}

void reset_state(void) {
    memset(&ep0, 0, sizeof(ep0));
    memset(xin, 0, sizeof(xin));
    memset(xout, 0, sizeof(xout));
}

}  // namespace

extern "C" void USB_IRQHandler(void) { usb_irq_handler(0); }

void dcd_init(uint8_t rhport) {
    reset_state();
    R->power = MXC_F_USBHS_POWER_HS_ENABLE;   // pull-up off until dcd_connect
    R->faddr = 0;
    MXC_NVIC_SetVector(USB_IRQn, USB_IRQHandler);
}

void dcd_int_handler(uint8_t rhport) {
    uint32_t bus = R->intrusb;
    uint32_t ins = R->intrin;
    uint32_t outs = R->introut;
    if (bus & MXC_F_USBHS_INTRUSB_DISCON) {
        reset_state();
        dcd_event_bus_signal(rhport, DCD_EVENT_UNPLUGGED, true);
        return;
    }
    if (bus & MXC_F_USBHS_INTRUSB_RESET) {
        reset_state();
        R->faddr = 0;
        bool hs = (R->power & MXC_F_USBHS_POWER_HS_MODE) != 0;
        dcd_event_bus_reset(rhport, hs ? USB_SPEED_HIGH : USB_SPEED_FULL, true);
        ins &= ~1u;   // whatever endpoint 0 had is gone with the reset
    }
    if (bus & MXC_F_USBHS_INTRUSB_SUSPEND) dcd_event_bus_signal(rhport, DCD_EVENT_SUSPEND, true);
    if (bus & MXC_F_USBHS_INTRUSB_RESUME) dcd_event_bus_signal(rhport, DCD_EVENT_RESUME, true);
    if (ins & 1u) ep0_interrupt();
    for (uint8_t n = 1; n < MXC_USBHS_NUM_EP; n++) {
        if (ins & (1u << n)) in_interrupt(n);
        if (outs & (1u << n)) out_interrupt(n);
    }
}

void dcd_int_enable(uint8_t rhport) {
    R->intrinen = (1u << MXC_USBHS_NUM_EP) - 1;
    R->introuten = ((1u << MXC_USBHS_NUM_EP) - 1) & ~1u;
    R->intrusben = MXC_F_USBHS_INTRUSB_SUSPEND | MXC_F_USBHS_INTRUSB_RESUME | MXC_F_USBHS_INTRUSB_RESET
        | MXC_F_USBHS_INTRUSB_DISCON;
    NVIC_EnableIRQ(USB_IRQn);
}

void dcd_int_disable(uint8_t rhport) { NVIC_DisableIRQ(USB_IRQn); }

void dcd_set_address(uint8_t rhport, uint8_t dev_addr) { R->faddr = dev_addr & 0x7F; }

void dcd_remote_wakeup(uint8_t rhport) {
    R->power = R->power | MXC_F_USBHS_POWER_RESUME;
    MXC_Delay(10000);   // resume signalling lasts 1-15 ms
    R->power = R->power & ~MXC_F_USBHS_POWER_RESUME;
}

void dcd_connect(uint8_t rhport) { R->power = MXC_F_USBHS_POWER_HS_ENABLE | MXC_F_USBHS_POWER_SOFTCONN; }

void dcd_disconnect(uint8_t rhport) { R->power = MXC_F_USBHS_POWER_HS_ENABLE; }

bool dcd_edpt_open(uint8_t rhport, const usb_desc_endpoint_t *desc) {
    uint8_t n = desc->bEndpointAddress & 0x0F;
    uint16_t mps = desc->wMaxPacketSize & 0x7FF;
    if (n == 0 || n >= MXC_USBHS_NUM_EP || mps == 0 || mps > 1024) return false;
    irq_guard g;
    select(n);
    if (desc->bEndpointAddress & 0x80) {
        R->inmaxp = mps;
        R->csr0 = MXC_F_USBHS_INCSRL_FLUSHFIFO | MXC_F_USBHS_INCSRL_CLRDATATOG;
        xin[n] = {nullptr, 0, 0, mps, false};
    } else {
        R->outmaxp = mps;
        R->outcsrl = MXC_F_USBHS_OUTCSRL_FLUSHFIFO | MXC_F_USBHS_OUTCSRL_CLRDATATOG;
        xout[n] = {nullptr, 0, 0, mps, false};
    }
    return true;
}

void dcd_edpt_close_all(uint8_t rhport) {
    irq_guard g;
    for (uint8_t n = 1; n < MXC_USBHS_NUM_EP; n++) {
        select(n);
        R->inmaxp = 0;
        R->outmaxp = 0;
        R->csr0 = MXC_F_USBHS_INCSRL_FLUSHFIFO;
        R->outcsrl = MXC_F_USBHS_OUTCSRL_FLUSHFIFO;
        xin[n].active = xout[n].active = false;
    }
}

bool dcd_edpt_xfer(uint8_t rhport, uint8_t ep_addr, uint8_t *buffer, uint16_t total_bytes) {
    uint8_t n = ep_addr & 0x0F;
    if (n >= MXC_USBHS_NUM_EP) return false;
    irq_guard g;
    if (n == 0) return ep0_xfer(ep_addr, buffer, total_bytes);
    if (ep_addr & 0x80) {
        xfer_t &x = xin[n];
        if (x.maxp == 0) return false;
        x.buf = buffer;
        x.total = total_bytes;
        x.done = 0;
        x.active = true;
        in_load(n);
    } else {
        xfer_t &x = xout[n];
        if (x.maxp == 0) return false;
        x.buf = buffer;
        x.total = total_bytes;
        x.done = 0;
        x.active = true;
        out_unload(n, false);   // a packet may already be waiting
    }
    return true;
}

void dcd_edpt_stall(uint8_t rhport, uint8_t ep_addr) {
    uint8_t n = ep_addr & 0x0F;
    if (n >= MXC_USBHS_NUM_EP) return;
    irq_guard g;
    select(n);
    if (n == 0) {
        // A stall of the transfer whose status was pending must not hit the held setup
        // (the stack stalls both directions, one after the other).
        if (ep0.holding) {
            ep0_release_held();
            ep0.swallow_stall = true;
            return;
        }
        if (ep0.swallow_stall) {
            ep0.swallow_stall = false;
            return;
        }
        if (ep0.state == EP0_IDLE && !(R->csr0 & MXC_F_USBHS_CSR0_OUTPKTRDY)) {
            R->csr0 = MXC_F_USBHS_CSR0_SENDSTALL;
        } else if (ep0.state != EP0_IDLE) {
            bool holding = ep0.state == EP0_SETUP || ep0.state == EP0_OUT_HELD;
            R->csr0 = MXC_F_USBHS_CSR0_SENDSTALL | (holding ? MXC_F_USBHS_CSR0_SERV_OUTPKTRDY : 0);
        }
        ep0.state = EP0_IDLE;
        xin[0].active = xout[0].active = false;
        return;
    }
    if (ep_addr & 0x80) {
        xin[n].active = false;
        R->csr0 = MXC_F_USBHS_INCSRL_FLUSHFIFO | MXC_F_USBHS_INCSRL_SENDSTALL;
    } else {
        xout[n].active = false;
        R->outcsrl = (R->outcsrl & MXC_F_USBHS_OUTCSRL_OUTPKTRDY) | MXC_F_USBHS_OUTCSRL_SENDSTALL;
    }
}

void dcd_edpt_clear_stall(uint8_t rhport, uint8_t ep_addr) {
    uint8_t n = ep_addr & 0x0F;
    if (n == 0 || n >= MXC_USBHS_NUM_EP) return;
    irq_guard g;
    select(n);
    if (ep_addr & 0x80) {
        R->csr0 = MXC_F_USBHS_INCSRL_CLRDATATOG | MXC_F_USBHS_INCSRL_SENTSTALL;
    } else {
        R->outcsrl = (R->outcsrl & MXC_F_USBHS_OUTCSRL_OUTPKTRDY) | MXC_F_USBHS_OUTCSRL_CLRDATATOG
            | MXC_F_USBHS_OUTCSRL_SENTSTALL;
    }
}
