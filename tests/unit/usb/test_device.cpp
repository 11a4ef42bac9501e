// Device stack against the recording controller: enumeration and standard requests, then
// each class driver through the packets a host sends.
#include "lib/usb/usb_device.h"
#include "lib/usb/dcd.h"
#include "mock_dcd.h"
#include <gtest/gtest.h>
#include <cstring>
#include <string>

using namespace mock;

namespace {

// A composite configuration laid out like the board's: CDC (itf 0-1), mass storage (2),
// HID (3), MIDI (4-5).
std::vector<uint8_t> config_desc() {
    std::vector<uint8_t> c = {9, 2, 0, 0, 6, 1, 0, 0xA0, 50};
    // Captures c by reference, so each call appends one descriptor in place, and the order of the
    // calls is the order in which the host reads them.
    auto add = [&](std::initializer_list<uint8_t> b) { c.insert(c.end(), b); };
    add({8, 0x0B, 0, 2, 2, 2, 0, 0});
    add({9, 4, 0, 0, 1, 2, 2, 0, 4});
    add({5, 0x24, 0, 0x10, 0x01});
    add({5, 0x24, 1, 1, 1});
    add({4, 0x24, 2, 2});
    add({5, 0x24, 6, 0, 1});
    // In an endpoint descriptor the third byte is the address: bit 7 is the direction and the low
    // four bits the number, so 0x81 is IN 1 and 0x03 is OUT 3. The packet size follows low byte
    // first, so 0x00, 0x02 means 512.
    add({7, 5, 0x81, 3, 64, 0, 16});
    add({9, 4, 1, 0, 2, 0x0A, 0, 0, 5});
    add({7, 5, 0x03, 2, 0x00, 0x02, 0});
    add({7, 5, 0x82, 2, 0x00, 0x02, 0});
    add({9, 4, 2, 0, 2, 8, 6, 0x50, 6});
    add({7, 5, 0x84, 2, 0x00, 0x02, 0});
    add({7, 5, 0x05, 2, 0x00, 0x02, 0});
    add({9, 4, 3, 0, 2, 3, 0, 0, 7});
    add({9, 0x21, 0x11, 0x01, 0, 1, 0x22, 25, 0});
    add({7, 5, 0x86, 3, 64, 0, 8});
    add({7, 5, 0x07, 3, 64, 0, 8});
    add({9, 4, 4, 0, 0, 1, 1, 0, 8});
    add({9, 0x24, 1, 0, 1, 9, 0, 1, 5});
    add({9, 4, 5, 0, 2, 1, 3, 0, 9});
    add({7, 0x24, 1, 0, 1, 37, 0});
    add({6, 0x24, 2, 1, 1, 10});
    add({6, 0x24, 2, 2, 2, 0});
    add({9, 0x24, 3, 1, 3, 1, 2, 1, 11});
    add({9, 0x24, 3, 2, 4, 1, 1, 1, 0});
    add({7, 5, 0x09, 2, 0x00, 0x02, 0});
    add({5, 0x25, 1, 1, 1});
    add({7, 5, 0x88, 2, 0x00, 0x02, 0});
    add({5, 0x25, 1, 1, 3});
    // The total length goes in last, low byte first, because it is known only once each block has
    // been appended. Here 9 + 66 + 23 + 32 + 88 = 218, so byte 2 becomes 218 and byte 3 becomes 0.
    c[2] = (uint8_t)c.size();
    c[3] = (uint8_t)(c.size() >> 8);
    return c;
}

const uint8_t device_desc[18] = {18, 1, 0x00, 0x02, 0, 0, 0, 64, 0x56, 0x04, 0x3D, 0x00, 0x00, 0x01, 1, 2, 3, 1};
// The size of 25 must equal the report length in the HID descriptor of config_desc. The bytes
// 0x85, 0x03 give the report ID 3, and 0x75, 0x10, 0x95, 0x01 give one 16-bit field, which is why
// tud_hid_get_report_cb answers ID 3 with two bytes.
const uint8_t consumer_report[25] = {0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x03, 0x75, 0x10, 0x95, 0x01, 0x15,
                                     0x01, 0x26, 0x8C, 0x02, 0x19, 0x01, 0x2A, 0x8C, 0x02, 0x81, 0x00, 0xC0};
// The configuration callback hands out a pointer into this vector, so resizing it could leave an
// earlier pointer dangling.
std::vector<uint8_t> config = config_desc();
// One buffer serves all string requests, so each call overwrites the previous answer. The longest
// string has 31 characters and needs 32 units with its header.
uint16_t string_buf[40];

// What the callbacks saw.
struct Seen {
    int mounts = 0, umounts = 0, suspends = 0, resumes = 0;
    bool suspend_wakeup = false;
    // The -1 marks a callback that has not run, since no real line state or break time is
    // negative.
    int line_state = -1, break_ms = -1, wanted = 0;
} seen;

// The geometry must agree with what tud_msc_capacity_cb reports: 64 blocks of 512 bytes.
uint8_t disk[64][512];

}  // namespace

