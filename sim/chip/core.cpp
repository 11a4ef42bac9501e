// The processor side of the chip model: board time (real or virtual), the interrupt
// controller, register dispatch, idle, reset and the start of a firmware process.
#include "sim/chip/chip.h"
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

sim_board_t *sim_board;
uint8_t *const sim_periph = (uint8_t *)MXC_PERIPH_BASE;
uint8_t *sim_flash_rw;

static bool virtual_mode;
// Virtual time: the firmware's clock (published to the record when it stops or reads).
static uint64_t vt_now;
static uint64_t vt_threshold;    // next point where the check point must look around
static uint64_t pending_cost_ns; // register accesses not yet on the clock
static uint32_t cp_budget = 1;   // real time: check points until the next clock read
static uint64_t next_deadline = UINT64_MAX;

// ---- interrupts ----
#define CORE_IRQS 16
static void (*vectors[CORE_IRQS + MXC_IRQ_COUNT])(void);
static uint32_t irq_pending[(CORE_IRQS + MXC_IRQ_COUNT + 31) / 32];
static uint32_t irq_enabled[(CORE_IRQS + MXC_IRQ_COUNT + 31) / 32];
static bool primask;
static bool in_handler;

static inline int irq_index(int irq) { return irq + CORE_IRQS; }

void sim_irq_set_pending(int irq) {
    int i = irq_index(irq);
    if (i >= 0 && i < CORE_IRQS + MXC_IRQ_COUNT) {
        irq_pending[i / 32] |= 1u << (i % 32);
    }
}

void sim_irq_clear_pending(int irq) {
    int i = irq_index(irq);
    if (i >= 0 && i < CORE_IRQS + MXC_IRQ_COUNT) {
        irq_pending[i / 32] &= ~(1u << (i % 32));
    }
}

bool sim_irq_is_pending(int irq) {
    int i = irq_index(irq);
    return i >= 0 && i < CORE_IRQS + MXC_IRQ_COUNT && (irq_pending[i / 32] & (1u << (i % 32)));
}

void sim_irq_enable(int irq, bool enabled) {
    int i = irq_index(irq);
    if (i >= CORE_IRQS && i < CORE_IRQS + MXC_IRQ_COUNT) {
        if (enabled) {
            irq_enabled[i / 32] |= 1u << (i % 32);
        } else {
            irq_enabled[i / 32] &= ~(1u << (i % 32));
        }
    }
}

void sim_irq_set_handler(int irq, void (*handler)(void)) {
    int i = irq_index(irq);
    if (i >= 0 && i < CORE_IRQS + MXC_IRQ_COUNT) {
        vectors[i] = handler;
    }
}

bool sim_irq_masked(void) {
    return primask;
}

// Lines the outside raised join the pending set.
static void fetch_external_irqs(void) {
    if (__atomic_load_n(&sim_board->irq_ext_any, __ATOMIC_ACQUIRE) == 0) {
        return;
    }
    __atomic_store_n(&sim_board->irq_ext_any, 0, __ATOMIC_RELEASE);
    for (int w = 0; w < 4; w++) {
        uint32_t bits = __atomic_exchange_n(&sim_board->irq_ext[w], 0, __ATOMIC_ACQ_REL);
        for (int bit = 0; bits != 0 && bit < 32; bit++) {
            if (bits & (1u << bit)) {
                bits &= ~(1u << bit);
                sim_irq_set_pending(w * 32 + bit);
            }
        }
    }
}

// The lowest-numbered pending interrupt that may run (core exceptions always may).
static int next_ready_irq(void) {
    for (int w = 0; w < (int)(sizeof(irq_pending) / 4); w++) {
        uint32_t ready = irq_pending[w];
        if (w > 0) {
            ready &= irq_enabled[w];
        } else {
            ready &= irq_enabled[w] | 0xFFFFu;   // indices 0..15 are core exceptions
        }
        if (ready != 0) {
            return w * 32 + __builtin_ctz(ready) - CORE_IRQS;
        }
    }
    return INT32_MIN;
}

void sim_irq_take(void) {
    if (primask || in_handler) {
        return;
    }
    fetch_external_irqs();
    for (;;) {
        int irq = next_ready_irq();
        if (irq == INT32_MIN) {
            return;
        }
        sim_irq_clear_pending(irq);
        void (*handler)(void) = vectors[irq_index(irq)];
        if (handler != NULL) {
            in_handler = true;
            handler();
            in_handler = false;
        }
    }
}

// ---- board time ----
static uint64_t real_now(void) {
    return sim_host_monotonic_ns() - sim_board->real_base_ns;
}

static void set_fw_state(uint32_t state) {
    __atomic_store_n(&sim_board->fw_state, state, __ATOMIC_RELEASE);
    __atomic_add_fetch(&sim_board->fw_state_seq, 1, __ATOMIC_RELEASE);
    sim_futex_wake(&sim_board->fw_state_seq);
}

