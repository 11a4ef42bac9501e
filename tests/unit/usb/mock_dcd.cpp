// Recording controller driver and its host side for the device-stack tests.
#include "mock_dcd.h"
#include "lib/usb/dcd.h"
#include "lib/usb/usbd.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace mock {

// Stands in for the USB controller: the device stack calls the dcd_ functions, which log calls and
// update an endpoint table, while the mock functions play the host against that table.
// dcd_edpt_xfer arms a buffer, in_packet and out_packet move it one packet at a time, and finish
// reports completion and runs the stack's task, which may arm the next transfer before the packet
// call returns. control, bulk_out and bulk_in build whole transfers from those packets. Log,
// address and table are globals that last until reset_all.
std::vector<std::string> log;
uint8_t address;
static Ep eps[16][2];

// Bit 7 of the address is the direction, so 0x81 maps to eps[1][1] (IN) and 0x01 to eps[1][0]
// (OUT).
Ep &ep(uint8_t addr) { return eps[addr & 15][addr & 0x80 ? 1 : 0]; }

static void rec(const char *fmt, unsigned a = 0, unsigned b = 0) {
    char s[64];
    snprintf(s, sizeof s, fmt, a, b);
    log.push_back(s);
}

void reset_all() {
    log.clear();
    address = 0;
    for (auto &p : eps) p[0] = p[1] = Ep{};
    eps[0][0].open = eps[0][1].open = true;
}

bool logged(const std::string &entry) { return std::find(log.begin(), log.end(), entry) != log.end(); }

void task() { tud_task(); }

void bus_reset(bool hs) {
    // Transfers armed on endpoints 1 to 15 vanish without a completion event; endpoint 0 keeps its
    // state. The table is cleared before the event so that whatever the stack arms in response
    // survives.
    for (int i = 1; i < 16; i++) eps[i][0] = eps[i][1] = Ep{};
    address = 0;
    dcd_event_bus_reset(0, hs ? USB_SPEED_HIGH : USB_SPEED_FULL, true);
    task();
}

void signal(int event) {
    dcd_event_bus_signal(0, (dcd_bus_event_t)event, true);
    task();
}

void setup(const uint8_t s[8]) {
    // A setup packet ends any halt or leftover transfer on endpoint 0. Doing this after the task
    // had run would cancel the data stage it just armed.
    for (int d = 0; d < 2; d++) {
        eps[0][d].stalled = false;
        eps[0][d].pending = false;
    }
    dcd_event_setup_received(0, s, true);
    task();
}

static void finish(uint8_t ep_addr) {
    Ep &e = ep(ep_addr);
    // This must be cleared before the task runs, because the task may arm the same endpoint again.
    e.pending = false;
    dcd_event_xfer_complete(0, ep_addr, e.done, USB_XFER_SUCCESS, true);
    task();
}

int in_packet(uint8_t ep_addr, uint8_t *out) {
    Ep &e = ep(ep_addr);
    if (e.stalled) return STALL;
    if (!e.pending) return NAK;
    // A 100-byte transfer with 64-byte packets gives 64, then 36. An armed transfer of length 0
    // gives one empty packet.
    uint32_t n = std::min<uint32_t>(e.mps, e.total - e.done);
    if (n) memcpy(out, e.buf + e.done, n);
    e.done += n;
    if (e.done == e.total) finish(ep_addr);
    return (int)n;
}

int out_packet(uint8_t ep_addr, const uint8_t *data, uint32_t n) {
    Ep &e = ep(ep_addr);
    if (e.stalled) return STALL;
    if (!e.pending) return NAK;
    uint32_t room = e.total - e.done;
    // Bytes beyond the armed length are dropped, yet the packet still counts as accepted.
    uint32_t k = std::min(n, room);
    if (k) memcpy(e.buf + e.done, data, k);
    e.done += k;
    if (n < e.mps || e.done == e.total) finish(ep_addr);
    return 0;
}