// The array itself is local to this file. The returned pointer steps by whole blocks, so
// test_disk()[3] is block 3.
uint8_t (*test_disk())[512] { return disk; }
bool test_msc_writable = true;
int test_write_completes = 0;
std::vector<uint8_t> test_hid_out;
int test_hid_out_id = -1, test_hid_out_type = -1, test_protocol = -1;

// ---- firmware callbacks --------------------------------------------------------------
const uint8_t *tud_descriptor_device_cb(void) { return device_desc; }
const uint8_t *tud_descriptor_configuration_cb(uint8_t) { return config.data(); }
const uint16_t *tud_descriptor_string_cb(uint8_t index, uint16_t) {
    if (index == 0) {
        // The low byte is the length and the high byte the type, 3 for a string. Stored low byte
        // first, the two units go out as 4, 3, 9, 4.
        string_buf[0] = 0x0304;
        string_buf[1] = 0x0409;
        return string_buf;
    }
    // A null pointer tells the stack that there is no such string, and the request must then
    // stall, as the 0x0320 case (index 32) checks.
    if (index > 12) return nullptr;
    // String 9 is 31 characters: a 64-byte descriptor, a whole packet.
    std::string s = index == 9 ? std::string(31, 'm') : "str" + std::to_string(index);
    // The length counts the two header bytes and two bytes per character: "str2" gives 2 * 4 + 2 =
    // 10, so the unit is 0x030A.
    string_buf[0] = (uint16_t)(0x0300 | (2 * s.size() + 2));
    for (size_t i = 0; i < s.size(); i++) string_buf[1 + i] = (uint8_t)s[i];
    return string_buf;
}
void tud_mount_cb(void) { seen.mounts++; }
void tud_umount_cb(void) { seen.umounts++; }
void tud_suspend_cb(bool w) { seen.suspends++; seen.suspend_wakeup = w; }
void tud_resume_cb(void) { seen.resumes++; }
void tud_cdc_line_state_cb(uint8_t, bool dtr, bool rts) { seen.line_state = (dtr ? 1 : 0) | (rts ? 2 : 0); }
void tud_cdc_send_break_cb(uint8_t, uint16_t ms) { seen.break_ms = ms; }
void tud_cdc_rx_wanted_cb(uint8_t itf, char) {
    seen.wanted++;
    // Flushing drops what this interface has received, so the wanted character is not read later
    // as ordinary input.
    tud_cdc_n_read_flush(itf);
}
void tud_msc_inquiry_cb(uint8_t, uint8_t v[8], uint8_t p[16], uint8_t r[4]) {
    // These are fixed-width fields without a terminator, so memcpy copies just the characters. The
    // vendor text fills its 8 bytes, while the product text sets 14 of 16.
    memcpy(v, "Analog D", 8);
    memcpy(p, "MAX32690 EvKit", 14);
    memcpy(r, "1.0", 3);
}
bool tud_msc_test_unit_ready_cb(uint8_t) { return true; }
void tud_msc_capacity_cb(uint8_t, uint32_t *n, uint16_t *size) { *n = 64; *size = 512; }
bool tud_msc_is_writable_cb(uint8_t) { return test_msc_writable; }
int32_t tud_msc_read10_cb(uint8_t, uint32_t lba, uint32_t, void *buf, uint32_t n) {
    // The blocks lie one after another, so a longer read runs on into the next: block 2 with n =
    // 1024 covers blocks 2 and 3.
    memcpy(buf, disk[lba], n);
    return (int32_t)n;
}
int32_t tud_msc_write10_cb(uint8_t, uint32_t lba, uint32_t, uint8_t *buf, uint32_t n) {
    memcpy(disk[lba], buf, n);
    return (int32_t)n;
}
void tud_msc_write10_complete_cb(uint8_t) { test_write_completes++; }
const uint8_t *tud_hid_descriptor_report_cb(uint8_t) { return consumer_report; }
void tud_hid_set_report_cb(uint8_t, uint8_t id, hid_report_type_t type, const uint8_t *b, uint16_t n) {
    test_hid_out.assign(b, b + n);
    test_hid_out_id = id;
    test_hid_out_type = type;
}
uint16_t tud_hid_get_report_cb(uint8_t, uint8_t id, hid_report_type_t, uint8_t *b, uint16_t n) {
    // A return of 0 means there is no such report. The "HID report nobody has" case asks for ID 7
    // and relies on this to get a stall.
    if (id != 3 || n < 2) return 0;
    b[0] = 0xE9;
    b[1] = 0x00;
    return 2;
}
void tud_hid_set_protocol_cb(uint8_t, uint8_t p) { test_protocol = p; }

