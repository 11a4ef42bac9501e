// C stack depth control: the top recorded at start-up, the allowed depth, and the check
// that recursive operations make before going deeper.
#include "py/runtime.h"

ZK_NOINLINE void zk_stack_ctrl_init(void) {
    volatile int stack_dummy;
    ZK_STATE_THREAD(stack_top) = (char *)&stack_dummy;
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
