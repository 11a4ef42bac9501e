// Device core: the event queue filled by the controller driver, the enumeration state
// machine (standard requests, address, configuration, strings, suspend and wake-up), the
// endpoint-0 control transfer engine and the routing of requests and transfers to the class
// drivers.
#include "lib/usb/usbd.h"
#include "lib/usb/dcd.h"
#include "lib/usb/cdc_device.h"
#include "lib/usb/hid_device.h"
#include "lib/usb/midi_device.h"
#include "lib/usb/msc_device.h"
#include <string.h>

namespace {

constexpr uint8_t NO_DRIVER = 0xFF;
constexpr uint8_t CORE_DRIVER = 0xFE;   // the core answers the control request itself

const usbd_class_driver_t *const drivers[] = {
    &usbd_cdc_driver, &usbd_msc_driver, &usbd_hid_driver, &usbd_midi_driver,
};
constexpr uint8_t NUM_DRIVERS = sizeof(drivers) / sizeof(drivers[0]);

enum event_kind_t : uint8_t { EV_BUS_RESET, EV_SIGNAL, EV_SETUP, EV_XFER };

struct event_t {
    event_kind_t kind;
    uint8_t ep_addr;     // EV_XFER
    uint8_t arg;         // speed, bus event or transfer result
    uint32_t len;
    uint8_t setup[8];
};

struct ep_state_t {
    bool opened, busy, stalled;
    uint8_t driver;
    uint8_t type;
    uint16_t packet_size;
};

struct control_t {
    usb_setup_t req;
    uint8_t *buffer;
    uint16_t len;          // data-stage length actually used
    uint8_t driver;
    bool in_data;          // data stage in progress (else status stage)
    bool zlp_pending;      // an IN data stage shorter than wLength ended on a packet boundary
    bool active;
};

struct device_t {
    bool inited, connected, suspended, remote_wakeup_en, self_powered, in_task;
    uint8_t addr, pending_addr, cfg;
    usb_speed_t speed;
};

device_t dev;
control_t ctrl;
ep_state_t eps[USBD_MAX_ENDPOINTS][2];
uint8_t itf_driver[USBD_MAX_INTERFACES];
uint8_t opening_driver = NO_DRIVER;
uint8_t ctrl_buf[USBD_CTRL_BUFSIZE] __attribute__((aligned(4)));
uint8_t qualifier[10];

// Single-producer (interrupt) / single-consumer (task) ring.
event_t queue[USBD_EVENT_QUEUE_SIZE];
volatile uint16_t q_head, q_tail;
volatile uint32_t q_dropped;

void queue_push(const event_t &e) {
    uint16_t tail = q_tail;
    uint16_t next = (uint16_t)((tail + 1) % USBD_EVENT_QUEUE_SIZE);
    if (next == q_head) {
        q_dropped = q_dropped + 1;
        return;
    }
    queue[tail] = e;
    __atomic_store_n(&q_tail, next, __ATOMIC_RELEASE);
}

bool queue_pop(event_t *e) {
    uint16_t head = q_head;
    if (head == __atomic_load_n(&q_tail, __ATOMIC_ACQUIRE)) return false;
    *e = queue[head];
    q_head = (uint16_t)((head + 1) % USBD_EVENT_QUEUE_SIZE);
    return true;
}

ep_state_t *ep_state(uint8_t ep_addr) {
    uint8_t n = usb_ep_num(ep_addr);
    if (n >= USBD_MAX_ENDPOINTS) return nullptr;
    return &eps[n][usb_ep_dir_index(ep_addr)];
}

void reset_endpoints() {
    memset(eps, 0, sizeof(eps));
    for (auto &pair : eps) {
        pair[0].driver = NO_DRIVER;
        pair[1].driver = NO_DRIVER;
    }
    for (int d = 0; d < 2; d++) {
        eps[0][d].opened = true;
        eps[0][d].driver = CORE_DRIVER;
        eps[0][d].type = USB_XFER_CONTROL;
        eps[0][d].packet_size = USBD_EP0_SIZE;
    }
    memset(itf_driver, NO_DRIVER, sizeof(itf_driver));
}

void deconfigure(uint8_t rhport) {
    bool was_mounted = dev.cfg != 0;
    dev.cfg = 0;
    for (auto *d : drivers) d->reset(rhport);
    dcd_edpt_close_all(rhport);
    reset_endpoints();
    if (was_mounted) tud_umount_cb();
}

void control_reset() {
    memset(&ctrl, 0, sizeof(ctrl));
    ctrl.driver = NO_DRIVER;
}

void control_stall(uint8_t rhport) {
    dcd_edpt_stall(rhport, 0x00);
    dcd_edpt_stall(rhport, 0x80);
    control_reset();
}

bool start_status_stage(uint8_t rhport) {
    ctrl.in_data = false;
    // The status stage goes the other way from the data stage (IN when there was none).
    uint8_t ep = (usb_setup_is_in(&ctrl.req) && ctrl.req.wLength) ? 0x00 : 0x80;
    eps[0][usb_ep_dir_index(ep)].busy = true;
    return dcd_edpt_xfer(rhport, ep, nullptr, 0);
}

bool configure(uint8_t rhport, uint8_t value) {
    const uint8_t *desc = tud_descriptor_configuration_cb((uint8_t)(value - 1));
    if (!desc || desc[0] < 9 || desc[1] != USB_DESC_CONFIGURATION || desc[5] != value) return false;
    uint16_t total = usb_get_u16(desc + 2);
    dev.self_powered = (desc[7] & USB_CONFIG_ATTR_SELF_POWERED) != 0;
    const uint8_t *p = desc + desc[0];
    const uint8_t *end = desc + total;
    while (p + 2 <= end) {
        if (p[0] < 2 || p + p[0] > end) break;   // malformed: stop binding here
        if (usb_desc_type(p) != USB_DESC_INTERFACE || p[0] < sizeof(usb_desc_interface_t)) {
            p = usb_desc_next(p);
            continue;
        }
        auto *itf = reinterpret_cast<const usb_desc_interface_t *>(p);
        uint16_t used = 0;
        if (itf->bInterfaceNumber < USBD_MAX_INTERFACES && itf_driver[itf->bInterfaceNumber] == NO_DRIVER) {
            for (uint8_t d = 0; d < NUM_DRIVERS && !used; d++) {
                opening_driver = d;
                used = drivers[d]->open(rhport, itf, (uint16_t)(end - p));
                if (used) {
                    // Every interface inside the claimed span belongs to this driver.
                    for (const uint8_t *q = p; q < p + used; q = usb_desc_next(q)) {
                        if (q[0] < 2) break;
                        if (usb_desc_type(q) == USB_DESC_INTERFACE && q[2] < USBD_MAX_INTERFACES)
                            itf_driver[q[2]] = d;
                    }
                }
            }
            opening_driver = NO_DRIVER;
        }
        p = used ? p + used : usb_desc_next(p);
    }
    dev.cfg = value;
    tud_mount_cb();
    return true;
}

bool get_descriptor(uint8_t rhport, const usb_setup_t *req) {
    uint8_t type = (uint8_t)(req->wValue >> 8), index = (uint8_t)req->wValue;
    switch (type) {
        case USB_DESC_DEVICE: {
            const uint8_t *d = tud_descriptor_device_cb();
            if (!d) return false;
            return usbd_control_xfer(rhport, req, const_cast<uint8_t *>(d), d[0]);
        }
        case USB_DESC_CONFIGURATION: {
            const uint8_t *d = tud_descriptor_configuration_cb(index);
            if (!d) return false;
            return usbd_control_xfer(rhport, req, const_cast<uint8_t *>(d), usb_get_u16(d + 2));
        }
        case USB_DESC_STRING: {
            const uint16_t *s = tud_descriptor_string_cb(index, req->wIndex);
            if (!s) return false;
            return usbd_control_xfer(rhport, req, const_cast<uint16_t *>(s), (uint8_t)s[0]);
        }
        case USB_DESC_DEVICE_QUALIFIER: {
            // The same device at the other speed: built from the device descriptor.
            const uint8_t *d = tud_descriptor_device_cb();
            if (!d) return false;
            qualifier[0] = 10; qualifier[1] = USB_DESC_DEVICE_QUALIFIER;
            memcpy(qualifier + 2, d + 2, 6);          // bcdUSB, class, subclass, protocol, ep0 size
            qualifier[8] = d[17]; qualifier[9] = 0;
            return usbd_control_xfer(rhport, req, qualifier, 10);
        }
        default:
            return false;
    }
}

bool standard_device_request(uint8_t rhport, const usb_setup_t *req) {
    bool in = usb_setup_is_in(req);
    switch (req->bRequest) {
        case USB_REQ_GET_STATUS:
            if (!in || req->wValue || req->wIndex) return false;
            ctrl_buf[0] = (uint8_t)((dev.self_powered ? 1 : 0) | (dev.remote_wakeup_en ? 2 : 0));
            ctrl_buf[1] = 0;
            return usbd_control_xfer(rhport, req, ctrl_buf, 2);
        case USB_REQ_CLEAR_FEATURE:
        case USB_REQ_SET_FEATURE:
            if (in || req->wLength || req->wValue != USB_FEATURE_DEVICE_REMOTE_WAKEUP) return false;
            dev.remote_wakeup_en = req->bRequest == USB_REQ_SET_FEATURE;
            return usbd_control_status(rhport, req);
        case USB_REQ_SET_ADDRESS:
            if (in || req->wLength || req->wIndex || req->wValue > 127 || dev.cfg) return false;
            dev.pending_addr = (uint8_t)req->wValue;
            ctrl.driver = CORE_DRIVER;
            return usbd_control_status(rhport, req);
        case USB_REQ_GET_DESCRIPTOR:
            return in && get_descriptor(rhport, req);
        case USB_REQ_GET_CONFIGURATION:
            if (!in || req->wValue || req->wIndex) return false;
            ctrl_buf[0] = dev.cfg;
            return usbd_control_xfer(rhport, req, ctrl_buf, 1);
        case USB_REQ_SET_CONFIGURATION: {
            if (in || req->wLength || req->wIndex || (req->wValue >> 8) || dev.addr == 0) return false;
            uint8_t value = (uint8_t)req->wValue;
            if (value) {   // refuse an unknown configuration without touching the current one
                const uint8_t *d = tud_descriptor_configuration_cb((uint8_t)(value - 1));
                if (!d || d[1] != USB_DESC_CONFIGURATION || d[5] != value) return false;
            }
            if (dev.cfg) deconfigure(rhport);
            if (value && !configure(rhport, value)) return false;
            return usbd_control_status(rhport, req);
        }
        default:
            return false;   // SET_DESCRIPTOR, test modes, unknown requests
    }
}

bool driver_control(uint8_t rhport, uint8_t driver, const usb_setup_t *req) {
    if (driver >= NUM_DRIVERS || !drivers[driver]->control_xfer_cb) return false;
    ctrl.driver = driver;
    return drivers[driver]->control_xfer_cb(rhport, USBD_STAGE_SETUP, req);
}

bool interface_request(uint8_t rhport, const usb_setup_t *req) {
    uint8_t itf = (uint8_t)req->wIndex;
    if (!dev.cfg || itf >= USBD_MAX_INTERFACES || itf_driver[itf] == NO_DRIVER) return false;
    if (usb_setup_type(req) == USB_REQ_TYPE_STANDARD) {
        bool in = usb_setup_is_in(req);
        switch (req->bRequest) {
            case USB_REQ_GET_STATUS:
                if (!in || req->wValue) return false;
                ctrl_buf[0] = ctrl_buf[1] = 0;
                return usbd_control_xfer(rhport, req, ctrl_buf, 2);
            case USB_REQ_GET_INTERFACE:
                if (!in || req->wValue) return false;
                ctrl_buf[0] = 0;
                return usbd_control_xfer(rhport, req, ctrl_buf, 1);
            case USB_REQ_SET_INTERFACE:
                // Every interface has only its default setting.
                if (in || req->wLength || req->wValue) return false;
                return usbd_control_status(rhport, req);
            case USB_REQ_CLEAR_FEATURE:
            case USB_REQ_SET_FEATURE:
                return false;
            default:
                break;   // class descriptors (HID) go to the driver
        }
    }
    return driver_control(rhport, itf_driver[itf], req);
}

bool endpoint_request(uint8_t rhport, const usb_setup_t *req) {
    uint8_t ep_addr = (uint8_t)req->wIndex;
    ep_state_t *ep = ep_state(ep_addr);
    if (!ep || (req->wIndex & 0xFF70) || !ep->opened) return false;
    if (usb_ep_num(ep_addr) != 0 && !dev.cfg) return false;
    if (usb_setup_type(req) != USB_REQ_TYPE_STANDARD) {
        return usb_ep_num(ep_addr) != 0 && driver_control(rhport, ep->driver, req);
    }
    bool in = usb_setup_is_in(req);
    switch (req->bRequest) {
        case USB_REQ_GET_STATUS:
            if (!in || req->wValue) return false;
            ctrl_buf[0] = ep->stalled ? 1 : 0;
            ctrl_buf[1] = 0;
            return usbd_control_xfer(rhport, req, ctrl_buf, 2);
        case USB_REQ_CLEAR_FEATURE:
        case USB_REQ_SET_FEATURE:
            if (in || req->wLength || req->wValue != USB_FEATURE_ENDPOINT_HALT) return false;
            if (usb_ep_num(ep_addr) == 0) return usbd_control_status(rhport, req);
            if (req->bRequest == USB_REQ_SET_FEATURE) {
                usbd_edpt_stall(rhport, ep_addr);
            } else {
                usbd_edpt_clear_stall(rhport, ep_addr);
                // The driver may keep the endpoint halted (bulk-only transport awaiting a reset).
                if (ep->driver < NUM_DRIVERS && drivers[ep->driver]->control_xfer_cb)
                    drivers[ep->driver]->control_xfer_cb(rhport, USBD_STAGE_SETUP, req);
            }
            ctrl.driver = CORE_DRIVER;
            return usbd_control_status(rhport, req);
        default:
            return false;   // SYNCH_FRAME: no isochronous endpoints
    }
}

void handle_setup(uint8_t rhport, const uint8_t *raw) {
    control_reset();
    eps[0][0].busy = eps[0][1].busy = false;
    eps[0][0].stalled = eps[0][1].stalled = false;
    memcpy(&ctrl.req, raw, 8);
    ctrl.active = true;
    const usb_setup_t *req = &ctrl.req;
    bool ok = false;
    if (usb_setup_type(req) == USB_REQ_TYPE_VENDOR) {
        ctrl.driver = CORE_DRIVER;
        ok = tud_vendor_control_xfer_cb(rhport, USBD_STAGE_SETUP, req);
    } else if (usb_setup_type(req) == 0x60) {
        ok = false;   // reserved type
    } else {
        switch (usb_setup_recipient(req)) {
            case USB_REQ_RCPT_DEVICE:
                ok = usb_setup_type(req) == USB_REQ_TYPE_STANDARD && standard_device_request(rhport, req);
                break;
            case USB_REQ_RCPT_INTERFACE:
                ok = interface_request(rhport, req);
                break;
            case USB_REQ_RCPT_ENDPOINT:
                ok = endpoint_request(rhport, req);
                break;
            default:
                ok = false;
        }
    }
    if (!ok) control_stall(rhport);
}

void notify_control_stage(uint8_t rhport, uint8_t stage) {
    if (ctrl.driver == CORE_DRIVER) {
        if (stage == USBD_STAGE_ACK && ctrl.req.bRequest == USB_REQ_SET_ADDRESS &&
            usb_setup_type(&ctrl.req) == USB_REQ_TYPE_STANDARD &&
            usb_setup_recipient(&ctrl.req) == USB_REQ_RCPT_DEVICE) {
            dev.addr = dev.pending_addr;
            dcd_set_address(rhport, dev.addr);
        } else if (usb_setup_type(&ctrl.req) == USB_REQ_TYPE_VENDOR) {
            tud_vendor_control_xfer_cb(rhport, stage, &ctrl.req);
        }
        return;
    }
    if (ctrl.driver < NUM_DRIVERS && drivers[ctrl.driver]->control_xfer_cb) {
        if (!drivers[ctrl.driver]->control_xfer_cb(rhport, stage, &ctrl.req) && stage == USBD_STAGE_DATA) {
            control_stall(rhport);
        }
    }
}

void control_xfer_complete(uint8_t rhport, uint8_t ep_addr, uint32_t len, usb_xfer_result_t result) {
    if (!ctrl.active) return;
    if (result != USB_XFER_SUCCESS) {
        control_reset();
        return;
    }
    if (ctrl.in_data) {
        if (ctrl.zlp_pending) {
            ctrl.zlp_pending = false;
            eps[0][1].busy = true;
            dcd_edpt_xfer(rhport, 0x80, nullptr, 0);
            return;
        }
        if (!usb_ep_is_in(ep_addr)) ctrl.len = (uint16_t)len;   // bytes the host actually sent
        notify_control_stage(rhport, USBD_STAGE_DATA);
        if (!ctrl.active) return;   // the driver refused the data: stalled
        start_status_stage(rhport);
        return;
    }
    notify_control_stage(rhport, USBD_STAGE_ACK);
    control_reset();
}

void handle_event(uint8_t rhport, const event_t &e) {
    switch (e.kind) {
        case EV_BUS_RESET:
            deconfigure(rhport);
            control_reset();
            dev.addr = dev.pending_addr = 0;
            dev.suspended = dev.remote_wakeup_en = false;
            dev.connected = true;
            dev.speed = (usb_speed_t)e.arg;
            break;
        case EV_SIGNAL:
            switch ((dcd_bus_event_t)e.arg) {
                case DCD_EVENT_UNPLUGGED:
                    deconfigure(rhport);
                    control_reset();
                    dev.connected = dev.suspended = dev.remote_wakeup_en = false;
                    dev.addr = 0;
                    break;
                case DCD_EVENT_SUSPEND:
                    if (dev.connected && !dev.suspended) {
                        dev.suspended = true;
                        tud_suspend_cb(dev.remote_wakeup_en);
                    }
                    break;
                case DCD_EVENT_RESUME:
                case DCD_EVENT_SOF:
                    if (dev.suspended) {
                        dev.suspended = false;
                        tud_resume_cb();
                    }
                    break;
            }
            break;
        case EV_SETUP:
            if (dev.suspended) {
                dev.suspended = false;
                tud_resume_cb();
            }
            handle_setup(rhport, e.setup);
            break;
        case EV_XFER: {
            ep_state_t *ep = ep_state(e.ep_addr);
            if (!ep) break;
            ep->busy = false;
            if (usb_ep_num(e.ep_addr) == 0) {
                control_xfer_complete(rhport, e.ep_addr, e.len, (usb_xfer_result_t)e.arg);
            } else if (ep->driver < NUM_DRIVERS) {
                drivers[ep->driver]->xfer_cb(rhport, e.ep_addr, (usb_xfer_result_t)e.arg, e.len);
            }
            break;
        }
    }
}

uint8_t the_rhport;

}  // namespace

