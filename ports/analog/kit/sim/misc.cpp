// Flash controller, instruction cache, random generator, system control and delays of the
// chip kit over the chip model.
#include "flc.h"
#include "icc.h"
#include "trng.h"
#include "mxc_sys.h"
#include "mxc_delay.h"
#include "sim/chip/chip.h"
#include <string.h>

// ---- flash ----
int MXC_FLC_Init(void) {
    return E_NO_ERROR;
}

int MXC_FLC_Busy(void) {
    return E_NO_ERROR;
}

int MXC_FLC_PageErase(uint32_t address) {
    return sim_flash_erase_page(address);
}

int MXC_FLC_MassErase(void) {
    // Erases page by page from the base and stops at the first error, so a failure leaves the
    // earlier pages already erased.
    for (uint32_t a = MXC_FLASH_MEM_BASE; a < MXC_FLASH_MEM_BASE + MXC_FLASH_MEM_SIZE; a += MXC_FLASH_PAGE_SIZE) {
        int err = sim_flash_erase_page(a);
        if (err != E_NO_ERROR) {
            return err;
        }
    }
    return E_NO_ERROR;
}

int MXC_FLC_Write(uint32_t address, uint32_t length, uint32_t *buffer) {
    // A null buffer is accepted only together with a zero length; that pair goes on to
    // sim_flash_program.
    if (buffer == NULL && length != 0) {
        return E_NULL_PTR;
    }
    return sim_flash_program(address, (const uint8_t *)buffer, length);
}

int MXC_FLC_Write32(uint32_t address, uint32_t data) {
    // The low two bits must be clear: an address ending in 0x6 gives 6 & 3 = 2 and is refused
    // before anything is programmed.
    if (address & 3) {
        return E_BAD_PARAM;
    }
    return sim_flash_program(address, (const uint8_t *)&data, 4);
}

int MXC_FLC_Write128(uint32_t address, uint32_t *data) {
    if (address & 15) {
        return E_BAD_PARAM;
    }
    return sim_flash_program(address, (const uint8_t *)data, 16);
}

void MXC_FLC_Read(int address, void *buffer, int len) {
    // A zero or negative length copies nothing; without the test, a negative one would become a
    // huge size_t.
    if (len > 0) {
        // Going through uint32_t keeps an address with its top bit set from being sign-extended
        // where pointers are 64 bits wide.
        memcpy(buffer, (const void *)(uintptr_t)(uint32_t)address, (size_t)len);
    }
}

// ---- instruction cache ----
void MXC_ICC_Enable(mxc_icc_regs_t *icc) {
    // Sets bits 0 and 16 together, while MXC_ICC_Disable clears only bit 0, so bit 16 stays set
    // after a disable.
    icc->ctrl = icc->ctrl | 1u | (1u << 16);
}

void MXC_ICC_Disable(mxc_icc_regs_t *icc) {
    icc->ctrl = icc->ctrl & ~1u;
}

void MXC_ICC_Flush(mxc_icc_regs_t *icc) {
    icc->invalidate = 1;
}

// ---- random generator ----
int MXC_TRNG_Init(void) {
    MXC_SYS_ClockEnable(MXC_SYS_PERIPH_CLOCK_TRNG);
    return E_NO_ERROR;
}

int MXC_TRNG_Shutdown(void) {
    MXC_SYS_ClockDisable(MXC_SYS_PERIPH_CLOCK_TRNG);
    return E_NO_ERROR;
}

int MXC_TRNG_RandomInt(void) {
    return (int)sim_trng_next();
}

int MXC_TRNG_Random(uint8_t *data, uint32_t len) {
    if (data == NULL) {
        return E_NULL_PTR;
    }
    // Each draw supplies up to four bytes, lowest first: for len 6 the second draw fills data[4]
    // and data[5] and its upper half is dropped.
    for (uint32_t i = 0; i < len; i += 4) {
        uint32_t r = sim_trng_next();
        for (uint32_t k = 0; k < 4 && i + k < len; k++) {
            data[i + k] = (uint8_t)(r >> (8 * k));
        }
    }
    return E_NO_ERROR;
}

void MXC_TRNG_Handler(void) {
}

// ---- system control ----
static uint32_t clock_sources_on = 1u << MXC_SYS_CLOCK_IPO;
// One bit per peripheral clock, at the position of its enum value.
static uint32_t periph_clocks_on;

int MXC_SYS_GetUSN(uint8_t *usn, uint8_t *checksum) {
    if (usn == NULL) {
        return E_NULL_PTR;
    }
    memcpy(usn, sim_board->usn, MXC_SYS_USN_LEN);
    if (checksum != NULL) {
        // The checksum is optional, and a caller that passes a buffer gets zeros.
        memset(checksum, 0, MXC_SYS_USN_CHECKSUM_LEN);
    }
    return E_NO_ERROR;
}

int MXC_SYS_ClockSourceEnable(mxc_sys_system_clock_t clock) {
    // The unsigned cast turns a negative value into a large one, so this one test keeps the shift
    // below in range.
    if ((unsigned)clock >= MXC_SYS_CLOCK_COUNT) {
        return E_BAD_PARAM;
    }
    clock_sources_on |= 1u << clock;
    return E_NO_ERROR;
}

int MXC_SYS_ClockSourceDisable(mxc_sys_system_clock_t clock) {
    // The IPO source is on from the start and cannot be turned off here.
    if ((unsigned)clock >= MXC_SYS_CLOCK_COUNT || clock == MXC_SYS_CLOCK_IPO) {
        return E_BAD_PARAM;
    }
    clock_sources_on &= ~(1u << clock);
    return E_NO_ERROR;
}

int MXC_SYS_Clock_Timeout(uint32_t ready) {
    (void)ready;
    return E_NO_ERROR;
}

void MXC_SYS_ClockEnable(mxc_sys_periph_clock_t clock) {
    // There is no return code, so an out-of-range clock is ignored silently.
    if ((unsigned)clock < MXC_SYS_PERIPH_CLOCK_COUNT) {
        periph_clocks_on |= 1u << clock;
    }
}

void MXC_SYS_ClockDisable(mxc_sys_periph_clock_t clock) {
    if ((unsigned)clock < MXC_SYS_PERIPH_CLOCK_COUNT) {
        periph_clocks_on &= ~(1u << clock);
    }
}

int MXC_SYS_IsClockEnabled(mxc_sys_periph_clock_t clock) {
    return (unsigned)clock < MXC_SYS_PERIPH_CLOCK_COUNT && (periph_clocks_on & (1u << clock)) ? 1 : 0;
}

void MXC_SYS_Reset_Periph(mxc_sys_reset_t reset) {
    if (reset == MXC_SYS_RESET0_SYS) {
        sim_reset(SIM_RESET_SYSTEM);
    }
    // Other blocks come back in their reset state through their own models.
}

// ---- delays ----
int MXC_Delay(uint32_t us) {
    // Widened before multiplying: 5,000,000 us becomes 5,000,000,000, which would not fit in 32
    // bits.
    sim_spend((uint64_t)us * 1000u);
    return E_NO_ERROR;
}
