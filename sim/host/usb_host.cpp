// The host end of the USB cable: packet retries in board time, transfers, enumeration.
#include "sim/host/usb_host.h"
#include "sim/chip/usbhs.h"
#include "mxc_device.h"
#include <chrono>
#include <memory>
#include <thread>

// Plays the host controller: it hands SETUP, IN and OUT packets to the simulated device and turns
// the answers into USB_* codes. Transfers are built on packet_in and packet_out, which retry while
// the device answers NAK and let board time pass between tries. The time that finished packets
// take on the wire gathers in owed_ns_ and is spent at a later retry or at the end of a transfer.
// The mutex is recursive because enumerate holds it while calling probe, bus_reset and control,
// which lock it again.
const char *usb_status_name(int status) {
    switch (status) {
        case USB_OK: return "ack";
        case USB_NAK_TIMEOUT: return "timeout";
        case USB_STALLED: return "stall";
        case USB_NO_DEVICE: return "no_response";
        case USB_BABBLE: return "babble";
        default: return "error";
    }
}

// USB sends 16-bit fields low byte first, and the shifts give that order on any machine: a wLength
// of 18 becomes 12 00.
void usb_setup_packet::to_bytes(uint8_t o[8]) const {
    o[0] = bmRequestType;
    o[1] = bRequest;
    o[2] = (uint8_t)wValue;
    o[3] = (uint8_t)(wValue >> 8);
    o[4] = (uint8_t)wIndex;
    o[5] = (uint8_t)(wIndex >> 8);
    o[6] = (uint8_t)wLength;
    o[7] = (uint8_t)(wLength >> 8);
}

// Returns the first match in descriptor order, with 0xFF standing for any subclass, or null. The
// pointer leads into the interfaces vector, so it is valid only until that vector changes.
const usb_interface_info *usb_device_info::find(uint8_t cls, uint8_t subclass) const {
    for (const auto &i : interfaces)
        if (i.cls == cls && (subclass == 0xFF || i.subclass == subclass)) return &i;
    return nullptr;
}

// Creates the host on the first request for a board and returns the same one afterwards, so all
// users share its mutex, address and owed time. The reference stays valid as the map grows,
// because the map holds pointers.
usb_host &usb_host_of(host_board &board) {
    static std::mutex m;
    static std::map<host_board *, std::unique_ptr<usb_host>> hosts;
    std::lock_guard<std::mutex> g(m);
    auto &p = hosts[&board];
    if (!p) p.reset(new usb_host(board));
    return *p;
}

std::string usb_string_from_descriptor(const std::vector<uint8_t> &d) {
    std::string s;
    if (d.size() < 2) return s;
    // Both the descriptor's own length byte and the bytes received limit the loop, so a descriptor
    // that claims too much is not read past its end. A single byte left over is ignored.
    size_t n = std::min<size_t>(d[0], d.size());
    for (size_t i = 2; i + 1 < n; i += 2) {
        uint32_t c = d[i] | d[i + 1] << 8;
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < n) {
            uint32_t lo = d[i + 2] | d[i + 3] << 8;
            if (lo >= 0xDC00 && lo < 0xE000) {
                // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600. The extra step of i skips the second half.
                c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                i += 2;
            }
        }
        if (c < 0x80) s += (char)c;
        else if (c < 0x800) { s += (char)(0xC0 | c >> 6); s += (char)(0x80 | (c & 63)); }
        else if (c < 0x10000) { s += (char)(0xE0 | c >> 12); s += (char)(0x80 | ((c >> 6) & 63)); s += (char)(0x80 | (c & 63)); }
        else { s += (char)(0xF0 | c >> 18); s += (char)(0x80 | ((c >> 12) & 63)); s += (char)(0x80 | ((c >> 6) & 63)); s += (char)(0x80 | (c & 63)); }
    }
    return s;
}

// ---- time and the interrupt line ----

void usb_host::pass(uint64_t ns) {
    if (ns == 0) return;
    std::string err;
    // Virtual time moves only through such calls, so without this a device that answers NAK would
    // never get to run and change its answer.
    if (b_.virtual_time()) {
        b_.advance(ns, &err);
    } else {
        // Real time: short waits cost more than asked; let the firmware run meanwhile.
        std::this_thread::sleep_for(std::chrono::nanoseconds(std::max<uint64_t>(ns, 20000)));
    }
    // Counts the time asked for, even where the real sleep was longer.
    busy_ns += ns;
}

