// Shared set-up of the run-time unit tests.
#include "runtime_env.h"
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

// The port hooks (console, background work, fatal errors) come from the host port.

namespace rttest {

alignas(16) static unsigned char port_heap_mem[kPortHeapSize];

static char *real_stack_top() {
    pthread_attr_t attr;
    void *addr;
    size_t size;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    return (char *)addr + size;
}

void RuntimeTest::SetUp() {
    memset(&zk_state_ctx, 0, sizeof(zk_state_ctx));
    zk_stack_set_top(real_stack_top());
    zk_stack_set_limit(1024 * 1024);
    port_heap_init(port_heap_mem, sizeof(port_heap_mem));
    first_area = port_malloc(kFirstAreaSize, false);
    pystack = port_malloc(ZARNIK_PYSTACK_SIZE, false);
    ASSERT_NE(first_area, nullptr);
    zk_pystack_init(pystack, (char *)pystack + ZARNIK_PYSTACK_SIZE);
    gc_init(first_area, (char *)first_area + kFirstAreaSize);
    zk_init();
}

void RuntimeTest::TearDown() {
    zk_deinit();
    gc_deinit();
    port_free(pystack);
    port_free(first_area);
}

zk_obj_t raised(const std::function<void()> &f) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        f();
        nlr_pop();
        return ZK_OBJ_NULL;
    }
    return (zk_obj_t)nlr.ret_val;
}

static void string_sink(void *data, const char *str, size_t len) {
    ((std::string *)data)->append(str, len);
}

std::string message(zk_obj_t exc) {
    std::string out;
    zk_print_t print = {&out, string_sink};
    zk_obj_print_helper(&print, exc, PRINT_STR);
    return out;
}

std::string traceback_text(zk_obj_t exc, zk_int_t limit) {
    std::string out;
    zk_print_t print = {&out, string_sink};
    zk_obj_print_exception_with_limit(&print, exc, limit);
    return out;
}

} // namespace rttest
