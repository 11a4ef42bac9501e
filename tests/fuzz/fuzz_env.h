// Interpreter set-up shared by the library fuzz targets: a fresh heap and Python stack per
// input, and a runner that lets Python exceptions through but stops on anything else.
#pragma once
#include "py/gc.h"
#include "py/runtime.h"
#include <stdio.h>
#include <stdlib.h>

namespace fuzz_env {

alignas(16) inline char heap[512 * 1024];
alignas(16) inline char pystack[16 * 1024];

inline void start(void *stack_top) {
    zk_stack_ctrl_init();
    zk_stack_set_top(stack_top);
    zk_stack_set_limit(256 * 1024);
    gc_init(heap, heap + sizeof(heap));
    zk_pystack_init(pystack, pystack + sizeof(pystack));
    zk_init();
}

inline void finish() {
    gc_deinit();
}

// Runs f(); an escaping Python exception is fine, anything else is a fault.
template <typename F> inline void run(F f) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        f();
        nlr_pop();
    } else if (!zk_obj_is_exception_instance((zk_obj_t)nlr.ret_val)) {
        fprintf(stderr, "non-exception escaped: %p\n", nlr.ret_val);
        abort();
    }
}

inline zk_obj_t module_attr(qstr module, qstr attr) {
    return zk_load_attr(zk_module_get_loaded_or_builtin(module), attr);
}

} // namespace fuzz_env
