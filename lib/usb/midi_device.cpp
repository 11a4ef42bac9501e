// USB MIDI streaming: event packets (cable number, code index, up to three MIDI bytes) on
// the bulk endpoints, turned into a plain byte stream in each direction.
#include "lib/usb/midi_device.h"
#include "lib/usb/fifo.h"
#include <string.h>

namespace {

// Moves MIDI between the bulk endpoints and two byte rings per interface. midi_xfer stores
// received packets in rx, and the firmware drains them either as raw packets or as a stream, with
// stash holding the unread rest of a packet. Writes put packets into tx, and flush sends them
// whenever the IN endpoint is idle. Both rings hold whole 4-byte packets only, and the reading
// code relies on that. Reception pauses while rx lacks room for a packet, so the read functions
// re-arm the endpoint.
struct midi_itf_t {
    bool open;
    uint8_t rhport, itf_ac, itf_ms, ep_in, ep_out;
    // Receiving side: bytes of a packet handed out only in part.
    uint8_t stash[3];
    uint8_t stash_len, stash_pos;
    // Sending side: the message being framed.
    uint8_t msg[4];
    // msg is indexed from 1, matching the byte positions in a packet. msg_len is the next index to
    // write, so it is 2 once a status byte is stored, while msg_total counts MIDI bytes including
    // the status.
    uint8_t msg_len, msg_total, running_status;
    bool in_sysex;
    // reset_itf zeroes what lies before rx, so state to be cleared belongs above this line and the
    // buffer pointers must stay below it.
    usb_fifo_t rx, tx;
    uint8_t *rx_buf, *tx_buf;
    uint8_t *ep_out_buf, *ep_in_buf;   // USBD_MIDI_EP_BUFSIZE each, word-aligned
};

// Each interface's queues and endpoint buffers, in one block from the stack's allocator.
struct midi_buffers_t {
    uint8_t ep_out[USBD_MIDI_EP_BUFSIZE];
    uint8_t ep_in[USBD_MIDI_EP_BUFSIZE];
    uint8_t rx[USBD_MIDI_RX_BUFSIZE];
    uint8_t tx[USBD_MIDI_TX_BUFSIZE];
};

midi_itf_t midis[USBD_MIDI_INSTANCES];
midi_buffers_t *buffers;

// Null covers both an index out of range and an interface that is not open, so the public
// functions need just this one check.
midi_itf_t *get(uint8_t itf) { return itf < USBD_MIDI_INSTANCES && midis[itf].open ? &midis[itf] : nullptr; }

// MIDI bytes carried by a packet with this code index.
uint8_t cin_length(uint8_t cin) {
    static const uint8_t len[16] = {0, 0, 2, 3, 3, 1, 2, 3, 3, 3, 3, 3, 2, 2, 3, 1};
    // The mask lets callers pass a whole header byte: 0x19 and 0x09 both give 3.
    return len[cin & 15];
}

void arm_out(midi_itf_t *m) {
    if (usbd_edpt_busy(m->rhport, m->ep_out)) return;
    uint16_t mps = usbd_edpt_packet_size(m->rhport, m->ep_out);
    if (mps > USBD_MIDI_EP_BUFSIZE) mps = USBD_MIDI_EP_BUFSIZE;
    // Without room for a full packet the endpoint stays unarmed and the host has to wait. This is
    // why the write in midi_xfer always fits.
    if (usb_fifo_free(&m->rx) < mps) return;
    usbd_edpt_xfer(m->rhport, m->ep_out, m->ep_out_buf, mps);
}

// Sends at most one buffer's worth. The completion of that transfer calls flush again, which
// drains the rest of the queue.
void flush(midi_itf_t *m) {
    if (!m->open || usbd_edpt_busy(m->rhport, m->ep_in)) return;
    uint32_t n = usb_fifo_peek_n(&m->tx, m->ep_in_buf, USBD_MIDI_EP_BUFSIZE);
    n -= n % 4;
    if (!n) return;
    // The bytes were only peeked at; they leave the queue once the transfer is accepted, so a
    // refused one loses nothing.
    if (usbd_edpt_xfer(m->rhport, m->ep_in, m->ep_in_buf, (uint16_t)n)) usb_fifo_drop(&m->tx, n);
}

void reset_itf(midi_itf_t *m) {
    memset(&m->open, 0, offsetof(midi_itf_t, rx));
    usb_fifo_init(&m->rx, m->rx_buf, USBD_MIDI_RX_BUFSIZE);
    usb_fifo_init(&m->tx, m->tx_buf, USBD_MIDI_TX_BUFSIZE);
}

// Also serves as the bus reset. The block is allocated on the first call and reused afterwards, so
// repeated resets do not consume more memory.
void midi_init(void) {
    if (buffers == nullptr) {
        buffers = static_cast<midi_buffers_t *>(usbd_buffer_alloc(sizeof(midi_buffers_t) * USBD_MIDI_INSTANCES));
        if (buffers == nullptr) return;
        for (auto &m : midis) {
            midi_buffers_t *b = &buffers[&m - midis];
            m.ep_out_buf = b->ep_out;
            m.ep_in_buf = b->ep_in;
            m.rx_buf = b->rx;
            m.tx_buf = b->tx;
        }
    }
    for (auto &m : midis) reset_itf(&m);
}
void midi_reset(uint8_t rhport) { midi_init(); }

// Claims two interfaces at once: the audio control interface and the MIDI streaming interface
// behind it. The returned length spans both, so the streaming interface is not offered separately.
uint16_t midi_open(uint8_t rhport, const usb_desc_interface_t *itf, uint16_t max_len) {
    if (itf->bInterfaceClass != USB_CLASS_AUDIO || itf->bInterfaceSubClass != 1) return 0;
    midi_itf_t *m = nullptr;
    for (auto &c : midis) {
        if (!c.open) { m = &c; break; }
    }
    if (!m) return 0;
    const uint8_t *start = reinterpret_cast<const uint8_t *>(itf);
    const uint8_t *end = start + max_len;
    const uint8_t *p = usb_desc_next(start);
    while (p + 2 <= end && p[0] >= 2 && usb_desc_type(p) == USB_DESC_CS_INTERFACE) p = usb_desc_next(p);
    // Offsets 5 and 6 of an interface descriptor are class and subclass; below, ms[4] is the
    // endpoint count and ms[2] the interface number.
    if (p + 9 > end || usb_desc_type(p) != USB_DESC_INTERFACE || p[5] != USB_CLASS_AUDIO || p[6] != 3) return 0;
    const uint8_t *ms = p;
    p = usb_desc_next(p);
    uint16_t used = 0;
    m->ep_in = m->ep_out = 0;
    if (!usbd_open_edpt_pair(rhport, p, (uint16_t)(end - p), ms[4], USB_XFER_BULK, &m->ep_out, &m->ep_in, &used) ||
        !m->ep_in || !m->ep_out)
        return 0;
    m->open = true;
    m->rhport = rhport;
    m->itf_ac = itf->bInterfaceNumber;
    m->itf_ms = ms[2];
    arm_out(m);
    return (uint16_t)(p + used - start);
}

bool midi_control(uint8_t rhport, uint8_t stage, const usb_setup_t *req) { return false; }

bool midi_xfer(uint8_t rhport, uint8_t ep_addr, usb_xfer_result_t result, uint32_t len) {
    for (auto &m : midis) {
        if (!m.open) continue;
        if (ep_addr == m.ep_out) {
            if (result == USB_XFER_SUCCESS) {
                if (len > USBD_MIDI_EP_BUFSIZE) len = USBD_MIDI_EP_BUFSIZE;
                // Cuts off an incomplete packet: 10 received bytes store 8. Copying comes before
                // the callback because a read inside it may already re-arm ep_out_buf.
                usb_fifo_write(&m.rx, m.ep_out_buf, len - len % 4);
                tud_midi_rx_cb((uint8_t)(&m - midis));
            }
            arm_out(&m);
            return true;
        }
        if (ep_addr == m.ep_in) {
            flush(&m);
            return true;
        }
    }
    return false;
}

// The header byte holds the cable in the upper half: cable 1 with code index 9 gives 0x19.
bool queue_packet(midi_itf_t *m, uint8_t cable, uint8_t cin, uint8_t b1, uint8_t b2, uint8_t b3) {
    if (usb_fifo_free(&m->tx) < 4) return false;
    uint8_t pkt[4] = {(uint8_t)(cable << 4 | cin), b1, b2, b3};
    usb_fifo_write(&m->tx, pkt, 4);
    return true;
}

// Length including the status byte: 0xC5 gives 2, 0x90 gives 3. The caller handles 0xF0, 0xF7 and
// real-time bytes before getting here.
uint8_t message_length(uint8_t status) {
    if (status < 0xF0) return (status & 0xE0) == 0xC0 ? 2 : 3;
    switch (status) {
        case 0xF1: case 0xF3: return 2;
        case 0xF2: return 3;
        default: return 1;   // tune request and undefined system common
    }
}

}  // namespace

