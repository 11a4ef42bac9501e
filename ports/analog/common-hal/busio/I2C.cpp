// busio.I2C on the MAX32690's I2C controllers.
#include "shared-bindings/busio/busio.h"
#include "ports/analog/common-hal/busio/pin_tables.h"
#include "py/runtime.h"
#include "i2c.h"

// Drives I2C as bus master through the MXC driver: a pin pair selects the controller, construct
// sets it up and claims it, and reads, writes and combined transfers go through one shared helper.
// i2c_active holds one bit per controller in use, set as construct succeeds and cleared by deinit,
// so two objects cannot own the same controller. A null sda marks an object as released. The
// address probe bypasses the helper and works on the FIFO and flags directly.
static uint8_t i2c_active;

void common_hal_busio_i2c_construct(busio_i2c_obj_t *self, const mcu_pin_obj_t *scl, const mcu_pin_obj_t *sda,
                                    uint32_t frequency, uint32_t timeout) {
    uint32_t mask = scl->mask | sda->mask;
    // A set is looked up by one port and a combined pin mask, so pins on different ports fail at
    // once. The alternate table is tried only when the main one has no match.
    int id = scl->port == sda->port ? busio_find_set(busio_i2c_main, 3, sda->port, mask) : -1;
    if (id < 0 && scl->port == sda->port) {
        id = busio_find_set(busio_i2c_alt, 3, sda->port, mask);
    }
    if (id < 0) {
        raise_ValueError_invalid_pins();
    }
    // Tested before any pin is claimed or register touched, so a refusal leaves the present owner
    // of the controller undisturbed.
    if (i2c_active & (1u << id)) {
        zk_raise_ValueError_varg(ZK_ERROR_TEXT("%q in use"), ZK_QSTR_I2C);
    }
    mxc_i2c_regs_t *regs = MXC_I2C_GET_I2C(id);
    self->i2c_id = (uint8_t)id;
    self->i2c_regs = regs;
    self->scl = scl;
    self->sda = sda;
    common_hal_mcu_pin_claim(scl);
    common_hal_mcu_pin_claim(sda);
    MXC_I2C_ClearFlags(regs, 0xFFFFFFFFu, 0xFFFFFFFFu);
    MXC_I2C_Shutdown(regs);
    int err = MXC_I2C_Init(regs, 1, 0);
    // Holds the init error or the result of setting the frequency, so one negative test covers
    // both failures; err still tells afterwards which of the two exceptions to raise.
    int produced = err == E_NO_ERROR ? MXC_I2C_SetFrequency(regs, frequency) : err;
    if (produced < 0) {
        // Nothing is left claimed when the controller cannot run as asked.
        MXC_I2C_Shutdown(regs);
        common_hal_reset_pin(scl);
        common_hal_reset_pin(sda);
        // With sda null the object counts as released, so a later deinit returns early instead of
        // resetting the pins again.
        self->scl = self->sda = NULL;
        if (err != E_NO_ERROR) {
            zk_raise_RuntimeError_varg(ZK_ERROR_TEXT("%q init failed"), ZK_QSTR_I2C);
        }
        zk_raise_ValueError_varg(ZK_ERROR_TEXT("%q out of range"), ZK_QSTR_frequency);
    }
    self->frequency = (int32_t)frequency;
    i2c_active |= (uint8_t)(1u << id);
    // Values above 100 fall back to 1: 100 is kept, 101 becomes 1.
    self->timeout = timeout <= 100 ? timeout : 1;
    self->has_lock = false;
}

bool common_hal_busio_i2c_deinited(busio_i2c_obj_t *self) {
    return self->sda == NULL;
}

void common_hal_busio_i2c_deinit(busio_i2c_obj_t *self) {
    if (common_hal_busio_i2c_deinited(self)) {
        return;
    }
    // The controller stops before its pins are given back, and the pins are reset before the
    // pointers to them are cleared.
    MXC_I2C_Shutdown((mxc_i2c_regs_t *)self->i2c_regs);
    common_hal_reset_pin(self->scl);
    common_hal_reset_pin(self->sda);
    self->scl = NULL;
    self->sda = NULL;
    i2c_active &= (uint8_t)~(1u << self->i2c_id);
}

