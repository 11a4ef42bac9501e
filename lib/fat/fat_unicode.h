// Character helpers of the FAT module: code page 437 for short names and the simple case
// folding used to compare long names.
#pragma once

#include "ff.h"

WCHAR fat_wtoupper(WCHAR c);
BYTE fat_uni2oem(WCHAR c);   // 0 when the character has no code-page 437 form
WCHAR fat_oem2uni(BYTE c);