const usbd_class_driver_t usbd_midi_driver = {
    "midi", midi_init, midi_reset, midi_open, midi_control, midi_xfer,
};

bool tud_midi_n_mounted(uint8_t itf) { return get(itf) && tud_mounted(); }

bool tud_midi_n_packet_read(uint8_t itf, uint8_t packet[4]) {
    midi_itf_t *m = get(itf);
    if (!m || usb_fifo_count(&m->rx) < 4) return false;
    usb_fifo_read(&m->rx, packet, 4);
    // Four bytes were freed, which may be just the room reception was waiting for.
    arm_out(m);
    return true;
}

bool tud_midi_n_packet_write(uint8_t itf, const uint8_t packet[4]) {
    midi_itf_t *m = get(itf);
    if (!m || usb_fifo_free(&m->tx) < 4) return false;
    usb_fifo_write(&m->tx, packet, 4);
    flush(m);
    return true;
}

uint32_t tud_midi_n_available(uint8_t itf, uint8_t cable_num) {
    midi_itf_t *m = get(itf);
    if (!m) return 0;
    uint32_t n = (uint32_t)(m->stash_len - m->stash_pos);
    uint32_t bytes = usb_fifo_count(&m->rx);
    // Looks at header bytes without consuming anything. Headers 0x09, 0x0C and 0x19 add 3 + 2 = 5
    // bytes for cable 0.
    for (uint32_t i = 0; i + 4 <= bytes; i += 4) {
        uint8_t head = usb_fifo_at(&m->rx, i);
        if ((head >> 4) == cable_num) n += cin_length(head);
    }
    return n;
}

