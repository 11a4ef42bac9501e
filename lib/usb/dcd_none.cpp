// The controller driver of a firmware whose port has none: the device never attaches, so
// the stack starts and simply sees no host. A port's own driver replaces these.
#include "lib/usb/dcd.h"

__attribute__((weak)) void dcd_init(uint8_t) {}
__attribute__((weak)) void dcd_int_handler(uint8_t) {}
__attribute__((weak)) void dcd_int_enable(uint8_t) {}
__attribute__((weak)) void dcd_int_disable(uint8_t) {}
__attribute__((weak)) void dcd_set_address(uint8_t, uint8_t) {}
__attribute__((weak)) void dcd_remote_wakeup(uint8_t) {}
__attribute__((weak)) void dcd_connect(uint8_t) {}
__attribute__((weak)) void dcd_disconnect(uint8_t) {}
__attribute__((weak)) bool dcd_edpt_open(uint8_t, const usb_desc_endpoint_t *) { return false; }
__attribute__((weak)) void dcd_edpt_close_all(uint8_t) {}
__attribute__((weak)) bool dcd_edpt_xfer(uint8_t, uint8_t, uint8_t *, uint16_t) { return false; }
__attribute__((weak)) void dcd_edpt_stall(uint8_t, uint8_t) {}
__attribute__((weak)) void dcd_edpt_clear_stall(uint8_t, uint8_t) {}
