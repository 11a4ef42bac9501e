// HID class: report descriptor on request, input reports on the interrupt IN endpoint,
// output reports from the OUT endpoint or SET_REPORT, idle rate and protocol selection.
#include "lib/usb/hid_device.h"
#include <string.h>

namespace {

// Carries HID traffic between the host and the firmware's callbacks. An open slot in hids stands
// for one interface, and its index is the instance number the callbacks receive. hid_open fills a
// slot from the configuration descriptor and arms its OUT endpoint. After that hid_control finds
// the slot by interface number and hid_xfer by endpoint address. A reset empties the table, so the
// slots must be opened again before reports can flow. Control answers, outgoing and incoming
// reports use separate buffers, so one kind of transfer does not overwrite another in flight.
enum : uint8_t {
    HID_REQ_GET_REPORT = 0x01,
    HID_REQ_GET_IDLE = 0x02,
    HID_REQ_GET_PROTOCOL = 0x03,
    HID_REQ_SET_REPORT = 0x09,
    HID_REQ_SET_IDLE = 0x0A,
    HID_REQ_SET_PROTOCOL = 0x0B,
};

// The three buffers live in the slot because a transfer uses its buffer until completion, long
// after the function that started it has returned.
struct hid_itf_t {
    bool open;
    uint8_t rhport, itf_num, ep_in, ep_out;
    uint8_t protocol, idle_rate, boot_protocol;
    uint16_t report_desc_len;
    const uint8_t *hid_desc;   // inside the configuration descriptor
    uint8_t ctrl_buf[USBD_HID_EP_BUFSIZE];
    uint8_t in_buf[USBD_HID_EP_BUFSIZE] __attribute__((aligned(4)));
    uint8_t out_buf[USBD_HID_EP_BUFSIZE] __attribute__((aligned(4)));
};

hid_itf_t hids[USBD_HID_INSTANCES];

// The open test matters: a cleared slot has itf_num 0 and would otherwise match requests for
// interface 0.
hid_itf_t *by_itf(uint8_t itf_num) {
    for (auto &h : hids) {
        if (h.open && h.itf_num == itf_num) return &h;
    }
    return nullptr;
}

// An ep_out of 0 means the interface has no OUT endpoint. The busy test makes repeated calls
// harmless.
void arm_out(hid_itf_t *h) {
    if (h->ep_out && !usbd_edpt_busy(h->rhport, h->ep_out)) usbd_edpt_xfer(h->rhport, h->ep_out, h->out_buf, sizeof(h->out_buf));
}

void hid_init(void) { memset(hids, 0, sizeof(hids)); }
// Clears the slots whatever rhport is, so the next configuration is numbered from instance 0
// again.
void hid_reset(uint8_t rhport) { memset(hids, 0, sizeof(hids)); }

// Returns the descriptor bytes consumed, or 0 when the interface is not taken. With one 7-byte
// endpoint descriptor that is 9 (interface) + 9 (HID) + 7 = 25.
uint16_t hid_open(uint8_t rhport, const usb_desc_interface_t *itf, uint16_t max_len) {
    if (itf->bInterfaceClass != USB_CLASS_HID) return 0;
    hid_itf_t *h = nullptr;
    for (auto &c : hids) {
        if (!c.open) { h = &c; break; }
    }
    if (!h) return 0;
    const uint8_t *start = reinterpret_cast<const uint8_t *>(itf);
    const uint8_t *end = start + max_len;
    const uint8_t *p = usb_desc_next(start);
    // The bounds test must come first. Nine bytes are needed because the report descriptor's
    // length is read from offsets 7 and 8.
    if (p + 9 > end || usb_desc_type(p) != HID_DESC_HID || p[0] < 9) return 0;
    h->hid_desc = p;
    h->report_desc_len = usb_get_u16(p + 7);
    p = usb_desc_next(p);
    uint16_t used = 0;
    h->ep_in = h->ep_out = 0;
    // The OUT endpoint is optional, the IN endpoint is not. On failure open is still false, so the
    // slot stays free.
    if (!usbd_open_edpt_pair(rhport, p, (uint16_t)(end - p), itf->bNumEndpoints, USB_XFER_INTERRUPT, &h->ep_out,
                             &h->ep_in, &used) || !h->ep_in)
        return 0;
    h->open = true;
    h->rhport = rhport;
    h->itf_num = itf->bInterfaceNumber;
    h->boot_protocol = itf->bInterfaceSubClass == 1 ? itf->bInterfaceProtocol : 0;
    h->protocol = HID_PROTOCOL_REPORT;
    // Must follow the assignment of rhport, which arm_out uses.
    arm_out(h);
    return (uint16_t)(p + used - start);
}

// Runs once per stage of a request. Requests are judged at the setup stage, where false refuses
// them; later stages mostly just return true.
bool hid_control(uint8_t rhport, uint8_t stage, const usb_setup_t *req) {
    if (usb_setup_recipient(req) != USB_REQ_RCPT_INTERFACE) return false;
    hid_itf_t *h = by_itf((uint8_t)req->wIndex);
    if (!h) return false;
    uint8_t inst = (uint8_t)(h - hids);
    bool in = usb_setup_is_in(req);
    if (usb_setup_type(req) == USB_REQ_TYPE_STANDARD) {
        if (req->bRequest != USB_REQ_GET_DESCRIPTOR || !in) return false;
        if (stage != USBD_STAGE_SETUP) return true;
        uint8_t type = (uint8_t)(req->wValue >> 8);
        if (type == HID_DESC_HID) return usbd_control_xfer(rhport, req, const_cast<uint8_t *>(h->hid_desc), h->hid_desc[0]);
        if (type == HID_DESC_REPORT) {
            const uint8_t *d = tud_hid_descriptor_report_cb(inst);
            if (!d) return false;
            // The length comes from the HID descriptor, not from the callback, so the firmware's
            // report descriptor must be at least that long.
            return usbd_control_xfer(rhport, req, const_cast<uint8_t *>(d), h->report_desc_len);
        }
        return false;
    }
    if (usb_setup_type(req) != USB_REQ_TYPE_CLASS) return false;
    // wValue packs type and id: 0x0201 is output report (2) with id 1.
    uint8_t report_id = (uint8_t)req->wValue;
    auto type = (hid_report_type_t)(req->wValue >> 8);
    switch (req->bRequest) {
        case HID_REQ_GET_REPORT: {
            if (stage != USBD_STAGE_SETUP) return true;
            if (!in || type < HID_REPORT_TYPE_INPUT || type > HID_REPORT_TYPE_FEATURE) return false;
            uint16_t want = req->wLength < sizeof(h->ctrl_buf) ? req->wLength : sizeof(h->ctrl_buf);
            uint8_t *b = h->ctrl_buf;
            uint16_t off = 0;
            // With wLength 9 and id 2, the callback gets 8 bytes of room at b + 1; if it returns
            // 8, 9 bytes are sent.
            if (report_id && want) {   // the answer starts with its id
                b[0] = report_id;
                off = 1;
            }
            uint16_t n = tud_hid_get_report_cb(inst, report_id, type, b + off, (uint16_t)(want - off));
            if (n == 0) return false;
            if (n > want - off) n = (uint16_t)(want - off);
            return usbd_control_xfer(rhport, req, b, (uint16_t)(n + off));
        }
        case HID_REQ_SET_REPORT:
            if (stage == USBD_STAGE_SETUP) {
                // An oversized report is refused before its data arrives, since ctrl_buf has to
                // hold the whole of it.
                if (in || req->wLength > sizeof(h->ctrl_buf) || type < HID_REPORT_TYPE_INPUT ||
                    type > HID_REPORT_TYPE_FEATURE)
                    return false;
                return usbd_control_xfer(rhport, req, h->ctrl_buf, req->wLength);
            }
            if (stage == USBD_STAGE_DATA) {
                const uint8_t *b = h->ctrl_buf;
                uint16_t n = req->wLength;
                // For wValue 0x0203 and data 03 AA BB the callback gets AA BB. Data that does not
                // start with the id is passed on unchanged.
                if (report_id && n && b[0] == report_id) {   // drop the id the host put in front
                    b++;
                    n--;
                }
                tud_hid_set_report_cb(inst, report_id, type, b, n);
            }
            return true;
        case HID_REQ_GET_IDLE:
            if (stage != USBD_STAGE_SETUP) return true;
            if (!in) return false;
            h->ctrl_buf[0] = h->idle_rate;
            return usbd_control_xfer(rhport, req, h->ctrl_buf, 1);
        case HID_REQ_SET_IDLE:
            if (stage != USBD_STAGE_SETUP) return true;
            if (in || req->wLength) return false;
            // The firmware may refuse the rate; it is stored only once accepted, so GET_IDLE keeps
            // reporting the last accepted one.
            if (!tud_hid_set_idle_cb(inst, (uint8_t)(req->wValue >> 8))) return false;
            h->idle_rate = (uint8_t)(req->wValue >> 8);
            return usbd_control_status(rhport, req);
        case HID_REQ_GET_PROTOCOL:
            if (stage != USBD_STAGE_SETUP) return true;
            if (!in) return false;
            h->ctrl_buf[0] = h->protocol;
            return usbd_control_xfer(rhport, req, h->ctrl_buf, 1);
        case HID_REQ_SET_PROTOCOL:
            if (stage == USBD_STAGE_SETUP) {
                if (in || req->wLength || req->wValue > 1) return false;
                return usbd_control_status(rhport, req);
            }
            // The switch waits until the status stage is over. The setup stage has already limited
            // wValue to 0 or 1.
            if (stage == USBD_STAGE_ACK) {
                h->protocol = (uint8_t)req->wValue;
                tud_hid_set_protocol_cb(inst, h->protocol);
            }
            return true;
        default:
            return false;
    }
}

// Returns false when the endpoint belongs to no open slot. A failed transfer is still claimed, but
// the firmware is not called.
bool hid_xfer(uint8_t rhport, uint8_t ep_addr, usb_xfer_result_t result, uint32_t len) {
    for (auto &h : hids) {
        if (!h.open) continue;
        uint8_t inst = (uint8_t)(&h - hids);
        if (ep_addr == h.ep_in) {
            if (result == USB_XFER_SUCCESS) tud_hid_report_complete_cb(inst, h.in_buf, (uint16_t)len);
            return true;
        }
        if (ep_addr == h.ep_out) {
            if (result == USB_XFER_SUCCESS) {
                if (len > sizeof(h.out_buf)) len = sizeof(h.out_buf);
                // Must precede arm_out: once re-armed, out_buf can be overwritten by the next
                // report, so the bytes are valid only during the callback.
                tud_hid_set_report_cb(inst, 0, HID_REPORT_TYPE_INVALID, h.out_buf, (uint16_t)len);
            }
            arm_out(&h);
            return true;
        }
    }
    return false;
}

}  // namespace

