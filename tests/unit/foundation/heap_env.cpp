// Shared set-up of the foundation unit tests (the port hooks come from the host port).
#include "heap_env.h"
#include "interp_env.h"
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

namespace zktest {

// Gives each test a new interpreter over one static port heap, and supplies helpers that collect,
// count areas, catch exceptions and capture printed text. SetUp and TearDown run around every
// test, so the tests share the array but not the interpreter state.
alignas(16) static unsigned char port_heap_mem[kPortHeapSize];

void HeapTest::SetUp() {
    PortInterpreter p = start_interpreter_on_port_heap(port_heap_mem, sizeof(port_heap_mem), kFirstAreaSize);
    first_area = p.area;
    pystack = p.pystack;
    ASSERT_NE(first_area, nullptr);
}

void HeapTest::TearDown() {
    stop_interpreter(PortInterpreter{first_area, pystack});
}

void collect_with_roots(void **roots, size_t n) {
    gc_collect_start();
    gc_collect_root(roots, n);
    gc_collect_end();
}

size_t area_count() {
    size_t n = 0;
    // The first area is embedded in the state record and later ones hang off next, so the count is
    // at least 1.
    for (zk_state_mem_area_t *a = &ZK_STATE_MEM(area); a != nullptr; a = a->next) {
        n++;
    }
    return n;
}

const zk_obj_type_t *raised_type(void (*f)(void *), void *arg) {
    nlr_buf_t nlr;
    // Works like setjmp: a raise inside f returns here a second time with a non-zero result,
    // skipping nlr_pop, and ret_val then holds the exception.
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
