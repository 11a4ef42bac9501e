// The FAT module's character tables for the outside world's copy (see host_fat.cpp).
#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace hostfat {
#include "lib/fat/fat_unicode.cpp"
}  // namespace hostfat
