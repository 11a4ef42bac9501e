// The USB console port over the USB stack's CDC instance 0.
#include "supervisor/shared/usb_console.h"

#if __has_include("lib/usb/cdc_device.h")
#include "lib/usb/cdc_device.h"
#include "lib/usb/usbd.h"
#include "supervisor/port.h"

extern bool usb_cdc_console_is_enabled;

bool usb_console_enabled(void) {
    return usb_cdc_console_is_enabled;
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
            tud_task();   // let the host drain the buffer
        }
    }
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
