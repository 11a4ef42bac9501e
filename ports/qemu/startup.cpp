// Start-up of the QEMU image: vector table, copy of initialised data, clearing of the
// zero-initialised area, the system tick, and fault handlers that report and stop.
#include "ports/qemu/qemu.h"
#include "ports/qemu/semihost.h"
#include <string.h>

extern "C" {
extern uint32_t _sidata[], _sdata[], _edata[], _sbss[], _ebss[], _estack[];
extern void (*__init_array_start[])(void);
extern void (*__init_array_end[])(void);
int main(void);
void Reset_Handler(void);
void HardFault_Handler(void);
void SysTick_Handler(void);
}

#define REG32(addr) (*(volatile uint32_t *)(addr))
static constexpr uint32_t SCB_CPACR = 0xE000ED88;
static constexpr uint32_t SCB_CFSR = 0xE000ED28;
static constexpr uint32_t SCB_HFSR = 0xE000ED2C;
static constexpr uint32_t SCB_BFAR = 0xE000ED38;
static constexpr uint32_t SYST_CSR = 0xE000E010;
static constexpr uint32_t SYST_RVR = 0xE000E014;
static constexpr uint32_t SYST_CVR = 0xE000E018;

volatile uint32_t qemu_ticks_ms;

void Reset_Handler(void) {
    // The floating-point unit first: compiled code may use its registers anywhere.
    REG32(SCB_CPACR) |= 0xfu << 20;
    __asm__ volatile("dsb\n isb" ::: "memory");
    memcpy(_sdata, _sidata, (size_t)((char *)_edata - (char *)_sdata));
    memset(_sbss, 0, (size_t)((char *)_ebss - (char *)_sbss));
    for (void (**f)(void) = __init_array_start; f < __init_array_end; f++) {
        (*f)();
    }
    // 1 ms system tick from the processor clock.
    REG32(SYST_RVR) = QEMU_CPU_HZ / 1000 - 1;
    REG32(SYST_CVR) = 0;
    REG32(SYST_CSR) = 7;   // processor clock, interrupt, enable
    semi_exit(main());
}

void SysTick_Handler(void) {
    qemu_ticks_ms = qemu_ticks_ms + 1;
}

static void put_hex(char *p, uint32_t v) {
    for (int i = 7; i >= 0; i--) {
        p[i] = "0123456789abcdef"[v & 15];
        v >>= 4;
    }
}

// Reports the fault with the stacked program counter and stops the emulator.
extern "C" __attribute__((used)) void qemu_fault(uint32_t *frame) {
    static char msg[] = "FATAL: fault pc=00000000 cfsr=00000000 hfsr=00000000 bfar=00000000\n";
    put_hex(msg + 16, frame[6]);
    put_hex(msg + 30, REG32(SCB_CFSR));
    put_hex(msg + 44, REG32(SCB_HFSR));
    put_hex(msg + 58, REG32(SCB_BFAR));
    qemu_console_write(msg, sizeof(msg) - 1);
    semi_exit(3);
}

__attribute__((naked)) void HardFault_Handler(void) {
    __asm__ volatile(
        "tst lr, #4\n"
        "ite eq\n"
        "mrseq r0, msp\n"
        "mrsne r0, psp\n"
        "b qemu_fault\n");
}

typedef void (*vector_t)(void);
__attribute__((section(".vectors"), used)) static const vector_t vectors[16] = {
    (vector_t)_estack,
    Reset_Handler,
    HardFault_Handler,   // NMI
    HardFault_Handler,
    HardFault_Handler,   // memory management
    HardFault_Handler,   // bus fault
    HardFault_Handler,   // usage fault
    nullptr, nullptr, nullptr, nullptr,
    HardFault_Handler,   // SVCall
    HardFault_Handler,   // debug monitor
    nullptr,
    HardFault_Handler,   // PendSV
    SysTick_Handler,
};
