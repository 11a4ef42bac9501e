// The USB device stack: device core operations the firmware calls, the callbacks the
// firmware provides (each has a default that does nothing), and the internal interface
// between the core and its class drivers (CDC, mass storage, HID, MIDI).
#pragma once
#include "lib/usb/usb_config.h"
#include "lib/usb/usb_types.h"

// ---------------------------------------------------------------------------------------
// Device core operations

// Starts the stack on root port `rhport` (only the device role is supported) and connects
// the pull-up. Returns false for an unsupported role or port.
bool tud_rhport_init(uint8_t rhport, usb_role_t role, usb_speed_t speed);
bool tusb_inited(void);
// Handles every queued controller event; all callbacks run from here. Never blocks on this
// board (the timeout only bounds waiting when the queue is empty, and there is no waiting).
void tud_task_ext(uint32_t timeout_ms, bool in_isr);
static inline void tud_task(void) { tud_task_ext(UINT32_MAX, false); }
bool tud_task_event_ready(void);
// A host drives the bus (a reset was seen since the last attach).
bool tud_connected(void);
// The host has selected a configuration.
bool tud_mounted(void);
bool tud_suspended(void);
static inline bool tud_ready(void) { return tud_mounted() && !tud_suspended(); }
usb_speed_t tud_speed_get(void);
// Wakes a suspended host if it allowed remote wake-up; false otherwise.
bool tud_remote_wakeup(void);
bool tud_disconnect(void);
bool tud_connect(void);

// ---------------------------------------------------------------------------------------
// Callbacks the firmware provides (called from tud_task_ext)

const uint8_t *tud_descriptor_device_cb(void);
const uint8_t *tud_descriptor_configuration_cb(uint8_t index);
// A string descriptor (header word: length in bytes | type 3 << 8), or null to stall.
const uint16_t *tud_descriptor_string_cb(uint8_t index, uint16_t langid);
void tud_mount_cb(void);
void tud_umount_cb(void);
void tud_suspend_cb(bool remote_wakeup_en);
void tud_resume_cb(void);
// Vendor requests: return true once the request was answered (with usbd_control_xfer or
// usbd_control_status); false stalls it. Called for each stage.
bool tud_vendor_control_xfer_cb(uint8_t rhport, uint8_t stage, const usb_setup_t *request);
// Memory for the class drivers' buffers (queues, endpoint and data-stage buffers), asked for
// once per driver when the stack first starts and kept for good. Word-aligned; null when
// there is none. The default takes it from the port heap.
void *tud_buffer_alloc_cb(size_t size);

// ---------------------------------------------------------------------------------------
// Internal interface between the core and the class drivers.

enum usbd_control_stage_t : uint8_t { USBD_STAGE_SETUP = 1, USBD_STAGE_DATA = 2, USBD_STAGE_ACK = 3 };

struct usbd_class_driver_t {
    const char *name;
    void (*init)(void);
    // Bus reset or deconfiguration: forget every open interface.
    void (*reset)(uint8_t rhport);
    // Claims the interface at itf (and what belongs to it) if the driver handles it:
    // returns the number of configuration bytes used, 0 if not this driver's.
    uint16_t (*open)(uint8_t rhport, const usb_desc_interface_t *itf, uint16_t max_len);
    // Control requests addressed to one of the driver's interfaces or endpoints. Returns
    // false to stall. Also called after a host cleared a halt on one of its endpoints
    // (stage ACK, standard CLEAR_FEATURE request).
    bool (*control_xfer_cb)(uint8_t rhport, uint8_t stage, const usb_setup_t *request);
    bool (*xfer_cb)(uint8_t rhport, uint8_t ep_addr, usb_xfer_result_t result, uint32_t xferred_bytes);
};

// Answers a control request: data stage with `len` bytes of `buffer` (IN: at most wLength
// sent; OUT: received into buffer) followed by the status stage. A zero length answers with
// the status stage only. The buffer must stay valid until the transfer completes.
bool usbd_control_xfer(uint8_t rhport, const usb_setup_t *request, void *buffer, uint16_t len);
static inline bool usbd_control_status(uint8_t rhport, const usb_setup_t *request) {
    return usbd_control_xfer(rhport, request, nullptr, 0);
}
// A class driver's init takes its buffers through this (tud_buffer_alloc_cb); without
// memory it returns null and the stack does not start (tud_rhport_init is false), and the
// driver leaves its state as it was before init.
void *usbd_buffer_alloc(size_t size);
// Scratch buffer the core lends to small control answers.
uint8_t *usbd_control_buffer(void);

bool usbd_edpt_open(uint8_t rhport, const usb_desc_endpoint_t *desc);
bool usbd_edpt_xfer(uint8_t rhport, uint8_t ep_addr, uint8_t *buffer, uint16_t total_bytes);
bool usbd_edpt_busy(uint8_t rhport, uint8_t ep_addr);
void usbd_edpt_stall(uint8_t rhport, uint8_t ep_addr);
void usbd_edpt_clear_stall(uint8_t rhport, uint8_t ep_addr);
bool usbd_edpt_stalled(uint8_t rhport, uint8_t ep_addr);
uint16_t usbd_edpt_packet_size(uint8_t rhport, uint8_t ep_addr);
// Opens the n endpoints that follow at `p` (skipping class-specific descriptors); stores
// the first IN and first OUT address. Returns false if they are not there or do not open.
bool usbd_open_edpt_pair(uint8_t rhport, const uint8_t *p, uint16_t max_len, uint8_t n,
                         usb_xfer_type_t type, uint8_t *ep_out, uint8_t *ep_in, uint16_t *used);

// Descriptor walking helpers.
static inline const uint8_t *usb_desc_next(const uint8_t *p) { return p + p[0]; }
static inline uint8_t usb_desc_type(const uint8_t *p) { return p[1]; }
