// os on the MAX32690: random bytes come from the chip's true random-number generator.
#include "shared-bindings/os/__init__.h"
#include "py/misc.h"

bool zk_port_random_bytes(byte *buf, size_t n);

bool common_hal_os_urandom(uint8_t *buffer, uint32_t length) {
    return zk_port_random_bytes(buffer, length);
}
