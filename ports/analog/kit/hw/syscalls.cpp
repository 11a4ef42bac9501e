// The C library's hooks on the bare chip. Firmware memory comes from the collected heap
// and the port heap, never from the C library's allocator: it gets no memory at all.
#include <errno.h>
#include <stddef.h>

extern "C" void *_sbrk(ptrdiff_t increment) {
    (void)increment;
    errno = ENOMEM;
    return (void *)-1;
}
