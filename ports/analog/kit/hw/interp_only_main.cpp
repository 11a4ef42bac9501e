// Stand-in run cycle of the MAX32690 image while the supervisor's is not part of the
// build: the interpreter alone over the board's port heap and stacks, its clock on the
// system tick. There is no console in this build (the UART is not driven yet), so it runs
// one built-in program that blinks the EvKit's LED (P2.12) and then idles.
#include "max32690.h"
#include "gpio.h"
#include "shared/runtime/pyexec.h"
#include "shared/readline/readline.h"
#include "py/runtime.h"
#include "py/gc.h"
#include "py/parse.h"
#include "extmod/modatexit.h"
#include "py/reader.h"
#include <errno.h>
#include <string.h>

extern "C" {
extern char _port_heap_start[], _port_heap_end[], _estack[], _sstack[];
void SysTick_Handler(void);
}

static constexpr size_t STACK_MARGIN = 3072;
static volatile uint32_t ticks_ms;

void SysTick_Handler(void) {
    ticks_ms = ticks_ms + 1;
}

int zk_interrupt_char = -1;

// The scheduler's critical sections: nested masking of the processor's interrupts.
static uint32_t irq_nesting;
void common_hal_mcu_disable_interrupts(void) {
    __disable_irq();
    irq_nesting++;
}
void common_hal_mcu_enable_interrupts(void) {
    if (irq_nesting > 0 && --irq_nesting == 0) {
        __enable_irq();
    }
}

void zk_hal_stdout_tx_strn(const char *str, size_t len) {
    (void)str;
    (void)len;
}
bool zk_hal_stdout_crlf(void) {
    return false;
}

int zk_hal_stdin_rx_chr(void) {
    return 0x04;
}
uintptr_t zk_hal_stdio_poll(uintptr_t poll_flags) {
    return poll_flags & 4;
}
void zk_hal_set_interrupt_char(int c) {
    zk_interrupt_char = c;
}

zk_uint_t zk_hal_ticks_ms(void) {
    return ticks_ms;
}
zk_uint_t zk_hal_ticks_us(void) {
    return ticks_ms * 1000;
}
void zk_hal_delay_ms(zk_uint_t ms) {
    zk_uint_t start = ticks_ms;
    while (ticks_ms - start < ms) {
        zk_handle_pending(true);
        __WFI();
    }
}
void zk_hal_delay_us(zk_uint_t us) {
    zk_hal_delay_ms((us + 999) / 1000);
}
uint64_t port_get_raw_ticks(uint32_t *subticks) {
    uint64_t units = (uint64_t)ticks_ms * 32768 / 1000;
    if (subticks != NULL) {
        *subticks = (uint32_t)(units % 32);
    }
    return units / 32;
}
int32_t port_rtc_initial_offset(void) {
    return 0;
}
void zk_port_background_tasks(void) {
}
void gc_collect_port_roots(void) {
    atexit_gc_collect();
}
void nlr_jump_fail(void *val) {
    (void)val;
    NVIC_SystemReset();
}
void zk_assert_fail(const char *expr, const char *file, int line) {
    (void)expr;
    (void)file;
    (void)line;
    NVIC_SystemReset();
}
bool zk_port_random_bytes(byte *buf, size_t n) {
    (void)buf;
    (void)n;
    return false;
}

// No filesystem in this build: nothing to import or open.
zk_import_stat_t zk_import_stat(const char *path) {
    (void)path;
    return ZK_IMPORT_STAT_NO_EXIST;
}
void zk_reader_new_file(zk_reader_t *reader, qstr filename) {
    (void)reader;
    (void)filename;
    zk_raise_OSError(ENOENT);
}

// Blinks the LED through the interpreter: compile, run, collect and raise all take part.
static const char program[] =
    "import time\n"
    "n = 0\n"
    "for i in range(20):\n"
    "    try:\n"
    "        n += [1, 2][i % 3]\n"
    "    except IndexError:\n"
    "        n -= 1\n"
    "    time.sleep(0.05)\n";

int main(void) {
    SysTick_Config(SystemCoreClock / 1000);
    zk_stack_set_top(_estack);
    zk_stack_set_limit((size_t)(_estack - _sstack) - STACK_MARGIN);
    port_heap_init(_port_heap_start, (size_t)(_port_heap_end - _port_heap_start));
    void *heap = port_malloc(ZARNIK_HEAP_START_SIZE, false);
    void *pystack = port_malloc(ZARNIK_PYSTACK_SIZE, false);
    if (heap == NULL || pystack == NULL) {
        NVIC_SystemReset();
    }
    MXC_GPIO_Init(1u << 2);
    const mxc_gpio_cfg_t led = {MXC_GPIO2, MXC_GPIO_PIN_12, MXC_GPIO_FUNC_OUT, MXC_GPIO_PAD_NONE,
        MXC_GPIO_VSSEL_VDDIOH, MXC_GPIO_DRVSTR_0};
    MXC_GPIO_Config(&led);
    for (;;) {
        gc_init(heap, (byte *)heap + ZARNIK_HEAP_START_SIZE);
        zk_pystack_init(pystack, (byte *)pystack + ZARNIK_PYSTACK_SIZE);
        zk_init();
        readline_init0();
        vstr_t src;
        vstr_init(&src, sizeof(program));
        vstr_add_strn(&src, program, sizeof(program) - 1);
        MXC_GPIO_OutToggle(MXC_GPIO2, MXC_GPIO_PIN_12);
        parse_compile_execute(&src, ZK_PARSE_FILE_INPUT, EXEC_FLAG_SOURCE_IS_VSTR, NULL);
        pyexec_friendly_repl();
        zk_deinit();
        gc_deinit();
    }
}
