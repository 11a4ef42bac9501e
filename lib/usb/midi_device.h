// USB MIDI streaming: 4-byte event packets on bulk endpoints, offered to the firmware as a
// byte stream per virtual cable.
#pragma once
#include "lib/usb/usbd.h"

bool tud_midi_n_mounted(uint8_t itf);
// Bytes of MIDI messages received on `cable` not yet read (whole packets' worth).
uint32_t tud_midi_n_available(uint8_t itf, uint8_t cable_num);
uint32_t tud_midi_n_stream_read(uint8_t itf, uint8_t cable_num, void *buffer, uint32_t bufsize);
// Frames the bytes into event packets; returns how many bytes were taken.
uint32_t tud_midi_n_stream_write(uint8_t itf, uint8_t cable_num, const uint8_t *buffer, uint32_t bufsize);
bool tud_midi_n_packet_read(uint8_t itf, uint8_t packet[4]);
bool tud_midi_n_packet_write(uint8_t itf, const uint8_t packet[4]);

void tud_midi_rx_cb(uint8_t itf);

extern const usbd_class_driver_t usbd_midi_driver;
