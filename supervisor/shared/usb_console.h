// The USB CDC console port (instance 0) as the console multiplexer sees it.
#pragma once
#include <stdint.h>
#include <stdbool.h>

bool usb_console_enabled(void);     // usb_cdc left the console on
bool usb_console_connected(void);   // a terminal has it open
uint32_t usb_console_available(void);
char usb_console_read(void);
void usb_console_write(const char *text, uint32_t length);
