// The HID interface's devices: which report descriptors the single HID interface carries,
// the boot device, and the report buffers the host's requests use.
#pragma once
#include <stddef.h>
#include <stdint.h>

#define USB_HID_MAX_DEVICES 8
#define USB_HID_MAX_REPORT_IDS 6

struct usb_hid_device_def_t {
    const uint8_t *report_descriptor;
    uint16_t report_descriptor_length;
    uint16_t usage_page, usage;
    uint8_t num_report_ids;
    uint8_t report_ids[USB_HID_MAX_REPORT_IDS];
    uint8_t in_report_lengths[USB_HID_MAX_REPORT_IDS];
    uint8_t out_report_lengths[USB_HID_MAX_REPORT_IDS];
};

extern const usb_hid_device_def_t usb_hid_keyboard, usb_hid_mouse, usb_hid_consumer_control;

void usb_hid_set_defaults(void);
// False while a host is connected (nothing changed).
bool usb_hid_enable(const usb_hid_device_def_t *const *devices, size_t count, uint8_t boot_device);
bool usb_hid_enabled(void);
uint8_t usb_hid_boot_device(void);   // the configured one
size_t usb_hid_report_descriptor_length(void);
const char *usb_hid_interface_name(void);   // null: the default
bool usb_hid_set_interface_name(const char *name, size_t len);
void usb_hid_build_report_descriptor(void);
void usb_hid_setup_devices(void);
// usb_hid.devices (in the module's bindings): published from the active devices, and kept
// by the collector.
void usb_hid_publish_active_devices(void);
void usb_hid_devices_gc_collect(void);
void usb_hid_gc_collect(void);
size_t usb_hid_num_devices(void);
const usb_hid_device_def_t *usb_hid_device(size_t i);
// The host chose the boot protocol (takes effect at the next interpreter start).
bool usb_hid_boot_requested(void);
// Input report buffer of (device, id index) for GET_REPORT; output report of the host.
uint8_t *usb_hid_in_buffer(size_t device, size_t id_index);
// Copies the last output report for that id if one arrived since; returns its length or -1.
int usb_hid_take_out_report(size_t device, size_t id_index, uint8_t *dest);
