// System control: clock sources, peripheral clocks and resets, the unique serial number.
#pragma once
#include <stdint.h>
#include "mxc_device.h"

#define MXC_SYS_USN_LEN 13
#define MXC_SYS_USN_CHECKSUM_LEN 16

typedef enum {
    MXC_SYS_CLOCK_IPO,     // 120 MHz internal primary oscillator
    MXC_SYS_CLOCK_IBRO,    // 7.3728 MHz baud-rate oscillator
    MXC_SYS_CLOCK_ISO,     // 60 MHz secondary oscillator
    MXC_SYS_CLOCK_ERFO,    // external high-frequency crystal
    MXC_SYS_CLOCK_ERTCO,   // 32.768 kHz crystal of the RTC
    MXC_SYS_CLOCK_INRO,    // internal nano-ring oscillator
    MXC_SYS_CLOCK_COUNT,
} mxc_sys_system_clock_t;

typedef enum {
    MXC_SYS_PERIPH_CLOCK_GPIO0,
    MXC_SYS_PERIPH_CLOCK_GPIO1,
    MXC_SYS_PERIPH_CLOCK_GPIO2,
    MXC_SYS_PERIPH_CLOCK_GPIO3,
    MXC_SYS_PERIPH_CLOCK_GPIO4,
    MXC_SYS_PERIPH_CLOCK_USB,
    MXC_SYS_PERIPH_CLOCK_TRNG,
    MXC_SYS_PERIPH_CLOCK_ICC,
    MXC_SYS_PERIPH_CLOCK_UART0,
    MXC_SYS_PERIPH_CLOCK_UART1,
    MXC_SYS_PERIPH_CLOCK_UART2,
    MXC_SYS_PERIPH_CLOCK_UART3,
    MXC_SYS_PERIPH_CLOCK_I2C0,
    MXC_SYS_PERIPH_CLOCK_I2C1,
    MXC_SYS_PERIPH_CLOCK_I2C2,
    MXC_SYS_PERIPH_CLOCK_SPI0,
    MXC_SYS_PERIPH_CLOCK_SPI1,
    MXC_SYS_PERIPH_CLOCK_SPI2,
    MXC_SYS_PERIPH_CLOCK_SPI3,
    MXC_SYS_PERIPH_CLOCK_SPI4,
    MXC_SYS_PERIPH_CLOCK_COUNT,
} mxc_sys_periph_clock_t;

typedef enum {
    MXC_SYS_RESET0_GPIO0,
    MXC_SYS_RESET0_GPIO1,
    MXC_SYS_RESET0_GPIO2,
    MXC_SYS_RESET0_GPIO3,
    MXC_SYS_RESET0_GPIO4,
    MXC_SYS_RESET0_USB,
    MXC_SYS_RESET0_TRNG,
    MXC_SYS_RESET0_RTC,
    MXC_SYS_RESET0_UART0,
    MXC_SYS_RESET0_UART1,
    MXC_SYS_RESET0_UART2,
    MXC_SYS_RESET0_UART3,
    MXC_SYS_RESET0_I2C0,
    MXC_SYS_RESET0_I2C1,
    MXC_SYS_RESET0_I2C2,
    MXC_SYS_RESET0_SPI0,
    MXC_SYS_RESET0_SPI1,
    MXC_SYS_RESET0_SPI2,
    MXC_SYS_RESET0_SPI3,
    MXC_SYS_RESET0_SPI4,
    MXC_SYS_RESET0_SYS,    // whole system except the always-on domain
    MXC_SYS_RESET_COUNT,
} mxc_sys_reset_t;

// Reads the 13-byte unique serial number; checksum may be NULL.
int MXC_SYS_GetUSN(uint8_t *usn, uint8_t *checksum);
// Enables a clock source and waits until it is ready; 0 on success.
int MXC_SYS_ClockSourceEnable(mxc_sys_system_clock_t clock);
int MXC_SYS_ClockSourceDisable(mxc_sys_system_clock_t clock);
int MXC_SYS_Clock_Timeout(uint32_t ready);
void MXC_SYS_ClockEnable(mxc_sys_periph_clock_t clock);
void MXC_SYS_ClockDisable(mxc_sys_periph_clock_t clock);
int MXC_SYS_IsClockEnabled(mxc_sys_periph_clock_t clock);
void MXC_SYS_Reset_Periph(mxc_sys_reset_t reset);
