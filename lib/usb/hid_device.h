// HID interfaces: report descriptor, input reports on the interrupt IN endpoint, output
// reports from the interrupt OUT endpoint or SET_REPORT, boot protocol selection.
#pragma once
#include "lib/usb/usbd.h"

enum hid_report_type_t : uint8_t {
    HID_REPORT_TYPE_INVALID = 0,
    HID_REPORT_TYPE_INPUT = 1,
    HID_REPORT_TYPE_OUTPUT = 2,
    HID_REPORT_TYPE_FEATURE = 3,
};
enum : uint8_t { HID_PROTOCOL_BOOT = 0, HID_PROTOCOL_REPORT = 1 };
enum : uint8_t { HID_BOOT_NONE = 0, HID_BOOT_KEYBOARD = 1, HID_BOOT_MOUSE = 2 };
enum : uint8_t { HID_DESC_HID = 0x21, HID_DESC_REPORT = 0x22 };

bool tud_hid_n_ready(uint8_t instance);
// Sends an input report; a non-zero id is sent as the first byte.
bool tud_hid_n_report(uint8_t instance, uint8_t report_id, const void *report, uint16_t len);
uint8_t tud_hid_n_get_protocol(uint8_t instance);

// Callbacks.
const uint8_t *tud_hid_descriptor_report_cb(uint8_t instance);
// GET_REPORT: fill buffer, return the length (0 stalls).
uint16_t tud_hid_get_report_cb(uint8_t instance, uint8_t report_id, hid_report_type_t report_type,
                               uint8_t *buffer, uint16_t reqlen);
// SET_REPORT or data on the OUT endpoint (then report id 0 and type INVALID, the bytes as
// they came).
void tud_hid_set_report_cb(uint8_t instance, uint8_t report_id, hid_report_type_t report_type,
                           const uint8_t *buffer, uint16_t bufsize);
void tud_hid_set_protocol_cb(uint8_t instance, uint8_t protocol);
bool tud_hid_set_idle_cb(uint8_t instance, uint8_t idle_rate);
void tud_hid_report_complete_cb(uint8_t instance, const uint8_t *report, uint16_t len);

extern const usbd_class_driver_t usbd_hid_driver;
