// The console multiplexer: every console byte goes to the USB CDC console and the port's
// own serial (on the simulated board, the chip's debug UART); input comes from both.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <stdbool.h>

void serial_early_init(void);
void serial_init(void);
bool serial_connected(void);
uint32_t serial_bytes_available(void);
char serial_read(void);
uint32_t serial_write_substring(const char *text, uint32_t length);
void serial_write(const char *text);
// Both return the previous value.
bool serial_console_write_disable(bool disabled);
bool serial_display_write_disable(bool disabled);
