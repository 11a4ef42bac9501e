// The MAX32690: memory map, interrupt numbers, core clock and the processor-core
// controls (interrupt mask, barriers, NVIC, SysTick, system reset).
#pragma once
#include <stdint.h>
#include "mxc_reg.h"

#define MXC_FLASH_MEM_BASE 0x10000000u
#define MXC_FLASH_MEM_SIZE 0x00300000u   // 3 MiB
#define MXC_FLASH_PAGE_SIZE 0x00004000u  // 16 KiB
#define MXC_SRAM_MEM_BASE 0x20000000u
#define MXC_SRAM_MEM_SIZE 0x00100000u    // 1 MiB

// Peripheral blocks (the simulated chip maps this window too).
#define MXC_PERIPH_BASE 0x40000000u
#define MXC_PERIPH_SIZE 0x00100000u
#define MXC_BASE_GCR 0x40000000u
#define MXC_BASE_RTC 0x40006000u
#define MXC_BASE_MCR 0x40006C00u
#define MXC_BASE_GPIO0 0x40008000u
#define MXC_BASE_GPIO1 0x40009000u
#define MXC_BASE_I2C0 0x4001D000u
#define MXC_BASE_I2C1 0x4001E000u
#define MXC_BASE_I2C2 0x4001F000u
#define MXC_BASE_FLC0 0x40029000u
#define MXC_BASE_ICC0 0x4002A000u
#define MXC_BASE_UART0 0x40042000u
#define MXC_BASE_UART1 0x40043000u
#define MXC_BASE_UART2 0x40044000u
#define MXC_BASE_SPI1 0x40046000u
#define MXC_BASE_SPI2 0x40047000u
#define MXC_BASE_SPI3 0x40048000u
#define MXC_BASE_TRNG 0x4004D000u
#define MXC_BASE_GPIO2 0x40080400u
#define MXC_BASE_GPIO3 0x40080800u
#define MXC_BASE_GPIO4 0x40080C00u
#define MXC_BASE_UART3 0x40081400u
#define MXC_BASE_USBHS 0x400B1000u
#define MXC_BASE_SPI0 0x400BE000u
#define MXC_BASE_SPI4 0x400BE400u

#define MXC_CFG_GPIO_INSTANCES 5
#define MXC_CFG_GPIO_PINS_PORT 32

typedef enum {
    NonMaskableInt_IRQn = -14,
    HardFault_IRQn = -13,
    SysTick_IRQn = -1,
    PF_IRQn = 0,
    WDT0_IRQn = 1,
    RTC_IRQn = 3,
    TRNG_IRQn = 4,
    TMR0_IRQn = 5,
    I2C0_IRQn = 13,
    UART0_IRQn = 14,
    UART1_IRQn = 15,
    SPI1_IRQn = 16,
    SPI2_IRQn = 17,
    FLC0_IRQn = 23,
    GPIO0_IRQn = 24,
    GPIO1_IRQn = 25,
    GPIO2_IRQn = 26,
    GPIO3_IRQn = 27,
    UART2_IRQn = 34,
    I2C1_IRQn = 36,
    USB_IRQn = 51,
    I2C2_IRQn = 62,
    SPI3_IRQn = 56,
    SPI0_IRQn = 76,
    SPI4_IRQn = 77,
    UART3_IRQn = 88,
    GPIO4_IRQn = 89,
    MXC_IRQ_COUNT = 120,
} IRQn_Type;

// Core clock in Hz (120 MHz internal primary oscillator).
extern uint32_t SystemCoreClock;
void SystemInit(void);
void SystemCoreClockUpdate(void);

// System control block: only the application interrupt and reset control register.
typedef struct {
    mxc_reg_reserved_t rsv_0x00[3];
    mxc_reg_t AIRCR;   // 0x0C
} mxc_scb_regs_t;
#define SCB_AIRCR_VECTKEY_Pos 16u
#define SCB_AIRCR_VECTKEY_Msk (0xFFFFu << SCB_AIRCR_VECTKEY_Pos)
#define SCB_AIRCR_PRIGROUP_Pos 8u
#define SCB_AIRCR_PRIGROUP_Msk (7u << SCB_AIRCR_PRIGROUP_Pos)
#define SCB_AIRCR_SYSRESETREQ_Msk (1u << 2)

#if TOVRIN_SIM
extern mxc_scb_regs_t sim_scb;
#define SCB (&sim_scb)
// The interrupt mask and the processor's waits, played by the chip model.
void __disable_irq(void);
void __enable_irq(void);
uint32_t __get_PRIMASK(void);
void __set_PRIMASK(uint32_t primask);
void __DSB(void);
void __ISB(void);
void __DMB(void);
void __WFI(void);
void __NOP(void);
// The simulated processor's clock moves at the interpreter's check points.
void sim_check_point(void);
#else
static inline void sim_check_point(void) {}
#define SCB ((mxc_scb_regs_t *)0xE000ED00u)
static inline void __disable_irq(void) { __asm__ volatile("cpsid i" ::: "memory"); }
static inline void __enable_irq(void) { __asm__ volatile("cpsie i" ::: "memory"); }
static inline uint32_t __get_PRIMASK(void) {
    uint32_t r;
    __asm__ volatile("mrs %0, primask" : "=r"(r));
    return r;
}
static inline void __set_PRIMASK(uint32_t p) { __asm__ volatile("msr primask, %0" ::"r"(p) : "memory"); }
static inline void __DSB(void) { __asm__ volatile("dsb 0xF" ::: "memory"); }
static inline void __ISB(void) { __asm__ volatile("isb 0xF" ::: "memory"); }
static inline void __DMB(void) { __asm__ volatile("dmb 0xF" ::: "memory"); }
static inline void __WFI(void) { __asm__ volatile("wfi"); }
static inline void __NOP(void) { __asm__ volatile("nop"); }
#endif

void NVIC_EnableIRQ(IRQn_Type irq);
void NVIC_DisableIRQ(IRQn_Type irq);
void NVIC_SetPendingIRQ(IRQn_Type irq);
void NVIC_ClearPendingIRQ(IRQn_Type irq);
uint32_t NVIC_GetPendingIRQ(IRQn_Type irq);
void NVIC_SetPriority(IRQn_Type irq, uint32_t priority);
[[noreturn]] void NVIC_SystemReset(void);
// Installs the handler of an interrupt in the vector table.
void MXC_NVIC_SetVector(IRQn_Type irq, void (*handler)(void));
// Starts the system tick: an interrupt every `ticks` core clocks; 0 on success.
uint32_t SysTick_Config(uint32_t ticks);
void SysTick_Disable(void);
