// Conservative mark-and-sweep collector over one or more heap areas.
#pragma once
#include "py/zkconfig.h"

#define BYTES_PER_BLOCK (16)
enum { GC_ALLOC_FLAG_HAS_FINALISER = 1, GC_ALLOC_FLAG_DO_NOT_COLLECT = 2 };
#define GC_COLLECT_FLAG (1)
#define GC_LOCK_DEPTH_SHIFT (1)

void gc_init(void *start, void *end);
void gc_deinit(void);
void gc_lock(void);
void gc_unlock(void);
bool gc_is_locked(void);
bool gc_alloc_possible(void);
bool gc_ptr_on_heap(const void *ptr);

void gc_collect(void);
void gc_collect_start(void);
void gc_collect_root(void **ptrs, size_t len);
void gc_collect_ptr(void *ptr);
void gc_collect_end(void);
void gc_sweep_all(void);

void *gc_alloc(size_t n_bytes, unsigned int alloc_flags);
void gc_free(void *ptr);
size_t gc_nbytes(const void *ptr);
void *gc_realloc(void *ptr, size_t n_bytes, bool allow_move);

typedef struct _gc_info_t {
    size_t total;
    size_t used;
    size_t free;
    size_t max_free;
    size_t num_1block;
    size_t num_2block;
    size_t max_block;
    size_t max_new_split;
} gc_info_t;
void gc_info(gc_info_t *info);
size_t gc_get_max_new_split(void);
void gc_dump_info(const struct _zk_print_t *print);

// Port hooks: scan machine registers and the C stack into the collector.
void gc_helper_collect_regs_and_stack(void);
// Port hook: extra roots (background callbacks, atexit callbacks, USB HID objects).
void gc_collect_port_roots(void);

// Python stack: a bump allocator for call frames.
void zk_pystack_init(void *start, void *end);
void *zk_pystack_alloc(size_t n_bytes);
void zk_pystack_free(void *ptr);
size_t zk_pystack_usage(void);
size_t zk_pystack_limit(void);

// Port heap (a two-level segregated-fit allocator over the free RAM; lib/tlsf).
void port_heap_init(void *start, size_t size);
void *port_malloc(size_t size, bool dma_capable);
void port_free(void *ptr);
void *port_realloc(void *ptr, size_t size, bool dma_capable);
size_t port_heap_get_largest_free_size(void);
// What the port heap hands out now: bytes in live blocks (as the allocator sized them) and
// their number. A port may point port_heap_usage at a place the outside world can read.
struct port_heap_usage_t {
    uint32_t used_bytes;
    uint32_t blocks;
    uint32_t pool_bytes;
    uint32_t peak_used_bytes;
};
extern port_heap_usage_t *port_heap_usage;
