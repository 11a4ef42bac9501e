// Pending exceptions (keyboard interrupt, reload) raised at the interpreter's check points.
#pragma once
#include "py/runtime.h"

typedef enum {
    ZK_HANDLE_PENDING_CALLBACKS_ONLY = 0,
    ZK_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS = 1,
    ZK_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS = 2,
} zk_handle_pending_behaviour_t;

void zk_handle_pending_internal(zk_handle_pending_behaviour_t behaviour);

// Interrupt masking of the port (nestable); a bare host build has nothing to mask.
void common_hal_mcu_disable_interrupts(void);
void common_hal_mcu_enable_interrupts(void);