// High speed: 480 Mbit/s (2.08 ns a bit) with a fifth more for bit stuffing and framing,
// plus about 1 us per transaction for token, handshake and gaps.
void usb_host::wire(uint32_t bytes) { owed_ns_ += 1000 + (uint64_t)bytes * 8 * 1000 * 6 / (480 * 5); }

// Called after bus events and after packets the device accepted or stalled, but not after a NAK.
void usb_host::kick() { b_.raise_irq(USB_IRQn); }

void usb_host::plug(bool present) {
    std::lock_guard<std::recursive_mutex> g(mu);
    cable_ = present;
    sim_usb_host_cable(b_.record(), present);
    // The next device to attach starts at the default address, so an old one must not be used
    // again.
    if (!present) address = 0;
    kick();
}

bool usb_host::connected() { return sim_usb_host_connected(b_.record()); }

// Polls in steps of 1 ms, so a limit of 2.5 ms waits 3 ms and a limit of 0 only looks once. Loss
// of power ends the wait early.
bool usb_host::wait_connected(uint64_t timeout_ns) {
    uint64_t waited = 0;
    while (!connected()) {
        if (waited >= timeout_ns || !b_.powered()) return connected();
        pass(1000000);
        waited += 1000000;
    }
    return true;
}

int usb_host::bus_reset() {
    std::lock_guard<std::recursive_mutex> g(mu);
    int r = sim_usb_host_reset(b_.record());
    // A reset puts the device back at address 0, where it must be reached until SET_ADDRESS.
    address = 0;
    seen_connect_seq = sim_usb_state(b_.record())->connect_seq;
    kick();
    // Reset signalling lasts 10 ms at least; the device sets itself up meanwhile.
    pass(10000000);
    return r == SIM_USB_ACK ? USB_OK : USB_NO_DEVICE;
}

void usb_host::suspend(bool on) {
    std::lock_guard<std::recursive_mutex> g(mu);
    sim_usb_host_suspend(b_.record(), on);
    kick();
    // USB devices take 3 ms of idle bus as a suspend; resuming waits just as long here.
    pass(3000000);
}

static int map_result(int r) {
    switch (r) {
        case SIM_USB_ACK: return USB_OK;
        case SIM_USB_STALL: return USB_STALLED;
        case SIM_USB_BABBLE: return USB_BABBLE;
        case SIM_USB_NAK: return USB_NAK_TIMEOUT;
        default: return USB_NO_DEVICE;
    }
}

// The timeout covers only the waits between NAKs. A limit of 0 therefore makes exactly one try.
int usb_host::packet_in(uint8_t addr, uint8_t ep, uint8_t *buf, uint32_t max, uint32_t *len, uint64_t timeout_ns) {
    uint64_t waited = 0;
    // The count drives the backoff: waits grow as nak_step_ns times 1, 2, 4 and so on up to 64,
    // capped at 320000 ns unless more wire time is owed.
    unsigned naks = 0;
    for (;;) {
        int r = sim_usb_host_in(b_.record(), addr, ep, buf, max, len);
        if (r != SIM_USB_NAK) {
            // A full 512-byte packet adds 1000 + 512 * 8 * 1000 * 6 / 2400 = 11240 ns to the owed
            // time.
            wire(*len);
            if (r == SIM_USB_ACK || r == SIM_USB_STALL) kick();
            return map_result(r);
        }
        if (waited >= timeout_ns || !b_.powered()) return USB_NAK_TIMEOUT;
        // Retries back off while the device stays busy (a flash erase takes milliseconds).
        uint64_t step = std::max(std::min<uint64_t>(nak_step_ns << std::min(naks++, 6u), 320000), owed_ns_);
        // The step was at least as long as the owed wire time, so that debt is paid by the wait
        // and must not be charged again.
        owed_ns_ = 0;
        pass(step);
        waited += step;
    }
}

// Sends the same bytes again after each NAK, with the backoff of packet_in, so the buffer must
// stay unchanged until the call returns.
int usb_host::packet_out(uint8_t addr, uint8_t ep, const uint8_t *buf, uint32_t len, uint64_t timeout_ns) {
    uint64_t waited = 0;
    unsigned naks = 0;
    for (;;) {
        int r = sim_usb_host_out(b_.record(), addr, ep, buf, len);
        if (r != SIM_USB_NAK) {
            wire(len);
            if (r == SIM_USB_ACK || r == SIM_USB_STALL) kick();
            return map_result(r);
        }
        if (waited >= timeout_ns || !b_.powered()) return USB_NAK_TIMEOUT;
        // Retries back off while the device stays busy (a flash erase takes milliseconds).
        uint64_t step = std::max(std::min<uint64_t>(nak_step_ns << std::min(naks++, 6u), 320000), owed_ns_);
        owed_ns_ = 0;
        pass(step);
        waited += step;
    }
}

