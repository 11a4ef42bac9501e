// The composite device's descriptors, built once per start-up from the interfaces boot.py
// left enabled: device descriptor, one configuration with each enabled block in a fixed
// order, and the string table. Kept free of the rest of the firmware so the layout can be
// checked on its own.
#pragma once
#include <stddef.h>
#include <stdint.h>

#define MAX_INTERFACE_STRINGS 16
#define USB_NUM_ENDPOINT_PAIRS 12

// What the descriptors are built from.
struct usb_desc_input_t {
    uint16_t vid, pid;
    const char *manufacturer, *product;
    const char *serial;                 // 24 hex digits
    bool cdc_console, cdc_data, msc, hid, midi;
    uint8_t hid_boot_device;            // 0 none, 1 keyboard, 2 mouse
    uint16_t hid_report_descriptor_length;
    const char *hid_interface_name;     // null: the default
    const char *midi_streaming_name, *midi_audio_name, *midi_in_jack_name, *midi_out_jack_name;
};

enum usb_desc_result_t {
    USB_DESC_OK = 0,
    USB_DESC_NO_MEMORY,
    USB_DESC_BOOT_DEVICE_NOT_INTERFACE_ZERO,
    USB_DESC_TOO_MANY_ENDPOINTS,
    USB_DESC_TOO_MANY_INTERFACE_NAMES,
};

struct descriptor_counts_t {
    uint8_t current_interface;
    uint8_t current_endpoint;
    uint8_t num_in_endpoints;
    uint8_t num_out_endpoints;
};

// The built descriptors (in memory from `alloc`, kept until the next start-up).
struct usb_descriptors_t {
    uint8_t *device;                                  // 18 bytes
    uint8_t *configuration;                           // total length at offset 2
    uint16_t *strings[MAX_INTERFACE_STRINGS + 1];     // null past the last one
    uint8_t num_strings;
    descriptor_counts_t counts;
};

usb_desc_result_t usb_desc_build(const usb_desc_input_t *in, usb_descriptors_t *out, void *(*alloc)(size_t));

// Block lengths.
#define USB_CDC_DESCRIPTOR_LENGTH 66
#define USB_MSC_DESCRIPTOR_LENGTH 23
#define USB_HID_DESCRIPTOR_LENGTH 32
#define USB_MIDI_DESCRIPTOR_LENGTH 88
