// CDC abstract control model: line coding, control line state, break, the wanted character,
// and the bulk data path between the host and two byte queues per port.
#include "lib/usb/cdc_device.h"
#include "lib/usb/fifo.h"
#include <string.h>

namespace {

enum : uint8_t {
    CDC_REQ_SET_LINE_CODING = 0x20,
    CDC_REQ_GET_LINE_CODING = 0x21,
    CDC_REQ_SET_CONTROL_LINE_STATE = 0x22,
    CDC_REQ_SEND_BREAK = 0x23,
};

// Field order matters: reset_port zeroes the bytes from rhport up to, but not including, rx. A
// field placed in that range is lost on every bus reset, while open, the queues and the buffer
// pointers lie outside it.
struct cdc_port_t {
    bool open;
    uint8_t rhport, itf_num, ep_notif, ep_in, ep_out;
    // Bit 0 is DTR (a terminal is present), bit 1 is RTS, as last sent by the host.
    uint8_t line_state;
    // Byte value to watch for in received data; a negative value turns the watch off.
    int wanted_char;
    cdc_line_coding_t coding;
    // Kept apart from coding so a data stage that never completes leaves the active settings
    // untouched.
    cdc_line_coding_t coding_rx;   // SET_LINE_CODING data stage lands here
    usb_fifo_t rx, tx;
    uint8_t *ep_out_buf;   // USBD_CDC_EP_BUFSIZE each, word-aligned
    uint8_t *ep_in_buf;
};

// Each port's receive and send queues and endpoint buffers, in one block from the stack's
// allocator.
struct cdc_buffers_t {
    // Byte arrays get no padding, so the word alignment of both endpoint buffers rests on the
    // allocator's block and on sizes that are whole words.
    uint8_t ep_out[USBD_CDC_EP_BUFSIZE];
    uint8_t ep_in[USBD_CDC_EP_BUFSIZE];
    uint8_t rx[USBD_CDC_RX_BUFSIZE];
    uint8_t tx[USBD_CDC_TX_BUFSIZE];
};

cdc_port_t ports[USBD_CDC_INSTANCES];
cdc_buffers_t *buffers;

cdc_port_t *port(uint8_t itf) { return itf < USBD_CDC_INSTANCES ? &ports[itf] : nullptr; }

// Returns a port to its closed default state, 115200 baud with 8 data bits and the other coding
// fields zero. The queues must already have their storage, since they are emptied here, not set
// up.
void reset_port(cdc_port_t *p, bool keep_wanted) {
    int wanted = p->wanted_char;
    usb_fifo_t rx = p->rx, tx = p->tx;
    memset(&p->rhport, 0, offsetof(cdc_port_t, rx) - offsetof(cdc_port_t, rhport));
    p->open = false;
    p->rx = rx; p->tx = tx;
    // The memset above wiped this field, hence the saved copy. The off value must be -1, because 0
    // would match received NUL bytes.
    p->wanted_char = keep_wanted ? wanted : -1;
    p->coding.bit_rate = 115200;
    p->coding.data_bits = 8;
    usb_fifo_clear(&p->rx);
    usb_fifo_clear(&p->tx);
    // Without a terminal the newest output wins instead of blocking the writer.
    p->tx.overwritable = true;
}

// Re-arms the OUT endpoint when a whole packet fits in the receive queue; otherwise the
// controller NAKs the host until the firmware reads.
void arm_out(cdc_port_t *p) {
    if (!p->open || usbd_edpt_busy(p->rhport, p->ep_out)) return;
    uint16_t mps = usbd_edpt_packet_size(p->rhport, p->ep_out);
    if (mps > USBD_CDC_EP_BUFSIZE) mps = USBD_CDC_EP_BUFSIZE;
    // With one OUT transfer pending at a time, checking for space before arming means the packet
    // fits when cdc_xfer queues it. With 64-byte packets and 63 bytes free, nothing is armed until
    // a read makes room.
    if (usb_fifo_free(&p->rx) < mps) return;
    usbd_edpt_xfer(p->rhport, p->ep_out, p->ep_out_buf, mps);
}

// Starts one IN transfer with up to a buffer's worth of queued bytes and returns how many were
// taken. It returns 0 while an earlier transfer is still using ep_in_buf; cdc_xfer calls it again
// on completion, so waiting bytes follow then.
uint32_t flush(cdc_port_t *p, bool allow_zlp) {
    if (!p->open || usbd_edpt_busy(p->rhport, p->ep_in)) return 0;
    uint32_t n = usb_fifo_peek_n(&p->tx, p->ep_in_buf, USBD_CDC_EP_BUFSIZE);
    if (n == 0 && !allow_zlp) return 0;
    if (!usbd_edpt_xfer(p->rhport, p->ep_in, p->ep_in_buf, (uint16_t)n)) return 0;
    // Bytes leave the queue only once the transfer is accepted; a refused one leaves them for the
    // next attempt.
    usb_fifo_drop(&p->tx, n);
    return n;
}

void cdc_init(void) {
    // The block is allocated once and reused if the driver is initialised again.
    if (buffers == nullptr) {
        buffers = static_cast<cdc_buffers_t *>(usbd_buffer_alloc(sizeof(cdc_buffers_t) * USBD_CDC_INSTANCES));
        if (buffers == nullptr) return;
    }
    for (auto &p : ports) {
        cdc_buffers_t *b = &buffers[&p - ports];
        memset(&p, 0, sizeof(p));
        p.ep_out_buf = b->ep_out;
        p.ep_in_buf = b->ep_in;
        usb_fifo_init(&p.rx, b->rx, USBD_CDC_RX_BUFSIZE);
        usb_fifo_init(&p.tx, b->tx, USBD_CDC_TX_BUFSIZE);
        reset_port(&p, false);
    }
}

// A bus reset closes every port and drops queued data, but the wanted character is firmware's own
// setting and survives.
void cdc_reset(uint8_t rhport) {
    for (auto &p : ports) reset_port(&p, true);
}

// Claims an abstract control model interface together with its data interface for the first closed
// port. Returns the number of descriptor bytes consumed, or 0 if the interface is not taken.
uint16_t cdc_open(uint8_t rhport, const usb_desc_interface_t *itf, uint16_t max_len) {
    if (itf->bInterfaceClass != USB_CLASS_CDC || itf->bInterfaceSubClass != 2) return 0;
    cdc_port_t *p = nullptr;
    for (auto &c : ports) {
        if (!c.open) { p = &c; break; }
    }
    if (!p) return 0;
    const uint8_t *start = reinterpret_cast<const uint8_t *>(itf);
    const uint8_t *end = start + max_len;
    const uint8_t *q = usb_desc_next(start);
    // Functional descriptors, then the notification endpoint.
    while (q + 2 <= end && q[0] >= 2 && usb_desc_type(q) == USB_DESC_CS_INTERFACE) q = usb_desc_next(q);
    p->rhport = rhport;
    p->itf_num = itf->bInterfaceNumber;
    uint16_t used = 0;
    if (itf->bNumEndpoints) {
        uint8_t notif = 0;
        if (!usbd_open_edpt_pair(rhport, q, (uint16_t)(end - q), 1, USB_XFER_INTERRUPT, nullptr, &notif, &used))
            return 0;
        p->ep_notif = notif;
        q += used;
    }
    // The data interface that follows.
    if (q + 9 <= end && usb_desc_type(q) == USB_DESC_INTERFACE && q[5] == USB_CLASS_CDC_DATA) {
        // Byte 4 of an interface descriptor is its endpoint count, needed after q has moved on to
        // the endpoints.
        const uint8_t *data_itf = q;
        q = usb_desc_next(q);
        if (!usbd_open_edpt_pair(rhport, q, (uint16_t)(end - q), data_itf[4], USB_XFER_BULK, &p->ep_out,
                                 &p->ep_in, &used))
            return 0;
        q += used;
    }
    if (!p->ep_in || !p->ep_out) return 0;
    // Must come before arm_out, which ignores closed ports, and after the endpoint addresses are
    // set, because cdc_xfer matches on them.
    p->open = true;
    arm_out(p);
    return (uint16_t)(q - start);
}

// Finds the port by its control interface number; data interface numbers are not recorded and do
// not match.
cdc_port_t *port_of_itf(uint8_t itf_num) {
    for (auto &p : ports) {
        if (p.open && p.itf_num == itf_num) return &p;
    }
    return nullptr;
}

// Handles a request in stages: SETUP validates it and starts the data or status stage, and ACK
// applies the result and tells the application. Returning false at SETUP declines the request.
bool cdc_control(uint8_t rhport, uint8_t stage, const usb_setup_t *req) {
    if (usb_setup_recipient(req) != USB_REQ_RCPT_INTERFACE) return stage != USBD_STAGE_SETUP;
    cdc_port_t *p = port_of_itf((uint8_t)req->wIndex);
    if (!p) return false;
    uint8_t itf = (uint8_t)(p - ports);
    if (usb_setup_type(req) != USB_REQ_TYPE_CLASS) return false;
    bool in = usb_setup_is_in(req);
    switch (req->bRequest) {
        case CDC_REQ_SET_LINE_CODING:
            if (stage == USBD_STAGE_SETUP) {
                if (in || req->wLength < sizeof(cdc_line_coding_t)) return false;
                return usbd_control_xfer(rhport, req, &p->coding_rx, sizeof(cdc_line_coding_t));
            }
            if (stage == USBD_STAGE_ACK) {
                p->coding = p->coding_rx;
                tud_cdc_line_coding_cb(itf, &p->coding);
            }
            return true;
        case CDC_REQ_GET_LINE_CODING:
            if (stage == USBD_STAGE_SETUP) {
                if (!in) return false;
                return usbd_control_xfer(rhport, req, &p->coding, sizeof(cdc_line_coding_t));
            }
            return true;
        case CDC_REQ_SET_CONTROL_LINE_STATE:
            if (stage == USBD_STAGE_SETUP) {
                if (in || req->wLength) return false;
                return usbd_control_status(rhport, req);
            }
            if (stage == USBD_STAGE_ACK) {
                p->line_state = (uint8_t)(req->wValue & 3);
                // With DTR raised, a full send queue keeps its oldest bytes and takes no more;
                // without it, new output displaces old. A wValue of 1 gives line_state 1 and
                // overwritable false.
                p->tx.overwritable = !(p->line_state & 1);
                tud_cdc_line_state_cb(itf, (p->line_state & 1) != 0, (p->line_state & 2) != 0);
            }
            return true;
        case CDC_REQ_SEND_BREAK:
            if (stage == USBD_STAGE_SETUP) {
                if (in || req->wLength) return false;
                return usbd_control_status(rhport, req);
            }
            if (stage == USBD_STAGE_ACK) tud_cdc_send_break_cb(itf, req->wValue);
            return true;
        default:
            return false;
    }
}

// Returns true when the endpoint belongs to an open port, which ends the search.
bool cdc_xfer(uint8_t rhport, uint8_t ep_addr, usb_xfer_result_t result, uint32_t len) {
    for (auto &p : ports) {
        if (!p.open) continue;
        uint8_t itf = (uint8_t)(&p - ports);
        if (ep_addr == p.ep_out) {
            if (result == USB_XFER_SUCCESS && len) {
                if (len > USBD_CDC_EP_BUFSIZE) len = USBD_CDC_EP_BUFSIZE;
                usb_fifo_write(&p.rx, p.ep_out_buf, len);
                if (p.wanted_char >= 0) {
                    for (uint32_t i = 0; i < len; i++) {
                        // Called once per occurrence, when the whole packet is already in the
                        // receive queue, and before the general receive callback.
                        if (p.ep_out_buf[i] == (uint8_t)p.wanted_char) tud_cdc_rx_wanted_cb(itf, (char)p.wanted_char);
                    }
                }
                tud_cdc_rx_cb(itf);
            }
            // Also reached after a failed or empty transfer, so reception carries on.
            arm_out(&p);
            return true;
        }
        if (ep_addr == p.ep_in) {
            tud_cdc_tx_complete_cb(itf);
            // A transfer that filled whole packets needs an empty one to end it when nothing
            // else follows, or the host keeps waiting for more.
            uint16_t mps = usbd_edpt_packet_size(rhport, ep_addr);
            // For 64-byte packets, a 128-byte transfer with an empty queue gives true, and a
            // 100-byte one false. The empty packet itself completes with len 0, so it does not
            // trigger another.
            bool zlp = len && mps && len % mps == 0 && usb_fifo_count(&p.tx) == 0;
            flush(&p, zlp);
            return true;
        }
        if (ep_addr == p.ep_notif) return true;
    }
    return false;
}

}  // namespace

