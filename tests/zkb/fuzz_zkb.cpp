// Fuzz target: arbitrary bytes loaded as a .zkb module, and a module that loads is run.
// Every input must end in a Python exception or a normal return, never a crash, an
// internal assertion, a hang or a read outside the input. The loader's verifier is what
// makes running arbitrary accepted code safe.
#include "py/gc.h"
#include "py/persistentcode.h"
#include "py/runtime.h"
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// An internal assertion is a crash for the fuzzer: abort so that the input is kept.
void zk_assert_fail(const char *expr, const char *file, int line) {
    fprintf(stderr, "Assertion '%s' failed, at file %s:%d\n", expr, file, line);
    abort();
}

// The VM calls this at its periodic checks (jumps, method calls): after a budget of them
// the run is interrupted, so that code looping forever ends with an exception.
static unsigned periodic_budget;
void background_callback_run_all(void) {
    if (periodic_budget > 0 && --periodic_budget == 0) {
        ZK_STATE_THREAD(zk_pending_exception) = zk_obj_new_exception(&zk_type_KeyboardInterrupt);
    }
}

// Images naming anything that reaches files, the terminal or the interpreter itself are
// only loaded, not run: arbitrary code must not touch the machine it is fuzzed on.
static bool safe_to_run(const zk_compiled_module_t *cm) {
    static const char *const deny[] = {
        "os", "io", "sys", "builtins", "getpass", "select", "atexit", "codeop", "zarnik", "gc",
        "open", "input", "help", "__import__", "exec", "eval", "compile", "getattr", "setattr",
        "delattr", "hasattr", "globals", "locals", "vars", "__dict__", "__getattribute__",
        "__getattr__", "__builtins__",
    };
    for (size_t i = 0; i < cm->n_qstr; i++) {
        const char *name = qstr_str(cm->context->constants.qstr_table[i]);
        for (const char *d : deny) {
            if (strcmp(name, d) == 0) {
                return false;
            }
        }
    }
    return true;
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
        if (safe_to_run(&cm)) {
            ZK_STATE_THREAD(zk_pending_exception) = ZK_OBJ_NULL;
            periodic_budget = 20000;
            zk_globals_set(context->module.globals);
            zk_locals_set(context->module.globals);
            zk_call_function_0(zk_make_function_from_proto_fun(cm.rc, context, nullptr));
        }
        periodic_budget = 0;
        nlr_pop();
    } else if (!zk_obj_is_exception_instance((zk_obj_t)nlr.ret_val)) {
        abort();
    }
    periodic_budget = 0;
    gc_deinit();
    return 0;
}