Result control(uint8_t type, uint8_t req, uint16_t value, uint16_t index, uint16_t length,
               const std::vector<uint8_t> &out) {
    uint8_t s[8] = {type, req, (uint8_t)value, (uint8_t)(value >> 8), (uint8_t)index, (uint8_t)(index >> 8),
                    (uint8_t)length, (uint8_t)(length >> 8)};
    Result r;
    setup(s);
    uint8_t pkt[64];
    if (type & 0x80) {
        if (length) {
            for (;;) {
                int n = in_packet(0x80, pkt);
                if (n == STALL || n == NAK) { r.stalled = n == STALL; return r; }
                r.data.insert(r.data.end(), pkt, pkt + n);
                if (n < 64 || r.data.size() >= length) break;
            }
        }
        int st = out_packet(0x00, nullptr, 0);
        // Together with the next line this reports any unarmed status stage as stalled, whatever
        // the length.
        r.stalled = st == STALL || (length == 0 && st == NAK);
        if (st == NAK && length) r.stalled = true;   // no status stage armed
        return r;
    }
    size_t off = 0;
    while (off < out.size() && off < length) {
        size_t n = std::min<size_t>(64, out.size() - off);
        int st = out_packet(0x00, out.data() + off, (uint32_t)n);
        if (st != 0) { r.stalled = true; return r; }
        off += n;
    }
    int n = in_packet(0x80, pkt);
    r.stalled = n != 0;
    return r;
}

bool bulk_out(uint8_t ep_addr, const std::vector<uint8_t> &data, bool zlp) {
    size_t off = 0;
    uint16_t mps = ep(ep_addr).mps;
    int naks = 0;
    // With zlp set, data that fills whole packets gets one more round: 1024 bytes at 512 go out as
    // 512, 512 and 0. The break below ends that round, since an empty packet does not advance off.
    while (off < data.size() || (zlp && off == data.size() && data.size() % mps == 0)) {
        size_t n = std::min<size_t>(mps, data.size() - off);
        int st = out_packet(ep_addr, data.data() + off, (uint32_t)n);
        if (st == STALL) return false;
        if (st == NAK) {
            task();
            if (++naks > 50) return false;
            continue;
        }
        if (n == 0) break;
        off += n;
    }
    return true;
}

bool bulk_in(uint8_t ep_addr, std::vector<uint8_t> &data, uint32_t max, int max_naks) {
    uint8_t pkt[1024];
    uint16_t mps = ep(ep_addr).mps;
    int naks = 0;
    uint32_t got = 0;
    while (got < max) {
        int n = in_packet(ep_addr, pkt);
        if (n == STALL) return false;
        if (n == NAK) {
            task();
            // Running out of patience still returns true, so callers must look at how much data
            // arrived; false means STALL.
            if (++naks > max_naks) return true;
            continue;
        }
        data.insert(data.end(), pkt, pkt + n);
        got += (uint32_t)n;
        if (n < mps) break;
    }
    return true;
}

}  // namespace mock

using namespace mock;

void dcd_init(uint8_t) { rec("init"); }
void dcd_int_handler(uint8_t) {}
void dcd_int_enable(uint8_t) { rec("int_enable"); }
void dcd_int_disable(uint8_t) { rec("int_disable"); }
void dcd_set_address(uint8_t, uint8_t a) {
    address = a;
    rec("addr %u", a);
}
void dcd_remote_wakeup(uint8_t) { rec("wakeup"); }
void dcd_connect(uint8_t) { rec("connect"); }
void dcd_disconnect(uint8_t) { rec("disconnect"); }
bool dcd_edpt_open(uint8_t, const usb_desc_endpoint_t *d) {
    Ep &e = ep(d->bEndpointAddress);
    e = Ep{};
    e.open = true;
    // The low 11 bits hold the packet size; the bits above them are not part of it.
    e.mps = d->wMaxPacketSize & 0x7FF;
    rec("open %02x %u", d->bEndpointAddress, e.mps);
    return true;
}
void dcd_edpt_close_all(uint8_t) {
    for (int i = 1; i < 16; i++) eps[i][0] = eps[i][1] = Ep{};
    rec("close_all");
}
bool dcd_edpt_xfer(uint8_t, uint8_t a, uint8_t *buffer, uint16_t total) {
    Ep &e = ep(a);
    e.buf = buffer;
    e.total = total;
    e.done = 0;
    e.pending = true;
    rec("xfer %02x %u", a, total);
    return true;
}
void dcd_edpt_stall(uint8_t, uint8_t a) {
    ep(a).stalled = true;
    // The armed transfer is dropped without a completion event, and clearing the stall does not
    // bring it back: the endpoint NAKs until it is armed again.
    ep(a).pending = false;
    rec("stall %02x", a);
}
void dcd_edpt_clear_stall(uint8_t, uint8_t a) {
    ep(a).stalled = false;
    rec("clear %02x", a);
}

// The class drivers' buffers come from the C heap here (kept, as on the board).
void *tud_buffer_alloc_cb(size_t size) { return std::malloc(size); }
