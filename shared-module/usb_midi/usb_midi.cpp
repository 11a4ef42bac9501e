// MIDI enable state and names kept across the boot.py run (names in the port heap).
#include "shared-module/usb_midi/usb_midi.h"
#include "supervisor/port.h"
#include "supervisor/shared/usb/usb.h"
#include <string.h>

// Holds the MIDI on/off switch, whose change usb_midi_enable refuses while a host is connected,
// and four optional names that read as null until one is set.
bool usb_midi_is_enabled = true;
static char *names[4];

void usb_midi_set_defaults(void) { usb_midi_is_enabled = true; }

bool usb_midi_enable(bool enabled) {
    if (usb_connected()) return false;
    usb_midi_is_enabled = enabled;
    return true;
}

bool usb_midi_set_name(int which, const char *name, size_t len) {
    if (which < 0 || which > 3 || len < 1 || len > 126) return false;
    // The buffer is allocated once per name and reused by later calls; 128 bytes hold the longest
    // name, 126, plus its terminator. A failed allocation leaves the name null.
    if (!names[which]) names[which] = static_cast<char *>(port_malloc(128, false));
    if (!names[which]) return false;
    memcpy(names[which], name, len);
    names[which][len] = 0;
    return true;
}

const char *usb_midi_streaming_interface_name(void) { return names[0]; }
const char *usb_midi_audio_control_interface_name(void) { return names[1]; }
const char *usb_midi_in_jack_name(void) { return names[2]; }
const char *usb_midi_out_jack_name(void) { return names[3]; }

__attribute__((weak)) void usb_midi_setup_ports(void) {}
