// Shared internals of the FAT module: little-endian field access and the window and FAT
// primitives that more than one source file uses.
#pragma once

#include "ff.h"

inline WORD ld16(const BYTE *p) { return WORD(p[0] | (p[1] << 8)); }
inline DWORD ld32(const BYTE *p) {
    return DWORD(p[0]) | (DWORD(p[1]) << 8) | (DWORD(p[2]) << 16) | (DWORD(p[3]) << 24);
}
inline void st16(BYTE *p, WORD v) {
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
}
inline void st32(BYTE *p, DWORD v) {
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
    p[2] = BYTE(v >> 16);
    p[3] = BYTE(v >> 24);
}

FRESULT fat_sync_window(FATFS *fs);
FRESULT fat_move_window(FATFS *fs, LBA_t sect);
DWORD fat_get(FATFS *fs, DWORD clst);
FRESULT fat_put(FATFS *fs, DWORD clst, DWORD val);
