// Software SPI controller: a push-pull clock and MOSI, MISO sampled at the clock edge its
// phase says, most significant bit first.
#include "shared-module/bitbangio/bitbangio.h"
#include "shared-bindings/microcontroller/microcontroller.h"
#include "py/runtime.h"

void shared_module_bitbangio_spi_construct(bitbangio_spi_obj_t *self, zk_obj_t clock, bool own_clock, zk_obj_t mosi,
                                           bool own_mosi, zk_obj_t miso, bool own_miso) {
    self->clock = clock;
    self->mosi = mosi;
    self->miso = miso;
    self->own_clock = own_clock;
    self->own_mosi = own_mosi;
    self->own_miso = own_miso;
    self->flags = 0;
    self->delay_half = 5;
    digitalinout_protocol_switch_to_output(clock, false, DRIVE_MODE_PUSH_PULL);
    if (mosi != zk_const_none) {
        digitalinout_protocol_switch_to_output(mosi, false, DRIVE_MODE_PUSH_PULL);
        self->flags |= BITBANG_SPI_HAS_MOSI;
    }
    if (miso != zk_const_none) {
        digitalinout_protocol_switch_to_input(miso, PULL_NONE);
        self->flags |= BITBANG_SPI_HAS_MISO;
    }
}

bool shared_module_bitbangio_spi_deinited(bitbangio_spi_obj_t *self) {
    return self->clock == ZK_OBJ_NULL;
}

void shared_module_bitbangio_spi_deinit(bitbangio_spi_obj_t *self) {
    if (shared_module_bitbangio_spi_deinited(self)) {
        return;
    }
    if (self->own_clock) digitalinout_protocol_deinit(self->clock);
    if (self->own_mosi && self->mosi != zk_const_none) digitalinout_protocol_deinit(self->mosi);
    if (self->own_miso && self->miso != zk_const_none) digitalinout_protocol_deinit(self->miso);
    self->clock = ZK_OBJ_NULL;
    self->mosi = self->miso = zk_const_none;
}

void shared_module_bitbangio_spi_configure(bitbangio_spi_obj_t *self, uint32_t baudrate, uint8_t polarity, uint8_t phase, uint8_t bits) {
    (void)bits;   // transfers are always 8 bits wide
    self->delay_half = baudrate == 0 ? 1 : (500000 + baudrate - 1) / baudrate;
    bool old_pol = (self->flags & BITBANG_SPI_POLARITY) != 0;
    if ((polarity != 0) != old_pol) {
        self->flags ^= BITBANG_SPI_POLARITY;
        digitalinout_protocol_set_value(self->clock, polarity != 0);
    }
    if (phase) {
        self->flags |= BITBANG_SPI_PHASE;
    } else {
        self->flags &= (uint8_t)~BITBANG_SPI_PHASE;
    }
}

bool shared_module_bitbangio_spi_try_lock(bitbangio_spi_obj_t *self) {
    bool got = false;
    common_hal_mcu_disable_interrupts();
    if (!(self->flags & BITBANG_SPI_LOCKED)) {
        self->flags |= BITBANG_SPI_LOCKED;
        got = true;
    }
    common_hal_mcu_enable_interrupts();
    return got;
}

bool shared_module_bitbangio_spi_has_lock(bitbangio_spi_obj_t *self) {
    return (self->flags & BITBANG_SPI_LOCKED) != 0;
}

void shared_module_bitbangio_spi_unlock(bitbangio_spi_obj_t *self) {
    self->flags &= (uint8_t)~BITBANG_SPI_LOCKED;
}

// One byte each way: MOSI set before each clock pulse, MISO sampled at the edge the phase
// gives.
static uint8_t exchange(bitbangio_spi_obj_t *self, uint8_t out) {
    bool idle = (self->flags & BITBANG_SPI_POLARITY) != 0;
    bool phase = (self->flags & BITBANG_SPI_PHASE) != 0;
    bool has_mosi = (self->flags & BITBANG_SPI_HAS_MOSI) != 0, has_miso = (self->flags & BITBANG_SPI_HAS_MISO) != 0;
    uint8_t in = 0;
    for (int b = 7; b >= 0; b--) {
        if (has_mosi) {
            digitalinout_protocol_set_value(self->mosi, (out >> b) & 1);
        }
        bool bit;
        if (!phase) {
            common_hal_mcu_delay_us(self->delay_half);
            digitalinout_protocol_set_value(self->clock, !idle);
            bit = has_miso && digitalinout_protocol_get_value(self->miso);
            common_hal_mcu_delay_us(self->delay_half);
            digitalinout_protocol_set_value(self->clock, idle);
        } else {
            digitalinout_protocol_set_value(self->clock, !idle);
            common_hal_mcu_delay_us(self->delay_half);
            bit = has_miso && digitalinout_protocol_get_value(self->miso);
            digitalinout_protocol_set_value(self->clock, idle);
            common_hal_mcu_delay_us(self->delay_half);
        }
        in = (uint8_t)((in << 1) | (bit ? 1 : 0));
    }
    return in;
}

bool shared_module_bitbangio_spi_write(bitbangio_spi_obj_t *self, const uint8_t *data, size_t len) {
    for (size_t i = 0; i < len; i++) {
        exchange(self, data[i]);
    }
    return true;
}

bool shared_module_bitbangio_spi_read(bitbangio_spi_obj_t *self, uint8_t *data, size_t len, uint8_t write_value) {
    if (self->flags & BITBANG_SPI_HAS_MOSI) {
        digitalinout_protocol_set_value(self->mosi, false);
    }
    for (size_t i = 0; i < len; i++) {
        data[i] = exchange(self, write_value);
    }
    return true;
}

bool shared_module_bitbangio_spi_transfer(bitbangio_spi_obj_t *self, const uint8_t *out, uint8_t *in, size_t len) {
    for (size_t i = 0; i < len; i++) {
        in[i] = exchange(self, out[i]);
    }
    return true;
}
