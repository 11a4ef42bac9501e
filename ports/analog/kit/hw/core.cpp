// The processor core of the MAX32690 over the Cortex-M4 registers: interrupt controller,
// vector table, system tick, system reset and the cycle-counter busy wait.
#include "max32690.h"
#include "mxc_delay.h"
#include "mxc_errors.h"
#include <string.h>

#define REG32(addr) (*(volatile uint32_t *)(addr))
static constexpr uint32_t NVIC_ISER = 0xE000E100, NVIC_ICER = 0xE000E180, NVIC_ISPR = 0xE000E200,
                          NVIC_ICPR = 0xE000E280, NVIC_IPR = 0xE000E400;
static constexpr uint32_t SCB_VTOR = 0xE000ED08, SCB_SHPR = 0xE000ED18;
static constexpr uint32_t SYST_CSR = 0xE000E010, SYST_RVR = 0xE000E014, SYST_CVR = 0xE000E018;
static constexpr uint32_t DEMCR = 0xE000EDFC, DWT_CTRL = 0xE0001000, DWT_CYCCNT = 0xE0001004;
static constexpr uint32_t NVIC_PRIO_BITS = 3;

// The internal primary oscillator after start-up.
uint32_t SystemCoreClock = 120000000u;

void SystemCoreClockUpdate(void) {
}

void SystemInit(void) {
    // The cycle counter times MXC_Delay.
    REG32(DEMCR) |= 1u << 24;   // TRCENA
    REG32(DWT_CYCCNT) = 0;
    REG32(DWT_CTRL) |= 1u;
    SystemCoreClockUpdate();
}

static bool irq_ok(IRQn_Type irq) {
    return irq >= 0 && irq < MXC_IRQ_COUNT;
}

void NVIC_EnableIRQ(IRQn_Type irq) {
    if (irq_ok(irq)) {
        REG32(NVIC_ISER + 4 * (irq >> 5)) = 1u << (irq & 31);
    }
}

void NVIC_DisableIRQ(IRQn_Type irq) {
    if (irq_ok(irq)) {
        REG32(NVIC_ICER + 4 * (irq >> 5)) = 1u << (irq & 31);
        __DSB();
        __ISB();
    }
}

void NVIC_SetPendingIRQ(IRQn_Type irq) {
    if (irq_ok(irq)) {
        REG32(NVIC_ISPR + 4 * (irq >> 5)) = 1u << (irq & 31);
    }
}

void NVIC_ClearPendingIRQ(IRQn_Type irq) {
    if (irq_ok(irq)) {
        REG32(NVIC_ICPR + 4 * (irq >> 5)) = 1u << (irq & 31);
    }
}

uint32_t NVIC_GetPendingIRQ(IRQn_Type irq) {
    return irq_ok(irq) ? (REG32(NVIC_ISPR + 4 * (irq >> 5)) >> (irq & 31)) & 1u : 0;
}

void NVIC_SetPriority(IRQn_Type irq, uint32_t priority) {
    uint8_t value = (uint8_t)((priority << (8 - NVIC_PRIO_BITS)) & 0xff);
    if (irq_ok(irq)) {
        *(volatile uint8_t *)(NVIC_IPR + (uint32_t)irq) = value;
    } else if (irq < 0 && irq >= -12) {
        // System handlers 4..15 live in the system handler priority registers.
        *(volatile uint8_t *)(SCB_SHPR + (uint32_t)(irq + 16 - 4)) = value;
    }
}

void NVIC_SystemReset(void) {
    __DSB();
    SCB->AIRCR = (0x5FAu << SCB_AIRCR_VECTKEY_Pos) | (SCB->AIRCR & SCB_AIRCR_PRIGROUP_Msk) | SCB_AIRCR_SYSRESETREQ_Msk;
    __DSB();
    for (;;) {
        __NOP();
    }
}

// Handlers are installed in a copy of the flash table in RAM, made on first use.
typedef void (*vector_t)(void);
__attribute__((section(".ram_vectors"), aligned(1024))) static vector_t ram_vectors[16 + MXC_IRQ_COUNT];

void MXC_NVIC_SetVector(IRQn_Type irq, void (*handler)(void)) {
    if (irq < -14 || irq >= MXC_IRQ_COUNT) {
        return;
    }
    uint32_t primask = __get_PRIMASK();
    __disable_irq();
    if (REG32(SCB_VTOR) != (uint32_t)ram_vectors) {
        memcpy(ram_vectors, (const void *)REG32(SCB_VTOR), sizeof(ram_vectors));
        __DSB();
        REG32(SCB_VTOR) = (uint32_t)ram_vectors;
        __DSB();
        __ISB();
    }
    ram_vectors[16 + irq] = handler;
    __DSB();
    __set_PRIMASK(primask);
}

uint32_t SysTick_Config(uint32_t ticks) {
    if (ticks == 0 || ticks - 1 > 0xFFFFFFu) {
        return 1;
    }
    REG32(SYST_RVR) = ticks - 1;
    NVIC_SetPriority(SysTick_IRQn, (1u << NVIC_PRIO_BITS) - 1);
    REG32(SYST_CVR) = 0;
    REG32(SYST_CSR) = 7;   // processor clock, interrupt, enable
    return 0;
}

void SysTick_Disable(void) {
    REG32(SYST_CSR) = 0;
}

// Busy wait on the cycle counter (wraps every 35 s at 120 MHz; long waits go in pieces).
int MXC_Delay(uint32_t us) {
    const uint32_t per_us = SystemCoreClock / 1000000u;
    while (us > 0) {
        uint32_t piece = us > 10000000u ? 10000000u : us;
        uint32_t start = REG32(DWT_CYCCNT);
        uint32_t cycles = piece * per_us;
        while (REG32(DWT_CYCCNT) - start < cycles) {
        }
        us -= piece;
    }
    return E_NO_ERROR;
}
