// Software I2C controller: open-drain lines released high or pulled low, a clock the
// target may stretch, transactions bit by bit.
#include "shared-module/bitbangio/bitbangio.h"
#include "shared-bindings/microcontroller/microcontroller.h"
#include "py/runtime.h"

static void delay(bitbangio_i2c_obj_t *self) {
    if (self->us_delay > 0) {
        common_hal_mcu_delay_us(self->us_delay);
    }
}

static bool release(zk_obj_t line) {
    return digitalinout_protocol_switch_to_output(line, true, DRIVE_MODE_OPEN_DRAIN) == DIGITALINOUT_OK;
}

static bool low(zk_obj_t line) {
    return digitalinout_protocol_switch_to_output(line, false, DRIVE_MODE_OPEN_DRAIN) == DIGITALINOUT_OK;
}

static bool read_sda(bitbangio_i2c_obj_t *self, bool *value) {
    if (digitalinout_protocol_switch_to_input(self->sda, PULL_UP) != DIGITALINOUT_OK) {
        return false;
    }
    *value = digitalinout_protocol_get_value(self->sda);
    return release(self->sda);
}

// Releases SCL and waits while the target holds it low.
static bool release_scl(bitbangio_i2c_obj_t *self) {
    if (!release(self->scl)) {
        return false;
    }
    delay(self);
    if (digitalinout_protocol_switch_to_input(self->scl, PULL_UP) != DIGITALINOUT_OK) {
        return false;
    }
    uint32_t polls = 0;
    for (; polls < self->us_timeout; polls++) {
        if (digitalinout_protocol_get_value(self->scl)) {
            break;
        }
        common_hal_mcu_delay_us(1);
    }
    if (!release(self->scl)) {
        return false;
    }
    if (polls >= self->us_timeout) {
        zk_raise_msg_varg(&zk_type_TimeoutError, ZK_ERROR_TEXT("%q too long"), ZK_QSTR_timeout);
    }
    return true;
}

static bool start(bitbangio_i2c_obj_t *self) {
    if (!release(self->sda)) return false;
    delay(self);
    if (!release_scl(self)) return false;
    if (!low(self->sda)) return false;
    delay(self);
    return true;
}

static bool stop(bitbangio_i2c_obj_t *self) {
    delay(self);
    if (!low(self->sda)) return false;
    delay(self);
    if (!release_scl(self)) return false;
    if (!release(self->sda)) return false;
    delay(self);
    return true;
}

// Sends a byte; *ack tells whether the target acknowledged it.
static bool write_byte(bitbangio_i2c_obj_t *self, uint8_t byte, bool *ack) {
    delay(self);
    if (!low(self->scl)) return false;
    for (int i = 7; i >= 0; i--) {
        bool ok = (byte >> i) & 1 ? release(self->sda) : low(self->sda);
        if (!ok) return false;
        delay(self);
        if (!release_scl(self) || !low(self->scl)) return false;
    }
    if (!release(self->sda)) return false;
    delay(self);
    if (!release_scl(self)) return false;
    bool sda_level;
    if (!read_sda(self, &sda_level)) return false;
    delay(self);
    if (!low(self->scl)) return false;
    *ack = !sda_level;
    return true;
}

void shared_module_bitbangio_i2c_construct(bitbangio_i2c_obj_t *self, zk_obj_t scl, bool own_scl, zk_obj_t sda,
                                           bool own_sda, uint32_t frequency, uint32_t us_timeout) {
    self->scl = scl;
    self->sda = sda;
    self->own_scl = own_scl;
    self->own_sda = own_sda;
    self->us_delay = frequency == 0 ? 0 : frequency <= 500000 ? 500000 / frequency : 1;
    self->us_timeout = us_timeout;
    self->locked = false;
    // The lines are given back whichever way the first stop fails (a held clock raises).
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        bool ok = release(scl) && release(sda) && stop(self);
        nlr_pop();
        if (ok) {
            return;
        }
        shared_module_bitbangio_i2c_deinit(self);
        zk_raise_OSError(5);
    }
    shared_module_bitbangio_i2c_deinit(self);
    nlr_jump(nlr.ret_val);
}

bool shared_module_bitbangio_i2c_deinited(bitbangio_i2c_obj_t *self) {
    return self->sda == ZK_OBJ_NULL;
}

void shared_module_bitbangio_i2c_deinit(bitbangio_i2c_obj_t *self) {
    if (shared_module_bitbangio_i2c_deinited(self)) {
        return;
    }
    if (self->own_scl) {
        digitalinout_protocol_deinit(self->scl);
    }
    if (self->own_sda) {
        digitalinout_protocol_deinit(self->sda);
    }
    self->scl = self->sda = ZK_OBJ_NULL;
}

bool shared_module_bitbangio_i2c_try_lock(bitbangio_i2c_obj_t *self) {
    bool got = false;
    common_hal_mcu_disable_interrupts();
    if (!self->locked) {
        self->locked = true;
        got = true;
    }
    common_hal_mcu_enable_interrupts();
    return got;
}

bool shared_module_bitbangio_i2c_has_lock(bitbangio_i2c_obj_t *self) {
    return self->locked;
}

void shared_module_bitbangio_i2c_unlock(bitbangio_i2c_obj_t *self) {
    self->locked = false;
}

bool shared_module_bitbangio_i2c_probe(bitbangio_i2c_obj_t *self, uint8_t addr) {
    bool ack = false;
    if (!start(self) || !write_byte(self, (uint8_t)(addr << 1), &ack) || !stop(self)) {
        zk_raise_OSError(5);
    }
    return ack;
}

uint8_t shared_module_bitbangio_i2c_write(bitbangio_i2c_obj_t *self, uint16_t addr, const uint8_t *data, size_t len,
                                          bool transmit_stop_bit) {
    bool ack;
    if (!start(self)) {
        return 5;
    }
    uint8_t status = 0;
    if (!write_byte(self, (uint8_t)(addr << 1), &ack)) {
        status = 5;
    } else if (!ack) {
        status = 19;
    } else {
        for (size_t i = 0; i < len; i++) {
            if (!write_byte(self, data[i], &ack) || !ack) {
                status = 5;
                break;
            }
        }
    }
    if (transmit_stop_bit || status != 0) {
        stop(self);
    }
    return status;
}

uint8_t shared_module_bitbangio_i2c_read(bitbangio_i2c_obj_t *self, uint16_t addr, uint8_t *data, size_t len) {
    bool ack;
    if (!start(self)) {
        return 5;
    }
    if (!write_byte(self, (uint8_t)((addr << 1) | 1), &ack) || !ack) {
        stop(self);
        return 19;
    }
    for (size_t i = 0; i < len; i++) {
        delay(self);
        if (!low(self->scl)) {
            stop(self);
            return 5;
        }
        delay(self);
        uint8_t byte = 0;
        for (int b = 0; b < 8; b++) {
            bool level;
            if (!release_scl(self) || !read_sda(self, &level) || !low(self->scl)) {
                stop(self);
                return 5;
            }
            byte = (uint8_t)((byte << 1) | (level ? 1 : 0));
            delay(self);
        }
        data[i] = byte;
        // Every byte but the last is acknowledged; the last gets its clock with SDA high.
        if (i + 1 < len && !low(self->sda)) {
            stop(self);
            return 5;
        }
        delay(self);
        if (!release_scl(self) || !low(self->scl) || !release(self->sda)) {
            stop(self);
            return 5;
        }
    }
    stop(self);
    return 0;
}
