// Recording controller driver for the device-stack tests, with a host side that plays
// packets against it the way a controller does (NAK when no transfer is armed, STALL when
// halted, transfers ending on a short packet or when full).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace mock {

constexpr int NAK = -1, STALL = -2;

struct Ep {
    bool open = false, stalled = false, pending = false;
    uint16_t mps = 64;
    uint8_t *buf = nullptr;
    uint32_t total = 0, done = 0;
};

extern std::vector<std::string> log;   // dcd calls in order, e.g. "xfer 81 18"
extern uint8_t address;
Ep &ep(uint8_t addr);
void reset_all();
bool logged(const std::string &entry);

// Host side: one packet each; the stack's task runs after every event.
void bus_reset(bool high_speed = true);
void signal(int event);   // dcd_bus_event_t
void setup(const uint8_t s[8]);
int in_packet(uint8_t ep_addr, uint8_t *out);              // bytes, NAK or STALL
int out_packet(uint8_t ep_addr, const uint8_t *data, uint32_t n);   // 0 accepted, NAK or STALL

struct Result {
    bool stalled = false;
    std::vector<uint8_t> data;
};
// A whole control transfer: setup, data stage, status stage.
Result control(uint8_t type, uint8_t req, uint16_t value, uint16_t index, uint16_t length,
               const std::vector<uint8_t> &out = {});
// Bulk/interrupt transfers of whole packets; they run the task while the device NAKs.
// bulk_in stops after a short packet or at max bytes. Both return false on STALL.
bool bulk_out(uint8_t ep_addr, const std::vector<uint8_t> &data, bool zlp_if_aligned = false);
bool bulk_in(uint8_t ep_addr, std::vector<uint8_t> &data, uint32_t max, int max_naks = 50);
void task();

}  // namespace mock