uint32_t tud_midi_n_stream_read(uint8_t itf, uint8_t cable_num, void *buffer, uint32_t bufsize) {
    midi_itf_t *m = get(itf);
    if (!m) return 0;
    auto *out = static_cast<uint8_t *>(buffer);
    uint32_t n = 0;
    while (n < bufsize) {
        // Leftovers go out first. Reading 2 bytes of packet 09 90 3C 64 returns 90 3C and leaves
        // 64 for the next call.
        if (m->stash_pos < m->stash_len) {
            out[n++] = m->stash[m->stash_pos++];
            continue;
        }
        uint8_t pkt[4];
        if (usb_fifo_count(&m->rx) < 4) break;
        usb_fifo_read(&m->rx, pkt, 4);
        if ((pkt[0] >> 4) != cable_num) continue;
        m->stash_len = cin_length(pkt[0]);
        m->stash_pos = 0;
        memcpy(m->stash, pkt + 1, 3);
    }
    arm_out(m);
    return n;
}

uint32_t tud_midi_n_stream_write(uint8_t itf, uint8_t cable, const uint8_t *buffer, uint32_t bufsize) {
    midi_itf_t *m = get(itf);
    if (!m) return 0;
    uint32_t i = 0;
    for (; i < bufsize; i++) {
        // A byte completes at most one packet, so this single check keeps the queue_packet calls
        // below from failing. The bytes not taken are for the caller to offer again.
        if (usb_fifo_free(&m->tx) < 4) break;   // room for whatever this byte completes
        uint8_t b = buffer[i];
        // Leaves msg untouched, so a clock byte in the middle of a message does not disturb its
        // framing.
        if (b >= 0xF8) {                        // real-time: may appear anywhere
            queue_packet(m, cable, 0xF, b, 0, 0);
            continue;
        }
        if (b == 0xF0) {
            m->in_sysex = true;
            m->msg[1] = b;
            m->msg_len = 2;
            continue;
        }
        if (b == 0xF7) {
            if (m->in_sysex) {
                m->msg[m->msg_len++] = b;
                uint8_t n = (uint8_t)(m->msg_len - 1);
                // The closing packet carries 1 to 3 bytes, coded 5 to 7. F0 01 02 F7 goes out as
                // F0 01 02 with code 4, then F7 alone with code 5.
                queue_packet(m, cable, (uint8_t)(4 + n), m->msg[1], n > 1 ? m->msg[2] : 0, n > 2 ? m->msg[3] : 0);
            }
            m->in_sysex = false;
            m->msg_len = 0;
            continue;
        }
        if (b & 0x80) {
            m->in_sysex = false;
            m->msg[1] = b;
            m->msg_len = 2;
            m->msg_total = message_length(b);
            // System common messages cancel running status; data bytes following a complete one
            // are then skipped as stray.
            m->running_status = b < 0xF0 ? b : 0;
            if (m->msg_total == 1) {
                queue_packet(m, cable, 5, b, 0, 0);
                m->msg_len = 0;
            }
            continue;
        }
        // A data byte.
        if (m->in_sysex) {
            m->msg[m->msg_len++] = b;
            if (m->msg_len == 4) {
                queue_packet(m, cable, 4, m->msg[1], m->msg[2], m->msg[3]);
                // Back to 1, not 2: continuation packets have no status byte, so data fills all
                // three positions.
                m->msg_len = 1;
            }
            continue;
        }
        if (m->msg_len < 2) {
            if (!m->running_status) continue;   // stray data byte
            // Running status: in 90 3C 64 3E 64 the last two bytes become a second message that
            // starts with 90 again.
            m->msg[1] = m->running_status;
            m->msg_total = message_length(m->running_status);
            m->msg_len = 2;
        }
        m->msg[m->msg_len++] = b;
        if (m->msg_len == m->msg_total + 1) {
            uint8_t st = m->msg[1];
            // Channel messages use the upper half of their status, 0x93 giving 9. System common
            // messages use 2 or 3 according to their length.
            uint8_t cin = st < 0xF0 ? (uint8_t)(st >> 4) : (m->msg_total == 2 ? 2 : 3);
            queue_packet(m, cable, cin, st, m->msg[2], m->msg_total == 3 ? m->msg[3] : 0);
            m->msg_len = 0;
        }
    }
    flush(m);
    return i;
}

__attribute__((weak)) void tud_midi_rx_cb(uint8_t) {}
