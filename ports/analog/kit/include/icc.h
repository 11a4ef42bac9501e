// Instruction cache controller (flushed after the flash changes).
#pragma once
#include "mxc_device.h"

typedef struct {
    mxc_reg_t info;   // 0x00
    mxc_reg_reserved_t rsv_0x04[63];
    mxc_reg_t ctrl;   // 0x100 bit 0: enable, bit 16: ready
    mxc_reg_reserved_t rsv_0x104[383];
    mxc_reg_t invalidate;   // 0x700
} mxc_icc_regs_t;
#define MXC_ICC0 ((mxc_icc_regs_t *)MXC_BASE_ICC0)
#define MXC_ICC MXC_ICC0

void MXC_ICC_Enable(mxc_icc_regs_t *icc);
void MXC_ICC_Disable(mxc_icc_regs_t *icc);
void MXC_ICC_Flush(mxc_icc_regs_t *icc);
