// Console, clock and port hooks of the QEMU image: the console is the emulator's
// semihosting terminal, the clock the system tick.
#include "ports/qemu/qemu.h"
#include "ports/qemu/semihost.h"
#include "shared/runtime/pyexec.h"
#include "py/runtime.h"
#include "py/gc.h"
#include "extmod/modatexit.h"

#include <string.h>

int zk_interrupt_char = -1;

// Nothing here runs at interrupt level, so the scheduler's critical sections need no mask.
void common_hal_mcu_disable_interrupts(void) {
}

void common_hal_mcu_enable_interrupts(void) {
}
static int32_t console_out = -1;
static int32_t console_in = -1;
static bool console_eof;

void qemu_console_write(const char *buf, size_t len) {
    if (console_out < 0) {
        console_out = semi_open(":tt", 3, SEMI_WRITE);
        if (console_out < 0) {
            return;
        }
    }
    while (len > 0) {
        int32_t n = semi_write(console_out, buf, len);
        if (n <= 0) {
            return;   // the host stopped taking output: drop it
        }
        buf += n;
        len -= (size_t)n;
    }
}

void zk_hal_stdout_tx_strn(const char *str, size_t len) {
    qemu_console_write(str, len);
}

// The emulated console passes text through unchanged (the tests compare it with the
// host's output); the shared cooked output and printer sit on top of this.
bool zk_hal_stdout_crlf(void) {
    return false;
}

// Input blocks in the host until a byte arrives; the end of input reads as Ctrl-D.
int zk_hal_stdin_rx_chr(void) {
    zk_handle_pending(true);
    if (console_in < 0 && !console_eof) {
        console_in = semi_open(":tt", 3, SEMI_READ);
    }
    byte c;
    if (console_eof || console_in < 0 || semi_read(console_in, &c, 1) != 1) {
        console_eof = true;
        return 0x04;
    }
    return c;
}

// Whether input is waiting cannot be asked without blocking: it reads as ready, and
// output is always ready.
uintptr_t zk_hal_stdio_poll(uintptr_t poll_flags) {
    return poll_flags & (1 | 4);
}

void zk_hal_set_interrupt_char(int c) {
    zk_interrupt_char = c;
}

// ---- time ----
zk_uint_t zk_hal_ticks_ms(void) {
    return qemu_ticks_ms;
}

// Milliseconds from the tick count and microseconds from the counter running down.
zk_uint_t zk_hal_ticks_us(void) {
    volatile uint32_t *cvr = (volatile uint32_t *)0xE000E018;
    uint32_t ms, val;
    do {
        ms = qemu_ticks_ms;
        val = *cvr;
    } while (ms != qemu_ticks_ms);
    const uint32_t per_us = QEMU_CPU_HZ / 1000000;
    return ms * 1000 + (QEMU_CPU_HZ / 1000 - 1 - val) / per_us;
}

void zk_hal_delay_ms(zk_uint_t ms) {
    zk_uint_t start = zk_hal_ticks_ms();
    while (zk_hal_ticks_ms() - start < ms) {
        zk_handle_pending(true);
        __asm__ volatile("wfi");
    }
}

void zk_hal_delay_us(zk_uint_t us) {
    zk_uint_t start = zk_hal_ticks_us();
    while (zk_hal_ticks_us() - start < us) {
    }
}

// The 1/1024-second tick count of the board's clock, from the millisecond tick.
uint64_t port_get_raw_ticks(uint32_t *subticks) {
    uint64_t us = (uint64_t)zk_hal_ticks_ms() * 1000;
    uint64_t units = us * 32768 / 1000000;   // 1/32768-second units
    if (subticks != NULL) {
        *subticks = (uint32_t)(units % 32);
    }
    return units / 32;
}

// The clock starts at the host's time.
int32_t port_rtc_initial_offset(void) {
    uint32_t sub;
    return (int32_t)((int64_t)semi_time() - 946684800LL - (int64_t)(port_get_raw_ticks(&sub) / 1024));
}

// ---- port hooks ----
void zk_port_background_tasks(void) {
}

void gc_collect_port_roots(void) {
    atexit_gc_collect();
}

void nlr_jump_fail(void *val) {
    (void)val;
    zk_hal_stdout_tx_str("FATAL: uncaught exception\n");
    semi_exit(2);
}

void zk_assert_fail(const char *expr, const char *file, int line) {
    zk_printf(&zk_plat_print, "Assertion '%s' failed, at file %s:%d\n", expr, file, line);
    semi_exit(2);
}

// No random source on this machine: a generator seeded from the clock is no source
// of secrets, so there is none.
bool zk_port_random_bytes(byte *buf, size_t n) {
    (void)buf;
    (void)n;
    return false;
}
