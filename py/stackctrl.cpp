// C stack depth control: the top recorded at start-up, the allowed depth, and the check
// that recursive operations make before going deeper.
#include "py/runtime.h"
#if defined(__linux__)
#include <pthread.h>
#endif

// The top is what the collector scans up to, so it must lie above every frame that may
// hold heap pointers, including the caller's. A local of this function lies below the
// caller's frame; on a Linux host the thread's real stack top is used instead.
ZK_NOINLINE void zk_stack_ctrl_init(void) {
    volatile int stack_dummy;
    char *top = (char *)&stack_dummy;
#if defined(__linux__)
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void *addr;
        size_t size;
        if (pthread_attr_getstack(&attr, &addr, &size) == 0 && (char *)addr + size > top) {
            top = (char *)addr + size;
        }
        pthread_attr_destroy(&attr);
    }
#endif
    ZK_STATE_THREAD(stack_top) = top;
}

void zk_stack_set_top(void *top) {
    ZK_STATE_THREAD(stack_top) = (char *)top;
}

void zk_stack_set_limit(size_t limit) {
    ZK_STATE_THREAD(stack_limit) = limit;
}

ZK_NOINLINE size_t zk_stack_usage(void) {
    volatile int stack_dummy;
    return (size_t)(ZK_STATE_THREAD(stack_top) - (char *)&stack_dummy);
}

void zk_cstack_check(void) {
    volatile int stack_dummy;
    if (ZK_UNLIKELY((size_t)(ZK_STATE_THREAD(stack_top) - (char *)&stack_dummy) >= ZK_STATE_THREAD(stack_limit))) {
        zk_raise_recursion_depth();
    }
}
