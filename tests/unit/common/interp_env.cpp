// Interpreter set-up shared by the unit tests.
#include "interp_env.h"
#include <pthread.h>
#include <string.h>
extern "C++" {
#include "py/runtime.h"
#include "py/gc.h"
}

namespace zktest {

// Builds and tears down the interpreter a test runs in. Both start functions first wipe the global
// state, then hand it a Python stack and a collected heap, and call zk_init last, once that memory
// is in place. Stopping goes the other way: interpreter, then collector, then the port blocks.
char *real_stack_top() {
    pthread_attr_t attr;
    void *addr;
    size_t size;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    // pthread_attr_getstack gives the lowest address of the stack, so the top is that address plus
    // the size.
    return (char *)addr + size;
}

static void reset_state() {
    // The wipe has to come before the two stack calls, which would otherwise lose their settings.
    memset(&zk_state_ctx, 0, sizeof(zk_state_ctx));
    zk_stack_set_top(real_stack_top());
    zk_stack_set_limit(1024 * 1024);
}

void start_interpreter(void *heap, size_t heap_size, void *pystack, size_t pystack_size) {
    reset_state();
    zk_pystack_init(pystack, (char *)pystack + pystack_size);
    gc_init(heap, (char *)heap + heap_size);
    zk_init();
}

PortInterpreter start_interpreter_on_port_heap(void *port_mem, size_t port_size, size_t area_size) {
    reset_state();
    port_heap_init(port_mem, port_size);
    PortInterpreter p;
    p.area = port_malloc(area_size, false);
    p.pystack = port_malloc(ZARNIK_PYSTACK_SIZE, false);
    zk_pystack_init(p.pystack, (char *)p.pystack + ZARNIK_PYSTACK_SIZE);
    gc_init(p.area, (char *)p.area + area_size);
    zk_init();
    return p;
}

void stop_interpreter(const PortInterpreter &p) {
    zk_deinit();
    gc_deinit();
    port_free(p.pystack);
    port_free(p.area);
}

}  // namespace zktest
