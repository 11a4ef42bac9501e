// The port's serial console: the chip's debug UART. On the simulated chip its wire is a
// pair of byte rings that the outside world reads and writes.
#include "supervisor/port.h"
#include "shared/runtime/pyexec.h"
#include "py/runtime.h"
#include "mxc_device.h"
#include "sim/chip/chip.h"

// Receive interrupt: the interrupt character drops what is waiting and schedules
// KeyboardInterrupt, as a serial console does.
static void console_rx_handler(void) {
    if (zk_interrupt_char < 0) {
        return;
    }
    size_t n = sim_ring_count(&sim_board->uart_rx);
    for (size_t i = 0; i < n; i++) {
        if (sim_ring_peek(&sim_board->uart_rx, i) == zk_interrupt_char) {
            uint8_t drop[64];
            size_t left = i + 1;
            while (left > 0) {
                size_t k = sim_ring_get(&sim_board->uart_rx, drop, left < sizeof(drop) ? left : sizeof(drop));
                left -= k;
            }
            zk_sched_keyboard_interrupt();
            return;
        }
    }
}

static bool serial_started;

void port_serial_early_init(void) {
    if (!serial_started) {
        serial_started = true;
        MXC_NVIC_SetVector(UART0_IRQn, console_rx_handler);
        NVIC_EnableIRQ(UART0_IRQn);
    }
}

void port_serial_init(void) {
    port_serial_early_init();
}

bool port_serial_connected(void) {
    return true;
}

bool port_serial_bytes_available(void) {
    return sim_console_available() > 0;
}

char port_serial_read(void) {
    int c = sim_console_read();
    return c < 0 ? 0 : (char)c;
}

void port_serial_write_substring(const char *text, uint32_t length) {
    sim_console_write((const uint8_t *)text, length);
}
