// The port boundary of the MAX32690: start-up, the port heap over the chip's SRAM layout,
// the saved word, ticks from the RTC, idle and resets.
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"
#include "py/gc.h"
#include "py/scheduler.h"
#include "lib/tlsf/tlsf.h"
#include "mxc_device.h"
#include "gpio.h"
#include "rtc.h"
#include "trng.h"
#include "mxc_sys.h"

// SRAM layout: the static data's share, the saved word, the port heap, the stack.
#define SRAM_STATIC_END 0x200084BCu
#define SAVED_WORD_ADDR 0x200084BCu
#define HEAP_START 0x200084C0u
#define STACK_BOTTOM 0x200F9C00u
#define STACK_TOP 0x20100000u

static_assert(STACK_BOTTOM - HEAP_START == 988992u, "port heap size");
static_assert(STACK_TOP - STACK_BOTTOM == 25600u, "stack size");

volatile uint32_t system_ticks;

extern "C" void SysTick_Handler(void) {
    system_ticks = system_ticks + 1;
}

// Acknowledges the ready, time-of-day and sub-second alarm flags, nothing more.
extern "C" void RTC_IRQHandler(void) {
    MXC_RTC_ClearFlags(MXC_F_RTC_CTRL_RDY | MXC_F_RTC_CTRL_TOD_ALARM | MXC_F_RTC_CTRL_SSEC_ALARM);
}

safe_mode_t port_init(void) {
    MXC_NVIC_SetVector(SysTick_IRQn, SysTick_Handler);
    SysTick_Config(SystemCoreClock / 1000);
    NVIC_SetPriority(SysTick_IRQn, 7);
    for (int port = 0; port < MXC_CFG_GPIO_INSTANCES; port++) {
        if (MXC_GPIO_Init(1u << port) != E_NO_ERROR) {
            return SAFE_MODE_PROGRAMMATIC;
        }
    }
    while (MXC_SYS_ClockSourceEnable(MXC_SYS_CLOCK_ERTCO) != E_NO_ERROR) {
    }
    MXC_NVIC_SetVector(RTC_IRQn, RTC_IRQHandler);
    NVIC_EnableIRQ(RTC_IRQn);
    NVIC_EnableIRQ(USB_IRQn);
    while (MXC_RTC_Init(0, 0) != E_NO_ERROR) {
    }
    // One second of sub-second alarm (4096 counts).
    while (MXC_RTC_SetSubsecondAlarm(0xFFFFFFFFu - 4095u) != E_NO_ERROR) {
    }
    while (MXC_RTC_EnableInt(MXC_RTC_INT_EN_SHORT) != E_NO_ERROR) {
    }
    while (MXC_RTC_Start() != E_NO_ERROR) {
    }
    MXC_TRNG_Init();
    return SAFE_MODE_NONE;
}

// ---- memory ----
void port_heap_init(void) {
    port_heap_init((void *)(uintptr_t)HEAP_START, STACK_BOTTOM - HEAP_START);
}

uint32_t *port_heap_get_bottom(void) {
    return (uint32_t *)(uintptr_t)HEAP_START;
}

uint32_t *port_heap_get_top(void) {
    return (uint32_t *)(uintptr_t)STACK_BOTTOM;
}

uint32_t *port_stack_get_limit(void) {
    return (uint32_t *)(uintptr_t)STACK_BOTTOM;
}

uint32_t *port_stack_get_top(void) {
    return (uint32_t *)(uintptr_t)STACK_TOP;
}

uint32_t port_get_saved_word(void) {
    return *(volatile uint32_t *)(uintptr_t)SAVED_WORD_ADDR;
}

void port_set_saved_word(uint32_t value) {
    *(volatile uint32_t *)(uintptr_t)SAVED_WORD_ADDR = value;
}

bool port_boot_button_pressed(void) {
    return false;
}

// ---- resets ----
void reset_cpu(void) {
    // System reset request: vector key, SYSRESETREQ, priority grouping kept.
    uint32_t aircr = SCB->AIRCR;
    SCB->AIRCR = (0x05FAu << SCB_AIRCR_VECTKEY_Pos) | (aircr & SCB_AIRCR_PRIGROUP_Msk) | SCB_AIRCR_SYSRESETREQ_Msk;
    __DSB();
    for (;;) {
        __WFI();
    }
}

void reset_to_bootloader(void) {
    reset_cpu();
}

void reset_port_early(void) {
}

void reset_port(void) {
}

void reset_board(void) {
}

void board_init(void) {
}

void reset_board_buses(void) {
}

void port_boot_info(void) {
}

void port_gc_collect(void) {
}

// ---- time ----
static void rtc_time(uint32_t *sec, uint32_t *ssec) {
    while (MXC_RTC_GetTime(sec, ssec) != E_NO_ERROR) {
    }
}

uint64_t port_get_raw_ticks(uint32_t *subticks) {
    uint32_t sec, ssec;
    rtc_time(&sec, &ssec);
    if (subticks != NULL) {
        *subticks = (ssec % 4) * 8;
    }
    return (uint64_t)sec * 1024 + ssec / 4;
}

int32_t port_rtc_initial_offset(void) {
    return 0;
}

// The RTC is the time base of everything (ticks, sleeps, the wall clock), so the tick
// references only make sure it runs; stopping it would stop time itself.
void port_enable_tick(void) {
    while (MXC_RTC_Start() != E_NO_ERROR) {
    }
}

void port_disable_tick(void) {
}

void port_interrupt_after_ticks(uint32_t ticks) {
    if (ticks == 0) {
        ticks = 1;
    }
    if (ticks > 0x3FFFFFFFu) {
        ticks = 0x3FFFFFFFu;
    }
    // The sub-second alarm counts 4096 Hz from its reload value up to overflow.
    uint32_t counts = ticks * 4;
    while (MXC_RTC_DisableInt(MXC_RTC_INT_EN_SHORT | MXC_RTC_INT_EN_LONG) != E_NO_ERROR) {
    }
    while (MXC_RTC_SetSubsecondAlarm(0u - counts) != E_NO_ERROR) {
    }
    while (MXC_RTC_EnableInt(MXC_RTC_INT_EN_SHORT) != E_NO_ERROR) {
    }
}

void port_idle_until_interrupt(void) {
    uint32_t both = MXC_F_RTC_CTRL_TOD_ALARM | MXC_F_RTC_CTRL_SSEC_ALARM;
    if (((uint32_t)MXC_RTC_GetFlags() & both) == both) {
        return;
    }
    common_hal_mcu_disable_interrupts();
    if (!background_callback_pending()) {
        __DSB();
        __WFI();
    }
    common_hal_mcu_enable_interrupts();
}

void port_wait_for_interrupt(void) {
    __DSB();
    __WFI();
}

void port_background_task(void) {
#if TOVRIN_SIM
    sim_check_point();
#endif
}

// ---- random numbers ----
bool port_random_bytes(uint8_t *buf, size_t n) {
    return MXC_TRNG_Random(buf, (uint32_t)n) == E_NO_ERROR;
}

bool zk_port_random_bytes(byte *buf, size_t n) {
    return port_random_bytes(buf, n);
}
