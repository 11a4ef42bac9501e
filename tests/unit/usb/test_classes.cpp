// Class drivers through the recording controller: CDC serial, bulk-only mass storage, HID
// and MIDI, each seen from the host's side of the pipe.
#include "lib/usb/usb_device.h"
#include "mock_dcd.h"
#include <gtest/gtest.h>
#include <cstring>

using namespace mock;

namespace {

// Checks the CDC, mass storage, HID and MIDI drivers by pairing host-side packets with device-side
// tud_ calls and comparing what each end sees. The fixture clears the mock, initialises the stack
// and enumerates the device, so tests start out configured. Storage tests wrap a command with cbw,
// send it through scsi_in or scsi_out, collect the status with read_csw and ask sense for the
// reason of a failure. The disk, its write flag and the callback records are globals that outlive
// a test, so tests restore the flag and compare counters by difference.
class Classes : public ::testing::Test {
  protected:
    void SetUp() override {
        // The mock is cleared first, because initialisation already calls into it. The address
        // comes before the configuration, as in a real enumeration.
        reset_all();
        ASSERT_TRUE(tud_rhport_init(0, USB_ROLE_DEVICE, USB_SPEED_HIGH));
        bus_reset();
        ASSERT_FALSE(control(0x00, USB_REQ_SET_ADDRESS, 7, 0, 0).stalled);
        ASSERT_FALSE(control(0x00, USB_REQ_SET_CONFIGURATION, 1, 0, 0).stalled);
        tud_cdc_n_set_wanted_char(0, -1);
    }
};

std::vector<uint8_t> bytes(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }

}  // namespace

// Shared with test_device.cpp's callbacks.
extern uint8_t (*test_disk())[512];

TEST_F(Classes, CdcLineCodingLineStateAndBreak) {
    // The rate is little-endian, 0x04B0 = 1200; stop bits, parity and the data bit count follow.
    std::vector<uint8_t> coding = {0xB0, 0x04, 0, 0, 0, 0, 8};   // 1200 baud
    ASSERT_FALSE(control(0x21, 0x20, 0, 0, 7, coding).stalled);
    cdc_line_coding_t lc;
    tud_cdc_n_get_line_coding(0, &lc);
    EXPECT_EQ(1200u, lc.bit_rate);
    EXPECT_EQ(8, lc.data_bits);
    EXPECT_EQ(coding, control(0xA1, 0x21, 0, 0, 7).data);
    EXPECT_FALSE(tud_cdc_n_connected(0));
    // Bit 0 of the value is DTR, and that is what makes the port count as connected; setting the
    // line coding above did not.
    ASSERT_FALSE(control(0x21, 0x22, 1, 0, 0).stalled);
    EXPECT_TRUE(tud_cdc_n_connected(0));
    ASSERT_FALSE(control(0x21, 0x23, 250, 0, 0).stalled);
    ASSERT_FALSE(control(0x21, 0x22, 0, 0, 0).stalled);
    EXPECT_FALSE(tud_cdc_n_connected(0));
}

