// libFuzzer target: arbitrary bytes through the lexer, the parser and the compiler.
// Every input must end in a normal result or a Python exception, never a crash, an
// internal assertion or a hang.
#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/parse.h"
#include "py/runtime.h"
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#ifdef ZK_FUZZ_ABORT_ON_ASSERT
// An internal assertion is a crash for the fuzzer: abort so that the input is saved (the
// port's handler exits quietly). Linked ahead of the port's definition.
void zk_assert_fail(const char *expr, const char *file, int line) {
    fprintf(stderr, "Assertion '%s' failed, at file %s:%d\n", expr, file, line);
    abort();
}
#endif

static char heap[64 * 1024] __attribute__((aligned(16)));
static char pystack[4096] __attribute__((aligned(16)));

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    int stack_marker;
    zk_stack_ctrl_init();
    zk_stack_set_top(&stack_marker);
    zk_stack_set_limit(256 * 1024);
    gc_init(heap, heap + sizeof(heap));
    zk_pystack_init(pystack, pystack + sizeof(pystack));
    zk_init();

    // First byte picks the input kind, the rest is the source.
    zk_parse_input_kind_t kind = ZK_PARSE_FILE_INPUT;
    if (size > 0) {
        kind = (zk_parse_input_kind_t)(data[0] % 3);
        data++;
        size--;
    }

    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        zk_lexer_t *lex = zk_lexer_new_from_str_len(ZK_QSTR__lt_string_gt_, (const char *)data, size, 0);
        zk_parse_tree_t tree = zk_parse(lex, kind);
        zk_compile(&tree, ZK_QSTR__lt_string_gt_, kind == ZK_PARSE_SINGLE_INPUT);
        nlr_pop();
    } else {
        // Only Python exceptions may come out.
        zk_obj_t exc = (zk_obj_t)nlr.ret_val;
        if (!zk_obj_is_exception_instance(exc)) {
            abort();
        }
    }
    gc_deinit();
    return 0;
}
