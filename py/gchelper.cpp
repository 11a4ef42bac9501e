// Register scanning for the collector: every callee-saved register is stored into an
// array on the stack, then the C stack from there up to stack_top is scanned.
#include "py/runtime.h"
#include "py/gc.h"

#if defined(__i386__)
typedef uintptr_t gc_helper_regs_t[6];
static ZK_NOINLINE void gc_helper_get_regs(gc_helper_regs_t arr) {
    uintptr_t ebx, esi, edi, ebp;
    __asm__ volatile("movl %%ebx, %0" : "=r"(ebx));
    __asm__ volatile("movl %%esi, %0" : "=r"(esi));
    __asm__ volatile("movl %%edi, %0" : "=r"(edi));
    __asm__ volatile("movl %%ebp, %0" : "=r"(ebp));
    arr[0] = ebx;
    arr[1] = esi;
    arr[2] = edi;
    arr[3] = ebp;
    // A scratch register that may still hold a pointer.
    __asm__ volatile("movl %%eax, %0" : "=r"(arr[4]));
    __asm__ volatile("movl %%esp, %0" : "=r"(arr[5]));
}
#elif defined(__thumb2__)
typedef uintptr_t gc_helper_regs_t[26];
static ZK_NOINLINE void gc_helper_get_regs(gc_helper_regs_t arr) {
    // r4-r11, r12 (scratch) and sp, then s16-s31: with hardware floating point the
    // compiler may park a pointer in a callee-saved FP register instead of the stack.
    __asm__ volatile(
        "add r1, %0, #40\n"
        "vstmia r1, {s16-s31}\n"
        "str r4, [%0, #0]\n"
        "str r5, [%0, #4]\n"
        "str r6, [%0, #8]\n"
        "str r7, [%0, #12]\n"
        "str r8, [%0, #16]\n"
        "str r9, [%0, #20]\n"
        "str r10, [%0, #24]\n"
        "str r11, [%0, #28]\n"
        "str r12, [%0, #32]\n"
        "mov r1, sp\n"
        "str r1, [%0, #36]\n"
        :
        : "r"(arr)
        : "r1", "memory");
}
#else
#error "no register scanner for this processor"
#endif

ZK_NOINLINE void gc_helper_collect_regs_and_stack(void) {
    gc_helper_regs_t regs;
    gc_helper_get_regs(regs);
    // regs lies in this frame, so scanning from it covers the registers and every frame
    // above up to the recorded top.
    void **sp = (void **)(void *)regs;
    uintptr_t top = (uintptr_t)ZK_STATE_THREAD(stack_top);
    if (top > (uintptr_t)sp) {
        gc_collect_root(sp, (top - (uintptr_t)sp) / sizeof(uintptr_t));
    }
}
