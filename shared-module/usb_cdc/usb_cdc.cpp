// CDC enable state kept across the boot.py run.
#include "shared-module/usb_cdc/usb_cdc.h"
#include "supervisor/shared/usb/usb.h"

bool usb_cdc_console_is_enabled = true;
bool usb_cdc_data_is_enabled = false;

void usb_cdc_set_defaults(void) {
    usb_cdc_console_is_enabled = true;
    usb_cdc_data_is_enabled = false;
    usb_cdc_publish_ports();
}

bool usb_cdc_enable(bool console, bool data) {
    if (usb_connected()) return false;
    usb_cdc_console_is_enabled = console;
    usb_cdc_data_is_enabled = data;
    usb_cdc_publish_ports();
    return true;
}