// ---------------------------------------------------------------------------------------
// Events from the controller driver

void dcd_event_bus_reset(uint8_t rhport, usb_speed_t speed, bool in_isr) {
    event_t e{};
    e.kind = EV_BUS_RESET;
    e.arg = speed;
    queue_push(e);
}

void dcd_event_bus_signal(uint8_t rhport, dcd_bus_event_t event, bool in_isr) {
    event_t e{};
    e.kind = EV_SIGNAL;
    e.arg = event;
    queue_push(e);
}

void dcd_event_setup_received(uint8_t rhport, const uint8_t setup[8], bool in_isr) {
    event_t e{};
    e.kind = EV_SETUP;
    memcpy(e.setup, setup, 8);
    queue_push(e);
}

void dcd_event_xfer_complete(uint8_t rhport, uint8_t ep_addr, uint32_t xferred_bytes,
                             usb_xfer_result_t result, bool in_isr) {
    event_t e{};
    e.kind = EV_XFER;
    e.ep_addr = ep_addr;
    e.arg = result;
    e.len = xferred_bytes;
    queue_push(e);
}

// ---------------------------------------------------------------------------------------
// Device core operations

void *port_malloc(size_t size, bool dma_capable);
__attribute__((weak)) void *tud_buffer_alloc_cb(size_t size) { return port_malloc(size, false); }

