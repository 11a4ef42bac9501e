// Nestable interrupt disable of the processor (shared by the supervisor and the
// microcontroller module).
#include "py/scheduler.h"
#include "supervisor/shared/safe_mode.h"
#include "mxc_device.h"

static uint32_t nesting_count;

void common_hal_mcu_disable_interrupts(void) {
    __disable_irq();
    __DMB();
    nesting_count++;
}

void common_hal_mcu_enable_interrupts(void) {
    if (nesting_count == 0) {
        reset_into_safe_mode(SAFE_MODE_INTERRUPT_ERROR);
    }
    nesting_count--;
    if (nesting_count > 0) {
        return;
    }
    __DMB();
    __enable_irq();
}
