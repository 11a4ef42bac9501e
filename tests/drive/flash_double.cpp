/*
 * Backs the flash controller, cache, interrupt and tick calls of the flash layer with one State in
 * shared memory. Erases and programs first pass through begin_op, which numbers the operation and
 * decides whether it fails, is cut or goes ahead, and then change the array through at(). A cut or
 * a safe-mode reset ends the process, and run_boot hands its exit status to the parent. state()
 * has to run in the parent before the first fork, since a mapping made in a child would be lost
 * with it.
 */
#include "flash_double.h"
#include "py/gc.h"

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace flashdouble {

static State *g_state;

State &state() {
    if (!g_state) {
        // The flash layer takes its page buffer from the port heap.
        static uint8_t port_pool[64 * 1024] __attribute__((aligned(8)));
        // The pool is ordinary memory, so a forked boot works on its own copy and leaves the
        // parent's heap as it was.
        port_heap_init(port_pool, sizeof(port_pool));
        void *p = mmap(nullptr, sizeof(State), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            perror("mmap");
            abort();
        }
        // Set before reset(), which calls state() itself and would otherwise recurse without end.
        g_state = (State *)p;
        reset();
    }
    return *g_state;
}

void reset() {
    State &s = state();
    memset(s.mem, 0xFF, sizeof(s.mem));
    s.ops = s.erases = s.programs = 0;
    // Operation indexes start at 0, so -1 leaves the cut, and fail_at below, unarmed.
    s.cut_at = -1;
    s.cut_mode = 0;
    s.fail_at = -1;
    s.interrupts_masked = 0;
    s.op_unmasked = 0;
    s.nor_violation = 0;
    s.icc_disabled = 0;
    s.tick_refs = 0;
    s.safe_mode_resets = 0;
}

// Turns a chip address into a pointer into mem, or aborts. One address is checked, not a range.
uint8_t *at(uint32_t addr) {
    if (addr < kBase || addr - kBase >= kSize) {
        fprintf(stderr, "flash double: address 0x%08x outside the flash\n", addr);
        abort();
    }
    return state().mem + (addr - kBase);
}

int run_boot(void (*fn)(void *), void *arg) {
    // Flushed first, so that the child does not inherit pending text and print it a second time.
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        fn(arg);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // 200 means the child was ended by a signal, as by the abort() in at().
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

// Returns true when this op fails; ends the process at a power cut.
static bool begin_op(bool &partial) {
    State &s = state();
    if (!s.interrupts_masked) {
        s.op_unmasked = 1;
    }
    // Failed and cut operations take an index too, so ops can exceed erases + programs.
    uint32_t n = s.ops++;
    partial = false;
    if ((int32_t)n == s.cut_at) {
        if (s.cut_mode == (int)CutMode::Before) {
            _exit(100);
        }
        partial = true;
    }
    return (int32_t)n == s.fail_at;
}

}  // namespace flashdouble

using namespace flashdouble;

typedef struct _mxc_icc_regs_t mxc_icc_regs_t;

void MXC_FLC_Read(int address, void *buffer, int len) {
    memcpy(buffer, at((uint32_t)address), (size_t)len);
}

int MXC_FLC_PageErase(uint32_t address) {
    bool partial;
    if (begin_op(partial)) {
        return -1;
    }
    // Rounds down to the page start: 0x102E0200 gives 0x102E0000.
    uint32_t start = address & ~(kPage - 1);
    if (getenv("FLASH_TRACE")) fprintf(stderr, "op %u erase %08x%s\n", state().ops - 1, start, partial ? " CUT" : "");
    // A cut during an erase leaves the first half erased and the rest as it was.
    memset(at(start), 0xFF, partial ? kPage / 2 : kPage);
    state().erases++;
    if (partial) {
        _exit(100);
    }
    return 0;
}

int MXC_FLC_Write(uint32_t address, uint32_t length, uint32_t *buffer) {
    bool partial;
    if (begin_op(partial)) {
        return -1;
    }
    if (address % 16 != 0 || length % 16 != 0) {
        fprintf(stderr, "flash double: unaligned program 0x%08x+%u\n", address, length);
        abort();
    }
    if (getenv("FLASH_TRACE")) fprintf(stderr, "op %u program %08x+%u%s\n", state().ops - 1, address, length, partial ? " CUT" : "");
    uint8_t *dst = at(address);
    // Called for its range check alone: the last byte must be inside the flash as well.
    at(address + length - 1);
    const uint8_t *src = (const uint8_t *)buffer;
    // A cut while programming leaves the first half programmed.
    uint32_t n = partial ? (length / 2) & ~15u : length;
    // A cut 48-byte program writes 16 bytes (24 rounded down to a whole line), a cut 16-byte one
    // writes none.
    for (uint32_t i = 0; i < n; i++) {
        if ((dst[i] & src[i]) != src[i]) {
            state().nor_violation = 1;
        }
        // Bits can only go from 1 to 0, even after a violation: 0x1F over 0x0F leaves 0x0F and
        // sets the flag.
        dst[i] &= src[i];
    }
    state().programs++;
    if (partial) {
        _exit(100);
    }
    return 0;
}

void MXC_ICC_Enable(mxc_icc_regs_t *) {
    state().icc_disabled = 0;
}
void MXC_ICC_Disable(mxc_icc_regs_t *) {
    state().icc_disabled = 1;
}
void MXC_ICC_Flush(mxc_icc_regs_t *) {}

void common_hal_mcu_disable_interrupts(void) {
    state().interrupts_masked++;
}
void common_hal_mcu_enable_interrupts(void) {
    state().interrupts_masked--;
}

void supervisor_enable_tick(void) {
    state().tick_refs++;
}
void supervisor_disable_tick(void) {
    state().tick_refs--;
}

[[noreturn]] void internal_flash_write_failed(void) {
    state().safe_mode_resets++;
    _exit(101);
}

#if __has_include("supervisor/shared/safe_mode.h")
#include "supervisor/shared/safe_mode.h"
[[noreturn]] void reset_into_safe_mode(safe_mode_t reason) {
    // Other reasons also end the boot with 101, but do not count as a flash failure.
    if (reason == SAFE_MODE_FLASH_WRITE_FAIL) {
        state().safe_mode_resets++;
    }
    _exit(101);
}
#endif
