// Software I2C and SPI over digital lines (pins or any DigitalInOut-like object).
#pragma once
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "py/obj.h"

typedef struct {
    zk_obj_base_t base;
    zk_obj_t scl, sda;            // ZK_OBJ_NULL: deinitialised
    bool own_scl, own_sda;        // made here from pins (freed at deinit)
    uint32_t us_delay;            // half a clock period
    uint32_t us_timeout;          // clock-stretching limit, in 1 us polls
    volatile bool locked;
} bitbangio_i2c_obj_t;

#define BITBANG_SPI_HAS_MISO 0x01
#define BITBANG_SPI_HAS_MOSI 0x02
#define BITBANG_SPI_POLARITY 0x04
#define BITBANG_SPI_PHASE 0x08
#define BITBANG_SPI_LOCKED 0x10
typedef struct {
    zk_obj_base_t base;
    zk_obj_t clock, mosi, miso;   // clock ZK_OBJ_NULL: deinitialised
    bool own_clock, own_mosi, own_miso;
    uint32_t delay_half;
    uint8_t flags;
} bitbangio_spi_obj_t;

extern const zk_obj_type_t bitbangio_i2c_type, bitbangio_spi_type;

// I2C: transactions return 0 or an errno value (5 EIO, 19 ENODEV).
void shared_module_bitbangio_i2c_construct(bitbangio_i2c_obj_t *self, zk_obj_t scl, bool own_scl, zk_obj_t sda,
                                           bool own_sda, uint32_t frequency, uint32_t us_timeout);
void shared_module_bitbangio_i2c_deinit(bitbangio_i2c_obj_t *self);
bool shared_module_bitbangio_i2c_deinited(bitbangio_i2c_obj_t *self);
bool shared_module_bitbangio_i2c_try_lock(bitbangio_i2c_obj_t *self);
bool shared_module_bitbangio_i2c_has_lock(bitbangio_i2c_obj_t *self);
void shared_module_bitbangio_i2c_unlock(bitbangio_i2c_obj_t *self);
bool shared_module_bitbangio_i2c_probe(bitbangio_i2c_obj_t *self, uint8_t addr);
uint8_t shared_module_bitbangio_i2c_write(bitbangio_i2c_obj_t *self, uint16_t addr, const uint8_t *data, size_t len,
                                          bool transmit_stop_bit);
uint8_t shared_module_bitbangio_i2c_read(bitbangio_i2c_obj_t *self, uint16_t addr, uint8_t *data, size_t len);

// SPI: transfers return true on success.
void shared_module_bitbangio_spi_construct(bitbangio_spi_obj_t *self, zk_obj_t clock, bool own_clock, zk_obj_t mosi,
                                           bool own_mosi, zk_obj_t miso, bool own_miso);
void shared_module_bitbangio_spi_deinit(bitbangio_spi_obj_t *self);
bool shared_module_bitbangio_spi_deinited(bitbangio_spi_obj_t *self);
void shared_module_bitbangio_spi_configure(bitbangio_spi_obj_t *self, uint32_t baudrate, uint8_t polarity, uint8_t phase, uint8_t bits);
bool shared_module_bitbangio_spi_try_lock(bitbangio_spi_obj_t *self);
bool shared_module_bitbangio_spi_has_lock(bitbangio_spi_obj_t *self);
void shared_module_bitbangio_spi_unlock(bitbangio_spi_obj_t *self);
bool shared_module_bitbangio_spi_write(bitbangio_spi_obj_t *self, const uint8_t *data, size_t len);
bool shared_module_bitbangio_spi_read(bitbangio_spi_obj_t *self, uint8_t *data, size_t len, uint8_t write_value);
bool shared_module_bitbangio_spi_transfer(bitbangio_spi_obj_t *self, const uint8_t *out, uint8_t *in, size_t len);