static bool buffers_missing;

void *usbd_buffer_alloc(size_t size) {
    void *p = tud_buffer_alloc_cb(size);
    if (p == nullptr) buffers_missing = true;
    return p;
}

bool tud_rhport_init(uint8_t rhport, usb_role_t role, usb_speed_t speed) {
    if (role != USB_ROLE_DEVICE) return false;
    if (dev.inited) return true;
    memset(&dev, 0, sizeof(dev));
    control_reset();
    reset_endpoints();
    q_head = 0;
    q_tail = 0;
    q_dropped = 0;
    the_rhport = rhport;
    buffers_missing = false;
    for (auto *d : drivers) d->init();
    if (buffers_missing) return false;
    dcd_init(rhport);
    dcd_int_enable(rhport);
    dcd_connect(rhport);
    dev.inited = true;
    return true;
}

bool tusb_inited(void) { return dev.inited; }

bool tud_task_event_ready(void) { return dev.inited && q_head != q_tail; }

void tud_task_ext(uint32_t timeout_ms, bool in_isr) {
    (void)timeout_ms;
    // Callbacks may reach the task again (console output from a callback): nested calls
    // return at once, the outer loop picks up what they would have handled.
    if (!dev.inited || in_isr || dev.in_task) return;
    dev.in_task = true;
    event_t e;
    while (queue_pop(&e)) handle_event(the_rhport, e);
    dev.in_task = false;
}