TEST_F(Classes, CdcDataBothWaysWithFlowControl) {
    ASSERT_FALSE(control(0x21, 0x22, 3, 0, 0).stalled);
    ASSERT_TRUE(bulk_out(0x03, bytes("hello")));
    EXPECT_EQ(5u, tud_cdc_n_available(0));
    // Zero-filled so that the five bytes read are a terminated string for the comparison.
    char buf[16] = {};
    EXPECT_EQ(5u, tud_cdc_n_read(0, buf, sizeof buf));
    EXPECT_STREQ("hello", buf);

    // The receive queue holds 1024 bytes; beyond that the host is NAKed until a read.
    std::vector<uint8_t> big(1536);
    for (size_t i = 0; i < big.size(); i++) big[i] = (uint8_t)i;
    // Of the three 512-byte packets two fill the queue; the third is NAKed until bulk_out runs out
    // of retries and returns false.
    EXPECT_FALSE(bulk_out(0x03, big));   // gives up after NAKs
    EXPECT_EQ(1024u, tud_cdc_n_available(0));
    std::vector<uint8_t> got(1024);
    EXPECT_EQ(1024u, tud_cdc_n_read(0, got.data(), 1024));
    EXPECT_TRUE(std::equal(got.begin(), got.end(), big.begin()));
    // The packet is sent without running the task first, so the read itself must have armed the
    // endpoint.
    EXPECT_EQ(0, out_packet(0x03, big.data(), 512));   // armed again after the read
    tud_cdc_n_read_flush(0);

    // Output: a full packet goes at once and is ended by an empty one.
    std::vector<uint8_t> out(512, 'x');
    EXPECT_EQ(512u, tud_cdc_n_write(0, out.data(), 512));
    uint8_t pkt[512];
    EXPECT_EQ(512, in_packet(0x82, pkt));
    EXPECT_EQ(0, in_packet(0x82, pkt));   // the terminating empty packet
    EXPECT_EQ(NAK, in_packet(0x82, pkt));
    EXPECT_EQ(3u, tud_cdc_n_write(0, "abc", 3));
    EXPECT_EQ(NAK, in_packet(0x82, pkt));   // short data waits for a flush
    EXPECT_EQ(3u, tud_cdc_n_write_flush(0));
    EXPECT_EQ(3, in_packet(0x82, pkt));
    // The full 1024 bytes are free again, so nothing that was sent still occupies the queue.
    EXPECT_EQ(1024u, tud_cdc_n_write_available(0));
}

TEST_F(Classes, CdcWithoutTerminalKeepsNewestOutput) {
    ASSERT_FALSE(tud_cdc_n_connected(0));
    std::vector<uint8_t> a(2000, 'a');
    // All 2000 bytes are reported as written although the queue holds 1024, because no terminal is
    // connected to drain it.
    EXPECT_EQ(2000u, tud_cdc_n_write(0, a.data(), a.size()));   // never blocks
    EXPECT_EQ(4u, tud_cdc_n_write(0, "tail", 4));
    ASSERT_TRUE(tud_cdc_n_write_clear(0));
    EXPECT_EQ(1024u, tud_cdc_n_write_available(0));
}

TEST_F(Classes, CdcWantedCharacterFlushesInput) {
    ASSERT_FALSE(control(0x21, 0x22, 1, 0, 0).stalled);
    tud_cdc_n_set_wanted_char(0, 3);
    ASSERT_TRUE(bulk_out(0x03, bytes("typed ahead\x03")));
    // The wanted character, 3, ends the packet, and the text typed before it is gone too. With the
    // setting at -1 the same byte is ordinary input and counts as one.
    EXPECT_EQ(0u, tud_cdc_n_available(0));
    tud_cdc_n_set_wanted_char(0, -1);
    ASSERT_TRUE(bulk_out(0x03, bytes("\x03")));
    EXPECT_EQ(1u, tud_cdc_n_available(0));
    tud_cdc_n_read_flush(0);
}

// ---- mass storage -------------------------------------------------------------------

