// Shared set-up of the foundation unit tests (the port hooks come from the host port).
#include "heap_env.h"
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

namespace zktest {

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

void HeapTest::SetUp() {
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

void HeapTest::TearDown() {
    zk_deinit();
    gc_deinit();
    port_free(pystack);
    port_free(first_area);
}

void collect_with_roots(void **roots, size_t n) {
    gc_collect_start();
    gc_collect_root(roots, n);
    gc_collect_end();
}

size_t area_count() {
    size_t n = 0;
    for (zk_state_mem_area_t *a = &ZK_STATE_MEM(area); a != nullptr; a = a->next) {
        n++;
    }
    return n;
}

const zk_obj_type_t *raised_type(void (*f)(void *), void *arg) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        f(arg);
        nlr_pop();
        return nullptr;
    }
    return zk_obj_get_type(nlr.ret_val);
}

static void vstr_sink(void *data, const char *str, size_t len) {
    ((std::string *)data)->append(str, len);
}

std::string printed(const char *fmt, ...) {
    std::string out;
    zk_print_t print = {&out, vstr_sink};
    va_list ap;
    va_start(ap, fmt);
    zk_vprintf(&print, fmt, ap);
    va_end(ap);
    return out;
}

} // namespace zktest
