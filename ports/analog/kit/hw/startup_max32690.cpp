// Start-up of the MAX32690 image: the vector table, the copy of initialised data, the
// clearing of the zero-initialised area (the saved word lies above it and survives), and
// the fault handlers, which restart the board in safe mode.
#include "max32690.h"
#include "supervisor/shared/safe_mode.h"
#include <string.h>

extern "C" {
extern uint32_t _sidata[], _sdata[], _edata[], _sbss[], _ebss[], _estack[];
extern void (*__init_array_start[])(void);
extern void (*__init_array_end[])(void);
int main(void);
void Reset_Handler(void);
void HardFault_Handler(void);
void MemManage_Handler(void);
void BusFault_Handler(void);
void UsageFault_Handler(void);
void Default_Handler(void);
typedef void (*vector_t)(void);
extern const vector_t max32690_flash_vectors[];
}

// The run cycle's safe-mode reset, when the image has one.
[[noreturn]] void reset_into_safe_mode(safe_mode_t reason) __attribute__((weak));

#define REG32(addr) (*(volatile uint32_t *)(addr))

void Reset_Handler(void) {
    // The floating-point unit first: compiled code may use its registers anywhere.
    REG32(0xE000ED88) |= 0xfu << 20;   // CPACR: full access to CP10 and CP11
    __DSB();
    __ISB();
    REG32(0xE000ED08) = (uint32_t)max32690_flash_vectors;   // VTOR
    memcpy(_sdata, _sidata, (size_t)((char *)_edata - (char *)_sdata));
    memset(_sbss, 0, (size_t)((char *)_ebss - (char *)_sbss));
    SystemInit();
    for (void (**f)(void) = __init_array_start; f < __init_array_end; f++) {
        (*f)();
    }
    main();
    NVIC_SystemReset();
}

// A fault (or an interrupt nobody expects) cannot be resumed: restart in safe mode so
// that the user sees why, or plainly when the image has no run cycle yet.
extern "C" __attribute__((used)) void max32690_fault(void) {
    if (reset_into_safe_mode != nullptr) {
        reset_into_safe_mode(SAFE_MODE_HARD_FAULT);
    }
    NVIC_SystemReset();
}

// Faults arrive on whatever stack was in use, perhaps an overflowing one: start the
// handler on a fresh stack at the top of RAM. The run cycle's own fault handlers, when
// the image has them, take the place of these.
__attribute__((naked, weak)) void HardFault_Handler(void) {
    __asm__ volatile(
        "ldr r0, =_estack\n"
        "mov sp, r0\n"
        "b max32690_fault\n");
}
extern "C" __attribute__((weak, alias("HardFault_Handler"))) void MemManage_Handler(void);
extern "C" __attribute__((weak, alias("HardFault_Handler"))) void BusFault_Handler(void);
extern "C" __attribute__((weak, alias("HardFault_Handler"))) void UsageFault_Handler(void);

void Default_Handler(void) {
    max32690_fault();
}

static_assert(MXC_IRQ_COUNT == 120, "the table below lists 120 interrupts");
#define D Default_Handler
#define D8 D, D, D, D, D, D, D, D
#define D40 D8, D8, D8, D8, D8

// The flash table: the initial stack, the reset entry, the core's faults, and the default
// for every interrupt until the firmware installs a handler (MXC_NVIC_SetVector copies
// the table to RAM).
__attribute__((section(".vectors"), used)) const vector_t max32690_flash_vectors[16 + MXC_IRQ_COUNT] = {
    (vector_t)_estack, Reset_Handler,
    HardFault_Handler,   // NMI
    HardFault_Handler,   // hard fault
    MemManage_Handler,
    BusFault_Handler,
    UsageFault_Handler,
    nullptr, nullptr, nullptr, nullptr,
    D,                   // SVCall
    D,                   // debug monitor
    nullptr,
    D,                   // PendSV
    D,                   // SysTick
    D40, D40, D40,
};
