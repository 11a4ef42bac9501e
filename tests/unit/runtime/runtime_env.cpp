// Shared set-up of the run-time unit tests.
#include "runtime_env.h"
#include "interp_env.h"
#include <stdio.h>
#include <stdlib.h>

// The port hooks (console, background work, fatal errors) come from the host port.

namespace rttest {

// Each test gets an interpreter started on this static buffer in SetUp and stopped in TearDown,
// which hands back the two pointers SetUp saved. The free functions need that interpreter running:
// raised() turns a raise into a return value, and the print helpers collect output in a
// std::string through string_sink.
alignas(16) static unsigned char port_heap_mem[kPortHeapSize];

void RuntimeTest::SetUp() {
    zktest::PortInterpreter p = zktest::start_interpreter_on_port_heap(port_heap_mem, sizeof(port_heap_mem), kFirstAreaSize);
    first_area = p.area;
    pystack = p.pystack;
    ASSERT_NE(first_area, nullptr);
}

void RuntimeTest::TearDown() {
    zktest::stop_interpreter(zktest::PortInterpreter{first_area, pystack});
}

zk_obj_t raised(const std::function<void()> &f) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        f();
        // Reached when f returns normally; a raise comes back through nlr_push with a nonzero
        // result instead.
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
