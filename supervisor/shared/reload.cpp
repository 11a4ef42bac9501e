// Auto-reload state and the reload request. Triggers come from the USB mass-storage
// callbacks (inside the USB background task); the run cycle polls for "ready".
#include "supervisor/shared/reload.h"
#include "supervisor/port.h"
#include "supervisor/shared/tick.h"
#include "py/runtime.h"

static bool autoreload_enabled;
static uint32_t autoreload_suspended;
static volatile uint32_t last_autoreload_trigger;   // 0: nothing pending
static supervisor_run_reason_t _run_reason;

supervisor_next_code_info_t *next_code_configuration;

void reload_initiate(supervisor_run_reason_t run_reason) {
    supervisor_set_run_reason(run_reason);
    zk_sched_reload();
}

void autoreload_enable(void) {
    autoreload_enabled = true;
    last_autoreload_trigger = 0;
}

void autoreload_disable(void) {
    autoreload_enabled = false;
}

bool autoreload_is_enabled(void) {
    return autoreload_enabled;
}

void autoreload_suspend(uint32_t suspend_reason) {
    autoreload_suspended |= suspend_reason;
}

void autoreload_resume(uint32_t suspend_reason) {
    autoreload_suspended &= ~suspend_reason;
}

void autoreload_trigger(void) {
    if (!autoreload_enabled || autoreload_suspended != 0) {
        return;
    }
    bool was_pending = last_autoreload_trigger != 0;
    uint32_t now = supervisor_ticks_ms32();
    last_autoreload_trigger = now == 0 ? 1 : now;
    if (!was_pending) {
        reload_initiate(RUN_REASON_AUTO_RELOAD);
    }
}

bool autoreload_ready(void) {
    uint32_t last = last_autoreload_trigger;
    if (last == 0 || autoreload_suspended != 0) {
        return false;
    }
    uint32_t now = supervisor_ticks_ms32();
    uint32_t diff = last > now ? now - last - 1 : now - last;
    return diff > TOVRA_AUTORELOAD_DELAY_MS;
}

uint32_t autoreload_ms_until_ready(void) {
    uint32_t last = last_autoreload_trigger;
    if (last == 0) {
        return UINT32_MAX;
    }
    uint32_t now = supervisor_ticks_ms32();
    uint32_t diff = last > now ? now - last - 1 : now - last;
    return diff > TOVRA_AUTORELOAD_DELAY_MS ? 0 : TOVRA_AUTORELOAD_DELAY_MS + 1 - diff;
}

bool autoreload_pending(void) {
    return last_autoreload_trigger != 0;
}

void autoreload_reset(void) {
    last_autoreload_trigger = 0;
}

supervisor_run_reason_t supervisor_get_run_reason(void) {
    return _run_reason;
}

void supervisor_set_run_reason(supervisor_run_reason_t run_reason) {
    _run_reason = run_reason;
}
