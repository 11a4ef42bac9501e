// Non-local return: linking of handler buffers, jump callbacks and the jump itself.
// The register save/restore is per architecture (nlrx86.cpp, nlrthumb.cpp).
#include "py/runtime.h"

extern "C" unsigned int nlr_push_tail(nlr_buf_t *nlr) {
    nlr->prev = ZK_STATE_THREAD(nlr_top);
    nlr->pystack = ZK_STATE_THREAD(pystack_cur);
    nlr->vm_frame = ZK_STATE_THREAD(vm_frame);
    ZK_STATE_THREAD(nlr_top) = nlr;
    return 0;
}

void nlr_pop(void) {
    ZK_STATE_THREAD(nlr_top) = ZK_STATE_THREAD(nlr_top)->prev;
}

void nlr_jump(void *val) {
    nlr_buf_t *top = ZK_STATE_THREAD(nlr_top);
    if (ZK_UNLIKELY(top == nullptr)) {
        nlr_jump_fail(val);
    }
    top->ret_val = val;
    nlr_call_jump_callbacks(top);
    ZK_STATE_THREAD(pystack_cur) = top->pystack;
    ZK_STATE_THREAD(vm_frame) = (struct _zk_vm_frame_link_t *)top->vm_frame;
    ZK_STATE_THREAD(nlr_top) = top->prev;
    nlr_jump_tail(top);
}

void nlr_push_jump_callback(nlr_jump_callback_node_t *node, void (*fun)(void *ctx)) {
    node->prev = ZK_STATE_THREAD(nlr_jump_callback_top);
    node->fun = fun;
    ZK_STATE_THREAD(nlr_jump_callback_top) = node;
}

void nlr_pop_jump_callback(bool run_callback) {
    nlr_jump_callback_node_t *top = ZK_STATE_THREAD(nlr_jump_callback_top);
    ZK_STATE_THREAD(nlr_jump_callback_top) = top->prev;
    if (run_callback) {
        top->fun(top);
    }
}

// Runs, newest first, the callbacks of frames deeper than the handler being jumped to
// (the stack grows downward, so they lie below the handler's buffer).
void nlr_call_jump_callbacks(nlr_buf_t *nlr) {
    nlr_jump_callback_node_t *top = ZK_STATE_THREAD(nlr_jump_callback_top);
    while (top != nullptr && (uintptr_t)top < (uintptr_t)nlr) {
        ZK_STATE_THREAD(nlr_jump_callback_top) = top->prev;
        top->fun(top);
        top = ZK_STATE_THREAD(nlr_jump_callback_top);
    }
}
