// Auto-reload (a host write to the drive restarts the program after 750 ms of quiet),
// run reasons, and the next-code configuration of supervisor.set_next_code_file.
#pragma once
#include <stdint.h>
#include <stdbool.h>

typedef enum : uint8_t {
    RUN_REASON_STARTUP = 0,
    RUN_REASON_AUTO_RELOAD = 1,
    RUN_REASON_SUPERVISOR_RELOAD = 2,
    RUN_REASON_REPL_RELOAD = 3,
} supervisor_run_reason_t;

enum {
    AUTORELOAD_SUSPEND_REPL = 0x1,
    AUTORELOAD_SUSPEND_BLE = 0x2,
    AUTORELOAD_SUSPEND_USB = 0x4,
    AUTORELOAD_SUSPEND_WEB = 0x8,
};

#define TOVRA_AUTORELOAD_DELAY_MS (750)

void autoreload_enable(void);
void autoreload_disable(void);
bool autoreload_is_enabled(void);
void autoreload_suspend(uint32_t suspend_reason);
void autoreload_resume(uint32_t suspend_reason);
void autoreload_trigger(void);
bool autoreload_ready(void);
bool autoreload_pending(void);
// Milliseconds until a pending auto-reload becomes ready (0 when it is; UINT32_MAX when
// none is pending), so a waiting loop that sleeps can wake for it.
uint32_t autoreload_ms_until_ready(void);
void autoreload_reset(void);
void reload_initiate(supervisor_run_reason_t run_reason);

supervisor_run_reason_t supervisor_get_run_reason(void);
void supervisor_set_run_reason(supervisor_run_reason_t run_reason);

// The file to run next instead of the default names (one record or none, in the port heap).
enum {
    SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS = 0x01,
    SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_ERROR = 0x02,
    SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS = 0x04,
    SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR = 0x08,
    SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD = 0x10,
    SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET = 0x20,
};

typedef struct {
    uint8_t options;
    const char *working_directory;   // or null
    const char *filename;            // empty: the default names
} supervisor_next_code_info_t;

extern supervisor_next_code_info_t *next_code_configuration;
