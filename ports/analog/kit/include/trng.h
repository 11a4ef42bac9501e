// True random-number generator.
#pragma once
#include <stdint.h>
#include "mxc_device.h"

// Declares start-up, shutdown, single-integer and buffer reads, and the interrupt handler.
int MXC_TRNG_Init(void);
int MXC_TRNG_Shutdown(void);
int MXC_TRNG_RandomInt(void);
int MXC_TRNG_Random(uint8_t *data, uint32_t len);
void MXC_TRNG_Handler(void);
