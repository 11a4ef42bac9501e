// The USB device controller's state shared by the chip side (register accesses of the
// firmware) and the cable side (the host's transactions from the outside world). Both sides
// change it under the board lock; the host's transactions are single packets, answered at
// once with ACK, NAK or STALL as the controller would on the wire.
#pragma once
#include <stdint.h>
#include "sim/chip/board.h"

#define SIM_USB_EPS 12u
#define SIM_USB_FIFO 1024u

struct sim_usb_ep_t {
    uint32_t incsr, outcsr;        // csr0 for endpoint 0 lives in incsr
    uint32_t inmaxp, outmaxp;
    uint32_t in_len;               // bytes loaded into the IN FIFO
    uint32_t out_len, out_rd;      // bytes of the OUT packet and the read position
    uint32_t in_toggle, out_toggle;
    uint8_t in_fifo[SIM_USB_FIFO];
    uint8_t out_fifo[SIM_USB_FIFO];
};

// Where a control transfer on endpoint 0 stands, as the wire sees it.
enum sim_usb_ep0_phase_t : uint32_t {
    SIM_EP0_IDLE = 0,
    SIM_EP0_SETUP = 1,       // setup seen; data or status stage next
    SIM_EP0_IN_DONE = 2,     // the last IN data packet went out: status OUT next
};

struct sim_usb_t {
    uint32_t cable;              // VBUS present (the outside plugged the cable)
    uint32_t power;              // the power register as the firmware wrote it
    uint32_t high_speed;         // the last reset ended in a high-speed handshake
    uint32_t addr;               // function address
    uint32_t intrin, introut, intrusb;
    uint32_t ep0_phase;
    uint32_t ep0_dataend;        // the firmware marked the end of the data stage
    uint32_t frame;
    uint32_t connect_seq;        // bumped whenever the pull-up or the cable changes
    uint32_t wakeups;            // remote wake-up signals seen
    uint64_t packets, bytes;     // traffic counters (both directions)
    sim_usb_ep_t ep[SIM_USB_EPS];
};

// The shared state in the record's extension area.
sim_usb_t *sim_usb_state(sim_board_t *b);

// ---- the cable side (called by the outside world with its own mapping of the record) ----
enum sim_usb_result_t : int {
    SIM_USB_ACK = 0,
    SIM_USB_NAK = 1,
    SIM_USB_STALL = 2,
    SIM_USB_NO_RESPONSE = 3,    // no device, wrong address or an endpoint that does not exist
    SIM_USB_BABBLE = 4,         // the device sent more than the host asked for
};
void sim_usb_host_cable(sim_board_t *b, bool present);
// The host sees a device: cable present and the pull-up on.
bool sim_usb_host_connected(sim_board_t *b);
// Bus reset; the device answers at address 0 afterwards.
int sim_usb_host_reset(sim_board_t *b);
void sim_usb_host_suspend(sim_board_t *b, bool suspend);
int sim_usb_host_setup(sim_board_t *b, uint8_t addr, const uint8_t setup[8]);
// One IN token: on ACK *len bytes (at most max) are in buf.
int sim_usb_host_in(sim_board_t *b, uint8_t addr, uint8_t ep, uint8_t *buf, uint32_t max, uint32_t *len);
int sim_usb_host_out(sim_board_t *b, uint8_t addr, uint8_t ep, const uint8_t *buf, uint32_t len);
// The packet size of an endpoint as the controller is set up (0: not configured).
uint32_t sim_usb_host_maxp(sim_board_t *b, uint8_t ep, bool in);
