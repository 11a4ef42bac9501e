// The FAT module once more, for the outside world: the built-in USB host reads and writes
// the board's drive through it, over mass storage. It is compiled inside a namespace of its
// own (this file and host_fat_unicode.cpp) so that its operations and disk hooks stay apart from the firmware's copy in this
// program (the hooks are defined by sim/host/drive_tool.cpp).
#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace hostfat {
#include "lib/fat/ff.cpp"
}  // namespace hostfat