// Makes a single try and lets no board time pass, even on a NAK. Wire time stays owed until
// settle() or a later transfer spends it.
int usb_host::try_in(uint8_t addr, uint8_t ep, uint8_t *buf, uint32_t max, uint32_t *len) {
    std::lock_guard<std::recursive_mutex> g(mu);
    int r = sim_usb_host_in(b_.record(), addr, ep, buf, max, len);
    if (r == SIM_USB_NAK) return USB_NAK_TIMEOUT;
    wire(*len);
    if (r == SIM_USB_ACK || r == SIM_USB_STALL) kick();
    return map_result(r);
}

int usb_host::try_out(uint8_t addr, uint8_t ep, const uint8_t *buf, uint32_t len) {
    std::lock_guard<std::recursive_mutex> g(mu);
    int r = sim_usb_host_out(b_.record(), addr, ep, buf, len);
    if (r == SIM_USB_NAK) return USB_NAK_TIMEOUT;
    wire(len);
    if (r == SIM_USB_ACK || r == SIM_USB_STALL) kick();
    return map_result(r);
}

void usb_host::settle(uint64_t min_ns) {
    std::lock_guard<std::recursive_mutex> g(mu);
    // Passes the larger of the two, not their sum: with 11240 ns owed and a minimum of 125000 ns,
    // 125000 ns pass.
    uint64_t ns = std::max(owed_ns_, min_ns);
    owed_ns_ = 0;
    pass(ns);
}

// Has no retry loop, since USB requires a device to accept SETUP packets. It takes no lock either;
// control() already holds it.
int usb_host::setup(uint8_t addr, const uint8_t pkt[8]) {
    int r = sim_usb_host_setup(b_.record(), addr, pkt);
    wire(8);
    if (r == SIM_USB_ACK) kick();
    return map_result(r);
}

// Runs the setup, data and status stages in order, with the status packet going against the data
// direction. The timeout applies to each packet anew, not to the whole request. *data is written
// only after an IN request has fully succeeded.
int usb_host::control(uint8_t addr, const usb_setup_packet &s, std::vector<uint8_t> *data, uint64_t timeout_ns) {
    std::lock_guard<std::recursive_mutex> g(mu);
    uint8_t pkt[8];
    s.to_bytes(pkt);
    int r = setup(addr, pkt);
    if (r != USB_OK) return r;
    bool in = (s.bmRequestType & 0x80) != 0;
    if (in) {
        std::vector<uint8_t> got;
        if (s.wLength) {
            uint8_t buf[64];
            for (;;) {
                uint32_t n = 0;
                r = packet_in(addr, 0, buf, 64, &n, timeout_ns);
                if (r != USB_OK) return r;
                got.insert(got.end(), buf, buf + n);
                if (got.size() > s.wLength) return USB_BABBLE;
                // A short packet ends the data stage early. A 64-byte answer to a request for 255
                // fills its packet, so the loop goes on until the device sends an empty one.
                if (n < 64 || got.size() == s.wLength) break;
            }
        }
        // Status stage: an empty OUT packet.
        r = packet_out(addr, 0, nullptr, 0, timeout_ns);
        if (r != USB_OK) return r;
        if (data) *data = got;
    } else {
        // Never sends more than wLength announced, nor more than the caller supplied; without data
        // the request goes straight to the status stage.
        size_t len = data ? std::min<size_t>(data->size(), s.wLength) : 0;
        for (size_t off = 0; off < len || (off == 0 && len > 0);) {
            uint32_t n = (uint32_t)std::min<size_t>(64, len - off);
            r = packet_out(addr, 0, data->data() + off, n, timeout_ns);
            if (r != USB_OK) return r;
            off += n;
            if (off >= len) break;
        }
        // The status stage of an OUT request is an IN packet; its content is ignored and only the
        // result counts.
        uint32_t n = 0;
        uint8_t buf[64];
        r = packet_in(addr, 0, buf, 64, &n, timeout_ns);
        if (r != USB_OK) return r;
    }
    // The device changes address only after the status stage, which still ran at the old one, so
    // the new address is adopted here and not earlier.
    if (s.bmRequestType == 0x00 && s.bRequest == 5) {   // SET_ADDRESS took effect
        address = (uint8_t)(s.wValue & 0x7F);
        pass(2000000);   // the device's recovery interval
    }
    pass(owed_ns_);
    owed_ns_ = 0;
    return USB_OK;
}

