// Which CDC ports boot.py left enabled (the descriptors are built from this after boot.py).
#pragma once
#include <stdbool.h>

extern bool usb_cdc_console_is_enabled;
extern bool usb_cdc_data_is_enabled;
void usb_cdc_set_defaults(void);
// False (nothing changed) while a host is connected.
bool usb_cdc_enable(bool console, bool data);
// Publishes usb_cdc.console and usb_cdc.data for the current switches.
void usb_cdc_publish_ports(void);
