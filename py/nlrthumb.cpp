// Register save and restore of the non-local return on Cortex-M4F (Thumb-2): lr, r4-r11,
// sp, and the callee-saved floating-point registers s16-s31 that the calling convention
// requires to be preserved.
#include "py/nlr.h"

#if defined(__thumb2__)
// Layout: regs[0] lr, regs[1..8] r4-r11, regs[9] sp, regs[10..15] s16-s21, and
// regs_fp_more s22-s31 (all sixteen FP registers s16-s31 are callee-saved).
static_assert(offsetof(nlr_buf_t, regs) == 8 && offsetof(nlr_buf_t, regs_fp_more) == 76,
    "the assembly below uses these offsets");

extern "C" __attribute__((naked, used)) unsigned int nlr_push(nlr_buf_t *) {
    __asm__ volatile(
        "str lr, [r0, #8]\n"
        "str r4, [r0, #12]\n"
        "str r5, [r0, #16]\n"
        "str r6, [r0, #20]\n"
        "str r7, [r0, #24]\n"
        "str r8, [r0, #28]\n"
        "str r9, [r0, #32]\n"
        "str r10, [r0, #36]\n"
        "str r11, [r0, #40]\n"
        "mov r1, sp\n"
        "str r1, [r0, #44]\n"
        "add r1, r0, #48\n"
        "vstmia r1, {s16-s21}\n"
        "add r1, r0, #76\n"
        "vstmia r1, {s22-s31}\n"
        "b nlr_push_tail\n");
}

extern "C" __attribute__((naked, used)) void nlr_jump_tail(nlr_buf_t *) {
    __asm__ volatile(
        "add r1, r0, #48\n"
        "vldmia r1, {s16-s21}\n"
        "add r1, r0, #76\n"
        "vldmia r1, {s22-s31}\n"
        "ldr r1, [r0, #44]\n"
        "mov sp, r1\n"
        "ldr r11, [r0, #40]\n"
        "ldr r10, [r0, #36]\n"
        "ldr r9, [r0, #32]\n"
        "ldr r8, [r0, #28]\n"
        "ldr r7, [r0, #24]\n"
        "ldr r6, [r0, #20]\n"
        "ldr r5, [r0, #16]\n"
        "ldr r4, [r0, #12]\n"
        "ldr lr, [r0, #8]\n"
        "movs r0, #1\n"
        "bx lr\n");
}
#endif
