// HID devices of the composite device: the predefined keyboard, mouse and consumer
// control, the combined report descriptor, and the stack's HID callbacks.
#include "shared-module/usb_hid/usb_hid.h"
#include "lib/usb/hid_device.h"
#include "supervisor/port.h"
#include "supervisor/shared/usb/usb.h"
#include <string.h>

namespace {

const uint8_t keyboard_report[67] = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x85, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25,
    0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08, 0x81, 0x01, 0x95, 0x05, 0x75, 0x01,
    0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x91, 0x02, 0x95, 0x01, 0x75, 0x03, 0x91, 0x01, 0x95, 0x06, 0x75,
    0x08, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x05, 0x07, 0x19, 0x00, 0x2A, 0xFF, 0x00, 0x81, 0x00, 0xC0,
};
const uint8_t mouse_report[64] = {
    0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00, 0x85, 0x02, 0x05, 0x09, 0x19, 0x01,
    0x29, 0x05, 0x15, 0x00, 0x25, 0x01, 0x95, 0x05, 0x75, 0x01, 0x81, 0x02, 0x95, 0x01, 0x75, 0x03,
    0x81, 0x01, 0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x15, 0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x02,
    0x81, 0x06, 0x09, 0x38, 0x15, 0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x01, 0x81, 0x06, 0xC0, 0xC0,
};
const uint8_t consumer_report[25] = {
    0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x03, 0x75, 0x10, 0x95, 0x01, 0x15,
    0x01, 0x26, 0x8C, 0x02, 0x19, 0x01, 0x2A, 0x8C, 0x02, 0x81, 0x00, 0xC0,
};

// What the host sees when it selected the boot protocol.
const usb_hid_device_def_t boot_keyboard = {keyboard_report, 67, 1, 6, 1, {0}, {8}, {1}};
const usb_hid_device_def_t boot_mouse = {mouse_report, 64, 1, 2, 1, {0}, {4}, {0}};

const usb_hid_device_def_t *devices[USB_HID_MAX_DEVICES];
size_t num_devices;
const usb_hid_device_def_t *active[USB_HID_MAX_DEVICES];
size_t num_active;
uint8_t boot_device;
bool boot_requested;
char *custom_name;
uint8_t *combined;
size_t combined_len;

// Report buffers, each as long as its report: the active devices' input reports, then
// their output reports, in one block from the port heap, taken when the devices are set up
// and kept (replaced only by a bigger one when the set needs more).
uint8_t *reports;
size_t reports_size;
bool out_updated[USB_HID_MAX_DEVICES][USB_HID_MAX_REPORT_IDS];

size_t reports_length(const usb_hid_device_def_t *const *devs, size_t count) {
    size_t n = 0;
    for (size_t d = 0; d < count; d++) {
        for (size_t k = 0; k < devs[d]->num_report_ids; k++) n += devs[d]->in_report_lengths[k] + devs[d]->out_report_lengths[k];
    }
    return n;
}

// Start of the report of (device, id index) among the active devices; null without buffers.
uint8_t *report_at(size_t d, size_t k, bool out) {
    if (!reports) return nullptr;
    size_t off = 0;
    if (out) {
        for (size_t i = 0; i < num_active; i++) {
            for (size_t j = 0; j < active[i]->num_report_ids; j++) off += active[i]->in_report_lengths[j];
        }
    }
    for (size_t i = 0; i <= d; i++) {
        size_t ids = i < d ? active[i]->num_report_ids : k;
        for (size_t j = 0; j < ids; j++) off += out ? active[i]->out_report_lengths[j] : active[i]->in_report_lengths[j];
    }
    return reports + off;
}

void store_out(uint8_t id, const uint8_t *data, uint16_t len) {
    for (size_t d = 0; d < num_active; d++) {
        const usb_hid_device_def_t *dev = active[d];
        for (size_t k = 0; k < dev->num_report_ids; k++) {
            if (dev->report_ids[k] == id && dev->out_report_lengths[k] && dev->out_report_lengths[k] == len) {
                uint8_t *buf = report_at(d, k, true);
                if (!buf) return;
                memcpy(buf, data, len);
                out_updated[d][k] = true;
                return;
            }
        }
    }
}

}  // namespace

const usb_hid_device_def_t usb_hid_keyboard = {keyboard_report, 67, 0x01, 0x06, 1, {1}, {8}, {1}};
const usb_hid_device_def_t usb_hid_mouse = {mouse_report, 64, 0x01, 0x02, 1, {2}, {4}, {0}};
const usb_hid_device_def_t usb_hid_consumer_control = {consumer_report, 25, 0x0C, 0x01, 1, {3}, {2}, {0}};

void usb_hid_set_defaults(void) {
    static const usb_hid_device_def_t *const defaults[] = {&usb_hid_keyboard, &usb_hid_mouse, &usb_hid_consumer_control};
    num_devices = 3;
    memcpy(devices, defaults, sizeof(defaults));
    boot_device = 0;
}

