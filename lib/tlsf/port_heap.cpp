// The port heap: one allocator pool over the free RAM, for allocations that live outside
// the interpreter's collected heap (heap areas, the Python stack, driver buffers).
#include "py/gc.h"
#include "lib/tlsf/tlsf.h"

static tlsf_t port_heap;
static port_heap_usage_t own_usage;
port_heap_usage_t *port_heap_usage = &own_usage;

static void count_in(void *p) {
    if (p != nullptr) {
        port_heap_usage->used_bytes += (uint32_t)tlsf_block_size(p);
        port_heap_usage->blocks++;
        if (port_heap_usage->used_bytes > port_heap_usage->peak_used_bytes) {
            port_heap_usage->peak_used_bytes = port_heap_usage->used_bytes;
        }
    }
}

static void count_out(void *p) {
    if (p != nullptr) {
        port_heap_usage->used_bytes -= (uint32_t)tlsf_block_size(p);
        port_heap_usage->blocks--;
    }
}

void port_heap_init(void *start, size_t size) {
    port_heap = tlsf_create_with_pool(start, size);
    *port_heap_usage = port_heap_usage_t{0, 0, (uint32_t)size, 0};
}

void *port_malloc(size_t size, bool dma_capable) {
    (void)dma_capable;   // all RAM of this chip is reachable by DMA
    void *p = tlsf_malloc(port_heap, size);
    count_in(p);
    return p;
}

void port_free(void *ptr) {
    count_out(ptr);
    tlsf_free(port_heap, ptr);
}

void *port_realloc(void *ptr, size_t size, bool dma_capable) {
    (void)dma_capable;
    uint32_t old = ptr != nullptr ? (uint32_t)tlsf_block_size(ptr) : 0;
    void *p = tlsf_realloc(port_heap, ptr, size);
    if (p != nullptr || size == 0) {
        // The old block is gone (moved, resized or freed).
        if (ptr != nullptr) {
            port_heap_usage->used_bytes -= old;
            port_heap_usage->blocks--;
        }
        count_in(p);
    }
    return p;
}

size_t port_heap_get_largest_free_size(void) {
    return tlsf_largest_free(port_heap);
}