const usbd_class_driver_t usbd_cdc_driver = {
    "cdc", cdc_init, cdc_reset, cdc_open, cdc_control, cdc_xfer,
};

// True only when the device is mounted and the host has raised DTR; an open port alone is not
// enough.
bool tud_cdc_n_connected(uint8_t itf) {
    cdc_port_t *p = port(itf);
    return p && p->open && tud_mounted() && (p->line_state & 1);
}

uint8_t tud_cdc_n_get_line_state(uint8_t itf) {
    cdc_port_t *p = port(itf);
    return p ? p->line_state : 0;
}

void tud_cdc_n_get_line_coding(uint8_t itf, cdc_line_coding_t *coding) {
    cdc_port_t *p = port(itf);
    if (p) *coding = p->coding;
    else memset(coding, 0, sizeof(*coding));
}

void tud_cdc_n_set_wanted_char(uint8_t itf, int wanted) {
    cdc_port_t *p = port(itf);
    if (p) p->wanted_char = wanted;
}

uint32_t tud_cdc_n_available(uint8_t itf) {
    cdc_port_t *p = port(itf);
    return p ? usb_fifo_count(&p->rx) : 0;
}

uint32_t tud_cdc_n_read(uint8_t itf, void *buffer, uint32_t bufsize) {
    cdc_port_t *p = port(itf);
    if (!p) return 0;
    uint32_t n = usb_fifo_read(&p->rx, static_cast<uint8_t *>(buffer), bufsize);
    // Reading may have freed room for a whole packet, so a stalled OUT endpoint is restarted here.
    arm_out(p);
    return n;
}

