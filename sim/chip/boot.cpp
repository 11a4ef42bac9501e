// The start of a firmware process: map the board at the chip's addresses, install the
// fault handlers, bring the models up and run the firmware's main on the SRAM stack.
#include "sim/chip/chip.h"
#include "py/gc.h"
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#ifndef MAP_FIXED_NOREPLACE
#define MAP_FIXED_NOREPLACE 0x100000
#endif

#define FW_STACK_BOTTOM 0x200F9C00u
#define FW_STACK_TOP 0x20100000u

void sim_core_boot(void);   // core.cpp: clock and interrupt state of a fresh processor

[[noreturn]] static void map_failed(const char *what, uint32_t addr, int err) {
    fprintf(stderr, "tovrin: the host refused to map the chip's %s at 0x%08x (%s); "
        "the simulated board needs that address range free in a 32-bit process\n", what, addr, strerror(err));
    if (sim_board != NULL) {
        sim_board->exit_kind = SIM_EXIT_MAP_FAILED;
    }
    _exit(3);
}

static void *map_at(const char *what, uint32_t addr, size_t size, int prot, int fd, off_t offset) {
    void *p = mmap((void *)(uintptr_t)addr, size, prot, MAP_SHARED | MAP_FIXED_NOREPLACE, fd, offset);
    if (p == MAP_FAILED) {
        map_failed(what, addr, errno);
    }
    if (p != (void *)(uintptr_t)addr) {
        munmap(p, size);
        map_failed(what, addr, EEXIST);
    }
    return p;
}

// A processor fault: the firmware's hard-fault handler runs (on the chip it would be the
// fault vector); a fault inside it locks the processor up, which resets it.
extern "C" void HardFault_Handler(void) __attribute__((weak));
static volatile sig_atomic_t in_fault;

static void fault_signal(int sig) {
    (void)sig;
    if (in_fault || HardFault_Handler == NULL) {
        sim_reset(SIM_RESET_LOCKUP);
    }
    in_fault = 1;
    HardFault_Handler();
    sim_reset(SIM_RESET_LOCKUP);
}

static int (*firmware_main_fn)(void);
static ucontext_t start_ctx, firmware_ctx;

static void firmware_trampoline(void) {
    firmware_main_fn();
    // main returned: the start-up code would spin forever.
    sim_halt();
}

void sim_firmware_run(int shared_fd, int flash_fd, int (*firmware_main)(void)) {
    void *rec = mmap(NULL, SIM_RECORD_SPACE, PROT_READ | PROT_WRITE, MAP_SHARED, shared_fd, 0);
    if (rec == MAP_FAILED) {
        fprintf(stderr, "tovrin: cannot map the board record: %s\n", strerror(errno));
        _exit(3);
    }
    sim_board = (sim_board_t *)rec;
    if (sim_board->magic != SIM_BOARD_MAGIC || sim_board->version != SIM_BOARD_VERSION) {
        fprintf(stderr, "tovrin: the board record does not match this program\n");
        _exit(3);
    }
    map_at("peripheral registers", MXC_PERIPH_BASE, MXC_PERIPH_SIZE, PROT_READ | PROT_WRITE, shared_fd, SIM_PERIPH_OFFSET);
    map_at("SRAM", MXC_SRAM_MEM_BASE, MXC_SRAM_MEM_SIZE, PROT_READ | PROT_WRITE, shared_fd, SIM_SRAM_OFFSET);
    // The processor reads flash directly; only the controller writes it.
    map_at("flash", MXC_FLASH_MEM_BASE, MXC_FLASH_MEM_SIZE, PROT_READ, flash_fd, 0);
    void *rw = mmap(NULL, MXC_FLASH_MEM_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, flash_fd, 0);
    if (rw == MAP_FAILED) {
        map_failed("flash controller view", 0, errno);
    }
    sim_flash_rw = (uint8_t *)rw;

    // Faults run their handler on a stack of their own.
    static uint8_t alt_stack[64 * 1024];
    stack_t ss = {};
    ss.ss_sp = alt_stack;
    ss.ss_size = sizeof(alt_stack);
    sigaltstack(&ss, NULL);
    struct sigaction sa = {};
    sa.sa_handler = fault_signal;
    sa.sa_flags = SA_ONSTACK | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGSEGV, &sa, NULL);
    sigaction(SIGBUS, &sa, NULL);
    sigaction(SIGILL, &sa, NULL);
    sigaction(SIGFPE, &sa, NULL);
    signal(SIGPIPE, SIG_IGN);

    sim_core_boot();
    for (size_t i = 0; i < sim_model_count; i++) {
        if (sim_models[i]->boot != NULL) {
            sim_models[i]->boot();
        }
    }
    // The port heap counts its blocks where the outside can read them (memory use).
    void *usage = sim_board_ext(sim_board, "port_heap", sizeof(port_heap_usage_t));
    if (usage != NULL) {
        port_heap_usage = (port_heap_usage_t *)usage;
        *port_heap_usage = port_heap_usage_t{};
    }
    sim_board->main_host_ns = sim_host_monotonic_ns();
    __atomic_store_n(&sim_board->fw_state, SIM_FW_RUNNING, __ATOMIC_RELEASE);

    firmware_main_fn = firmware_main;
    getcontext(&firmware_ctx);
    firmware_ctx.uc_stack.ss_sp = (void *)(uintptr_t)FW_STACK_BOTTOM;
    firmware_ctx.uc_stack.ss_size = FW_STACK_TOP - FW_STACK_BOTTOM;
    firmware_ctx.uc_link = NULL;
    makecontext(&firmware_ctx, firmware_trampoline, 0);
    swapcontext(&start_ctx, &firmware_ctx);
    sim_halt();
}