bool tud_connected(void) { return dev.inited && dev.connected; }
bool tud_mounted(void) { return dev.inited && dev.cfg != 0; }
bool tud_suspended(void) { return dev.inited && dev.suspended; }
usb_speed_t tud_speed_get(void) { return dev.speed; }

bool tud_remote_wakeup(void) {
    if (!dev.inited || !dev.suspended || !dev.remote_wakeup_en) return false;
    dcd_remote_wakeup(the_rhport);
    return true;
}

bool tud_disconnect(void) {
    if (!dev.inited) return false;
    dcd_disconnect(the_rhport);
    return true;
}

bool tud_connect(void) {
    if (!dev.inited) return false;
    dcd_connect(the_rhport);
    return true;
}

// ---------------------------------------------------------------------------------------
// Services for the class drivers

uint8_t *usbd_control_buffer(void) { return ctrl_buf; }

bool usbd_control_xfer(uint8_t rhport, const usb_setup_t *request, void *buffer, uint16_t len) {
    ctrl.req = *request;
    ctrl.active = true;
    if (ctrl.driver == NO_DRIVER) ctrl.driver = CORE_DRIVER;
    if (len > request->wLength) len = request->wLength;
    ctrl.buffer = static_cast<uint8_t *>(buffer);
    ctrl.len = len;
    if (request->wLength == 0 || (len == 0 && !usb_setup_is_in(request))) {
        ctrl.in_data = false;
        return start_status_stage(rhport);
    }
    ctrl.in_data = true;
    if (usb_setup_is_in(request)) {
        // A short answer that ends on a packet boundary needs an empty packet to end it.
        ctrl.zlp_pending = len < request->wLength && len % USBD_EP0_SIZE == 0 && len != 0;
        if (len == 0) ctrl.zlp_pending = false;
        eps[0][1].busy = true;
        return dcd_edpt_xfer(rhport, 0x80, ctrl.buffer, len);
    }
    eps[0][0].busy = true;
    return dcd_edpt_xfer(rhport, 0x00, ctrl.buffer, len);
}