bool common_hal_busio_i2c_try_lock(busio_i2c_obj_t *self) {
    mxc_i2c_regs_t *regs = (mxc_i2c_regs_t *)self->i2c_regs;
    // The lock is granted only while the controller reports the bus idle; a refused call leaves
    // has_lock as it was.
    if (regs->status & MXC_F_I2C_STATUS_BUSY) {
        return false;
    }
    self->has_lock = true;
    return true;
}

bool common_hal_busio_i2c_has_lock(busio_i2c_obj_t *self) {
    return self->has_lock;
}

void common_hal_busio_i2c_unlock(busio_i2c_obj_t *self) {
    self->has_lock = false;
}

// The waits for the acknowledge and the idle bus are bounded, so a bus held by a broken
// device ends as "no answer" instead of stalling the interpreter.
#define PROBE_POLLS 1000000u

bool common_hal_busio_i2c_probe(busio_i2c_obj_t *self, uint8_t addr) {
    mxc_i2c_regs_t *regs = (mxc_i2c_regs_t *)self->i2c_regs;
    if (!(regs->ctrl & MXC_F_I2C_CTRL_MST_MODE)) {
        return false;
    }
    MXC_I2C_ClearRXFIFO(regs);
    MXC_I2C_ClearTXFIFO(regs);
    MXC_I2C_ClearFlags(regs, 0xFFFFFFFFu, 0xFFFFFFFFu);
    // The address byte carries the 7-bit address above a zero direction bit, which means write:
    // 0x3C goes out as 0x78. It is queued before the start condition so that it is the first byte
    // sent.
    regs->fifo = (uint32_t)(addr << 1) & 0xFF;
    MXC_I2C_Start(regs);
    for (uint32_t n = 0; n < PROBE_POLLS && !(regs->intfl0 & (MXC_F_I2C_INTFL0_ADDR_ACK | MXC_F_I2C_INTFL0_ADDR_NACK_ERR)); n++) {
    }
    // Running out of polls leaves this flag clear, so silence and a refused address both give
    // false. It must be read before the flags are cleared below.
    bool ack = (regs->intfl0 & MXC_F_I2C_INTFL0_ADDR_ACK) != 0;
    // The stop is sent after either outcome, so that the bus is released before the next transfer.
    MXC_I2C_Stop(regs);
    for (uint32_t n = 0; n < PROBE_POLLS && (regs->status & MXC_F_I2C_STATUS_BUSY); n++) {
    }
    MXC_I2C_ClearFlags(regs, 0xFFFFFFFFu, 0xFFFFFFFFu);
    return ack;
}

static uint8_t transaction(busio_i2c_obj_t *self, uint16_t addr, uint8_t *tx, size_t tx_len, uint8_t *rx, size_t rx_len) {
    mxc_i2c_req_t req = {};
    req.i2c = (mxc_i2c_regs_t *)self->i2c_regs;
    req.addr = addr;
    req.tx_buf = tx;
    req.tx_len = (unsigned int)tx_len;
    req.rx_buf = rx;
    req.rx_len = (unsigned int)rx_len;
    req.restart = 0;
    // Every driver error is folded into the single code 5; zero means the whole transaction
    // succeeded.
    return MXC_I2C_MasterTransaction(&req) == E_NO_ERROR ? 0 : 5;
}

uint8_t common_hal_busio_i2c_write(busio_i2c_obj_t *self, uint16_t addr, const uint8_t *data, size_t len) {
    return transaction(self, addr, (uint8_t *)data, len, NULL, 0);
}

uint8_t common_hal_busio_i2c_read(busio_i2c_obj_t *self, uint16_t addr, uint8_t *data, size_t len) {
    return transaction(self, addr, NULL, 0, data, len);
}

uint8_t common_hal_busio_i2c_write_read(busio_i2c_obj_t *self, uint16_t addr, uint8_t *out, size_t out_len,
                                        uint8_t *in, size_t in_len) {
    // Both buffers travel in one request, so the write and the read form a single transaction.
    return transaction(self, addr, out, out_len, in, in_len);
}
