// Devices attached to the simulated board's pins: where each one sits, its model, and the
// pin-level decoder that lets firmware that toggles pins itself (bit-banged I2C and SPI,
// 1-Wire, touch sensing) talk to it. The whole table lives in the memory shared with the
// outside world, which attaches devices and reads or sets their values.
#pragma once
#include <stdint.h>
#include "sim/chip/devices/devices.h"

#define SIM_NO_PORT 0xFF
struct sim_pin_ref_t {
    uint8_t port;   // SIM_NO_PORT: not connected
    uint8_t pin;
};

#define SIM_MAX_I2C_DEVICES 8
#define SIM_MAX_ONEWIRE_DEVICES 4
#define SIM_MAX_TOUCH_PADS 4
#define SIM_UART_COUNT 4

struct sim_i2c_wire_t {
    bool used;
    sim_pin_ref_t scl, sda;
    uint32_t stretch_us;       // holds SCL low this long after each acknowledge (0: never)
    sim_i2c_target_t target;
    // Pin-level decoder.
    uint8_t state, bits, shift, out;
    bool scl_high, sda_high;   // last levels seen
    bool hold_sda_low, hold_scl_low;
    uint64_t scl_release_ns;
};

struct sim_spi_wire_t {
    bool used;
    sim_pin_ref_t sck, mosi, miso, cs;
    uint8_t cpha;              // clock phase the device expects (its polarity is the idle level)
    sim_spi_flash_t flash;
    // Pin-level decoder.
    bool selected, sck_high, cs_high, idle_high;
    uint8_t bits, shift, out;
    bool miso_driven, miso_high;
};

struct sim_onewire_wire_t {
    bool used;
    sim_pin_ref_t dq;
    sim_onewire_therm_t dev;
    // Slot decoder: when the controller started pulling the line low, and the device's own
    // pull (a read slot's 0, a presence pulse) as an interval of board time.
    bool master_low;
    uint64_t low_since_ns;
    uint64_t pull_from_ns, pull_until_ns;
    bool pulling;
};

struct sim_touch_wire_t {
    bool used;
    sim_pin_ref_t pad;
    bool pull_up;              // the 1 MOhm resistor goes to the supply (else to ground)
    bool touched;
    uint16_t idle_reads, touched_reads;   // input reads a released pad keeps its charge
    bool chip_driving;
    bool charged_high;         // level the chip left on the pad
    uint32_t reads_left;       // reads until the charge has drained
};

// The peer on the other end of one UART's TX/RX pins.
enum class sim_uart_peer : uint8_t { none, loopback, script, pty };
#define SIM_UART_SCRIPT_SIZE 512
#define SIM_UART_LINE_SIZE 128
struct sim_uart_wire_t {
    sim_uart_peer peer;
    char script[SIM_UART_SCRIPT_SIZE];   // "request=>reply\n" lines; "*" matches any line
    char line[SIM_UART_LINE_SIZE];        // what the responder has received so far
    uint16_t line_len;
};

struct sim_attached_t {
    uint32_t version;
    sim_i2c_wire_t i2c[SIM_MAX_I2C_DEVICES];
    sim_spi_wire_t spi;
    sim_onewire_wire_t onewire[SIM_MAX_ONEWIRE_DEVICES];
    sim_touch_wire_t touch[SIM_MAX_TOUCH_PADS];
    sim_uart_wire_t uart[SIM_UART_COUNT];
};

// What the attached devices do to each port's pads, merged into the pad levels.
struct sim_wire_drive_t {
    uint32_t pull_low;     // open-drain outputs pulling low
    uint32_t drive_en;     // push-pull outputs ...
    uint32_t drive_high;   // ... and their levels
    uint32_t pull_up;      // bus pull-up resistors
    uint32_t pull_down;    // weak resistors to ground
};

struct sim_board_t;
// The table (created zeroed in the shared record on first use).
sim_attached_t *sim_attached(sim_board_t *b);
void sim_wires_drive(sim_board_t *b, int port, sim_wire_drive_t *out);
// After a port's pads were recomputed: `high` is the line level, `chip_low` the pins the
// chip itself drives low. Decoders follow the edges and may change what the devices drive;
// returns a mask of ports whose pads must be recomputed.
uint32_t sim_wires_observe(sim_board_t *b, int port, uint32_t high, uint32_t chip_low, uint32_t chip_drive, uint64_t t_ns);
// A read of a port's input register (touch pads count reads while they discharge); adds
// to *dirty the ports whose pads must be recomputed.
uint32_t sim_wires_read_in(sim_board_t *b, int port, uint32_t value, uint32_t *dirty);
// Timed device events (clock stretching ends, presence pulses).
uint64_t sim_wires_next_deadline(sim_board_t *b);
uint32_t sim_wires_advance(sim_board_t *b, uint64_t now_ns);
