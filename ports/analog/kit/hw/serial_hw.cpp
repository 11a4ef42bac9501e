// The port's serial console on the real chip: the debug UART is not driven by this build
// yet, so the console is USB only and nothing arrives or leaves here.
#include "supervisor/port.h"

void port_serial_early_init(void) {
}

void port_serial_init(void) {
}

bool port_serial_connected(void) {
    return false;
}

bool port_serial_bytes_available(void) {
    return false;
}

char port_serial_read(void) {
    return 0;
}

void port_serial_write_substring(const char *text, uint32_t length) {
    (void)text;
    (void)length;
}
