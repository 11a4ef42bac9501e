// busio: the chip's hardware I2C, SPI and UART for Python programs; the object records and
// the port layer each bus implements.
#pragma once
#include "shared-bindings/microcontroller/Pin.h"
#include "py/obj.h"

// Record behind a Python I2C object. The constructor clears both pins and the port layer fills in
// the rest.
typedef struct {
    // Must stay the first member: the runtime finds an object's type through the start of the
    // record.
    zk_obj_base_t base;
    uint8_t i2c_id;
    void *i2c_regs;
    const mcu_pin_obj_t *scl;
    const mcu_pin_obj_t *sda;      // NULL: deinitialised
    int32_t frequency;
    uint32_t timeout;
    bool has_lock;
} busio_i2c_obj_t;

// Record behind a Python SPI object. mosi or miso may be absent, but the constructor refuses a bus
// that lacks both.
typedef struct {
    zk_obj_base_t base;
    uint8_t spi_id;
    void *spi_regs;
    const mcu_pin_obj_t *sck;      // NULL: deinitialised
    const mcu_pin_obj_t *mosi;
    const mcu_pin_obj_t *miso;
    const mcu_pin_obj_t *nss;
    uint32_t baudrate;             // the rate actually produced
    uint16_t prescaler;
    uint8_t polarity, phase, bits;
    bool has_lock;
} busio_spi_obj_t;

// Byte ring for UART data. A power-of-two size lets an index wrap with a mask: with size 64, 70 &
// 63 is 6. Keeping count beside head tells a full ring from an empty one.
typedef struct {
    uint8_t *buf;
    uint32_t size;                 // a power of two
    uint32_t head, count;
} busio_ringbuf_t;

// Record behind a Python UART object. The constructor clears the pins and ringbuf before
// construct, so they can be NULL in a record whose setup failed.
typedef struct {
    zk_obj_base_t base;
    int error;
    zk_float_t timeout;
    uint8_t uart_id;
    const void *uart_map;
    void *uart_regs;
    busio_ringbuf_t *ringbuf;
    // Two states only: EVEN (1) and ODD (2) would both be stored as true, NONE (0) as false.
    bool parity;
    uint8_t bits, stop_bits;
    uint32_t baudrate;
    const mcu_pin_obj_t *rx_pin, *tx_pin, *rts_pin, *cts_pin;
} busio_uart_obj_t;

// NONE is 0 and has no Python member; the constructor picks it when parity is None.
typedef enum { BUSIO_UART_PARITY_NONE = 0, BUSIO_UART_PARITY_EVEN = 1, BUSIO_UART_PARITY_ODD = 2 } busio_uart_parity_t;

// The extern declarations also give these const objects external linkage, and let the Parity
// members refer to their type before it is defined.
extern const zk_obj_type_t busio_i2c_type, busio_spi_type, busio_uart_type, busio_uart_parity_type;

// I2C port layer: transfers return 0 or an errno value.
void common_hal_busio_i2c_construct(busio_i2c_obj_t *self, const mcu_pin_obj_t *scl, const mcu_pin_obj_t *sda,
                                    uint32_t frequency, uint32_t timeout);
// Bound as both deinit() and __del__, so it can be called more than once on a record, or after a
// failed construct.
void common_hal_busio_i2c_deinit(busio_i2c_obj_t *self);
bool common_hal_busio_i2c_deinited(busio_i2c_obj_t *self);
bool common_hal_busio_i2c_probe(busio_i2c_obj_t *self, uint8_t addr);
bool common_hal_busio_i2c_try_lock(busio_i2c_obj_t *self);
bool common_hal_busio_i2c_has_lock(busio_i2c_obj_t *self);
void common_hal_busio_i2c_unlock(busio_i2c_obj_t *self);
uint8_t common_hal_busio_i2c_write(busio_i2c_obj_t *self, uint16_t addr, const uint8_t *data, size_t len);
uint8_t common_hal_busio_i2c_read(busio_i2c_obj_t *self, uint16_t addr, uint8_t *data, size_t len);
// out is not const, unlike the data of the plain write, so a const buffer cannot be passed
// directly.
uint8_t common_hal_busio_i2c_write_read(busio_i2c_obj_t *self, uint16_t addr, uint8_t *out, size_t out_len,
                                        uint8_t *in, size_t in_len);

// SPI port layer: transfers return true on success.
void common_hal_busio_spi_construct(busio_spi_obj_t *self, const mcu_pin_obj_t *sck, const mcu_pin_obj_t *mosi,
                                    const mcu_pin_obj_t *miso, bool half_duplex);
void common_hal_busio_spi_deinit(busio_spi_obj_t *self);
bool common_hal_busio_spi_deinited(busio_spi_obj_t *self);
// The binding has already refused a baudrate of zero or below.
bool common_hal_busio_spi_configure(busio_spi_obj_t *self, uint32_t baudrate, uint8_t polarity, uint8_t phase, uint8_t bits);
bool common_hal_busio_spi_try_lock(busio_spi_obj_t *self);
bool common_hal_busio_spi_has_lock(busio_spi_obj_t *self);
void common_hal_busio_spi_unlock(busio_spi_obj_t *self);
bool common_hal_busio_spi_write(busio_spi_obj_t *self, const uint8_t *data, size_t len);
// SPI shifts in both directions at once, so write_value is what goes out while data is filled.
bool common_hal_busio_spi_read(busio_spi_obj_t *self, uint8_t *data, size_t len, uint8_t write_value);
// One len covers both buffers, so the caller must supply slices of equal length.
bool common_hal_busio_spi_transfer(busio_spi_obj_t *self, const uint8_t *out, uint8_t *in, size_t len);
uint32_t common_hal_busio_spi_get_frequency(busio_spi_obj_t *self);

// UART port layer.
void common_hal_busio_uart_construct(busio_uart_obj_t *self, const mcu_pin_obj_t *tx, const mcu_pin_obj_t *rx,
                                     const mcu_pin_obj_t *rts, const mcu_pin_obj_t *cts, const mcu_pin_obj_t *rs485_dir,
                                     bool rs485_invert, uint32_t baudrate, uint8_t bits, busio_uart_parity_t parity,
                                     uint8_t stop, zk_float_t timeout, uint32_t receiver_buffer_size);
// Called without a deinitialised check, so it must cope with a record that is already closed.
void common_hal_busio_uart_deinit(busio_uart_obj_t *self);
bool common_hal_busio_uart_deinited(busio_uart_obj_t *self);
// Failures are reported through errcode. The binding does not call this with a len of 0.
size_t common_hal_busio_uart_read(busio_uart_obj_t *self, uint8_t *data, size_t len, int *errcode);
size_t common_hal_busio_uart_write(busio_uart_obj_t *self, const uint8_t *data, size_t len, int *errcode);
uint32_t common_hal_busio_uart_get_baudrate(busio_uart_obj_t *self);
void common_hal_busio_uart_set_baudrate(busio_uart_obj_t *self, uint32_t baudrate);
zk_float_t common_hal_busio_uart_get_timeout(busio_uart_obj_t *self);
void common_hal_busio_uart_set_timeout(busio_uart_obj_t *self, zk_float_t timeout);
// A count above zero is what makes the stream report itself readable to poll.
uint32_t common_hal_busio_uart_rx_characters_available(busio_uart_obj_t *self);
void common_hal_busio_uart_clear_rx_buffer(busio_uart_obj_t *self);
bool common_hal_busio_uart_ready_to_tx(busio_uart_obj_t *self);
