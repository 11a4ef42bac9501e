// busio.SPI on the MAX32690's SPI controllers.
#include "shared-bindings/busio/busio.h"
#include "ports/analog/common-hal/busio/pin_tables.h"
#include "py/runtime.h"
#include "spi.h"
#include "gpio.h"

// Drives SPI as a master through the MXC driver, with clock and both data lines taken from one
// port. Construct picks and starts a controller, configure adjusts rate, word size and clock mode,
// and the three transfer calls differ only in which buffers they hand to a shared helper.
// spi_active holds one bit per controller in use, set at the end of construct and cleared by
// deinit. A null sck marks an object as released.
static uint8_t spi_active;

void common_hal_busio_spi_construct(busio_spi_obj_t *self, const mcu_pin_obj_t *sck, const mcu_pin_obj_t *mosi,
                                    const mcu_pin_obj_t *miso, bool half_duplex) {
    (void)half_duplex;
    if (sck == NULL || mosi == NULL || miso == NULL) {
        zk_raise_NotImplementedError(ZK_ERROR_TEXT("SPI needs MOSI, MISO, and SCK"));
    }
    uint32_t mask = sck->mask | mosi->mask | miso->mask;
    // One port and one combined mask describe a pin set, so three pins spread over two ports can
    // never match.
    bool one_port = sck->port == mosi->port && miso->port == mosi->port;
    int id = one_port ? busio_find_set(busio_spi_sets, 5, mosi->port, mask) : -1;
    if (id < 0) {
        raise_ValueError_invalid_pins();
    }
    if (spi_active & (1u << id)) {
        zk_raise_ValueError_varg(ZK_ERROR_TEXT("%q in use"), ZK_QSTR_SPI);
    }
    mxc_spi_regs_t *regs = MXC_SPI_GET_SPI(id);
    mxc_spi_pins_t pins = {};
    pins.clock = true;
    pins.miso = true;
    pins.mosi = true;
    pins.vddioh = true;
    // Starts at 1 MHz until configure is called. The pins are claimed only after this succeeds, so
    // the exception leaves no claim behind.
    if (MXC_SPI_Init(regs, 1, MXC_SPI_INTERFACE_STANDARD, 1, 1, 1000000, pins) != E_NO_ERROR) {
        zk_raise_RuntimeError_varg(ZK_ERROR_TEXT("%q init failed"), ZK_QSTR_SPI);
    }
    mxc_gpio_regs_t *port = MXC_GPIO_GET_GPIO(sck->port);
    MXC_GPIO_SetVSSEL(port, MXC_GPIO_VSSEL_VDDIOH, sck->mask | mosi->mask | miso->mask | 1u);
    common_hal_mcu_pin_claim(sck);
    common_hal_mcu_pin_claim(mosi);
    common_hal_mcu_pin_claim(miso);
    self->spi_id = (uint8_t)id;
    self->spi_regs = regs;
    self->sck = sck;
    self->mosi = mosi;
    self->miso = miso;
    self->nss = NULL;
    // The rate is read back from the controller, since the divided clock may differ from the rate
    // requested.
    self->baudrate = MXC_SPI_GetFrequency(regs);
    self->prescaler = 0;
    self->polarity = 0;
    self->phase = 0;
    self->bits = 8;
    self->has_lock = false;
    spi_active |= (uint8_t)(1u << id);
}

bool common_hal_busio_spi_deinited(busio_spi_obj_t *self) {
    return self->sck == NULL;
}

void common_hal_busio_spi_deinit(busio_spi_obj_t *self) {
    // Makes a second deinit harmless to a new owner: without it, the stale spi_id would shut down
    // and free a controller that another object may hold by then.
    if (common_hal_busio_spi_deinited(self)) {
        return;
    }
    MXC_SPI_Shutdown((mxc_spi_regs_t *)self->spi_regs);
    common_hal_reset_pin(self->mosi);
    common_hal_reset_pin(self->miso);
    common_hal_reset_pin(self->sck);
    common_hal_reset_pin(self->nss);
    self->mosi = self->miso = self->sck = self->nss = NULL;
    spi_active &= (uint8_t)~(1u << self->spi_id);
}