int usb_host::transfer_in(uint8_t addr, uint8_t ep, size_t len, std::vector<uint8_t> *out, uint64_t timeout_ns, bool one_packet) {
    std::lock_guard<std::recursive_mutex> g(mu);
    out->clear();
    uint32_t maxp = sim_usb_host_maxp(b_.record(), ep, true);
    // Without a packet size from the device, 512 is used, the size of a high-speed bulk packet.
    if (maxp == 0) maxp = 512;
    std::vector<uint8_t> buf(maxp);
    int r = USB_OK;
    // A length of 0 still asks for one packet, which must then be empty; data in it counts as
    // babble.
    while (out->size() < len || len == 0) {
        uint32_t n = 0;
        r = packet_in(addr, ep, buf.data(), maxp, &n, timeout_ns);
        if (r != USB_OK) break;
        // Keeps only what was asked for: with len 600 and 512-byte packets, a second full packet
        // contributes 88 bytes and ends the transfer as babble.
        size_t keep = std::min<size_t>(n, len - std::min(len, out->size()));
        out->insert(out->end(), buf.begin(), buf.begin() + keep);
        if (keep < n) {
            r = USB_BABBLE;
            break;
        }
        if (n < maxp || one_packet || len == 0) break;
    }
    pass(owed_ns_);
    owed_ns_ = 0;
    return r;
}

int usb_host::transfer_out(uint8_t addr, uint8_t ep, const std::vector<uint8_t> &data, uint64_t timeout_ns, bool zlp) {
    std::lock_guard<std::recursive_mutex> g(mu);
    uint32_t maxp = sim_usb_host_maxp(b_.record(), ep, false);
    if (maxp == 0) maxp = 512;
    size_t off = 0;
    int r = USB_OK;
    // The body runs at least once, so empty data goes out as one empty packet.
    do {
        uint32_t n = (uint32_t)std::min<size_t>(maxp, data.size() - off);
        r = packet_out(addr, ep, data.data() + off, n, timeout_ns);
        if (r != USB_OK) break;
        off += n;
        // Data that is a multiple of the packet size ends in a full packet, which does not mark
        // the end for the receiver: 1024 bytes go as 512 and 512, then an empty packet if zlp is
        // set. 1000 bytes end in a short packet of 488 and need none.
        if (off == data.size() && n == maxp && zlp) {
            r = packet_out(addr, ep, nullptr, 0, timeout_ns);
            break;
        }
    } while (off < data.size());
    pass(owed_ns_);
    owed_ns_ = 0;
    return r;
}

bool usb_host::parse_configuration(const std::vector<uint8_t> &cfg, usb_device_info *info) {
    info->interfaces.clear();
    size_t p = 0;
    usb_interface_info *cur = nullptr;
    while (p + 2 <= cfg.size()) {
        uint8_t len = cfg[p], type = cfg[p + 1];
        // A length below 2 could keep the walk from advancing, and one past the end would read
        // outside the buffer.
        if (len < 2 || p + len > cfg.size()) return false;
        if (type == 4 && len >= 9) {
            if (cfg[p + 3] == 0) {   // alternate setting 0 only
                info->interfaces.push_back({cfg[p + 2], cfg[p + 5], cfg[p + 6], cfg[p + 7], cfg[p + 8], {}});
                cur = &info->interfaces.back();
            } else {
                // Endpoints after an alternate setting belong to that setting, so they are dropped
                // until the next interface with setting 0.
                cur = nullptr;
            }
        } else if (type == 5 && len >= 7 && cur) {
            cur->endpoints.push_back({cfg[p + 2], cfg[p + 3], cfg[p + 6], (uint16_t)(cfg[p + 4] | cfg[p + 5] << 8)});
        }
        // Other descriptor types, such as class-specific ones, are stepped over by their length.
        p += len;
    }
    return true;
}

