// The outside world's handle on one simulated board: it owns the shared memory and the
// flash image, starts a fresh firmware process for every boot, and offers what a person
// or a test can do to a board (power, reset, time, pins, flash, console).
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "sim/chip/board.h"

struct host_board_options {
    std::string flash_path;        // empty: an erased chip in memory only
    std::string usn_hex;           // 26 hex digits; empty: the default serial number
    bool virtual_time = false;
    uint64_t seed = 1;             // random generator seed (virtual time)
    std::string self_exe = "/proc/self/exe";
};

struct host_reset_event {
    uint64_t t_ns;
    uint32_t cause;
    uint32_t boot;
};

struct host_pin_change {
    uint64_t t_ns;
    int port, pin, level;
    int driver;
};

class host_board {
public:
    // Sets up the instance; on failure returns false with the reason in *error.
    bool create(const host_board_options &opt, std::string *error);
    ~host_board();

    bool powered() const { return rec_->powered != 0; }
    bool virtual_time() const { return rec_->time_mode == SIM_TIME_VIRTUAL; }
    sim_board_t *record() { return rec_; }
    uint8_t *periph() { return periph_; }
    uint8_t *sram() { return sram_; }
    uint8_t *flash() { return flash_; }

    // Power and reset. Errors (already in that state, no firmware) come back as text.
    bool power_on(std::string *error);
    bool power_off(std::string *error);
    bool press_reset(std::string *error);
    bool brownout(std::string *error);

    // Board time in ns.
    uint64_t now_ns();
    // Virtual time: lets the board run for ns of board time, returning when it got there
    // (or stopped: powered off, failed). Real time: waits that long.
    bool advance(uint64_t ns, std::string *error);
    // Runs (virtual time: in steps) until pred() holds or timeout_ns of board time pass.
    bool run_until(const std::function<bool()> &pred, uint64_t timeout_ns, uint64_t step_ns);

    // Pins: port 0-4, pin within the port. level -1 releases the outside drive.
    bool pin_drive(int port, int pin, int level, std::string *error);
    int pin_level(int port, int pin);   // SIM_LEVEL_*
    std::vector<host_pin_change> pin_log(bool clear);

    // Flash (offsets from the start of flash); writing and erasing need the board off.
    bool flash_read(uint32_t offset, uint32_t len, std::vector<uint8_t> *out, std::string *error);
    bool flash_write(uint32_t offset, const std::vector<uint8_t> &data, std::string *error);
    bool flash_erase(uint32_t offset, uint32_t len, std::string *error);

    // Console (the debug UART).
    void serial_write(const std::vector<uint8_t> &data);
    std::string serial_take();               // everything the board wrote since last time
    std::string serial_peek();
    void set_console_sink(std::function<void(const uint8_t *, size_t)> sink);

    std::vector<host_reset_event> resets(bool clear);
    std::string last_error();                // why the last boot failed, if it did

    // Raises an interrupt line of the chip from outside (device models, USB host).
    void raise_irq(int irq);
    // Bumps the wake word so an idle real-time firmware looks around.
    void wake();
    // Waits (virtual time) until the firmware stopped at its limit or no longer runs.
    void wait_quiet();
    // Host time from starting the last firmware process to its first instruction of main.
    uint64_t boot_latency_ns();

    host_board_options options;

private:
    bool spawn(uint32_t cause, std::string *error);
    void kill_child();
    void prepare_boot(uint32_t cause, bool power_on);
    void supervise();
    void drain_console();
    size_t drain_once();
    void stop_threads();

    int shared_fd_ = -1, flash_fd_ = -1;
    uint8_t *shared_ = nullptr;
    sim_board_t *rec_ = nullptr;
    uint8_t *periph_ = nullptr, *sram_ = nullptr, *flash_ = nullptr;
    int child_pid_ = 0;
    uint64_t spawn_host_ns_ = 0;
    std::mutex drain_mu_;           // one reader of the console ring at a time
    std::mutex mu_;                 // child state, resets, console buffer
    std::condition_variable cv_;
    std::vector<host_reset_event> resets_;
    std::string console_;
    std::function<void(const uint8_t *, size_t)> sink_;
    std::string last_error_;
    uint64_t pin_log_read_ = 0;
    bool stopping_ = false;
    std::thread supervisor_, drainer_;
};