bool common_hal_busio_spi_configure(busio_spi_obj_t *self, uint32_t baudrate, uint8_t polarity, uint8_t phase, uint8_t bits) {
    mxc_spi_regs_t *regs = (mxc_spi_regs_t *)self->spi_regs;
    if (MXC_SPI_SetFrequency(regs, baudrate) != E_NO_ERROR) {
        zk_raise_ValueError_varg(ZK_ERROR_TEXT("%q out of range"), ZK_QSTR_baudrate);
    }
    // The driver can settle on a rate above the request, which could overrun a device's limit, so
    // the result is checked and lowered when needed.
    if (MXC_SPI_GetFrequency(regs) > baudrate) {
        // Search for the highest request whose produced rate stays at or below the asked one.
        uint32_t lo = 1, hi = baudrate;
        // Each round halves the gap between lo, the best request so far, and hi, one that was
        // refused or ran too fast. With baudrate 1000 the first mid is 1 + 999 / 2 = 500; if that
        // is accepted, lo becomes 500 and the next mid is 750. It ends when the two are
        // neighbours.
        while (hi - lo > 1) {
            uint32_t mid = lo + (hi - lo) / 2;
            if (MXC_SPI_SetFrequency(regs, mid) == E_NO_ERROR && MXC_SPI_GetFrequency(regs) <= baudrate) {
                lo = mid;
            } else {
                hi = mid;
            }
        }
        // The last probe may have been a rejected mid, so the accepted request has to be set
        // again.
        MXC_SPI_SetFrequency(regs, lo);
    }
    self->baudrate = MXC_SPI_GetFrequency(regs);
    int r = MXC_SPI_SetDataSize(regs, bits);
    if (r == E_BAD_PARAM) {
        zk_raise_ValueError_varg(ZK_ERROR_TEXT("%q out of range"), ZK_QSTR_bits);
    } else if (r == E_BAD_STATE) {
        zk_raise_RuntimeError(ZK_ERROR_TEXT("Invalid state"));
    }
    // Polarity is the high bit and phase the low bit of the mode number: polarity 1 with phase 0
    // gives mode 2.
    if (MXC_SPI_SetMode(regs, (mxc_spi_mode_t)(polarity * 2 + phase)) != E_NO_ERROR) {
        zk_raise_ValueError(ZK_ERROR_TEXT("Failed to set SPI Clock Mode"));
    }
    // Recorded only after the controller has taken the word size and mode, so an exception above
    // leaves these three fields at their former values.
    self->polarity = polarity;
    self->phase = phase;
    self->bits = bits;
    return true;
}

bool common_hal_busio_spi_try_lock(busio_spi_obj_t *self) {
    self->has_lock = true;
    return true;
}

bool common_hal_busio_spi_has_lock(busio_spi_obj_t *self) {
    return self->has_lock;
}

void common_hal_busio_spi_unlock(busio_spi_obj_t *self) {
    self->has_lock = false;
}

static bool transaction(busio_spi_obj_t *self, const uint8_t *out, uint8_t *in, size_t len, uint8_t dummy) {
    // An empty transfer counts as success and never reaches the driver.
    if (len == 0) {
        return true;
    }
    mxc_spi_req_t req = {};
    req.spi = (mxc_spi_regs_t *)self->spi_regs;
    req.ssIdx = 0;
    req.ssDeassert = 1;
    req.txData = (uint8_t *)out;
    req.rxData = in;
    // A missing buffer gets length zero: a 4-byte write has txLen 4 and rxLen 0. For a 4-byte
    // read, txLen is first 0 and then raised to 4 below, because a master must clock out a byte
    // for each one it receives.
    req.txLen = out != NULL ? (uint32_t)len : 0;
    req.rxLen = in != NULL ? (uint32_t)len : 0;
    req.txDummyValue = dummy;
    if (out == NULL) {
        req.txLen = (uint32_t)len;   // the dummy byte goes out for every byte read
    }
    return MXC_SPI_MasterTransaction(&req) == E_NO_ERROR;
}

bool common_hal_busio_spi_write(busio_spi_obj_t *self, const uint8_t *data, size_t len) {
    return transaction(self, data, NULL, len, 0xFF);
}

bool common_hal_busio_spi_read(busio_spi_obj_t *self, uint8_t *data, size_t len, uint8_t write_value) {
    return transaction(self, NULL, data, len, write_value);
}

bool common_hal_busio_spi_transfer(busio_spi_obj_t *self, const uint8_t *out, uint8_t *in, size_t len) {
    return transaction(self, out, in, len, 0xFF);
}

uint32_t common_hal_busio_spi_get_frequency(busio_spi_obj_t *self) {
    // Gives the rate the controller reported, which can be lower than the one passed to configure.
    return self->baudrate;
}