// ---- fixture ------------------------------------------------------------------------
class Usb : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_all();
        ASSERT_TRUE(tud_rhport_init(0, USB_ROLE_DEVICE, USB_SPEED_HIGH));
        bus_reset();
        // Cleared last, so that callbacks fired while the stack comes up are not counted and each
        // test starts from zero.
        seen = Seen{};
    }
    // The address must come first, since a configuration request before it stalls. A failed ASSERT
    // here leaves only this helper, not the calling test.
    void enumerate() {
        ASSERT_FALSE(control(0x00, USB_REQ_SET_ADDRESS, 7, 0, 0).stalled);
        ASSERT_FALSE(control(0x00, USB_REQ_SET_CONFIGURATION, 1, 0, 0).stalled);
    }
    void open_terminal() { ASSERT_FALSE(control(0x21, 0x22, 3, 0, 0).stalled); }
};

TEST_F(Usb, EnumerationAddressAndDescriptors) {
    EXPECT_TRUE(tud_connected());
    EXPECT_FALSE(tud_mounted());
    auto d = control(0x80, USB_REQ_GET_DESCRIPTOR, 0x0100, 0, 64);
    ASSERT_FALSE(d.stalled);
    EXPECT_EQ(std::vector<uint8_t>(device_desc, device_desc + 18), d.data);

    // The address applies only after the status stage.
    log.clear();
    ASSERT_FALSE(control(0x00, USB_REQ_SET_ADDRESS, 7, 0, 0).stalled);
    // The log order is the proof: the empty status packet on endpoint 0x80 comes first and the
    // address change last. Applied earlier, the address would make the device miss the host's
    // status request to address 0.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ("xfer 80 0", log[0]);
    EXPECT_EQ("addr 7", log.back());

    // A host first reads the 9-byte header to learn the total length, then asks for the rest. The
    // second request allows 0xFFFF bytes, yet the answer must stop at the real 218.
    auto head = control(0x80, USB_REQ_GET_DESCRIPTOR, 0x0200, 0, 9);
    EXPECT_EQ(9u, head.data.size());
    auto full = control(0x80, USB_REQ_GET_DESCRIPTOR, 0x0200, 0, 0xFFFF);
    EXPECT_EQ(config, full.data);
    EXPECT_EQ(std::vector<uint8_t>({4, 3, 9, 4}), control(0x80, USB_REQ_GET_DESCRIPTOR, 0x0300, 0x0409, 255).data);
    auto s2 = control(0x80, USB_REQ_GET_DESCRIPTOR, 0x0302, 0x0409, 255).data;
    EXPECT_EQ(std::vector<uint8_t>({10, 3, 's', 0, 't', 0, 'r', 0, '2', 0}), s2);
    // A 64-byte answer to a longer request ends with an empty packet.
    log.clear();
    EXPECT_EQ(64u, control(0x80, USB_REQ_GET_DESCRIPTOR, 0x0309, 0x0409, 255).data.size());
    EXPECT_TRUE(logged("xfer 80 64"));
    // The host allowed 255 bytes, so after a full 64-byte packet only an empty one tells it that
    // the answer is over.
    EXPECT_TRUE(logged("xfer 80 0"));
    auto q = control(0x80, USB_REQ_GET_DESCRIPTOR, 0x0600, 0, 10).data;
    EXPECT_EQ(std::vector<uint8_t>({10, 6, 0, 2, 0, 0, 0, 64, 1, 0}), q);

    log.clear();
    ASSERT_FALSE(control(0x00, USB_REQ_SET_CONFIGURATION, 1, 0, 0).stalled);
    EXPECT_EQ(1, seen.mounts);
    EXPECT_TRUE(tud_mounted());
    // One entry for each endpoint descriptor in config_desc, with the address in hex and the
    // packet size in decimal.
    for (const char *e : {"open 81 64", "open 03 512", "open 82 512", "open 84 512", "open 05 512", "open 86 64",
                          "open 07 64", "open 09 512", "open 88 512"})
        EXPECT_TRUE(logged(e)) << e;
    EXPECT_EQ(std::vector<uint8_t>({1}), control(0x80, USB_REQ_GET_CONFIGURATION, 0, 0, 1).data);
    EXPECT_EQ(std::vector<uint8_t>({0}), control(0x81, USB_REQ_GET_INTERFACE, 0, 2, 1).data);

    // Deconfiguring and a bus reset unmount once.
    ASSERT_FALSE(control(0x00, USB_REQ_SET_CONFIGURATION, 0, 0, 0).stalled);
    EXPECT_EQ(1, seen.umounts);
    bus_reset();
    EXPECT_EQ(1, seen.umounts);
    // After a reset the device must answer at address 0 again, or the host could not enumerate it
    // anew.
    EXPECT_EQ(0, address);
}

