// The Python stack: a bump allocator for call frames and temporary argument arrays.
#include "py/runtime.h"

// Blocks are rounded in size but not in address, so start itself has to be aligned.
void zk_pystack_init(void *start, void *end) {
    ZK_STATE_THREAD(pystack_start) = (uint8_t *)start;
    ZK_STATE_THREAD(pystack_end) = (uint8_t *)end;
    ZK_STATE_THREAD(pystack_cur) = (uint8_t *)start;
}

void *zk_pystack_alloc(size_t n_bytes) {
    // Rounds up to a multiple of the alignment, which must be a power of two for the mask to work:
    // with 8, a request for 13 becomes 16.
    n_bytes = (n_bytes + (ZARNIK_PYSTACK_ALIGN - 1)) & ~(size_t)(ZARNIK_PYSTACK_ALIGN - 1);
    uint8_t *cur = ZK_STATE_THREAD(pystack_cur);
    if (ZK_UNLIKELY(n_bytes > (size_t)(ZK_STATE_THREAD(pystack_end) - cur))) {
        zk_raise_msg(&zk_type_RuntimeError, ZK_ERROR_TEXT("pystack exhausted"));
    }
    ZK_STATE_THREAD(pystack_cur) = cur + n_bytes;
    return cur;
}

// Gives back ptr and everything allocated after it, so blocks must be freed newest first.
void zk_pystack_free(void *ptr) {
    zk_assert((uint8_t *)ptr >= ZK_STATE_THREAD(pystack_start) && (uint8_t *)ptr <= ZK_STATE_THREAD(pystack_cur));
    ZK_STATE_THREAD(pystack_cur) = (uint8_t *)ptr;
}

size_t zk_pystack_usage(void) {
    return (size_t)(ZK_STATE_THREAD(pystack_cur) - ZK_STATE_THREAD(pystack_start));
}

size_t zk_pystack_limit(void) {
    return (size_t)(ZK_STATE_THREAD(pystack_end) - ZK_STATE_THREAD(pystack_start));
}
