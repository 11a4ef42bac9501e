// The supervisor's time base over the port's 1/1024 s raw ticks: milliseconds, sleeping
// with background work, and the reference-counted periodic tick.
#include "supervisor/shared/tick.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/port.h"
#include "py/runtime.h"
#include "py/scheduler.h"
#include "mxc_delay.h"

static uint32_t tick_enable_count;

uint64_t supervisor_ticks_ms64(void) {
    uint64_t ticks = port_get_raw_ticks(NULL);
    // Multiplying first keeps the fraction: 512 ticks give 500 ms, where dividing first would give
    // 0.
    return ticks * 1000 / 1024;
}

uint32_t supervisor_ticks_ms32(void) {
    // Keeps the low 32 bits, so the count wraps after about 49.7 days.
    return (uint32_t)supervisor_ticks_ms64();
}

zk_uint_t zk_hal_ticks_ms(void) {
    return (zk_uint_t)supervisor_ticks_ms64();
}

static uint64_t now_subticks(void) {
    uint32_t sub;
    uint64_t ticks = port_get_raw_ticks(&sub);
    // One raw tick is 32 subticks, which makes the unit 1/32768 s.
    return ticks * 32 + sub;
}

void zk_hal_delay_ms(zk_uint_t ms) {
    uint64_t end = now_subticks() + (uint64_t)ms * 32768 / 1000;
    // The signed cast makes an end time already passed come out negative, which ends the loop.
    int64_t remaining = (int64_t)(end - now_subticks());
    while (remaining > 0 && !zk_hal_is_interrupted()) {
        background_callback_run_all();
        if (zk_hal_is_interrupted()) {
            break;
        }
        // Sleeping works in whole ticks: 10 ms is 327 subticks, so 10 ticks are requested. The
        // rest, under one tick, is spent polling.
        if (remaining >= 32) {
            port_interrupt_after_ticks((uint32_t)(remaining / 32));
            port_idle_until_interrupt();
        }
        remaining = (int64_t)(end - now_subticks());
    }
}

void zk_hal_delay_us(zk_uint_t us) {
    MXC_Delay(us);
}

void supervisor_enable_tick(void) {
    // Interrupts are off so that the count and the port's tick state change together.
    common_hal_mcu_disable_interrupts();
    if (tick_enable_count == 0) {
        port_enable_tick();
    }
    tick_enable_count++;
    common_hal_mcu_enable_interrupts();
}

void supervisor_disable_tick(void) {
    common_hal_mcu_disable_interrupts();
    if (tick_enable_count > 0) {
        tick_enable_count--;
        if (tick_enable_count == 0) {
            port_disable_tick();
        }
    }
    common_hal_mcu_enable_interrupts();
}
