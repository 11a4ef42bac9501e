// Internal flash controller. Erased flash reads 0xFF; programming only clears bits; the
// unit of erasing is a 16 KiB page. Addresses are the flash's memory addresses.
#pragma once
#include <stdint.h>
#include "mxc_device.h"

int MXC_FLC_Init(void);
int MXC_FLC_Busy(void);
// Erases the page holding address.
int MXC_FLC_PageErase(uint32_t address);
int MXC_FLC_MassErase(void);
// Programs length bytes from buffer at address (any alignment).
int MXC_FLC_Write(uint32_t address, uint32_t length, uint32_t *buffer);
int MXC_FLC_Write32(uint32_t address, uint32_t data);
int MXC_FLC_Write128(uint32_t address, uint32_t *data);
void MXC_FLC_Read(int address, void *buffer, int len);