int32_t tud_cdc_n_read_char(uint8_t itf) {
    uint8_t c;
    // c is unsigned, so a received 0xFF comes back as 255 and stays distinct from -1 for an empty
    // queue.
    return tud_cdc_n_read(itf, &c, 1) ? c : -1;
}

bool tud_cdc_n_peek(uint8_t itf, uint8_t *c) {
    cdc_port_t *p = port(itf);
    return p && usb_fifo_peek_n(&p->rx, c, 1) == 1;
}

void tud_cdc_n_read_flush(uint8_t itf) {
    cdc_port_t *p = port(itf);
    if (!p) return;
    usb_fifo_clear(&p->rx);
    arm_out(p);
}

// Queues data and returns the count accepted, even on a closed port. A remainder shorter than a
// packet waits for tud_cdc_n_write_flush or for a running transfer to complete.
uint32_t tud_cdc_n_write(uint8_t itf, const void *buffer, uint32_t bufsize) {
    cdc_port_t *p = port(itf);
    if (!p) return 0;
    uint32_t n = usb_fifo_write(&p->tx, static_cast<const uint8_t *>(buffer), bufsize);
    // Keep packets full: send at once only when a packet's worth is waiting.
    if (usb_fifo_count(&p->tx) >= usbd_edpt_packet_size(p->rhport, p->ep_in) && p->open) flush(p, false);
    return n;
}