bool usbd_edpt_open(uint8_t rhport, const usb_desc_endpoint_t *desc) {
    ep_state_t *ep = ep_state(desc->bEndpointAddress);
    if (!ep || usb_ep_num(desc->bEndpointAddress) == 0 || ep->opened) return false;
    uint16_t mps = desc->wMaxPacketSize & 0x7FF;
    if (mps == 0) return false;
    if (!dcd_edpt_open(rhport, desc)) return false;
    ep->opened = true;
    ep->busy = ep->stalled = false;
    ep->driver = opening_driver;
    ep->type = desc->bmAttributes & 3;
    ep->packet_size = mps;
    return true;
}

bool usbd_edpt_xfer(uint8_t rhport, uint8_t ep_addr, uint8_t *buffer, uint16_t total_bytes) {
    ep_state_t *ep = ep_state(ep_addr);
    if (!ep || !ep->opened || ep->busy || ep->stalled) return false;
    ep->busy = true;
    if (!dcd_edpt_xfer(rhport, ep_addr, buffer, total_bytes)) {
        ep->busy = false;
        return false;
    }
    return true;
}

bool usbd_edpt_busy(uint8_t rhport, uint8_t ep_addr) {
    ep_state_t *ep = ep_state(ep_addr);
    return !ep || ep->busy;
}

