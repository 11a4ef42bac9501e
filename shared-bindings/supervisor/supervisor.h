// The supervisor module's C side: the USB identification record it keeps for the
// descriptors, and its enumeration types.
#pragma once
#include <stdint.h>
#include "shared-bindings/util/enum.h"
#include "supervisor/shared/safe_mode.h"
#include "supervisor/shared/reload.h"

typedef struct {
    uint16_t vid;
    uint16_t pid;
    char manufacturer_name[128];
    char product_name[128];
} usb_identification_t;

// Set by supervisor.set_usb_identification (in boot.py); null means the board's defaults.
extern usb_identification_t *custom_usb_identification;

extern const zk_obj_type_t supervisor_run_reason_type;
extern const zk_obj_type_t supervisor_safe_mode_reason_type;
zk_obj_t supervisor_run_reason_obj(supervisor_run_reason_t reason);
zk_obj_t supervisor_safe_mode_reason_obj(safe_mode_t reason);
