// Non-local return: the setjmp-like mechanism that carries every Python exception.
#pragma once
#include "py/zkconfig.h"

typedef struct _nlr_buf_t nlr_buf_t;
struct _nlr_buf_t {
    nlr_buf_t *prev;
    void *ret_val;            // the value passed to nlr_jump: the exception object
    void *regs[16];           // return address, callee-saved core and FP registers, sp
    uint8_t *pystack;         // Python-stack pointer at push time
#if defined(__thumb2__)
    void *regs_fp_more[10];   // s22-s31: the rest of the callee-saved FP registers on Cortex-M4F
#endif
    void *vm_frame;           // innermost running bytecode activation at push time
};

typedef struct _nlr_jump_callback_node_t nlr_jump_callback_node_t;
struct _nlr_jump_callback_node_t {
    nlr_jump_callback_node_t *prev;
    void (*fun)(void *ctx);
};

// nlr_push returns 0 when called and 1 when a jump arrives. It must be a macro-level
// call in the function whose frame stays live, so it is declared returns_twice.
extern "C" unsigned int nlr_push(nlr_buf_t *buf) __attribute__((returns_twice));
extern "C" unsigned int nlr_push_tail(nlr_buf_t *buf);
void nlr_pop(void);
ZK_NORETURN void nlr_jump(void *val);
ZK_NORETURN void nlr_jump_fail(void *val);   // port hook: jump with no handler
extern "C" ZK_NORETURN void nlr_jump_tail(nlr_buf_t *top);  // assembly: restore registers

void nlr_push_jump_callback(nlr_jump_callback_node_t *node, void (*fun)(void *ctx));
void nlr_pop_jump_callback(bool run_callback);
void nlr_call_jump_callbacks(nlr_buf_t *nlr);

#define nlr_raise(val) nlr_jump((void *)(val))
