// The shared board record: everything about one simulated MAX32690 that both the firmware
// (a child process per boot) and the outside world (the parent) see. It lives in shared
// memory next to the peripheral window and SRAM; it holds no pointers, only offsets.
#pragma once
#include <stddef.h>
#include <stdint.h>

#define SIM_BOARD_MAGIC 0x54565242u   // "TVRB"
#define SIM_BOARD_VERSION 1u

// Layout of the board's shared memory (one memory file): the record, the peripheral
// window (mapped at 0x40000000 in the firmware), then SRAM (mapped at 0x20000000).
#define SIM_RECORD_SPACE (4u << 20)
#define SIM_PERIPH_OFFSET SIM_RECORD_SPACE
#define SIM_SRAM_OFFSET (SIM_PERIPH_OFFSET + 0x00100000u)
#define SIM_SHARED_SIZE (SIM_SRAM_OFFSET + 0x00100000u)

enum sim_time_mode_t : uint32_t { SIM_TIME_REAL = 0, SIM_TIME_VIRTUAL = 1 };

// Why the processor (re)started.
enum sim_reset_cause_t : uint32_t {
    SIM_RESET_NONE = 0,
    SIM_RESET_POWER_ON = 1,
    SIM_RESET_PIN = 2,        // the reset button
    SIM_RESET_SYSTEM = 3,     // the firmware's system-reset request
    SIM_RESET_LOCKUP = 4,     // a fault the firmware could not handle
    SIM_RESET_BROWNOUT = 5,
};
const char *sim_reset_cause_name(uint32_t cause);

// What the firmware process is doing, for the outside's waits.
enum sim_fw_state_t : uint32_t {
    SIM_FW_OFF = 0,        // no firmware process (board off, or between boots)
    SIM_FW_RUNNING = 1,
    SIM_FW_WAITING = 2,    // virtual time: stopped at the granted limit
    SIM_FW_EXITED = 3,     // the process is ending (reset request, power cut)
};

// Why a firmware process ended on its own (written before it exits).
enum sim_exit_t : uint32_t {
    SIM_EXIT_NONE = 0,
    SIM_EXIT_RESET = 1,        // processor reset with reset_request as the cause
    SIM_EXIT_POWER_CUT = 2,    // an injected power cut
    SIM_EXIT_MAP_FAILED = 3,   // the host refused the chip's memory map
};

// A byte ring with one producer and one consumer (indices only grow; size a power of 2).
#define SIM_RING_SIZE (1u << 16)
struct sim_ring_t {
    uint32_t head;   // written by the producer
    uint32_t tail;   // written by the consumer
    uint32_t seq;    // bumped (and futex-woken) on every change
    uint8_t data[SIM_RING_SIZE];
};
size_t sim_ring_count(const sim_ring_t *r);
size_t sim_ring_space(const sim_ring_t *r);
size_t sim_ring_put(sim_ring_t *r, const uint8_t *src, size_t n);
size_t sim_ring_get(sim_ring_t *r, uint8_t *dst, size_t n);
int sim_ring_peek(const sim_ring_t *r, size_t index);   // -1 past the end

// One change of a pad's level as seen from outside.
enum : uint8_t { SIM_LEVEL_LOW = 0, SIM_LEVEL_HIGH = 1, SIM_LEVEL_FLOAT = 2 };
struct sim_pin_event_t {
    uint64_t t_ns;
    uint8_t port;
    uint8_t pin;
    uint8_t level;   // SIM_LEVEL_*
    uint8_t driver;  // 0 the chip, 1 the outside, 2 a pull, 3 nothing
    uint32_t pad_;
};
#define SIM_PIN_LOG_SIZE 8192u

#define SIM_GPIO_PORTS 5
struct sim_pad_state_t {
    uint32_t ext_en;     // the outside drives these pins
    uint32_t ext_val;    // ... to these levels
    uint32_t high;       // last computed level (1 = high)
    uint32_t floating;   // last computed: nobody drives and no pull
    uint32_t contention; // the chip and the outside drive different levels
};

// Fault injection of the flash controller (counted in operations: erases and programs).
struct sim_flash_faults_t {
    uint32_t fail_kind;        // 0 none, 1 erase, 2 program, 3 either
    uint32_t fail_after;       // operations of that kind to let through first
    uint32_t fail_count;       // how many to fail then
    uint32_t cut_after;        // power cut during operation number ops + cut_after (0 = off)
    uint64_t cut_at_op;        // absolute operation number of the cut (0 = off)
};

struct sim_flash_state_t {
    uint64_t ops;              // erases plus programs since the instance started
    uint64_t erases;
    uint64_t programs;
    uint64_t failed;           // operations failed by injection
    uint64_t nor_violations;   // programs that tried to set a bit back to 1
    uint32_t last_violation_addr;
    uint32_t pad_;
    sim_flash_faults_t faults;
};

