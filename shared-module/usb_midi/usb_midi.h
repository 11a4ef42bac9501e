// Whether the MIDI function is part of the device, and the names of its interfaces and jacks.
#pragma once
#include <stdbool.h>
#include <stddef.h>

extern bool usb_midi_is_enabled;
void usb_midi_set_defaults(void);
bool usb_midi_enable(bool enabled);   // false while a host is connected
// which: 0 streaming interface, 1 audio control, 2 IN jack, 3 OUT jack. 1..126 bytes.
bool usb_midi_set_name(int which, const char *name, size_t len);
const char *usb_midi_streaming_interface_name(void);
const char *usb_midi_audio_control_interface_name(void);
const char *usb_midi_in_jack_name(void);
const char *usb_midi_out_jack_name(void);
void usb_midi_setup_ports(void);