void usbd_edpt_stall(uint8_t rhport, uint8_t ep_addr) {
    ep_state_t *ep = ep_state(ep_addr);
    if (!ep || !ep->opened) return;
    dcd_edpt_stall(rhport, ep_addr);
    ep->stalled = true;
    ep->busy = false;   // a stall ends whatever transfer was pending
}

void usbd_edpt_clear_stall(uint8_t rhport, uint8_t ep_addr) {
    ep_state_t *ep = ep_state(ep_addr);
    if (!ep || !ep->opened) return;
    dcd_edpt_clear_stall(rhport, ep_addr);
    ep->stalled = false;
}

bool usbd_edpt_stalled(uint8_t rhport, uint8_t ep_addr) {
    ep_state_t *ep = ep_state(ep_addr);
    return ep && ep->stalled;
}

uint16_t usbd_edpt_packet_size(uint8_t rhport, uint8_t ep_addr) {
    ep_state_t *ep = ep_state(ep_addr);
    return ep ? ep->packet_size : 0;
}

bool usbd_open_edpt_pair(uint8_t rhport, const uint8_t *p, uint16_t max_len, uint8_t n,
                         usb_xfer_type_t type, uint8_t *ep_out, uint8_t *ep_in, uint16_t *used) {
    const uint8_t *start = p, *end = p + max_len;
    uint8_t found = 0;
    while (found < n && p + 2 <= end && p[0] >= 2 && p + p[0] <= end) {
        uint8_t t = usb_desc_type(p);
        if (t == USB_DESC_INTERFACE || t == USB_DESC_INTERFACE_ASSOCIATION) break;
        if (t == USB_DESC_ENDPOINT && p[0] >= 7) {
            auto *d = reinterpret_cast<const usb_desc_endpoint_t *>(p);
            if ((d->bmAttributes & 3) != type || !usbd_edpt_open(rhport, d)) return false;
            if (usb_ep_is_in(d->bEndpointAddress)) {
                if (ep_in && !*ep_in) *ep_in = d->bEndpointAddress;
            } else if (ep_out && !*ep_out) {
                *ep_out = d->bEndpointAddress;
            }
            found++;
        }
        p = usb_desc_next(p);
    }
    // Class-specific endpoint descriptors right after the last endpoint belong to it.
    while (p + 2 <= end && p[0] >= 2 && p + p[0] <= end && usb_desc_type(p) == USB_DESC_CS_ENDPOINT)
        p = usb_desc_next(p);
    *used = (uint16_t)(p - start);
    return found == n;
}

// ---------------------------------------------------------------------------------------
// Defaults for the callbacks a firmware does not provide.

__attribute__((weak)) const uint8_t *tud_descriptor_device_cb(void) { return nullptr; }
__attribute__((weak)) const uint8_t *tud_descriptor_configuration_cb(uint8_t) { return nullptr; }
__attribute__((weak)) const uint16_t *tud_descriptor_string_cb(uint8_t, uint16_t) { return nullptr; }
__attribute__((weak)) void tud_mount_cb(void) {}
__attribute__((weak)) void tud_umount_cb(void) {}
__attribute__((weak)) void tud_suspend_cb(bool) {}
__attribute__((weak)) void tud_resume_cb(void) {}
__attribute__((weak)) bool tud_vendor_control_xfer_cb(uint8_t, uint8_t, const usb_setup_t *) { return false; }
