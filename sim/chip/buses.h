// The chip's I2C, SPI and UART controllers on the simulated board: which pins each
// instance drives, transactions against the devices attached to those pins (with the
// waveform they put on the wires logged at the clock rate produced), UART peers, and the
// pin trace the outside records into a value-change dump.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "sim/chip/board.h"
#include "sim/chip/devices/attached.h"

#define SIM_I2C_COUNT 3
#define SIM_SPI_COUNT 5
// Pins of each instance: I2C {scl, sda}, SPI {sck, mosi, miso, ss0}, UART {tx, rx}.
extern const sim_pin_ref_t sim_i2c_pins[SIM_I2C_COUNT][2];
extern const sim_pin_ref_t sim_spi_pins[SIM_SPI_COUNT][4];
extern const sim_pin_ref_t sim_uart_pins[SIM_UART_COUNT][2];

// Hands the pins to the peripheral (alternate function) or back to GPIO.
void sim_bus_mux(const sim_pin_ref_t *pins, int n, bool peripheral);

// ---- I2C controller ----
#define SIM_I2C_OK 0
#define SIM_I2C_ADDR_NACK 1
#define SIM_I2C_DATA_NACK 2
// One controller transaction at hz: start, address, tx bytes, (repeated start, address,
// rx bytes if rx_len), stop unless keep_bus. Charges its board time.
int sim_i2c_transaction(int idx, uint32_t hz, uint8_t addr, const uint8_t *tx, size_t tx_len,
                        uint8_t *rx, size_t rx_len, bool keep_bus);

// ---- SPI controller ----
// len bytes each way in mode 0-3 at hz; tx null sends dummy; rx null discards.
void sim_spi_transaction(int idx, uint32_t hz, int mode, const uint8_t *tx, uint8_t dummy,
                         uint8_t *rx, size_t len, bool deassert);

// ---- UART peers: byte rings between the firmware and the outside ----
#define SIM_UART_RING 4096u
struct sim_uart_ring_t {
    uint32_t head, tail, seq, pad_;
    uint8_t data[SIM_UART_RING];
};
struct sim_uart_link_t {
    sim_uart_ring_t to_host;     // what the board's TX sent (pty peer)
    sim_uart_ring_t to_board;    // what arrives at the board's RX (pty, scripted replies)
};
sim_uart_link_t *sim_uart_links(sim_board_t *b);   // SIM_UART_COUNT entries
size_t sim_uart_ring_put(sim_uart_ring_t *r, const uint8_t *p, size_t n);
size_t sim_uart_ring_get(sim_uart_ring_t *r, uint8_t *p, size_t n);
size_t sim_uart_ring_count(const sim_uart_ring_t *r);

// ---- pin trace ----
#define SIM_TRACE_EVENTS 16384u
struct sim_trace_event_t {
    uint64_t t_ns;
    uint8_t port, pin, level, pad_;
    uint32_t pad2_;
};
struct sim_trace_t {
    uint32_t on;
    uint32_t mask[SIM_GPIO_PORTS];
    uint32_t head, tail, seq, dropped;
    sim_trace_event_t ev[SIM_TRACE_EVENTS];
};
// The trace area (looked up, and created, outside the board lock).
sim_trace_t *sim_trace(sim_board_t *b);
// Records a level change of a traced pin (called for every pin-log event).
void sim_trace_event(sim_board_t *b, int port, int pin, uint8_t level, uint64_t t_ns);

// Register models of the bus blocks (listed in sim/chip/models.cpp).
struct sim_model_t;
extern const sim_model_t sim_model_i2c0, sim_model_i2c1, sim_model_i2c2;
extern const sim_model_t sim_model_uart0, sim_model_uart1, sim_model_uart2, sim_model_uart3;
