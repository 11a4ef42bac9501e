// Interpreter set-up shared by the unit tests: a fresh state with the thread's real
// stack bounds, a heap and a Python stack, either over caller arrays or from a port heap.
#pragma once
#include <stddef.h>

namespace zktest {

// Top of the calling thread's stack, so the collector scans every frame of the test.
char *real_stack_top();

// A fresh interpreter over the caller's heap and Python-stack arrays.
void start_interpreter(void *heap, size_t heap_size, void *pystack, size_t pystack_size);

// A fresh interpreter whose first heap area and Python stack come from a port heap
// laid over port_mem; stop_interpreter gives them back.
struct PortInterpreter {
    void *area;
    void *pystack;
};
PortInterpreter start_interpreter_on_port_heap(void *port_mem, size_t port_size, size_t area_size);
void stop_interpreter(const PortInterpreter &p);

}  // namespace zktest
