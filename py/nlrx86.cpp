// Register save and restore of the non-local return on 32-bit x86 (cdecl): the return
// address and the callee-saved ebp, esp, ebx, edi, esi.
#include "py/nlr.h"

#if defined(__i386__)
static_assert(offsetof(nlr_buf_t, regs) == 8, "the assembly below uses these offsets");

// nlr_push(buf): saves the registers, then tail-calls nlr_push_tail(buf), which links the
// buffer and returns 0 to nlr_push's caller.
extern "C" __attribute__((naked, used)) unsigned int nlr_push(nlr_buf_t *) {
    __asm__ volatile(
        "movl 4(%esp), %edx\n"
        "movl (%esp), %eax\n"
        "movl %eax, 8(%edx)\n"      // return address
        "movl %ebp, 12(%edx)\n"
        "movl %esp, 16(%edx)\n"
        "movl %ebx, 20(%edx)\n"
        "movl %edi, 24(%edx)\n"
        "movl %esi, 28(%edx)\n"
        "jmp nlr_push_tail\n");
}

// Restores the registers saved in top and returns 1 from its nlr_push.
extern "C" __attribute__((naked, used)) void nlr_jump_tail(nlr_buf_t *) {
    __asm__ volatile(
        "movl 4(%esp), %edx\n"
        "movl 28(%edx), %esi\n"
        "movl 24(%edx), %edi\n"
        "movl 20(%edx), %ebx\n"
        "movl 16(%edx), %esp\n"
        "movl 12(%edx), %ebp\n"
        "movl 8(%edx), %eax\n"
        "movl %eax, (%esp)\n"       // the slot may have been reused since the push
        "movl $1, %eax\n"
        "ret\n");
}
#endif