TEST_F(Usb, UnsupportedAndMalformedRequestsStall) {
    struct Case {
        const char *what;
        // The setup packet fields in order. In type, bit 7 is the direction, bits 5-6 choose
        // standard, class, vendor or reserved, and the low bits name the recipient: 0xA1 is a
        // class request to an interface that returns data.
        uint8_t type, req;
        uint16_t value, index, length;
    } cases[] = {
        {"set configuration before an address", 0x00, 9, 1, 0, 0},
        {"descriptor request with OUT direction", 0x00, 6, 0x0100, 0, 18},
        {"unknown descriptor type", 0x80, 6, 0x4200, 0, 64},
        {"other-speed configuration", 0x80, 6, 0x0700, 0, 64},
        {"string the firmware lacks", 0x80, 6, 0x0320, 0x0409, 255},
        {"address above 127", 0x00, 5, 200, 0, 0},
        {"set address with data", 0x00, 5, 3, 0, 2},
        {"test mode", 0x00, 3, 2, 0x0400, 0},
        {"set descriptor", 0x00, 7, 0x0100, 0, 18},
        {"interface request while unconfigured", 0x81, 0, 0, 0, 2},
        {"vendor request", 0xC0, 1, 0, 0, 4},
        {"reserved request type", 0xE0, 1, 0, 0, 0},
        {"class request to the device", 0xA0, 1, 0, 0, 4},
        {"endpoint that does not exist", 0x82, 0, 0, 0x8E, 2},
        {"unknown standard request", 0x80, 0x55, 0, 0, 1},
    };
    // These cases run before enumerate(), because some of them stall only while the device has no
    // address or configuration.
    for (const auto &c : cases) {
        EXPECT_TRUE(control(c.type, c.req, c.value, c.index, c.length).stalled) << c.what;
        // A stall never sticks: the next request is answered.
        EXPECT_EQ(18u, control(0x80, 6, 0x0100, 0, 18).data.size()) << c.what;
    }
    enumerate();
    // For the HID report cases the value holds the type in its high byte and the ID in its low
    // byte: 0x0003 is the known ID 3 with type 0, and 0x0107 is a valid type with the unknown ID
    // 7.
    struct Case configured[] = {
        {"configuration 7", 0x00, 9, 7, 0, 0},
        {"interface 9", 0xA1, 0x21, 0, 9, 7},
        {"alternate setting 1", 0x01, 11, 1, 2, 0},
        {"interface feature", 0x01, 3, 0, 2, 0},
        {"endpoint halt on a closed endpoint", 0x02, 3, 0, 0x0A, 0},
        {"endpoint feature other than halt", 0x02, 3, 5, 0x82, 0},
        {"unknown CDC request", 0x21, 0x7F, 0, 0, 0},
        {"short line coding", 0x21, 0x20, 0, 0, 3},
        {"get max lun with no length", 0xA1, 0xFE, 0, 2, 0},
        {"mass storage reset with data", 0x21, 0xFF, 0, 2, 4},
        {"HID report of type 0", 0xA1, 1, 0x0003, 3, 8},
        {"HID report nobody has", 0xA1, 1, 0x0107, 3, 8},
        {"HID set protocol 5", 0x21, 0x0B, 5, 3, 0},
        {"set address while configured", 0x00, 5, 9, 0, 0},
    };
    for (const auto &c : configured) {
        EXPECT_TRUE(control(c.type, c.req, c.value, c.index, c.length).stalled) << c.what;
        EXPECT_EQ(1u, control(0x80, 8, 0, 0, 1).data.size()) << c.what;
    }
    // None of the refused requests, such as the one for configuration 7, may have dropped the
    // active configuration.
    EXPECT_TRUE(tud_mounted());
}

