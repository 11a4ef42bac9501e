// Models of the devices a test or a person attaches to the simulated board's buses. Each
// model works at the level of bus transactions (an I2C start, a byte, a 1-Wire slot); the
// chip's bus controllers and the pin-level decoders for bit-banged buses drive them. Their
// state is a plain record, so it can live in the memory shared with the outside world and
// keep non-volatile contents across board resets.
#pragma once
#include <stddef.h>
#include <stdint.h>

// ---- I2C targets ----
enum class sim_i2c_kind : uint8_t { none, sensor, eeprom };

// Temperature and humidity sensor. Registers (auto-incrementing pointer):
//   0x00 identity (0xB7), 0x01 control (bit 0: start a conversion, cleared when done),
//   0x02/0x03 temperature in 1/100 degC (signed, big endian),
//   0x04/0x05 relative humidity in 1/100 % (unsigned, big endian), 0x06 status (bit 0: ready).
#define SIM_SENSOR_ID (0xB7)
#define SIM_SENSOR_REGS (8)
struct sim_i2c_sensor_t {
    int16_t temp_centi;      // what the outside set: the value a conversion latches
    uint16_t humid_centi;
    uint8_t regs[SIM_SENSOR_REGS];
    uint8_t ptr;
};

// Serial EEPROM with two address bytes, 32-byte pages: a write wraps inside its page, a read
// wraps at the end of the memory; a write cycle keeps it busy (no acknowledge) for 5 ms.
#define SIM_EEPROM_SIZE (4096)
#define SIM_EEPROM_PAGE (32)
struct sim_i2c_eeprom_t {
    uint8_t mem[SIM_EEPROM_SIZE];
    uint16_t addr;
    uint8_t addr_bytes_seen;   // address bytes received in this write
    bool wrote;                // data bytes arrived: the write cycle starts at the stop
    uint64_t busy_until_ns;
};

struct sim_i2c_target_t {
    sim_i2c_kind kind;
    uint8_t addr;              // 7-bit address
    bool reading;              // the current transfer reads from the target
    union {
        sim_i2c_sensor_t sensor;
        sim_i2c_eeprom_t eeprom;
    } u;
};

void sim_i2c_target_init(sim_i2c_target_t *t, sim_i2c_kind kind, uint8_t addr);
// A start (or repeated start) with this target's address: true = acknowledged.
bool sim_i2c_target_start(sim_i2c_target_t *t, bool read, uint64_t now_ns);
// A byte written by the controller: true = acknowledged.
bool sim_i2c_target_write(sim_i2c_target_t *t, uint8_t byte);
// A byte read by the controller.
uint8_t sim_i2c_target_read(sim_i2c_target_t *t);
void sim_i2c_target_stop(sim_i2c_target_t *t, uint64_t now_ns);
void sim_i2c_sensor_set(sim_i2c_target_t *t, int16_t temp_centi, uint16_t humid_centi);

// ---- SPI NOR flash ----
// 256 KiB, 256-byte program pages, 4 KiB sectors and 64 KiB blocks. Commands: 0x9F read
// identification, 0x03 read, 0x0B fast read, 0x05 read status, 0x06/0x04 write enable and
// disable, 0x02 page program, 0x20 sector erase, 0xD8 block erase, 0xC7/0x60 chip erase,
// 0xAB release from power-down (answers the device id), 0xB9 power down. Programming only
// clears bits; a program or erase sets the busy bit for the time it takes.
#define SIM_SPI_FLASH_SIZE (1u << 18)
#define SIM_SPI_FLASH_ID0 (0x5A)   // manufacturer
#define SIM_SPI_FLASH_ID1 (0x40)   // memory type
#define SIM_SPI_FLASH_ID2 (0x12)   // capacity: 2^18 bytes
struct sim_spi_flash_t {
    uint8_t mem[SIM_SPI_FLASH_SIZE];
    bool selected;
    bool write_enabled;
    bool powered_down;
    uint8_t cmd;
    uint32_t count;            // bytes exchanged since the select
    uint32_t addr;
    uint64_t busy_until_ns;
    uint32_t page_base;        // start of the page a program wraps in
};
void sim_spi_flash_init(sim_spi_flash_t *f);
void sim_spi_flash_select(sim_spi_flash_t *f, bool selected, uint64_t now_ns);
// One byte each way while selected (MISO idles high when nothing is driven).
uint8_t sim_spi_flash_exchange(sim_spi_flash_t *f, uint8_t mosi, uint64_t now_ns);
// The byte the chip will drive during the next exchange (known before its MOSI bits).
uint8_t sim_spi_flash_peek(const sim_spi_flash_t *f, uint64_t now_ns);

// ---- 1-Wire thermometer ----
// Answers reset with a presence pulse; ROM commands 0x33 read, 0x55 match, 0xCC skip,
// 0xF0 search; function commands 0x44 convert, 0xBE read scratchpad (9 bytes, the last a
// CRC), 0x4E write scratchpad (alarm high, alarm low, configuration). Temperatures are in
// 1/16 degC, as the scratchpad holds them.
struct sim_onewire_therm_t {
    uint8_t rom[8];            // family 0x28, 48-bit serial, CRC
    uint8_t scratch[9];
    int16_t temp_sixteenths;   // what the outside set: latched by a convert
    // Slot-level protocol state.
    uint8_t state;
    uint8_t shift;             // bits of the byte being received or sent
    uint8_t nbits;
    uint8_t byte_index;
    uint8_t search_bit;        // 0..63 during a search
    uint8_t search_phase;      // 0: send bit, 1: send complement, 2: read direction
    bool selected;
};
void sim_onewire_therm_init(sim_onewire_therm_t *d, uint64_t serial48, int16_t temp_sixteenths);
void sim_onewire_therm_set(sim_onewire_therm_t *d, int16_t temp_sixteenths);
// A reset pulse: true = the device answers with presence.
bool sim_onewire_reset(sim_onewire_therm_t *d);
// A time slot. `written` is the bit the controller writes (1 for a read slot); the result
// is the bit the device leaves on the line (false = the device pulls the line low).
bool sim_onewire_slot(sim_onewire_therm_t *d, bool written);
// The bit the device would leave on the line in the next read slot (known when the slot
// starts, before the controller's intent shows).
bool sim_onewire_peek(const sim_onewire_therm_t *d);

// Dallas/Maxim CRC-8 (polynomial x^8 + x^5 + x^4 + 1, reflected), as 1-Wire ROMs use.
uint8_t sim_crc8_onewire(const uint8_t *data, size_t len);