uint32_t tud_cdc_n_write_flush(uint8_t itf) {
    cdc_port_t *p = port(itf);
    return p ? flush(p, false) : 0;
}

uint32_t tud_cdc_n_write_available(uint8_t itf) {
    cdc_port_t *p = port(itf);
    return p ? usb_fifo_free(&p->tx) : 0;
}

bool tud_cdc_n_write_clear(uint8_t itf) {
    cdc_port_t *p = port(itf);
    if (!p) return false;
    // Bytes already copied to the endpoint buffer by flush are not recalled.
    usb_fifo_clear(&p->tx);
    return true;
}

// Empty defaults that let the driver link without an application handler; a non-weak definition
// elsewhere replaces them.
__attribute__((weak)) void tud_cdc_rx_cb(uint8_t) {}
__attribute__((weak)) void tud_cdc_rx_wanted_cb(uint8_t, char) {}
__attribute__((weak)) void tud_cdc_tx_complete_cb(uint8_t) {}
__attribute__((weak)) void tud_cdc_line_state_cb(uint8_t, bool, bool) {}
__attribute__((weak)) void tud_cdc_line_coding_cb(uint8_t, const cdc_line_coding_t *) {}
__attribute__((weak)) void tud_cdc_send_break_cb(uint8_t, uint16_t) {}
