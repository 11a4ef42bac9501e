// The board's console over USB, as a computer's terminal program sees it: the built-in
// host enumerates the board, opens the console CDC (115200 baud, DTR and RTS on), hands
// what the board sends to a sink and sends what is typed. When the device goes away
// (reset, power) it starts over once the board attaches again.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "sim/host/board_host.h"

class usb_console {
public:
    usb_console(host_board &board, std::function<void(const uint8_t *, size_t)> sink) : b_(board), sink_(sink) {}
    ~usb_console() { stop(); }
    void start();
    void stop();
    // True while the console CDC is open: its output is the console then.
    bool active() const { return active_; }
    // Sends typed bytes (kept until the console is open).
    void write(const uint8_t *data, size_t n);

private:
    void run();
    host_board &b_;
    std::function<void(const uint8_t *, size_t)> sink_;
    std::atomic<bool> stop_{false}, active_{false};
    std::mutex mu_;
    std::vector<uint8_t> typed_;
    std::thread thread_;
};