// State of the always-on RTC (kept across processor resets, lost at power off).
struct sim_rtc_state_t {
    uint32_t running;
    uint32_t pad_;
    uint64_t base_ns;          // board time at which base_count was valid
    uint64_t base_count;       // seconds * 4096 + sub-seconds at base_ns
    uint64_t busy_until_ns;
    uint64_t ssa_next_ns;      // next sub-second alarm (0 = none)
    uint64_t ssa_period_ns;
    uint64_t tod_next_ns;      // next time-of-day alarm (0 = none)
};

// Named areas for the models other parts of the board add (USB controller, buses).
#define SIM_EXT_SLOTS 16
#define SIM_EXT_AREA_SIZE (2u << 20)
struct sim_ext_slot_t {
    char name[24];
    uint32_t offset;
    uint32_t size;
};

struct sim_board_t {
    uint32_t magic;
    uint32_t version;
    uint32_t lock;             // spin lock for compound updates (pin log, pads)
    uint32_t lock_owner;       // pid holding it

    // ---- time ----
    uint32_t time_mode;        // sim_time_mode_t
    uint32_t limit_seq;        // bumped when the outside grants time or changes power
    uint64_t now_ns;           // virtual time: board time (the firmware moves it)
    uint64_t limit_ns;         // virtual time: the firmware stops here
    uint64_t real_base_ns;     // real time: host monotonic clock at board time 0
    uint32_t wake_seq;         // bumped by the outside on every input (wakes idle)
    uint32_t stop_on_output;   // virtual time: console output ends the current grant

    // ---- power and reset ----
    uint32_t powered;
    uint32_t fw_state;         // sim_fw_state_t
    uint32_t fw_state_seq;
    uint32_t fw_pid;
    uint32_t boot_count;
    uint32_t reset_cause;      // cause of the current boot
    uint32_t exit_kind;        // sim_exit_t, written by a firmware that ends itself
    uint32_t reset_request;    // with SIM_EXIT_RESET: the cause of the reset
    uint64_t power_on_ns;      // board time of the last power-on
    uint64_t boot_ns;          // board time of the current boot
    uint64_t main_host_ns;     // host time the firmware reached main (for measurements)

    // ---- interrupts raised from outside (bit n = IRQ n) ----
    uint32_t irq_ext_any;
    uint32_t irq_ext[4];

    // ---- chip identity and random generator ----
    uint8_t usn[16];           // 13 bytes used
    uint64_t trng_state;

    // ---- GPIO pads ----
    sim_pad_state_t pads[SIM_GPIO_PORTS];
    uint64_t pin_log_count;    // events ever written; entry i lives at i % SIM_PIN_LOG_SIZE
    sim_pin_event_t pin_log[SIM_PIN_LOG_SIZE];

    // ---- flash ----
    sim_flash_state_t flash;

    // ---- RTC ----
    sim_rtc_state_t rtc;

    // ---- debug UART console ----
    sim_ring_t uart_rx;        // outside -> firmware
    sim_ring_t uart_tx;        // firmware -> outside

    // ---- extension areas ----
    uint32_t ext_used;
    uint32_t pad1_;
    sim_ext_slot_t ext[SIM_EXT_SLOTS];
    uint8_t ext_area[SIM_EXT_AREA_SIZE];
};
static_assert(sizeof(sim_board_t) <= SIM_RECORD_SPACE, "the record fits its space");

// Returns the named extension area of at least `size` bytes, creating it zeroed on first
// use (either side may create it); NULL when the space is exhausted or the size differs.
void *sim_board_ext(sim_board_t *b, const char *name, uint32_t size);

// Compound updates of the record take this lock (held for a few instructions only).
void sim_board_lock(sim_board_t *b);
void sim_board_unlock(sim_board_t *b);

// Futex helpers over words of the shared memory.
void sim_futex_wake(uint32_t *word);
// Waits while *word == seen, at most timeout_ns (UINT64_MAX: no limit).
void sim_futex_wait(uint32_t *word, uint32_t seen, uint64_t timeout_ns);
uint64_t sim_host_monotonic_ns(void);

// Recomputes the pads of a port from its registers and the outside drive, and logs every
// change at board time t_ns. periph is the peripheral window of the caller's mapping.
void sim_gpio_update(sim_board_t *b, uint8_t *periph, int port, uint64_t t_ns);
// The level of a pad as the outside sees it (SIM_LEVEL_*), from the last update.
int sim_gpio_level(const sim_board_t *b, int port, int pin);
// Adds one event to the pin log (bus controllers log the waveforms they produce).
void sim_gpio_log(sim_board_t *b, int port, int pin, uint8_t level, uint8_t driver, uint64_t t_ns);
// Puts GPIO and MCR registers into their reset state (all pins inputs without pull).
void sim_gpio_reset_registers(uint8_t *periph);