const usbd_class_driver_t usbd_hid_driver = {
    "hid", hid_init, hid_reset, hid_open, hid_control, hid_xfer,
};

bool tud_hid_n_ready(uint8_t instance) {
    if (instance >= USBD_HID_INSTANCES) return false;
    hid_itf_t *h = &hids[instance];
    // open is tested first because rhport and ep_in mean nothing in an empty slot.
    return h->open && tud_ready() && !usbd_edpt_busy(h->rhport, h->ep_in);
}

// Copies the report, so the caller may reuse its memory on return. The ready test ensures that
// in_buf is not still being sent.
bool tud_hid_n_report(uint8_t instance, uint8_t report_id, const void *report, uint16_t len) {
    if (!tud_hid_n_ready(instance)) return false;
    hid_itf_t *h = &hids[instance];
    uint16_t off = report_id ? 1 : 0;
    // The sum is computed as int and cannot wrap at 16 bits. With an id, one byte less of payload
    // fits.
    if (len + off > sizeof(h->in_buf)) return false;
    if (off) h->in_buf[0] = report_id;
    if (len) memcpy(h->in_buf + off, report, len);
    return usbd_edpt_xfer(h->rhport, h->ep_in, h->in_buf, (uint16_t)(len + off));
}

uint8_t tud_hid_n_get_protocol(uint8_t instance) {
    return instance < USBD_HID_INSTANCES ? hids[instance].protocol : (uint8_t)HID_PROTOCOL_REPORT;
}

// Without a firmware version, requests for the report descriptor are refused, because hid_control
// treats null as an error.
__attribute__((weak)) const uint8_t *tud_hid_descriptor_report_cb(uint8_t) { return nullptr; }
__attribute__((weak)) uint16_t tud_hid_get_report_cb(uint8_t, uint8_t, hid_report_type_t, uint8_t *, uint16_t) { return 0; }
__attribute__((weak)) void tud_hid_set_report_cb(uint8_t, uint8_t, hid_report_type_t, const uint8_t *, uint16_t) {}
__attribute__((weak)) void tud_hid_set_protocol_cb(uint8_t, uint8_t) {}
__attribute__((weak)) bool tud_hid_set_idle_cb(uint8_t, uint8_t) { return true; }
__attribute__((weak)) void tud_hid_report_complete_cb(uint8_t, const uint8_t *, uint16_t) {}
