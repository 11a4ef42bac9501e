// The outside world's side of the devices on the simulated board's pins: attaching them
// from a DESC text (command line, device file, outside interface), setting their values,
// the UART peers on the host (pseudo-terminals), and the pin trace written as a VCD file.
#pragma once
#include <string>
#include "sim/host/board_host.h"

// DESC: KIND[:key=value,...], for example "sensor:addr=0x40", "eeprom:addr=0x50",
// "spiflash:cs=P2_26", "onewire:pin=P1_12,serial=0x1234", "touch:pin=P0_10",
// "uart:n=0,peer=loopback" (peer loopback, pty or script with reply=REQ=>REPLY;...).
// On success *id names the device (i2c0, spi, onewire1, touch0, uart2) and *note holds
// extra information (a pseudo-terminal's path).
bool devices_attach(host_board &board, const std::string &desc, std::string *id, std::string *note, std::string *error);
// Attaches every DESC line of a file (blank lines and lines starting with # skipped); a
// missing file is no error.
bool devices_load_file(host_board &board, const std::string &path, std::string *error);
// Pin trace: pins as "NAME=PIN,..." (or "PIN,..." named after the pins).
bool devices_trace_start(host_board &board, const std::string &file, const std::string &pins, std::string *error);
bool devices_trace_stop(host_board &board, size_t *events, std::string *error);
// The outside interface's commands (attach, devices, device_set, device_memory,
// trace_start, trace_stop).
void devices_register_commands();
// One line of --help.
extern const char *const devices_help;