namespace {

struct Csw {
    bool ok = false;   // a well-formed status wrapper arrived
    uint32_t tag = 0, residue = 0;
    // 0xFF is none of the status values 0 (passed), 1 (failed) or 2 (phase error), so a wrapper
    // that never arrived cannot pass for one.
    uint8_t status = 0xFF;
};

// Builds the 31-byte command wrapper. The memcpy calls give the little-endian fields the wrapper
// needs on a little-endian host. The command starts at byte 15 and the rest stays zero, so cdb may
// hold at most 16 bytes.
std::vector<uint8_t> cbw(uint32_t tag, uint32_t len, bool in, std::vector<uint8_t> cdb, uint8_t lun = 0) {
    std::vector<uint8_t> w(31, 0);
    uint32_t sig = 0x43425355;
    memcpy(&w[0], &sig, 4);
    memcpy(&w[4], &tag, 4);
    memcpy(&w[8], &len, 4);
    w[12] = in ? 0x80 : 0;
    w[13] = lun;
    w[14] = (uint8_t)cdb.size();
    std::copy(cdb.begin(), cdb.end(), w.begin() + 15);
    return w;
}

// Returns with ok false if the pipe stays halted, the length is not 13 or the signature differs.
// The tag is passed on unchecked for the caller to compare.
Csw read_csw() {
    Csw c;
    std::vector<uint8_t> d;
    if (!bulk_in(0x84, d, 13)) {
        // Halted data pipe: clear it as a host does, then read the status.
        if (control(0x02, USB_REQ_CLEAR_FEATURE, 0, 0x84, 0).stalled) return c;
        // Bytes received before the halt would otherwise spoil the length check.
        d.clear();
        if (!bulk_in(0x84, d, 13)) return c;
    }
    if (d.size() != 13) return c;
    uint32_t sig;
    memcpy(&sig, &d[0], 4);
    memcpy(&c.tag, &d[4], 4);
    memcpy(&c.residue, &d[8], 4);
    c.status = d[12];
    c.ok = sig == 0x53425355;
    return c;
}

// One command with an IN data phase of at most `len` bytes.
Csw scsi_in(std::vector<uint8_t> cdb, uint32_t len, std::vector<uint8_t> *data = nullptr, uint8_t lun = 0) {
    // The tag grows with each command, so a status left over from an earlier one fails the
    // comparison below.
    static uint32_t tag = 100;
    EXPECT_TRUE(bulk_out(0x05, cbw(++tag, len, true, cdb, lun)));
    std::vector<uint8_t> d;
    // The result is ignored on purpose: a device with less data than asked halts the pipe, and
    // read_csw clears that halt.
    if (len) bulk_in(0x84, d, len);
    if (data) *data = d;
    Csw c = read_csw();
    EXPECT_EQ(tag, c.tag);
    return c;
}

Csw scsi_out(std::vector<uint8_t> cdb, const std::vector<uint8_t> &data, uint32_t len) {
    static uint32_t tag = 5000;
    EXPECT_TRUE(bulk_out(0x05, cbw(++tag, len, false, cdb)));
    // A refused data phase leaves the OUT pipe halted; it is cleared here so that the next command
    // wrapper can get through.
    if (!data.empty() && !bulk_out(0x05, data)) control(0x02, USB_REQ_CLEAR_FEATURE, 0, 0x05, 0);
    return read_csw();
}

std::vector<uint8_t> sense() {
    std::vector<uint8_t> d;
    scsi_in({0x03, 0, 0, 0, 18, 0}, 18, &d);
    // Picks the sense key, the additional code and its qualifier. A reply of the wrong length
    // gives an empty vector, which matches no expected triple.
    return d.size() == 18 ? std::vector<uint8_t>{d[2], d[12], d[13]} : std::vector<uint8_t>{};
}

// Command fields are big-endian, unlike the wrapper around them: block 60 and count 8 become 0, 0,
// 0, 60 and 0, 8.
std::vector<uint8_t> rw10(uint8_t op, uint32_t lba, uint16_t blocks) {
    return {op, 0, (uint8_t)(lba >> 24), (uint8_t)(lba >> 16), (uint8_t)(lba >> 8), (uint8_t)lba, 0,
            (uint8_t)(blocks >> 8), (uint8_t)blocks, 0};
}

}  // namespace

extern bool test_msc_writable;
// The count carries over from test to test, so tests compare it with a value taken beforehand.
extern int test_write_completes;

