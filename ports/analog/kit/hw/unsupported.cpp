// Chip-kit blocks this build does not drive yet (flash controller writes, random
// generator, real-time clock): each call reports E_NOT_SUPPORTED, so the firmware says
// "not supported on this build" instead of touching registers nobody has checked. Flash
// reads are plain memory reads; the instruction cache follows its documented registers.
#include "flc.h"
#include "icc.h"
#include "rtc.h"
#include "trng.h"
#include "mxc_errors.h"
#include <string.h>

// Holds no state: the flash programming, random and clock calls discard their arguments and return
// a constant, so output buffers keep whatever the caller had in them. Real work is left to
// MXC_FLC_Read, which copies from memory-mapped flash after a range check, and to the cache calls,
// where MXC_ICC_Flush is built from disable followed by enable.
int MXC_FLC_Init(void) { return E_NOT_SUPPORTED; }
// No operation is ever started, so a caller polling for idle goes on at once.
int MXC_FLC_Busy(void) { return 0; }
int MXC_FLC_PageErase(uint32_t address) { (void)address; return E_NOT_SUPPORTED; }
int MXC_FLC_MassErase(void) { return E_NOT_SUPPORTED; }
int MXC_FLC_Write(uint32_t address, uint32_t length, uint32_t *buffer) {
    (void)address; (void)length; (void)buffer;
    return E_NOT_SUPPORTED;
}
int MXC_FLC_Write32(uint32_t address, uint32_t data) { (void)address; (void)data; return E_NOT_SUPPORTED; }
int MXC_FLC_Write128(uint32_t address, uint32_t *data) { (void)address; (void)data; return E_NOT_SUPPORTED; }

void MXC_FLC_Read(int address, void *buffer, int len) {
    // A request that fails these tests leaves buffer untouched, and the caller gets no sign of it.
    // A range may end exactly at the end of flash.
    if (buffer != nullptr && len > 0 && (uint32_t)address >= MXC_FLASH_MEM_BASE &&
        (uint32_t)address - MXC_FLASH_MEM_BASE + (uint32_t)len <= MXC_FLASH_MEM_SIZE) {
        memcpy(buffer, (const void *)(uintptr_t)address, (size_t)len);
    }
}

void MXC_ICC_Enable(mxc_icc_regs_t *icc) {
    // Old contents are dropped before the cache is turned on, so no stale instructions are served
    // from it.
    icc->invalidate = 1;
    // The wait is bounded so that a bit that never sets cannot hang the caller; the cache is
    // enabled either way.
    for (uint32_t guard = 0; !(icc->ctrl & (1u << 16)) && guard < 100000u; guard++) {
    }
    icc->ctrl |= 1u;
}

void MXC_ICC_Disable(mxc_icc_regs_t *icc) {
    icc->ctrl &= ~1u;
}

// The invalidation happens inside MXC_ICC_Enable. The cache ends up on, even if it was off before
// the call.
void MXC_ICC_Flush(mxc_icc_regs_t *icc) {
    MXC_ICC_Disable(icc);
    MXC_ICC_Enable(icc);
}

int MXC_TRNG_Init(void) { return E_NOT_SUPPORTED; }
int MXC_TRNG_Shutdown(void) { return E_NOT_SUPPORTED; }
int MXC_TRNG_RandomInt(void) { return E_NOT_SUPPORTED; }
int MXC_TRNG_Random(uint8_t *data, uint32_t len) { (void)data; (void)len; return E_NOT_SUPPORTED; }
void MXC_TRNG_Handler(void) {}

int MXC_RTC_Init(uint32_t sec, uint16_t ssec) { (void)sec; (void)ssec; return E_NOT_SUPPORTED; }
int MXC_RTC_Start(void) { return E_NOT_SUPPORTED; }
int MXC_RTC_Stop(void) { return E_NOT_SUPPORTED; }
int MXC_RTC_GetBusyFlag(void) { return 0; }
int MXC_RTC_GetTime(uint32_t *sec, uint32_t *subsec) { (void)sec; (void)subsec; return E_NOT_SUPPORTED; }
int MXC_RTC_GetSeconds(uint32_t *sec) { (void)sec; return E_NOT_SUPPORTED; }
int MXC_RTC_GetSubSeconds(uint32_t *ssec) { (void)ssec; return E_NOT_SUPPORTED; }
int MXC_RTC_SetTimeofdayAlarm(uint32_t ras) { (void)ras; return E_NOT_SUPPORTED; }
int MXC_RTC_SetSubsecondAlarm(uint32_t rssa) { (void)rssa; return E_NOT_SUPPORTED; }
int MXC_RTC_EnableInt(uint32_t mask) { (void)mask; return E_NOT_SUPPORTED; }
int MXC_RTC_DisableInt(uint32_t mask) { (void)mask; return E_NOT_SUPPORTED; }
int MXC_RTC_GetFlags(void) { return 0; }
int MXC_RTC_ClearFlags(int flags) { (void)flags; return E_NOT_SUPPORTED; }
