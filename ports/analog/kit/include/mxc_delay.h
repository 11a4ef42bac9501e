// Busy waits driven by the system tick.
#pragma once
#include <stdint.h>

#define MXC_DELAY_USEC(us) ((uint32_t)(us))
#define MXC_DELAY_MSEC(ms) ((uint32_t)(ms) * 1000u)
#define MXC_DELAY_SEC(s) ((uint32_t)(s) * 1000000u)

// Waits us microseconds; returns 0.
int MXC_Delay(uint32_t us);
