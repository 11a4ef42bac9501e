// Fuzz target: arbitrary bytes loaded as a .zkb module. Every input must end in a loaded
// module or a Python exception, never a crash, an internal assertion, a hang or a read
// outside the input.
#include "py/gc.h"
#include "py/persistentcode.h"
#include "py/runtime.h"
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

// An internal assertion is a crash for the fuzzer: abort so that the input is kept.
void zk_assert_fail(const char *expr, const char *file, int line) {
    fprintf(stderr, "Assertion '%s' failed, at file %s:%d\n", expr, file, line);
    abort();
}

static char heap[256 * 1024] __attribute__((aligned(16)));
static char pystack[4096] __attribute__((aligned(16)));

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    int stack_marker;
    zk_stack_ctrl_init();
    zk_stack_set_top(&stack_marker);
    zk_stack_set_limit(256 * 1024);
    gc_init(heap, heap + sizeof(heap));
    zk_pystack_init(pystack, pystack + sizeof(pystack));
    zk_init();

    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        zk_module_context_t *context = m_new_obj(zk_module_context_t);
        context->module.base.type = &zk_type_module;
        context->module.globals = zk_globals_get();
        zk_compiled_module_t cm;
        cm.context = context;
        zk_raw_code_load_mem(data, size, &cm);
        nlr_pop();
    } else if (!zk_obj_is_exception_instance((zk_obj_t)nlr.ret_val)) {
        abort();
    }
    gc_deinit();
    return 0;
}
