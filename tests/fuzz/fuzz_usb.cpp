// Fuzz target: the USB device stack as a hostile host drives it, through the recording
// controller of the unit tests. The input is a program of host actions: setup packets with
// their data stages, mass-storage command blocks (31 bytes, most with a valid signature so
// that the command bytes are reached), data and status reads and writes on the bulk
// endpoints, halts cleared, bulk-only resets, bus resets, traffic on the CDC, HID and MIDI
// endpoints, and write protection switched. The stack must never crash, never pass a block
// outside the disk to the callbacks, never write while the disk is protected, never send
// more than asked for on endpoint 0, and every status wrapper it sends must be well formed.
#include "lib/usb/usb_device.h"
#include "lib/usb/dcd.h"
#include "tests/unit/usb/mock_dcd.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kBlocks = 64;
uint8_t disk[kBlocks][512];
bool writable = true;
bool flipped_since_cbw = false;   // protection changed while a command may be running

#define CHECK(c) \
    do { \
        if (!(c)) { \
            fprintf(stderr, "fuzz_usb: %s (line %d)\n", #c, __LINE__); \
            abort(); \
        } \
    } while (0)

const uint8_t device_desc[18] = {18, 1, 0x00, 0x02, 0, 0, 0, 64, 0x56, 0x04, 0x3D, 0x00, 0x00, 0x01, 1, 2, 3, 1};
const uint8_t report_desc[25] = {0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x03, 0x75, 0x10, 0x95, 0x01, 0x15,
                                 0x01, 0x26, 0x8C, 0x02, 0x19, 0x01, 0x2A, 0x8C, 0x02, 0x81, 0x00, 0xC0};
// The board's default layout: CDC (interfaces 0-1), mass storage (2), HID (3), MIDI (4-5).
const uint8_t config_desc[] = {
    9, 2, 218, 0, 6, 1, 0, 0xA0, 50,
    8, 0x0B, 0, 2, 2, 2, 0, 0,
    9, 4, 0, 0, 1, 2, 2, 0, 4,
    5, 0x24, 0, 0x10, 0x01,
    5, 0x24, 1, 1, 1,
    4, 0x24, 2, 2,
    5, 0x24, 6, 0, 1,
    7, 5, 0x81, 3, 64, 0, 16,
    9, 4, 1, 0, 2, 0x0A, 0, 0, 5,
    7, 5, 0x03, 2, 0x00, 0x02, 0,
    7, 5, 0x82, 2, 0x00, 0x02, 0,
    9, 4, 2, 0, 2, 8, 6, 0x50, 6,
    7, 5, 0x84, 2, 0x00, 0x02, 0,
    7, 5, 0x05, 2, 0x00, 0x02, 0,
    9, 4, 3, 0, 2, 3, 0, 0, 7,
    9, 0x21, 0x11, 0x01, 0, 1, 0x22, 25, 0,
    7, 5, 0x86, 3, 64, 0, 8,
    7, 5, 0x07, 3, 64, 0, 8,
    9, 4, 4, 0, 0, 1, 1, 0, 8,
    9, 0x24, 1, 0, 1, 9, 0, 1, 5,
    9, 4, 5, 0, 2, 1, 3, 0, 9,
    7, 0x24, 1, 0, 1, 37, 0,
    6, 0x24, 2, 1, 1, 10,
    6, 0x24, 2, 2, 2, 0,
    9, 0x24, 3, 1, 3, 1, 2, 1, 11,
    9, 0x24, 3, 2, 4, 1, 1, 1, 0,
    7, 5, 0x09, 2, 0x00, 0x02, 0,
    5, 0x25, 1, 1, 1,
    7, 5, 0x88, 2, 0x00, 0x02, 0,
    5, 0x25, 1, 1, 3,
};
static_assert(sizeof config_desc == 218, "configuration length");
uint16_t string_buf[40];

// Reads the input program.
struct reader {
    const uint8_t *p, *end;
    bool more() const { return p < end; }
    uint8_t u8() { return p < end ? *p++ : 0; }
    size_t take(uint8_t *out, size_t n) {
        size_t k = 0;
        while (k < n && p < end) out[k++] = *p++;
        return k;
    }
};

void check_csw(const uint8_t *pkt, int n) {
    if (n == 13 && memcmp(pkt, "USBS", 4) == 0) CHECK(pkt[12] <= 2);
}

}  // namespace