bool usb_hid_enable(const usb_hid_device_def_t *const *devs, size_t count, uint8_t boot) {
    if (usb_connected() || count > USB_HID_MAX_DEVICES || boot > 2) return false;
    for (size_t i = 0; i < count; i++) devices[i] = devs[i];
    num_devices = count;
    boot_device = boot;
    return true;
}

bool usb_hid_enabled(void) { return num_devices > 0; }
uint8_t usb_hid_boot_device(void) { return boot_device; }
bool usb_hid_boot_requested(void) { return boot_requested; }

size_t usb_hid_report_descriptor_length(void) {
    size_t n = 0;
    for (size_t i = 0; i < num_devices; i++) n += devices[i]->report_descriptor_length;
    return n;
}

const char *usb_hid_interface_name(void) { return custom_name; }

bool usb_hid_set_interface_name(const char *name, size_t len) {
    if (len < 1 || len > 126) return false;
    if (!custom_name) custom_name = static_cast<char *>(port_malloc(128, false));
    if (!custom_name) return false;
    memcpy(custom_name, name, len);
    custom_name[len] = 0;
    return true;
}

void usb_hid_build_report_descriptor(void) {
    combined_len = usb_hid_report_descriptor_length();
    combined = combined_len ? static_cast<uint8_t *>(port_malloc(combined_len, false)) : nullptr;
    if (!combined) {
        combined_len = 0;
        return;
    }
    uint8_t *p = combined;
    for (size_t i = 0; i < num_devices; i++) {
        memcpy(p, devices[i]->report_descriptor, devices[i]->report_descriptor_length);
        p += devices[i]->report_descriptor_length;
    }
}

void usb_hid_setup_devices(void) {
    if (boot_requested && boot_device) {
        active[0] = boot_device == 1 ? &boot_keyboard : &boot_mouse;
        num_active = 1;
    } else {
        for (size_t i = 0; i < num_devices; i++) active[i] = devices[i];
        num_active = num_devices;
    }
    memset(out_updated, 0, sizeof(out_updated));
    size_t need = reports_length(active, num_active);
    if (need > reports_size) {
        port_free(reports);
        reports = static_cast<uint8_t *>(port_malloc(need, false));
        reports_size = reports ? need : 0;
    }
    if (reports) memset(reports, 0, reports_size);
    usb_hid_publish_active_devices();
}

void usb_hid_gc_collect(void) { usb_hid_devices_gc_collect(); }
size_t usb_hid_num_devices(void) { return num_active; }
const usb_hid_device_def_t *usb_hid_device(size_t i) { return i < num_active ? active[i] : nullptr; }
uint8_t *usb_hid_in_buffer(size_t d, size_t k) {
    return d < num_active && k < active[d]->num_report_ids ? report_at(d, k, false) : nullptr;
}

int usb_hid_take_out_report(size_t d, size_t k, uint8_t *dest) {
    if (d >= num_active || k >= active[d]->num_report_ids || !out_updated[d][k] || !reports) return -1;
    out_updated[d][k] = false;
    memcpy(dest, report_at(d, k, true), active[d]->out_report_lengths[k]);
    return active[d]->out_report_lengths[k];
}

// ---- stack callbacks ----

const uint8_t *tud_hid_descriptor_report_cb(uint8_t instance) { return combined; }

uint16_t tud_hid_get_report_cb(uint8_t instance, uint8_t report_id, hid_report_type_t type, uint8_t *buffer,
                               uint16_t reqlen) {
    if (type != HID_REPORT_TYPE_INPUT && type != HID_REPORT_TYPE_FEATURE) return 0;
    for (size_t d = 0; d < num_active; d++) {
        for (size_t k = 0; k < active[d]->num_report_ids; k++) {
            if (active[d]->report_ids[k] != report_id) continue;
            uint16_t n = active[d]->in_report_lengths[k];
            if (n > reqlen) n = reqlen;
            const uint8_t *buf = report_at(d, k, false);
            if (!buf) return 0;
            memcpy(buffer, buf, n);
            return n;
        }
    }
    return 0;
}

void tud_hid_set_report_cb(uint8_t instance, uint8_t report_id, hid_report_type_t type, const uint8_t *buffer,
                           uint16_t len) {
    if (report_id == 0) {
        // A device without report ids takes the data as it is; otherwise the id leads.
        for (size_t d = 0; d < num_active; d++) {
            const usb_hid_device_def_t *dev = active[d];
            if (dev->report_ids[0] == 0 && dev->out_report_lengths[0] == len && len) {
                uint8_t *buf = report_at(d, 0, true);
                if (!buf) return;
                memcpy(buf, buffer, len);
                out_updated[d][0] = true;
                return;
            }
        }
        if (len == 0) return;
        store_out(buffer[0], buffer + 1, (uint16_t)(len - 1));
        return;
    }
    store_out(report_id, buffer, len);
}

void tud_hid_set_protocol_cb(uint8_t instance, uint8_t protocol) { boot_requested = protocol == HID_PROTOCOL_BOOT; }