// Takes the device from plugged in to addressed as 1 and reads its device and configuration
// descriptors. It neither reads strings nor sets the configuration; enumerate does that.
bool usb_host::probe(usb_device_info *info, std::string *error, uint64_t connect_timeout_ns) {
    std::lock_guard<std::recursive_mutex> g(mu);
    if (!cable_) plug(true);
    if (!wait_connected(connect_timeout_ns)) {
        *error = "the device did not attach (no pull-up on D+)";
        return false;
    }
    if (bus_reset() != USB_OK) {
        *error = "bus reset: no device";
        return false;
    }
    auto get = [&](uint8_t addr, uint16_t value, uint16_t index, uint16_t len, std::vector<uint8_t> *d, const char *what) {
        int r = control(addr, {0x80, 6, value, index, len}, d, 500000000ull);
        if (r != USB_OK) {
            *error = std::string("GET_DESCRIPTOR ") + what + ": " + usb_status_name(r);
            return false;
        }
        return true;
    };
    std::vector<uint8_t> d;
    if (!get(0, 0x0100, 0, 64, &d, "device")) return false;
    if (d.size() < 8) {
        *error = "device descriptor shorter than 8 bytes";
        return false;
    }
    // The first descriptor read served only to see that the device answers. Resetting again before
    // assigning an address is common host behaviour and returns the device to its initial state.
    if (bus_reset() != USB_OK) {
        *error = "second bus reset: no device";
        return false;
    }
    std::vector<uint8_t> none;
    int r = control(0, {0x00, 5, 1, 0, 0}, &none, 500000000ull);
    if (r != USB_OK) {
        *error = std::string("SET_ADDRESS: ") + usb_status_name(r);
        return false;
    }
    if (!get(1, 0x0100, 0, 18, &info->device, "device")) return false;
    std::vector<uint8_t> head;
    // The first 9 bytes are read for the total length in bytes 2 and 3, which the second request
    // then asks for: 43 00 means 67 bytes.
    if (!get(1, 0x0200, 0, 9, &head, "configuration")) return false;
    if (head.size() < 4) {
        *error = "configuration descriptor shorter than 4 bytes";
        return false;
    }
    uint16_t total = (uint16_t)(head[2] | head[3] << 8);
    if (!get(1, 0x0200, 0, total, &info->configuration, "configuration")) return false;
    if (!parse_configuration(info->configuration, info)) {
        *error = "malformed configuration descriptor";
        return false;
    }
    info->address = 1;
    return true;
}

// A string that cannot be read is left out without failing the enumeration, but SET_CONFIGURATION
// must succeed, because the endpoints other than 0 work only after it.
bool usb_host::enumerate(usb_device_info *info, std::string *error, uint64_t connect_timeout_ns) {
    std::lock_guard<std::recursive_mutex> g(mu);
    if (!probe(info, error, connect_timeout_ns)) return false;
    std::vector<uint8_t> d, none;
    if (control(1, {0x80, 6, 0x0300, 0, 255}, &d, 500000000ull) == USB_OK)
        info->langids.assign(d.begin() + std::min<size_t>(2, d.size()), d.end());
    // String 0 lists the language codes and the first is used; without one the request falls back
    // to 0x0409, US English.
    uint16_t lang = info->langids.size() >= 2 ? (uint16_t)(info->langids[0] | info->langids[1] << 8) : 0x0409;
    std::vector<int> wanted;
    // Bytes 14 to 16 hold the string indexes of manufacturer, product and serial number.
    if (info->device.size() >= 17) wanted = {info->device[14], info->device[15], info->device[16]};
    for (const auto &i : info->interfaces) wanted.push_back(i.string_index);
    for (int idx : wanted) {
        // Index 0 means there is no string, and an index shared by several descriptors is read
        // only once.
        if (idx == 0 || info->strings.count(idx)) continue;
        if (control(1, {0x80, 6, (uint16_t)(0x0300 | idx), lang, 255}, &d, 500000000ull) == USB_OK)
            info->strings[idx] = usb_string_from_descriptor(d);
    }
    // Byte 5 of the configuration descriptor is the value that selects it, which need not be 1.
    int r = control(1, {0x00, 9, (uint16_t)(info->configuration.size() > 5 ? info->configuration[5] : 1), 0, 0}, &none, 500000000ull);
    if (r != USB_OK) {
        *error = std::string("SET_CONFIGURATION: ") + usb_status_name(r);
        return false;
    }
    info->address = 1;
    return true;
}