// ---- the firmware's side ----
const uint8_t *tud_descriptor_device_cb(void) { return device_desc; }
const uint8_t *tud_descriptor_configuration_cb(uint8_t) { return config_desc; }
const uint16_t *tud_descriptor_string_cb(uint8_t index, uint16_t) {
    if (index == 0) {
        string_buf[0] = 0x0304;
        string_buf[1] = 0x0409;
        return string_buf;
    }
    if (index > 11) return nullptr;
    // String 9 fills exactly one 64-byte packet.
    size_t n = index == 9 ? 31 : 4;
    string_buf[0] = (uint16_t)(0x0300 | (2 * n + 2));
    for (size_t i = 0; i < n; i++) string_buf[1 + i] = (uint16_t)('a' + index);
    return string_buf;
}
bool tud_msc_test_unit_ready_cb(uint8_t lun) { return lun == 0; }
void tud_msc_capacity_cb(uint8_t, uint32_t *n, uint16_t *size) {
    *n = kBlocks;
    *size = 512;
}
bool tud_msc_is_writable_cb(uint8_t) { return writable; }
void tud_msc_inquiry_cb(uint8_t, uint8_t v[8], uint8_t p[16], uint8_t r[4]) {
    memcpy(v, "Analog D", 8);
    memcpy(p, "MAX32690 EvKit", 14);
    memcpy(r, "1.0", 3);
}
int32_t tud_msc_read10_cb(uint8_t lun, uint32_t lba, uint32_t offset, void *buf, uint32_t n) {
    CHECK(lun == 0);
    CHECK(lba < kBlocks && offset + n <= (kBlocks - lba) * 512);
    memcpy(buf, &disk[lba][0] + offset, n);
    return (int32_t)n;
}
int32_t tud_msc_write10_cb(uint8_t lun, uint32_t lba, uint32_t offset, uint8_t *buf, uint32_t n) {
    CHECK(lun == 0);
    CHECK(lba < kBlocks && offset + n <= (kBlocks - lba) * 512);
    if (!writable) {
        // Only a command that started while the disk was writable may get here; the disk
        // refuses it, as the board's drive does.
        CHECK(flipped_since_cbw);
        return -1;
    }
    memcpy(&disk[lba][0] + offset, buf, n);
    return (int32_t)n;
}
const uint8_t *tud_hid_descriptor_report_cb(uint8_t) { return report_desc; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool started;
    if (!started) {
        mock::reset_all();
        CHECK(tud_rhport_init(0, USB_ROLE_DEVICE, USB_SPEED_HIGH));
        started = true;
    }
    mock::log.clear();
    writable = true;
    flipped_since_cbw = false;
    mock::bus_reset();
    mock::control(0x00, USB_REQ_SET_ADDRESS, 5, 0, 0);
    mock::control(0x00, USB_REQ_SET_CONFIGURATION, 1, 0, 0);
    reader in{data, data + size};
    uint8_t pkt[1024];
    int steps = 0;
    while (in.more() && steps++ < 256) {
        uint8_t op = in.u8();
        switch (op % 10) {
            case 0: {   // a setup packet, its data stage and its status stage
                uint8_t s[8] = {};
                in.take(s, 8);
                uint16_t wlength = (uint16_t)(s[6] | s[7] << 8);
                mock::setup(s);
                if (s[0] & 0x80) {
                    uint32_t got = 0;
                    for (int k = 0; k < 8; k++) {
                        int n = mock::in_packet(0x80, pkt);
                        if (n < 0) break;
                        CHECK(n <= 64);
                        got += (uint32_t)n;
                        CHECK(got <= wlength);
                        if (n < 64) break;
                    }
                    mock::out_packet(0x00, nullptr, 0);
                } else {
                    uint8_t n = (uint8_t)(in.u8() % 65);
                    size_t k = in.take(pkt, n);
                    if (wlength) mock::out_packet(0x00, pkt, (uint32_t)k);
                    mock::in_packet(0x80, pkt);
                }
                break;
            }
            case 1:
            case 2: {   // a command block wrapper, usually with a valid signature
                uint8_t w[31] = {};
                size_t n = in.take(w, 31);
                if (op % 10 == 1) memcpy(w, "USBC", 4);
                flipped_since_cbw = false;
                mock::out_packet(0x05, w, op & 0x80 ? (uint32_t)n : 31);
                break;
            }
            case 3: {   // data or status from the device
                int packets = 1 + in.u8() % 8;
                for (int k = 0; k < packets; k++) {
                    int n = mock::in_packet(0x84, pkt);
                    if (n < 0) break;
                    CHECK(n <= 512);
                    check_csw(pkt, n);
                }
                break;
            }
            case 4: {   // data to the device
                uint16_t n = (uint16_t)((in.u8() | in.u8() << 8) % 513);
                size_t k = in.take(pkt, n);
                mock::out_packet(0x05, pkt, (uint32_t)k);
                break;
            }
            case 5: {   // clear a halt, or a bulk-only reset
                static const uint8_t eps[] = {0x84, 0x05, 0x81, 0x82, 0x03, 0x86, 0x07, 0x88, 0x09, 0x00};
                if (op & 0x80) mock::control(0x21, 0xFF, 0, 2, 0);
                else mock::control(0x02, USB_REQ_CLEAR_FEATURE, 0, eps[in.u8() % sizeof eps], 0);
                break;
            }
            case 6:   // the host starts over
                mock::bus_reset(!(op & 0x80));
                mock::control(0x00, USB_REQ_SET_ADDRESS, 5, 0, 0);
                mock::control(0x00, USB_REQ_SET_CONFIGURATION, in.u8() % 3, 0, 0);
                break;
            case 7: {   // CDC, HID or MIDI OUT traffic
                static const uint8_t eps[] = {0x03, 0x07, 0x09};
                uint8_t ep = eps[in.u8() % 3];
                uint8_t n = in.u8();
                size_t k = in.take(pkt, n);
                mock::out_packet(ep, pkt, (uint32_t)k);
                break;
            }
            case 8: {   // IN traffic on the other endpoints
                static const uint8_t eps[] = {0x81, 0x82, 0x86, 0x88};
                int n = mock::in_packet(eps[in.u8() % 4], pkt);
                CHECK(n <= 512);
                break;
            }
            case 9:
                writable = !writable;
                flipped_since_cbw = true;
                break;
        }
        mock::task();
    }
    return 0;
}
