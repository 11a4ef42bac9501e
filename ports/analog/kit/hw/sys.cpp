// System control of the MAX32690 over the global control registers: the GPIO clocks and
// the system reset. Clock sources, the other peripherals' clocks and resets and the
// serial number are not supported on this build until they can be checked on hardware.
#include "mxc_sys.h"
#include "mxc_errors.h"

#define REG32(addr) (*(volatile uint32_t *)(addr))
static constexpr uint32_t GCR_RST0 = MXC_BASE_GCR + 0x04;
static constexpr uint32_t GCR_PCLKDIS0 = MXC_BASE_GCR + 0x24;
static constexpr uint32_t RST0_SYS = 1u << 31;

// Clock-disable bit of a peripheral in PCLKDIS0, or -1 when this build does not drive it
// (ports 2-4 sit in the always-on domain and are clocked from reset).
static int pclkdis0_bit(mxc_sys_periph_clock_t clock) {
    switch (clock) {
        case MXC_SYS_PERIPH_CLOCK_GPIO0: return 0;
        case MXC_SYS_PERIPH_CLOCK_GPIO1: return 1;
        default: return -1;
    }
}

static int rst0_bit(mxc_sys_reset_t reset) {
    switch (reset) {
        case MXC_SYS_RESET0_GPIO0: return 2;
        case MXC_SYS_RESET0_GPIO1: return 3;
        case MXC_SYS_RESET0_SYS: return 31;
        default: return -1;
    }
}

int MXC_SYS_GetUSN(uint8_t *usn, uint8_t *checksum) {
    (void)usn;
    (void)checksum;
    return E_NOT_SUPPORTED;
}

int MXC_SYS_ClockSourceEnable(mxc_sys_system_clock_t clock) {
    // The primary oscillator runs the core from start-up.
    return clock == MXC_SYS_CLOCK_IPO ? E_NO_ERROR : E_NOT_SUPPORTED;
}

int MXC_SYS_ClockSourceDisable(mxc_sys_system_clock_t clock) {
    (void)clock;
    return E_NOT_SUPPORTED;
}

int MXC_SYS_Clock_Timeout(uint32_t ready) {
    (void)ready;
    return E_NOT_SUPPORTED;
}

void MXC_SYS_ClockEnable(mxc_sys_periph_clock_t clock) {
    int bit = pclkdis0_bit(clock);
    if (bit >= 0) {
        REG32(GCR_PCLKDIS0) &= ~(1u << bit);
    }
}

void MXC_SYS_ClockDisable(mxc_sys_periph_clock_t clock) {
    int bit = pclkdis0_bit(clock);
    if (bit >= 0) {
        REG32(GCR_PCLKDIS0) |= 1u << bit;
    }
}

int MXC_SYS_IsClockEnabled(mxc_sys_periph_clock_t clock) {
    int bit = pclkdis0_bit(clock);
    if (bit < 0) {
        return clock <= MXC_SYS_PERIPH_CLOCK_GPIO4;
    }
    return !(REG32(GCR_PCLKDIS0) & (1u << bit));
}

// Starts the reset and waits until the hardware clears the bit again.
void MXC_SYS_Reset_Periph(mxc_sys_reset_t reset) {
    int bit = rst0_bit(reset);
    if (bit < 0) {
        return;
    }
    REG32(GCR_RST0) = 1u << bit;
    if ((1u << bit) == RST0_SYS) {
        for (;;) {
        }
    }
    for (uint32_t guard = 0; (REG32(GCR_RST0) & (1u << bit)) && guard < 1000000u; guard++) {
    }
}
