// The USB console port over the USB stack's CDC instance 0.
#include "supervisor/shared/usb_console.h"

#if __has_include("lib/usb/cdc_device.h")
#include "lib/usb/cdc_device.h"
#include "supervisor/port.h"

// usb_cdc decides it before USB starts; until that module is part of the build the
// console is simply on.
__attribute__((weak)) bool usb_cdc_console_is_enabled = true;

// Weak references: the console uses the USB stack only when the board's USB glue links
// it in (a build without a USB controller driver has no USB console).
bool tud_cdc_n_connected(uint8_t itf) __attribute__((weak));
uint32_t tud_cdc_n_available(uint8_t itf) __attribute__((weak));
int32_t tud_cdc_n_read_char(uint8_t itf) __attribute__((weak));
uint32_t tud_cdc_n_write(uint8_t itf, const void *buffer, uint32_t bufsize) __attribute__((weak));
uint32_t tud_cdc_n_write_flush(uint8_t itf) __attribute__((weak));
void tud_cdc_n_read_flush(uint8_t itf) __attribute__((weak));
uint32_t tud_cdc_n_write_available(uint8_t itf) __attribute__((weak));
void tud_cdc_n_get_line_coding(uint8_t itf, cdc_line_coding_t *coding) __attribute__((weak));
void usb_background(void);
void usb_wait_for_event(void);

bool usb_console_enabled(void) {
    return usb_cdc_console_is_enabled && tud_cdc_n_connected != nullptr;
}

bool usb_console_connected(void) {
    return tud_cdc_n_connected(0);
}

uint32_t usb_console_available(void) {
    return tud_cdc_n_available(0);
}

char usb_console_read(void) {
    int32_t c = tud_cdc_n_read_char(0);
    return c < 0 ? (char)0xff : (char)c;
}

void usb_console_write(const char *text, uint32_t length) {
    while (length > 0 && tud_cdc_n_connected(0)) {
        uint32_t n = tud_cdc_n_write(0, text, length);
        text += n;
        length -= n;
        tud_cdc_n_write_flush(0);
        if (length > 0) {
            usb_background();   // let the host drain the buffer
            if (n == 0 && tud_cdc_n_write_available(0) == 0) {
                usb_wait_for_event();   // full until the host takes a packet
            }
        }
    }
}

// ---- the console's events from the USB stack ----
#include "supervisor/shared/status_bar.h"
#include "shared/runtime/pyexec.h"
#include "py/runtime.h"

void tud_cdc_line_state_cb(uint8_t itf, bool dtr, bool rts) {
    (void)rts;
    if (itf != 0) {
        return;
    }
    if (dtr) {
        // A terminal just opened the port: it gets the title.
        supervisor_status_bar_request_update(true);
    } else {
        // Closing the port after setting 1200 baud asks for the bootloader (here: a reset).
        cdc_line_coding_t coding = {};
        tud_cdc_n_get_line_coding(0, &coding);
        if (coding.bit_rate == 1200) {
            reset_to_bootloader();
        }
    }
}

void tud_cdc_rx_wanted_cb(uint8_t itf, char wanted_char) {
    if (zk_interrupt_char >= 0 && (uint8_t)wanted_char == (uint8_t)zk_interrupt_char) {
        // Ctrl-C while code runs: what was typed ahead goes, the program is interrupted.
        tud_cdc_n_read_flush(itf);
        zk_sched_keyboard_interrupt();
    }
}

void tud_cdc_send_break_cb(uint8_t itf, uint16_t duration_ms) {
    if (itf == 0 && usb_cdc_console_is_enabled && zk_interrupt_char != -1 && duration_ms != 0) {
        zk_sched_keyboard_interrupt();
    }
}

void tud_cdc_rx_cb(uint8_t itf) {
    (void)itf;   // the main loop polls; nothing to wake on this board
}
#else
// A build without USB has no console port there.
bool usb_console_enabled(void) {
    return false;
}
bool usb_console_connected(void) {
    return false;
}
uint32_t usb_console_available(void) {
    return 0;
}
char usb_console_read(void) {
    return (char)0xff;
}
void usb_console_write(const char *text, uint32_t length) {
    (void)text;
    (void)length;
}
#endif