TEST_F(Usb, SuspendResumeAndRemoteWakeup) {
    enumerate();
    EXPECT_FALSE(tud_remote_wakeup());   // not suspended
    signal(DCD_EVENT_SUSPEND);
    EXPECT_TRUE(tud_suspended());
    EXPECT_EQ(1, seen.suspends);
    EXPECT_FALSE(seen.suspend_wakeup);
    EXPECT_FALSE(tud_remote_wakeup());   // the host did not allow it
    signal(DCD_EVENT_RESUME);
    EXPECT_EQ(1, seen.resumes);
    EXPECT_FALSE(tud_suspended());

    // Device feature 1 is remote wakeup. It shows up as bit 1 of the status, hence the 2 in the
    // reply below.
    ASSERT_FALSE(control(0x00, USB_REQ_SET_FEATURE, 1, 0, 0).stalled);
    EXPECT_EQ(std::vector<uint8_t>({2, 0}), control(0x80, USB_REQ_GET_STATUS, 0, 0, 2).data);
    signal(DCD_EVENT_SUSPEND);
    EXPECT_TRUE(seen.suspend_wakeup);
    // Emptied so that a "wakeup" entry can come only from the call that follows.
    log.clear();
    EXPECT_TRUE(tud_remote_wakeup());
    EXPECT_TRUE(logged("wakeup"));
    // Unplugging has to unmount by itself, as no request from the host comes first.
    signal(DCD_EVENT_UNPLUGGED);
    EXPECT_FALSE(tud_connected());
    EXPECT_FALSE(tud_mounted());
    EXPECT_EQ(1, seen.umounts);
}

TEST_F(Usb, EndpointHaltFeature) {
    enumerate();
    // Endpoint feature 0 is halt, and the index carries the endpoint address. The halt is bit 0 of
    // the endpoint status, so the reply changes from 0 to 1 and back.
    ASSERT_FALSE(control(0x02, USB_REQ_SET_FEATURE, 0, 0x82, 0).stalled);
    EXPECT_EQ(std::vector<uint8_t>({1, 0}), control(0x82, USB_REQ_GET_STATUS, 0, 0x82, 2).data);
    std::vector<uint8_t> got;
    EXPECT_FALSE(bulk_in(0x82, got, 64));
    ASSERT_FALSE(control(0x02, USB_REQ_CLEAR_FEATURE, 0, 0x82, 0).stalled);
    EXPECT_TRUE(logged("clear 82"));
    EXPECT_EQ(std::vector<uint8_t>({0, 0}), control(0x82, USB_REQ_GET_STATUS, 0, 0x82, 2).data);
}
