// A USB/IP server on 127.0.0.1: a Linux machine with vhci-hcd can `usbip attach` the
// board's USB device (bus id "1-1") and use it as if it were plugged in. The transfers go
// through the board's USB host (sim/host/usb_host.h), in board time.
#pragma once
#include <string>
#include "sim/host/board_host.h"

#define USBIP_DEFAULT_PORT 3240
#define USBIP_BUSID "1-1"

// Listens on 127.0.0.1:port (0: any free port) and serves in threads of its own until the
// program ends. Returns the port it listens on, or -1 with the reason in *error.
int usbip_start(host_board &board, int port, std::string *error);
// Closes the server and its connections (before the board goes away).
void usbip_stop();