// Virtual time may not pass the granted limit: publish the clock and, past the limit,
// stop there until the outside grants more.
static void vt_settle(void) {
    for (;;) {
        uint32_t seq = __atomic_load_n(&sim_board->limit_seq, __ATOMIC_ACQUIRE);
        uint64_t limit = __atomic_load_n(&sim_board->limit_ns, __ATOMIC_ACQUIRE);
        if (vt_now <= limit) {
            __atomic_store_n(&sim_board->now_ns, vt_now, __ATOMIC_RELEASE);
            return;
        }
        __atomic_store_n(&sim_board->now_ns, limit, __ATOMIC_RELEASE);
        set_fw_state(SIM_FW_WAITING);
        while (__atomic_load_n(&sim_board->limit_seq, __ATOMIC_ACQUIRE) == seq) {
            sim_futex_wait(&sim_board->limit_seq, seq, UINT64_MAX);
        }
        __atomic_store_n(&sim_board->fw_state, SIM_FW_RUNNING, __ATOMIC_RELEASE);
    }
}

static uint64_t current_time(void) {
    return virtual_mode ? vt_now : real_now();
}

// Models catch up with the clock; the next deadline and the check-point threshold follow.
static void update_models(uint64_t now) {
    uint64_t dl = UINT64_MAX;
    for (size_t i = 0; i < sim_model_count; i++) {
        const sim_model_t *m = sim_models[i];
        if (m->update != NULL) {
            m->update(now);
        }
        if (m->next_deadline != NULL) {
            uint64_t d = m->next_deadline();
            if (d < dl) {
                dl = d;
            }
        }
    }
    next_deadline = dl;
    if (virtual_mode) {
        uint64_t limit = __atomic_load_n(&sim_board->limit_ns, __ATOMIC_ACQUIRE);
        // Come back every 64 check points at least, so models that count periods
        // without waking the processor (the system tick) stay current.
        uint64_t soon = now + 64ull * SIM_COST_CHECK_POINT_NS;
        uint64_t t = dl < limit ? dl : limit;
        vt_threshold = t < soon ? t : soon;
    }
}

static void charge(uint64_t ns) {
    vt_now += ns + pending_cost_ns;
    pending_cost_ns = 0;
    vt_settle();
}

uint64_t sim_peek_now(void) {
    return current_time();
}

uint64_t sim_now(void) {
    uint64_t now;
    if (virtual_mode) {
        charge(SIM_COST_CLOCK_READ_NS);
        now = vt_now;
    } else {
        now = real_now();
    }
    update_models(now);
    sim_irq_take();
    return now;
}

// Register accesses move virtual time at once, so a loop that polls a busy flag ends.
void sim_charge_register_access(void) {
    if (virtual_mode) {
        vt_now += SIM_COST_REG_ACCESS_NS;
        if (vt_now >= vt_threshold) {
            charge(0);
            update_models(vt_now);
        }
    }
}

static void check_point_slow(void) {
    uint64_t now;
    if (virtual_mode) {
        charge(0);
        now = vt_now;
    } else {
        cp_budget = 64;
        now = real_now();
    }
    update_models(now);
    sim_irq_take();
}

void sim_check_point(void) {
    if (virtual_mode) {
        vt_now += SIM_COST_CHECK_POINT_NS;
        if (vt_now < vt_threshold && sim_board->irq_ext_any == 0) {
            return;
        }
    } else if (--cp_budget != 0 && sim_board->irq_ext_any == 0) {
        return;
    }
    check_point_slow();
}

void sim_spend(uint64_t ns) {
    if (virtual_mode) {
        charge(ns);
        update_models(vt_now);
        return;
    }
    uint64_t end = real_now() + ns;
    if (ns >= 2000000) {
        struct timespec ts = {(time_t)(ns / 1000000000ull), (long)(ns % 1000000000ull)};
        while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
        }
    }
    while (real_now() < end) {
        // a busy wait, as on the chip
    }
    update_models(real_now());
}

static bool any_ready(void) {
    fetch_external_irqs();
    return next_ready_irq() != INT32_MIN;
}

void sim_wait_for_interrupt(void) {
    for (;;) {
        uint64_t now = virtual_mode ? (charge(0), vt_now) : real_now();
        update_models(now);
        if (any_ready()) {
            break;
        }
        if (virtual_mode) {
            uint64_t limit = __atomic_load_n(&sim_board->limit_ns, __ATOMIC_ACQUIRE);
            uint64_t target = next_deadline < limit ? next_deadline : limit;
            if (target > vt_now) {
                vt_now = target;
                continue;
            }
            // At the limit with nothing due: stop until the outside grants more time.
            vt_now = limit + 1;
            vt_settle();
            vt_now--;
            continue;
        }
        uint32_t seq = __atomic_load_n(&sim_board->wake_seq, __ATOMIC_ACQUIRE);
        if (sim_board->irq_ext_any != 0) {
            continue;
        }
        now = real_now();
        if (next_deadline <= now) {
            continue;
        }
        uint64_t timeout = next_deadline == UINT64_MAX ? UINT64_MAX : next_deadline - now;
        sim_futex_wait(&sim_board->wake_seq, seq, timeout);
    }
    sim_irq_take();
}

