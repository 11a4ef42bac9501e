// The console multiplexer. Output goes to the USB CDC console (when a terminal has it
// open) and to the port's serial; input is read from the port serial, then the USB
// console. (This board has no serial of its own besides the port's.)
#include "supervisor/shared/serial.h"
#include "supervisor/shared/usb_console.h"
#include "supervisor/port.h"
#include "supervisor/shared/tick.h"

static bool _serial_console_early_inited;
static bool _serial_console_write_disabled;
static bool _serial_display_write_disabled;
static bool _first_write_done;

void serial_early_init(void) {
    if (_serial_console_early_inited) {
        return;
    }
    _serial_console_early_inited = true;
    port_serial_early_init();
}

void serial_init(void) {
    _first_write_done = false;
    port_serial_init();
}

bool serial_connected(void) {
    if (usb_console_enabled() && usb_console_connected()) {
        return true;
    }
    return port_serial_connected();
}

uint32_t serial_bytes_available(void) {
    uint32_t count = 0;
    if (usb_console_enabled()) {
        count += usb_console_available();
    }
    return count + port_serial_bytes_available();
}

char serial_read(void) {
    if (port_serial_bytes_available() > 0) {
        return port_serial_read();
    }
    if (usb_console_enabled() && usb_console_available() > 0) {
        return usb_console_read();
    }
    return (char)0xff;
}

uint32_t serial_write_substring(const char *text, uint32_t length) {
    if (length == 0) {
        return 0;
    }
    if (!_serial_console_write_disabled && usb_console_enabled() && usb_console_connected()) {
        if (!_first_write_done) {
            // The host has just opened the port; give it a moment.
            _first_write_done = true;
            uint64_t until = supervisor_ticks_ms64() + 50;
            while (supervisor_ticks_ms64() < until) {
                port_idle_until_interrupt();
            }
        }
        usb_console_write(text, length);
    }
    // The port serial is a console too (the simulated board's debug UART): text kept off
    // the console, such as a title with status_bar.console off, stays off it.
    if (!_serial_console_write_disabled) {
        port_serial_write_substring(text, length);
    }
    return length;
}

void serial_write(const char *text) {
    uint32_t n = 0;
    while (text[n] != '\0') {
        n++;
    }
    serial_write_substring(text, n);
}

bool serial_console_write_disable(bool disabled) {
    bool was = _serial_console_write_disabled;
    _serial_console_write_disabled = disabled;
    return was;
}

bool serial_display_write_disable(bool disabled) {
    bool was = _serial_display_write_disabled;
    _serial_display_write_disabled = disabled;
    return was;
}

// ---- the interpreter's console on the board ----
#include "shared/runtime/pyexec.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/workflow.h"
#include "py/runtime.h"

int zk_interrupt_char = -1;

int zk_hal_stdin_rx_chr(void) {
    for (;;) {
        background_callback_run_all();
        zk_handle_pending(true);
        if (serial_bytes_available() > 0) {
            return (byte)serial_read();
        }
        port_idle_until_interrupt();
    }
}

void zk_hal_stdout_tx_strn(const char *str, size_t len) {
    supervisor_boot_output_capture(str, len);
    serial_write_substring(str, (uint32_t)len);
}

bool zk_hal_stdout_crlf(void) {
    return true;
}

uintptr_t zk_hal_stdio_poll(uintptr_t poll_flags) {
    uintptr_t ret = 0;
    if ((poll_flags & 1) && serial_bytes_available() > 0) {
        ret |= 1;
    }
    if (poll_flags & 4) {
        ret |= 4;
    }
    return ret;
}

void zk_hal_set_interrupt_char(int c) {
    zk_interrupt_char = c;
}
