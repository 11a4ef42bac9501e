// Two-level segregated-fit allocator: constant-time allocation and freeing over one pool,
// used as the port heap (allocations outside the interpreter's collected heap).
#pragma once
#include <stddef.h>
#include <stdint.h>

typedef void *tlsf_t;
typedef void *pool_t;

// Creates an allocator whose control structure and pool both live in [mem, mem + bytes).
// Returns null if the region is too small.
tlsf_t tlsf_create_with_pool(void *mem, size_t bytes);
pool_t tlsf_get_pool(tlsf_t tlsf);
void *tlsf_malloc(tlsf_t tlsf, size_t bytes);
void tlsf_free(tlsf_t tlsf, void *ptr);
void *tlsf_realloc(tlsf_t tlsf, void *ptr, size_t size);
size_t tlsf_block_size(void *ptr);
// Largest request that tlsf_malloc is sure to satisfy right now (0 if none).
size_t tlsf_largest_free(tlsf_t tlsf);

typedef void (*tlsf_walker)(void *ptr, size_t size, int used, void *user);
void tlsf_walk_pool(pool_t pool, tlsf_walker walker, void *user);
// Consistency check of the free lists and the physical chain; returns 0 when sound.
int tlsf_check(tlsf_t tlsf);