// ---- the processor's mask and waits ----
void __disable_irq(void) { primask = true; }
void __enable_irq(void) {
    primask = false;
    sim_irq_take();
}
uint32_t __get_PRIMASK(void) { return primask ? 1 : 0; }
void __set_PRIMASK(uint32_t p) {
    if (p & 1) {
        __disable_irq();
    } else {
        __enable_irq();
    }
}
void __DSB(void) { __atomic_thread_fence(__ATOMIC_SEQ_CST); }
void __ISB(void) { __atomic_thread_fence(__ATOMIC_SEQ_CST); }
void __DMB(void) { __atomic_thread_fence(__ATOMIC_SEQ_CST); }
void __WFI(void) { sim_wait_for_interrupt(); }
void __NOP(void) { sim_charge_register_access(); }

void NVIC_EnableIRQ(IRQn_Type irq) { sim_irq_enable(irq, true); }
void NVIC_DisableIRQ(IRQn_Type irq) { sim_irq_enable(irq, false); }
void NVIC_SetPendingIRQ(IRQn_Type irq) { sim_irq_set_pending(irq); }
void NVIC_ClearPendingIRQ(IRQn_Type irq) { sim_irq_clear_pending(irq); }
uint32_t NVIC_GetPendingIRQ(IRQn_Type irq) { return sim_irq_is_pending(irq) ? 1 : 0; }
void NVIC_SetPriority(IRQn_Type irq, uint32_t priority) { (void)irq; (void)priority; }
void MXC_NVIC_SetVector(IRQn_Type irq, void (*handler)(void)) { sim_irq_set_handler(irq, handler); }
void NVIC_SystemReset(void) { sim_reset(SIM_RESET_SYSTEM); }

// ---- reset, power cut, halt ----
static void end_process(uint32_t exit_kind, uint32_t cause) {
    if (virtual_mode) {
        __atomic_store_n(&sim_board->now_ns, vt_now, __ATOMIC_RELEASE);
    }
    sim_board->reset_request = cause;
    __atomic_store_n(&sim_board->exit_kind, exit_kind, __ATOMIC_RELEASE);
    if (sim_board->lock_owner == (uint32_t)getpid()) {
        sim_board_unlock(sim_board);
    }
    set_fw_state(SIM_FW_EXITED);
    _exit(0);
}

void sim_reset(uint32_t cause) {
    end_process(SIM_EXIT_RESET, cause);
    for (;;) {
    }
}

void sim_power_cut(void) {
    end_process(SIM_EXIT_POWER_CUT, SIM_RESET_NONE);
    for (;;) {
    }
}

void sim_halt(void) {
    primask = true;
    for (;;) {
        sim_wait_for_interrupt();
    }
}

// ---- register dispatch ----
static const sim_model_t *model_at(uint32_t addr) {
    for (size_t i = 0; i < sim_model_count; i++) {
        const sim_model_t *m = sim_models[i];
        if (m->size != 0 && addr - m->base < m->size) {
            return m;
        }
    }
    return NULL;
}

uint32_t sim_mmio_read(const mxc_reg_t *reg) {
    sim_charge_register_access();
    uint32_t addr = (uint32_t)(uintptr_t)reg;
    const sim_model_t *m = model_at(addr);
    if (m != NULL && m->read != NULL) {
        return m->read(addr, reg->raw);
    }
    return __atomic_load_n(&reg->raw, __ATOMIC_ACQUIRE);
}

void sim_scb_write(uint32_t *stored, uint32_t value);

void sim_mmio_write(mxc_reg_t *reg, uint32_t value) {
    sim_charge_register_access();
    uint32_t addr = (uint32_t)(uintptr_t)reg;
    if (reg == &sim_scb.AIRCR) {
        sim_scb_write(&reg->raw, value);
        return;
    }
    const sim_model_t *m = model_at(addr);
    if (m != NULL && m->write != NULL) {
        m->write(addr, &reg->raw, value);
    } else {
        __atomic_store_n(&reg->raw, value, __ATOMIC_RELEASE);
    }
}

void sim_core_boot(void) {
    virtual_mode = sim_board->time_mode == SIM_TIME_VIRTUAL;
    vt_now = sim_board->now_ns;
    vt_threshold = vt_now;
    primask = false;
    in_handler = false;
}

// Console output while the outside waits for it ends the grant here, so that a wait for
// text needs no small steps (and stays deterministic: the stop point is the write).
void sim_stop_on_output(void) {
    if (virtual_mode && __atomic_load_n(&sim_board->stop_on_output, __ATOMIC_ACQUIRE)) {
        uint64_t limit = __atomic_load_n(&sim_board->limit_ns, __ATOMIC_ACQUIRE);
        if (vt_now < limit) {
            __atomic_store_n(&sim_board->limit_ns, vt_now, __ATOMIC_RELEASE);
            vt_threshold = vt_now;
        }
    }
}
