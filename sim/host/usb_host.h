// The host end of the board's USB cable: packets to and from the simulated controller with
// NAK retries in board time, control / bulk / interrupt transfers, and an enumeration like a
// computer's. Shared by the outside interface's commands, the built-in host of `tovrin` and
// the USB/IP server; one transfer at a time (the object's lock).
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>
#include "sim/host/board_host.h"

// Results of a transfer (the controller's answers, plus what the host concludes).
enum usb_status : int {
    USB_OK = 0,
    USB_NAK_TIMEOUT = 1,   // the device NAKed until the time-out
    USB_STALLED = 2,
    USB_NO_DEVICE = 3,     // no answer at all: detached, wrong address, endpoint not set up
    USB_BABBLE = 4,
};
const char *usb_status_name(int status);

struct usb_setup_packet {
    uint8_t bmRequestType, bRequest;
    uint16_t wValue, wIndex, wLength;
    void to_bytes(uint8_t out[8]) const;
};

// What enumeration learned about the device.
struct usb_endpoint_info {
    uint8_t address, attributes, interval;
    uint16_t max_packet;
};
struct usb_interface_info {
    uint8_t number, cls, subclass, protocol, string_index;
    std::vector<usb_endpoint_info> endpoints;
};
struct usb_device_info {
    std::vector<uint8_t> device, configuration;
    std::map<int, std::string> strings;   // index -> text (UTF-8)
    std::vector<uint8_t> langids;
    std::vector<usb_interface_info> interfaces;
    uint8_t address = 0;
    const usb_interface_info *find(uint8_t cls, uint8_t subclass = 0xFF) const;
};

class usb_host {
public:
    explicit usb_host(host_board &board) : b_(board) {}

    // Board time between retries of a NAKed packet.
    uint64_t nak_step_ns = 5000;

    std::recursive_mutex mu;

    void plug(bool present);
    bool cable() const { return cable_; }
    bool connected();
    // Runs the board until the device's pull-up is on (true) or the time-out passes.
    bool wait_connected(uint64_t timeout_ns);
    int bus_reset();
    void suspend(bool on);

    // Endpoint 0: data carries the OUT data in and the IN data back (at most wLength).
    int control(uint8_t addr, const usb_setup_packet &s, std::vector<uint8_t> *data, uint64_t timeout_ns);
    int control(const usb_setup_packet &s, std::vector<uint8_t> *data, uint64_t timeout_ns = 500000000ull) {
        return control(address, s, data, timeout_ns);
    }
    // Bulk or interrupt IN until `len` bytes or a short packet (one packet when one_packet).
    int transfer_in(uint8_t addr, uint8_t ep, size_t len, std::vector<uint8_t> *out, uint64_t timeout_ns,
                    bool one_packet = false);
    // Bulk or interrupt OUT in packets of the endpoint's size; zlp ends a full last packet.
    int transfer_out(uint8_t addr, uint8_t ep, const std::vector<uint8_t> &data, uint64_t timeout_ns, bool zlp = false);

    // One packet with no retry, for hosts that schedule several endpoints themselves:
    // USB_NAK_TIMEOUT means the device NAKed it (try again later).
    int try_in(uint8_t addr, uint8_t ep, uint8_t *buf, uint32_t max, uint32_t *len);
    int try_out(uint8_t addr, uint8_t ep, const uint8_t *buf, uint32_t len);
    // Lets the wire time of the packets sent so far pass, and at least min_ns.
    void settle(uint64_t min_ns);

    // Resets the bus, gives the device address 1 and reads its device and configuration
    // descriptors (left unconfigured). False with *error when any step fails.
    bool probe(usb_device_info *info, std::string *error, uint64_t connect_timeout_ns = 30000000000ull);
    // probe, then the strings, then configuration 1 selected.
    bool enumerate(usb_device_info *info, std::string *error, uint64_t connect_timeout_ns = 30000000000ull);
    static bool parse_configuration(const std::vector<uint8_t> &cfg, usb_device_info *info);

    // Board time spent on the wire and in NAK waits since the cable went in (ns).
    uint64_t busy_ns = 0;
    uint8_t address = 0;   // where the device answers now (as this host set it)
    uint32_t seen_connect_seq = 0;

    host_board &board() { return b_; }
    // Lets board time pass (virtual) or waits (real time).
    void pass(uint64_t ns);

private:
    int packet_in(uint8_t addr, uint8_t ep, uint8_t *buf, uint32_t max, uint32_t *len, uint64_t timeout_ns);
    int packet_out(uint8_t addr, uint8_t ep, const uint8_t *buf, uint32_t len, uint64_t timeout_ns);
    int setup(uint8_t addr, const uint8_t pkt[8]);
    void wire(uint32_t bytes);
    void kick();

    host_board &b_;
    bool cable_ = false;
    uint64_t owed_ns_ = 0;
};

// The one host of this board (made on first use).
usb_host &usb_host_of(host_board &board);

// Decodes a string descriptor (UTF-16LE) to UTF-8.
std::string usb_string_from_descriptor(const std::vector<uint8_t> &d);
