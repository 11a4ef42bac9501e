// The port heap: one allocator pool over the free RAM, for allocations that live outside
// the interpreter's collected heap (heap areas, the Python stack, driver buffers).
#include "py/gc.h"
#include "lib/tlsf/tlsf.h"

static tlsf_t port_heap;

void port_heap_init(void *start, size_t size) {
    port_heap = tlsf_create_with_pool(start, size);
}

void *port_malloc(size_t size, bool dma_capable) {
    (void)dma_capable;   // all RAM of this chip is reachable by DMA
    return tlsf_malloc(port_heap, size);
}

void port_free(void *ptr) {
    tlsf_free(port_heap, ptr);
}

void *port_realloc(void *ptr, size_t size, bool dma_capable) {
    (void)dma_capable;
    return tlsf_realloc(port_heap, ptr, size);
}

size_t port_heap_get_largest_free_size(void) {
    return tlsf_largest_free(port_heap);
}
