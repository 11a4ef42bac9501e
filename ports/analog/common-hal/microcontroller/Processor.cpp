// The processor of the microcontroller module: clock, reset reason, serial number,
// busy waits, resets.
#include "shared-bindings/microcontroller/microcontroller.h"
#include "supervisor/shared/safe_mode.h"
#include "supervisor/port.h"
#include "mxc_device.h"
#include "mxc_delay.h"
#include "mxc_sys.h"
#include <string.h>

// Answers for clock, reset reason, serial number and delays, and resets the chip. A bootloader
// request is only remembered in this flag until common_hal_mcu_reset runs, whereas a safe-mode
// request is handed on at once.
static bool next_reset_to_bootloader;

uint32_t common_hal_mcu_processor_get_frequency(void) {
    return SystemCoreClock;
}

mcu_reset_reason_t common_hal_mcu_processor_get_reset_reason(void) {
    return RESET_REASON_UNKNOWN;   // this chip does not tell
}

void common_hal_mcu_processor_get_uid(uint8_t raw[13]) {
    if (MXC_SYS_GetUSN(raw, NULL) != E_NO_ERROR) {
        // On failure the caller gets 13 zero bytes, not whatever the buffer held before.
        memset(raw, 0, 13);
    }
}

void common_hal_mcu_delay_us(uint32_t us) {
    MXC_Delay(us);
}

void common_hal_mcu_on_next_reset(mcu_runmode_t mode) {
    if (mode == RUNMODE_SAFE_MODE) {
        safe_mode_on_next_reset(SAFE_MODE_PROGRAMMATIC);
    } else if (mode == RUNMODE_BOOTLOADER) {
        next_reset_to_bootloader = true;
    }
}

void common_hal_mcu_reset(void) {
    if (next_reset_to_bootloader) {
        reset_to_bootloader();
    }
    reset_cpu();
}
