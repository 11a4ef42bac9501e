// Controller-driver interface: the narrow boundary between the device stack and one USB
// device controller. The port implements the dcd_* operations for its controller (the
// simulated MAX32690 controller on the board, a recording mock in the unit tests); the
// driver reports bus events to the stack through the dcd_event_* entries, usually from
// its interrupt handler, and the stack handles them later in tud_task_ext.
#pragma once
#include "lib/usb/usb_types.h"

// Bus-level events a controller reports besides setups and transfer completions.
enum dcd_bus_event_t : uint8_t {
    DCD_EVENT_UNPLUGGED = 1,
    DCD_EVENT_SUSPEND = 2,
    DCD_EVENT_RESUME = 3,
    DCD_EVENT_SOF = 4,
};

// --- implemented by the controller driver ---
void dcd_init(uint8_t rhport);
// Services the controller's interrupt: reads and acknowledges its flags and reports events.
void dcd_int_handler(uint8_t rhport);
void dcd_int_enable(uint8_t rhport);
void dcd_int_disable(uint8_t rhport);
// Takes effect for the next transaction; the stack calls it after the status stage of
// SET_ADDRESS has completed.
void dcd_set_address(uint8_t rhport, uint8_t dev_addr);
void dcd_remote_wakeup(uint8_t rhport);
// Pull-up on / off: the host sees the device attach / detach.
void dcd_connect(uint8_t rhport);
void dcd_disconnect(uint8_t rhport);
bool dcd_edpt_open(uint8_t rhport, const usb_desc_endpoint_t *desc);
// Closes every endpoint except endpoint 0 (bus reset, configuration change).
void dcd_edpt_close_all(uint8_t rhport);
// Starts a transfer. IN: send total_bytes from buffer in packets of the endpoint's size (a
// zero length sends one empty packet). OUT: receive into buffer until total_bytes arrived or
// a short packet ends the transfer. Completion is reported with dcd_event_xfer_complete;
// buffer must stay valid until then.
bool dcd_edpt_xfer(uint8_t rhport, uint8_t ep_addr, uint8_t *buffer, uint16_t total_bytes);
void dcd_edpt_stall(uint8_t rhport, uint8_t ep_addr);
// Clears the halt and resets the data toggle.
void dcd_edpt_clear_stall(uint8_t rhport, uint8_t ep_addr);

// --- implemented by the device stack, called by the controller driver ---
void dcd_event_bus_reset(uint8_t rhport, usb_speed_t speed, bool in_isr);
void dcd_event_bus_signal(uint8_t rhport, dcd_bus_event_t event, bool in_isr);
// A new setup packet cancels any control transfer in progress on endpoint 0.
void dcd_event_setup_received(uint8_t rhport, const uint8_t setup[8], bool in_isr);
void dcd_event_xfer_complete(uint8_t rhport, uint8_t ep_addr, uint32_t xferred_bytes,
                             usb_xfer_result_t result, bool in_isr);
