// The supervisor's time base: 1/1024 s ticks from the real-time clock, milliseconds,
// sleeping and the reference-counted tick.
#pragma once
#include <stdint.h>
#include "py/zkconfig.h"

// Milliseconds since start-up: raw ticks * 1000 / 1024.
uint64_t supervisor_ticks_ms64(void);
uint32_t supervisor_ticks_ms32(void);

// Sleeps ms milliseconds, running background callbacks; ends early when an exception
// (Ctrl-C, reload) becomes pending.
void zk_hal_delay_ms(zk_uint_t ms);
// Busy wait through the chip kit's microsecond delay.
void zk_hal_delay_us(zk_uint_t us);
zk_uint_t zk_hal_ticks_ms(void);

void supervisor_enable_tick(void);
void supervisor_disable_tick(void);
