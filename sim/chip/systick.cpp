// The processor's system tick (a 1 kHz interrupt on this board), the system control
// block's reset request, and the core clock.
#include "sim/chip/chip.h"

uint32_t SystemCoreClock = 120000000u;

void SystemInit(void) {
}

void SystemCoreClockUpdate(void) {
}

static bool tick_on;
static uint64_t tick_period_ns, tick_next_ns;

uint32_t SysTick_Config(uint32_t ticks) {
    if (ticks == 0 || ticks > 0x01000000u) {
        return 1;
    }
    tick_period_ns = (uint64_t)ticks * 1000000000ull / SystemCoreClock;
    if (tick_period_ns == 0) {
        tick_period_ns = 1;
    }
    tick_next_ns = sim_peek_now() + tick_period_ns;
    tick_on = true;
    return 0;
}

void SysTick_Disable(void) {
    tick_on = false;
}

// Ticks that pass while the processor waits coalesce into one pending interrupt, as a
// pending bit does; the tick is not a reason to leave idle in virtual time.
static void systick_update(uint64_t now) {
    if (tick_on && now >= tick_next_ns) {
        tick_next_ns += ((now - tick_next_ns) / tick_period_ns + 1) * tick_period_ns;
        sim_irq_set_pending(SysTick_IRQn);
    }
}

const sim_model_t sim_model_systick = {"systick", 0, 0, NULL, NULL, NULL, systick_update, NULL};

mxc_scb_regs_t sim_scb;

void sim_scb_write(uint32_t *stored, uint32_t value) {
    if ((value >> SCB_AIRCR_VECTKEY_Pos) == 0x05FAu && (value & SCB_AIRCR_SYSRESETREQ_Msk)) {
        sim_reset(SIM_RESET_SYSTEM);
    }
    *stored = (*stored & ~SCB_AIRCR_PRIGROUP_Msk) | (value & SCB_AIRCR_PRIGROUP_Msk);
}
