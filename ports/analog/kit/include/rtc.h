// Real-time clock: a 32-bit seconds counter with a 4096 Hz sub-second counter, a
// time-of-day alarm and a repeating sub-second alarm. Writes to the control register
// keep the block busy for a short while; the calls return E_BUSY until it is ready.
#pragma once
#include <stdint.h>
#include "mxc_device.h"

typedef struct {
    mxc_reg_t sec;     // 0x00 seconds
    mxc_reg_t ssec;    // 0x04 sub-seconds, 1/4096 s (0..4095)
    mxc_reg_t toda;    // 0x08 time-of-day alarm: fires when the low 20 bits of sec match
    mxc_reg_t sseca;   // 0x0C sub-second alarm reload: while the alarm is enabled it fires
                       //      every 2^32 - sseca counts of 1/4096 s
    mxc_reg_t ctrl;    // 0x10
    mxc_reg_t trim;    // 0x14
    mxc_reg_t oscctrl; // 0x18
} mxc_rtc_regs_t;
#define MXC_RTC ((mxc_rtc_regs_t *)MXC_BASE_RTC)
#define MXC_RTC_REGS_SIZE 0x1Cu

#define MXC_F_RTC_CTRL_EN (1u << 0)
#define MXC_F_RTC_CTRL_TOD_ALARM_IE (1u << 1)
#define MXC_F_RTC_CTRL_SSEC_ALARM_IE (1u << 2)
#define MXC_F_RTC_CTRL_BUSY (1u << 3)
#define MXC_F_RTC_CTRL_RDY (1u << 4)
#define MXC_F_RTC_CTRL_RDY_IE (1u << 5)
#define MXC_F_RTC_CTRL_TOD_ALARM (1u << 6)
#define MXC_F_RTC_CTRL_SSEC_ALARM (1u << 7)
#define MXC_F_RTC_CTRL_WR_EN (1u << 15)

// Interrupt enables and flags as the calls take them.
#define MXC_RTC_INT_EN_LONG MXC_F_RTC_CTRL_TOD_ALARM_IE
#define MXC_RTC_INT_EN_SHORT MXC_F_RTC_CTRL_SSEC_ALARM_IE
#define MXC_RTC_INT_EN_READY MXC_F_RTC_CTRL_RDY_IE
#define MXC_RTC_INT_FL_LONG MXC_F_RTC_CTRL_TOD_ALARM
#define MXC_RTC_INT_FL_SHORT MXC_F_RTC_CTRL_SSEC_ALARM
#define MXC_RTC_INT_FL_READY MXC_F_RTC_CTRL_RDY

int MXC_RTC_Init(uint32_t sec, uint16_t ssec);
int MXC_RTC_Start(void);
int MXC_RTC_Stop(void);
int MXC_RTC_GetBusyFlag(void);
int MXC_RTC_GetTime(uint32_t *sec, uint32_t *subsec);
int MXC_RTC_GetSeconds(uint32_t *sec);
int MXC_RTC_GetSubSeconds(uint32_t *ssec);
int MXC_RTC_SetTimeofdayAlarm(uint32_t ras);
int MXC_RTC_SetSubsecondAlarm(uint32_t rssa);
int MXC_RTC_EnableInt(uint32_t mask);
int MXC_RTC_DisableInt(uint32_t mask);
int MXC_RTC_GetFlags(void);
int MXC_RTC_ClearFlags(int flags);
