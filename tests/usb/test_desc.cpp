// The composite device's descriptors: the default layout byte for byte, and every
// combination of enabled blocks walked as a host parses it.
#include "supervisor/shared/usb/usb_desc.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

// Blocks stay allocated for the whole run, so descriptors from an earlier build remain readable
// after a later one.
std::vector<void *> allocated;
void *test_alloc(size_t n) {
    void *p = malloc(n);
    allocated.push_back(p);
    return p;
}

usb_desc_input_t defaults() {
    // The braces zero the fields that are not set below, so the second CDC port and the boot
    // device are off and the custom names are null. Tests change single fields from this base.
    usb_desc_input_t in{};
    in.vid = 0x0456;
    in.pid = 0x003D;
    in.manufacturer = "Analog Devices, Inc.";
    in.product = "MAX32690 EvKit";
    in.serial = "0123456789ABCDEF01234567";
    in.cdc_console = in.msc = in.hid = in.midi = true;
    in.hid_report_descriptor_length = 156;
    return in;
}

std::vector<uint8_t> config(const usb_descriptors_t &d) {
    // The length is taken from the descriptor's own bytes 2 and 3, low byte first, so a wrong
    // total shows up as a mismatch in the tests that compare the result.
    return std::vector<uint8_t>(d.configuration, d.configuration + (d.configuration[2] | d.configuration[3] << 8));
}

std::string text(const uint16_t *s) {
    std::string t;
    // The low byte of the first unit is the size in bytes, header included. For "Pad" it is 8, so
    // 8 / 2 = 4 and the loop reads units 1 to 3. The cast suits plain ASCII text only.
    for (int i = 1; i < (s[0] & 0xFF) / 2; i++) t += (char)s[i];
    return t;
}

}  // namespace

TEST(UsbDescriptors, DefaultLayoutByteForByte) {
    usb_desc_input_t in = defaults();
    usb_descriptors_t d;
    ASSERT_EQ(USB_DESC_OK, usb_desc_build(&in, &d, test_alloc));
    EXPECT_EQ(std::vector<uint8_t>({18, 1, 0, 2, 0, 0, 0, 64, 0x56, 0x04, 0x3D, 0, 0, 1, 1, 2, 3, 1}),
              std::vector<uint8_t>(d.device, d.device + 18));
    std::vector<uint8_t> expect = {
        9, 2, 218, 0, 6, 1, 0, 0xA0, 50,
        // console CDC
        8, 0x0B, 0, 2, 2, 2, 0, 0,
        9, 4, 0, 0, 1, 2, 2, 0, 4,
        5, 0x24, 0, 0x10, 0x01,
        5, 0x24, 1, 1, 1,
        4, 0x24, 2, 2,
        5, 0x24, 6, 0, 1,
        7, 5, 0x81, 3, 64, 0, 16,
        9, 4, 1, 0, 2, 0x0A, 0, 0, 5,
        7, 5, 0x03, 2, 0, 2, 0,
        7, 5, 0x82, 2, 0, 2, 0,
        // mass storage
        9, 4, 2, 0, 2, 8, 6, 0x50, 6,
        7, 5, 0x84, 2, 0, 2, 0,
        7, 5, 0x05, 2, 0, 2, 0,
        // HID
        9, 4, 3, 0, 2, 3, 0, 0, 7,
        9, 0x21, 0x11, 0x01, 0, 1, 0x22, 156, 0,
        7, 5, 0x86, 3, 64, 0, 8,
        7, 5, 0x07, 3, 64, 0, 8,
        // MIDI
        9, 4, 4, 0, 0, 1, 1, 0, 9,
        9, 0x24, 1, 0, 1, 9, 0, 1, 5,
        9, 4, 5, 0, 2, 1, 3, 0, 8,
        7, 0x24, 1, 0, 1, 37, 0,
        6, 0x24, 2, 1, 1, 10,
        6, 0x24, 2, 2, 2, 0,
        9, 0x24, 3, 1, 3, 1, 2, 1, 11,
        9, 0x24, 3, 2, 4, 1, 1, 1, 0,
        7, 5, 0x09, 2, 0, 2, 0,
        5, 0x25, 1, 1, 1,
        7, 5, 0x88, 2, 0, 2, 0,
        5, 0x25, 1, 1, 3,
    };
    EXPECT_EQ(expect, config(d));
    // The position in this array is the string index used in the descriptors above: 6 ends the
    // mass storage interface, and 10 and 11 end the two jacks that carry names. Index 0 is the
    // language table, checked separately.
    const char *strings[] = {nullptr, "Analog Devices, Inc.", "MAX32690 EvKit", "0123456789ABCDEF01234567",
                             "Tovrin CDC control", "Tovrin CDC data", "Tovrin Mass Storage", "Tovrin HID",
                             "Tovrin MIDI", "Tovrin Audio", "Tovrin usb_midi.ports[0]", "Tovrin usb_midi.ports[0]"};
    ASSERT_EQ(12, d.num_strings);
    EXPECT_EQ(0x0304, d.strings[0][0]);
    EXPECT_EQ(0x0409, d.strings[0][1]);
    for (int i = 1; i < 12; i++) EXPECT_EQ(strings[i], text(d.strings[i])) << i;
    // The manufacturer has 20 characters, so the length is 2 * 20 + 2 = 42.
    EXPECT_EQ(0x0300 | 42, d.strings[1][0]);
    EXPECT_EQ(nullptr, d.strings[12]);
}