TEST_F(Classes, MscIdentityCapacityAndModeSense) {
    // The answer is the highest unit number, so 0 means a single unit.
    EXPECT_EQ(std::vector<uint8_t>({0}), control(0xA1, 0xFE, 0, 2, 1).data);
    std::vector<uint8_t> d;
    Csw c = scsi_in({0x12, 0, 0, 0, 36, 0}, 36, &d);
    EXPECT_TRUE(c.ok);
    EXPECT_EQ(0, c.status);
    ASSERT_EQ(36u, d.size());
    EXPECT_EQ(0x80, d[1]);
    // The three text fields are 8, 16 and 4 characters wide with nothing between them, so the
    // eighth character still belongs to the first field and the ninth starts the second.
    EXPECT_EQ("Analog DMAX32690 EvKit  1.0 ", std::string(d.begin() + 8, d.end()));
    EXPECT_EQ(0, scsi_in({0x00, 0, 0, 0, 0, 0}, 0).status);
    scsi_in({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8, &d);
    // The first number is the last block, 63, not the count; the second is the block size, 0x0200
    // = 512.
    EXPECT_EQ(std::vector<uint8_t>({0, 0, 0, 63, 0, 0, 2, 0}), d);
    scsi_in({0x23, 0, 0, 0, 0, 0, 0, 0, 252, 0}, 252, &d);
    // Here the block count itself is given, 64, after a list length of 8.
    EXPECT_EQ(std::vector<uint8_t>({0, 0, 0, 8, 0, 0, 0, 64, 2, 0, 2, 0}), d);
    // Mode sense reports write protection; an answer shorter than asked leaves a residue.
    for (bool writable : {true, false}) {
        test_msc_writable = writable;
        c = scsi_in({0x1A, 0, 0x3F, 0, 192, 0}, 192, &d);
        EXPECT_EQ(0, c.status);
        // 192 bytes were asked for and 4 arrived, which leaves 188.
        EXPECT_EQ(188u, c.residue);
        ASSERT_EQ(4u, d.size());
        EXPECT_EQ(writable ? 0 : 0x80, d[2]);
        scsi_in({0x5A, 0, 0x3F, 0, 0, 0, 0, 0, 8, 0}, 8, &d);
        ASSERT_EQ(8u, d.size());
        // The longer form of the command has an 8-byte header, which moves the protection bit from
        // byte 2 to byte 3.
        EXPECT_EQ(writable ? 0 : 0x80, d[3]);
    }
    test_msc_writable = true;
}

TEST_F(Classes, MscWriteAndReadBack) {
    std::vector<uint8_t> data(16 * 512);
    // i * 7 alone repeats every 256 bytes and would make all blocks equal. Adding i / 512 makes
    // block n start with n, so swapped or repeated blocks show up.
    for (size_t i = 0; i < data.size(); i++) data[i] = (uint8_t)(i * 7 + i / 512);
    int completes = test_write_completes;
    Csw c = scsi_out(rw10(0x2A, 10, 16), data, (uint32_t)data.size());
    EXPECT_TRUE(c.ok);
    EXPECT_EQ(0, c.status);
    EXPECT_EQ(0u, c.residue);
    // The callback runs once for the whole 16-block write, not once per block.
    EXPECT_EQ(completes + 1, test_write_completes);
    std::vector<uint8_t> back;
    c = scsi_in(rw10(0x28, 10, 16), (uint32_t)data.size(), &back);
    EXPECT_EQ(0, c.status);
    EXPECT_EQ(data, back);
    EXPECT_EQ(0, scsi_in({0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0).status);
}

TEST_F(Classes, MscFailuresCarrySense) {
    struct Case {
        const char *what;
        std::vector<uint8_t> cdb;
        uint32_t len;
        std::vector<uint8_t> sense;
        uint8_t lun;
    } cases[] = {
        {"read past the end", rw10(0x28, 60, 8), 8 * 512, {5, 0x21, 0}, 0},
        {"read starting past the end", rw10(0x28, 64, 1), 512, {5, 0x21, 0}, 0},
        {"unknown command", {0xA0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, {5, 0x20, 0}, 0},
        {"prevent medium removal", {0x1E, 0, 0, 0, 1, 0}, 0, {5, 0x20, 0}, 0},
        {"vital product data page", {0x12, 1, 0x80, 0, 36, 0}, 36, {5, 0x24, 0}, 0},
        {"second unit", {0x00, 0, 0, 0, 0, 0}, 0, {5, 0x25, 0}, 1},
    };
    for (const auto &c : cases) {
        Csw r = scsi_in(c.cdb, c.len, nullptr, c.lun);
        EXPECT_TRUE(r.ok) << c.what;
        EXPECT_EQ(1, r.status) << c.what;
        // A refused command moves no data at all. The read of blocks 60 to 67 on a 64-block disk
        // does not deliver its first four blocks, so the residue is the full 4096.
        EXPECT_EQ(c.len, r.residue) << c.what;
        // The request goes to unit 0 even after the command sent to unit 1, and still returns that
        // command's error.
        EXPECT_EQ(c.sense, sense()) << c.what;
        EXPECT_EQ(std::vector<uint8_t>({0, 0, 0}), sense()) << c.what << ": sense is reported once";
    }
    // A write to a protected medium: the data pipe halts and the command fails.
    test_msc_writable = false;
    std::vector<uint8_t> data(1024, 0x55);
    uint8_t (*disk)[512] = test_disk();
    // The marker differs from the 0x55 being written, so a write that slipped through would change
    // it.
    disk[3][0] = 0x11;
    Csw r = scsi_out(rw10(0x2A, 3, 2), data, 1024);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(1024u, r.residue);
    EXPECT_EQ(std::vector<uint8_t>({7, 0x27, 0}), sense());
    EXPECT_EQ(0x11, disk[3][0]);
    test_msc_writable = true;
}

TEST_F(Classes, MscPhaseErrorsAndResidues) {
    // The device has data but the host expects none, or the other direction, or less.
    struct Case {
        const char *what;
        std::vector<uint8_t> cdb;
        uint32_t len;
        bool in;
    } phase[] = {
        {"inquiry with no data phase", {0x12, 0, 0, 0, 36, 0}, 0, true},
        {"inquiry as data-out", {0x12, 0, 0, 0, 36, 0}, 36, false},
        {"read as data-out", rw10(0x28, 0, 1), 512, false},
        {"read longer than the host allows", rw10(0x28, 0, 2), 512, true},
        {"write as data-in", rw10(0x2A, 0, 1), 512, true},
        {"write with no data phase", rw10(0x2A, 0, 1), 0, false},
    };
    for (const auto &c : phase) {
        // The wrapper is sent directly because scsi_in and scsi_out would also run a data phase,
        // which these cases leave out.
        EXPECT_TRUE(bulk_out(0x05, cbw(77, c.len, c.in, c.cdb))) << c.what;
        Csw r = read_csw();
        if (!r.ok && !c.in) {   // halted OUT pipe: clear it, the status follows on IN
            control(0x02, USB_REQ_CLEAR_FEATURE, 0, 0x05, 0);
            r = read_csw();
        }
        EXPECT_TRUE(r.ok) << c.what;
        // Status 2 is a phase error, which calls for the reset recovery below: the class reset
        // first, then clearing both pipes.
        EXPECT_EQ(2, r.status) << c.what;
        control(0x21, 0xFF, 0, 2, 0);   // reset recovery
        control(0x02, USB_REQ_CLEAR_FEATURE, 0, 0x84, 0);
        control(0x02, USB_REQ_CLEAR_FEATURE, 0, 0x05, 0);
        EXPECT_EQ(0, scsi_in({0x00, 0, 0, 0, 0, 0}, 0).status) << c.what;
    }
    // Host expects more than a read returns: data, then a halt, residue in the status.
    std::vector<uint8_t> d;
    Csw r = scsi_in(rw10(0x28, 0, 1), 1024, &d);
    EXPECT_EQ(0, r.status);
    // One block of 512 was sent out of the 1024 asked for, and the command still passes.
    EXPECT_EQ(512u, r.residue);
    EXPECT_EQ(512u, d.size());
    // Test unit ready with a data phase the device does not fill.
    r = scsi_in({0x00, 0, 0, 0, 0, 0}, 64);
    EXPECT_EQ(0, r.status);
    // Nothing was sent, so the residue is the whole length, although the status reports success.
    EXPECT_EQ(64u, r.residue);
}

TEST_F(Classes, MscInvalidWrapperNeedsResetRecovery) {
    struct Case {
        const char *what;
        std::vector<uint8_t> wrapper;
    } bad[] = {
        {"bad signature", [] { auto w = cbw(1, 0, true, {0}); w[0] = 'X'; return w; }()},
        {"short wrapper", [] { auto w = cbw(1, 0, true, {0}); w.resize(30); return w; }()},
        {"long wrapper", [] { auto w = cbw(1, 0, true, {0}); w.resize(40); return w; }()},
        {"command length 0", [] { auto w = cbw(1, 0, true, {0}); w[14] = 0; return w; }()},
        {"command length 17", [] { auto w = cbw(1, 0, true, {0}); w[14] = 17; return w; }()},
    };
    for (const auto &c : bad) {
        // The wrapper's packet is itself accepted; the rejection shows afterwards as halted pipes.
        EXPECT_TRUE(bulk_out(0x05, c.wrapper)) << c.what;
        std::vector<uint8_t> d;
        // bulk_in returns false on STALL alone, so this tells a real halt from a device that
        // merely NAKs.
        EXPECT_FALSE(bulk_in(0x84, d, 13)) << c.what << ": IN halted";
        // Clearing the halt alone does not end it.
        control(0x02, USB_REQ_CLEAR_FEATURE, 0, 0x84, 0);
        control(0x02, USB_REQ_CLEAR_FEATURE, 0, 0x05, 0);
        EXPECT_FALSE(bulk_in(0x84, d, 13)) << c.what;
        // Even a well-formed wrapper is refused until the class reset that follows.
        EXPECT_FALSE(bulk_out(0x05, cbw(2, 0, true, {0}))) << c.what;
        ASSERT_FALSE(control(0x21, 0xFF, 0, 2, 0).stalled) << c.what;
        control(0x02, USB_REQ_CLEAR_FEATURE, 0, 0x84, 0);
        control(0x02, USB_REQ_CLEAR_FEATURE, 0, 0x05, 0);
        EXPECT_EQ(0, scsi_in({0x00, 0, 0, 0, 0, 0}, 0).status) << c.what;
    }
}

TEST_F(Classes, MscWriteCutOffByResetStillCompletes) {
    int completes = test_write_completes;
    std::vector<uint8_t> half(4096, 0xAB);
    // Sixteen blocks, 8192 bytes, are announced, but half of them arrive before the bus reset. The
    // write must still be completed exactly once.
    ASSERT_TRUE(bulk_out(0x05, cbw(9, 8192, false, rw10(0x2A, 20, 16))));
    ASSERT_TRUE(bulk_out(0x05, half));
    bus_reset();
    EXPECT_EQ(completes + 1, test_write_completes);
}

// ---- HID ----------------------------------------------------------------------------

extern std::vector<uint8_t> test_hid_out;
extern int test_hid_out_id, test_hid_out_type, test_protocol;

TEST_F(Classes, HidReportsBothWays) {
    // The value's high byte is the descriptor type and its low byte the index; interface 3 is the
    // HID one. 255 bytes are allowed, and the 25-byte packet ends the data stage early.
    auto rd = control(0x81, USB_REQ_GET_DESCRIPTOR, 0x2200, 3, 255);
    EXPECT_EQ(25u, rd.data.size());
    EXPECT_EQ(9u, control(0x81, USB_REQ_GET_DESCRIPTOR, 0x2100, 3, 9).data.size());
    // SET_REPORT with an id: the id byte is removed.
    ASSERT_FALSE(control(0x21, 0x09, 0x0201, 3, 2, {1, 0x07}).stalled);
    EXPECT_EQ(std::vector<uint8_t>({0x07}), test_hid_out);
    // The request value 0x0201 carries the report type, 2 for output, in its high byte and the id,
    // 1, in its low byte.
    EXPECT_EQ(1, test_hid_out_id);
    EXPECT_EQ(HID_REPORT_TYPE_OUTPUT, test_hid_out_type);
    // Interrupt OUT: passed on as it came, with id 0.
    ASSERT_TRUE(bulk_out(0x07, {1, 0x02}));
    EXPECT_EQ(std::vector<uint8_t>({1, 0x02}), test_hid_out);
    EXPECT_EQ(0, test_hid_out_id);
    EXPECT_EQ(std::vector<uint8_t>({3, 0xE9, 0x00}), control(0xA1, 0x01, 0x0103, 3, 3).data);
    // Input reports get their id in front.
    EXPECT_TRUE(tud_hid_n_ready(0));
    uint8_t rep[2] = {0xE9, 0};
    EXPECT_TRUE(tud_hid_n_report(0, 3, rep, 2));
    // The endpoint stays busy until the host collects the report, so a second one has to wait for
    // the read below.
    EXPECT_FALSE(tud_hid_n_ready(0));
    std::vector<uint8_t> d;
    ASSERT_TRUE(bulk_in(0x86, d, 64));
    EXPECT_EQ(std::vector<uint8_t>({3, 0xE9, 0}), d);
    EXPECT_TRUE(tud_hid_n_ready(0));
    ASSERT_FALSE(control(0x21, 0x0B, 0, 3, 0).stalled);
    EXPECT_EQ(0, test_protocol);
    EXPECT_EQ(std::vector<uint8_t>({0}), control(0xA1, 0x03, 0, 3, 1).data);
    ASSERT_FALSE(control(0x21, 0x0A, 0x0400, 3, 0).stalled);
    // The idle rate travels in the high byte of the value, so 0x0400 reads back as 4.
    EXPECT_EQ(std::vector<uint8_t>({4}), control(0xA1, 0x02, 0, 3, 1).data);
}

// ---- MIDI ---------------------------------------------------------------------------

TEST_F(Classes, MidiStreamFraming) {
    EXPECT_TRUE(tud_midi_n_mounted(0));
    // Each packet has four bytes: the cable number in the high half of the first, a code for the
    // message kind in the low half, then up to three stream bytes padded with zeros. With running
    // status the pair 61, 0 has no status byte of its own, so the packet repeats 0x80.
    struct Case {
        const char *what;
        std::vector<uint8_t> stream, packets;
    } cases[] = {
        {"note on", {0x90, 60, 100}, {0x09, 0x90, 60, 100}},
        {"running status", {0x80, 60, 0, 61, 0}, {0x08, 0x80, 60, 0, 0x08, 0x80, 61, 0}},
        {"program change", {0xC1, 5}, {0x0C, 0xC1, 5, 0}},
        {"real-time inside a message", {0x90, 0xF8, 1, 2}, {0x0F, 0xF8, 0, 0, 0x09, 0x90, 1, 2}},
        {"sysex of 6", {0xF0, 1, 2, 3, 4, 0xF7}, {0x04, 0xF0, 1, 2, 0x07, 3, 4, 0xF7}},
        {"sysex of 3", {0xF0, 1, 0xF7}, {0x07, 0xF0, 1, 0xF7}},
        {"song position", {0xF2, 1, 2}, {0x03, 0xF2, 1, 2}},
        {"tune request", {0xF6}, {0x05, 0xF6, 0, 0}},
    };
    for (const auto &c : cases) {
        // The return value counts stream bytes taken, not packet bytes: two bytes of program
        // change return 2 but produce 4.
        EXPECT_EQ(c.stream.size(), tud_midi_n_stream_write(0, 0, c.stream.data(), (uint32_t)c.stream.size())) << c.what;
        std::vector<uint8_t> d;
        ASSERT_TRUE(bulk_in(0x88, d, 512)) << c.what;
        EXPECT_EQ(c.packets, d) << c.what;
    }
    // From the host: packets become bytes; other cables are skipped.
    ASSERT_TRUE(bulk_out(0x09, {0x09, 0x90, 64, 1, 0x19, 0x90, 1, 1, 0x0C, 0xC0, 7, 0, 0x0F, 0xFE, 0, 0}));
    // Cable 0 yields 3 + 2 + 1 bytes: the note, the program change without its padding and the
    // single real-time byte. The packet starting with 0x19 is for cable 1.
    EXPECT_EQ(6u, tud_midi_n_available(0, 0));
    uint8_t b[16];
    // Reading two bytes stops in the middle of the note message; the next read carries on with its
    // third byte.
    EXPECT_EQ(2u, tud_midi_n_stream_read(0, 0, b, 2));
    EXPECT_EQ(4u, tud_midi_n_stream_read(0, 0, b + 2, 16));
    EXPECT_EQ(std::vector<uint8_t>({0x90, 64, 1, 0xC0, 7, 0xFE}), std::vector<uint8_t>(b, b + 6));
}