TEST(UsbDescriptors, EveryCombinationParsesLikeAHost) {
    // Each of the five low bits switches one block, so 0 to 31 covers all combinations.
    for (int mask = 0; mask < 32; mask++) {
        usb_desc_input_t in = defaults();
        in.cdc_console = mask & 1;
        in.cdc_data = mask & 2;
        in.msc = mask & 4;
        in.hid = mask & 8;
        in.midi = mask & 16;
        usb_descriptors_t d;
        usb_desc_result_t r = usb_desc_build(&in, &d, test_alloc);
        // Each flag must read back as 0 or 1 for this sum. The default set gives 3 + 2 + 2 + 2 =
        // 9.
        int endpoints = 3 * in.cdc_console + 3 * in.cdc_data + 2 * in.msc + 2 * in.hid + 2 * in.midi;
        // Endpoint 0 takes one pair and the others are numbered from 1, so the count must stay
        // below the number of pairs, not just equal it.
        if (endpoints >= USB_NUM_ENDPOINT_PAIRS) {
            // Every block at once needs 12 endpoints: more than the controller's budget.
            EXPECT_EQ(USB_DESC_TOO_MANY_ENDPOINTS, r) << mask;
            continue;
        }
        ASSERT_EQ(USB_DESC_OK, r) << mask;
        std::vector<uint8_t> c = config(d);
        size_t i = 0;
        int interfaces = 0;
        std::set<int> itf_seen, ep_numbers;
        while (i < c.size()) {
            // This must be an ASSERT: a length of 0 would never advance i, and the loop would not
            // end.
            ASSERT_GE(c[i], 2) << mask;
            ASSERT_LE(i + c[i], c.size()) << mask;
            if (c[i + 1] == 4) {
                EXPECT_EQ(interfaces, c[i + 2]) << "interfaces numbered in order, mask " << mask;
                itf_seen.insert(c[i + 2]);
                interfaces++;
                // Byte 8 is the interface's string index, which must name an existing string.
                EXPECT_LT(c[i + 8], d.num_strings) << mask;
            }
            if (c[i + 1] == 5) {
                // The direction bit is masked off, so 0x81 and 0x01 would count as a clash. The
                // insert reports false for a number already seen.
                EXPECT_TRUE(ep_numbers.insert(c[i + 2] & 0x0F).second) << "one number per endpoint, mask " << mask;
            }
            i += c[i];
        }
        EXPECT_EQ(c[4], interfaces) << mask;
        EXPECT_EQ((size_t)endpoints, ep_numbers.size()) << mask;
        // With no endpoints the set is empty and has no first or last element to read. Otherwise n
        // distinct numbers with lowest 1 and highest n leave no gap.
        if (endpoints) {
            EXPECT_EQ(1, *ep_numbers.begin()) << mask;
            EXPECT_EQ(endpoints, *ep_numbers.rbegin()) << mask;
        }
    }
}

TEST(UsbDescriptors, EdgeCases) {
    usb_descriptors_t d;
    // The data port beside the console, without the drive: interfaces 2-3, endpoints 0x84, 0x85, 0x06.
    usb_desc_input_t in = defaults();
    in.cdc_data = true;
    in.msc = false;
    ASSERT_EQ(USB_DESC_OK, usb_desc_build(&in, &d, test_alloc));
    std::vector<uint8_t> c = config(d);
    EXPECT_EQ(7, c[4]);
    // Skips the 9-byte header and the 66-byte console block. Within the second CDC block the
    // endpoint descriptors start at 36, 52 and 59, and their addresses sit two bytes further on,
    // at 38, 54 and 61.
    const uint8_t *cdc2 = d.configuration + 9 + 66;
    EXPECT_EQ(2, cdc2[2]);
    EXPECT_EQ(0x84, cdc2[38]);
    EXPECT_EQ(0x06, cdc2[54]);
    EXPECT_EQ(0x85, cdc2[61]);
    EXPECT_EQ("Tovrin CDC2 control", text(d.strings[6]));
    // Without the drive, HID follows the console directly.
    in = defaults();
    in.msc = false;
    ASSERT_EQ(USB_DESC_OK, usb_desc_build(&in, &d, test_alloc));
    // The drive's block is 9 + 7 + 7 = 23 bytes, and 218 - 23 = 195.
    EXPECT_EQ(195, d.configuration[2]);
    EXPECT_EQ(5, d.configuration[4]);
    EXPECT_EQ(2, d.configuration[9 + 66 + 2]);
    // The 18 skips the HID interface and HID class descriptors, 9 bytes each, and the 2 reaches
    // the address of the first endpoint.
    EXPECT_EQ(0x84, d.configuration[9 + 66 + 18 + 2]);
    // A boot keyboard must be interface 0.
    in = defaults();
    in.hid_boot_device = 1;
    // The console takes interfaces 0 and 1 and the drive takes 2, which would leave HID at 3.
    EXPECT_EQ(USB_DESC_BOOT_DEVICE_NOT_INTERFACE_ZERO, usb_desc_build(&in, &d, test_alloc));
    // MIDI can stay enabled because its interfaces come after HID.
    in.cdc_console = in.msc = false;
    ASSERT_EQ(USB_DESC_OK, usb_desc_build(&in, &d, test_alloc));
    EXPECT_EQ(std::vector<uint8_t>({9, 4, 0, 0, 2, 3, 1, 1}), std::vector<uint8_t>(d.configuration + 9, d.configuration + 17));
    // Custom names for HID and one MIDI jack.
    in = defaults();
    in.hid_interface_name = "Pad";
    in.midi_in_jack_name = "Keys";
    ASSERT_EQ(USB_DESC_OK, usb_desc_build(&in, &d, test_alloc));
    EXPECT_EQ("Pad", text(d.strings[7]));
    EXPECT_EQ("Keys", text(d.strings[10]));
    // Only the IN jack was renamed, so the other one keeps its default.
    EXPECT_EQ("Tovrin usb_midi.ports[0]", text(d.strings[11]));
    // Nothing enabled: a bare configuration.
    in = defaults();
    in.cdc_console = in.msc = in.hid = in.midi = false;
    ASSERT_EQ(USB_DESC_OK, usb_desc_build(&in, &d, test_alloc));
    EXPECT_EQ(std::vector<uint8_t>({9, 2, 9, 0, 0, 1, 0, 0xA0, 50}), config(d));
    // Allocation failure at each of the three blocks.
    for (int fail_at = 0; fail_at < 3; fail_at++) {
        // Static variables let the lambda below work without captures, which it needs to convert
        // to a plain function pointer. They outlive each round, so both are set again. With limit
        // 1 the first call succeeds and the second returns null.
        static int count, limit;
        count = 0;
        limit = fail_at;
        auto failing = [](size_t n) -> void * { return count++ == limit ? nullptr : test_alloc(n); };
        in = defaults();
        EXPECT_EQ(USB_DESC_NO_MEMORY, usb_desc_build(&in, &d, failing)) << fail_at;
    }
}
