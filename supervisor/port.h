// The port boundary: what the supervisor and the run cycle call, and each port implements
// (ports/analog/supervisor on this board).
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "supervisor/shared/safe_mode.h"

// Clocks, tick source, GPIO, RTC and random generator; returns SAFE_MODE_NONE or a reason.
safe_mode_t port_init(void);

// The port heap: a general allocator outside the interpreter heap, over all RAM between
// the end of the static data and the bottom of the stack. port_malloc returns NULL when it
// cannot satisfy a request; dma_capable is ignored on this chip.
void port_heap_init(void);
void *port_malloc(size_t size, bool dma_capable);
void port_free(void *ptr);
void *port_realloc(void *ptr, size_t size, bool dma_capable);
size_t port_heap_get_largest_free_size(void);

// Lowest and highest address of the firmware stack.
uint32_t *port_stack_get_limit(void);
uint32_t *port_stack_get_top(void);
// Start and end of the port heap's RAM.
uint32_t *port_heap_get_bottom(void);
uint32_t *port_heap_get_top(void);

// One word that survives a processor reset and is not cleared at start-up.
uint32_t port_get_saved_word(void);
void port_set_saved_word(uint32_t value);

bool port_boot_button_pressed(void);

// Resets; none of these return.
[[noreturn]] void reset_cpu(void);
[[noreturn]] void reset_to_bootloader(void);

// Hooks at fixed points of the run cycle (empty on this board).
void reset_port_early(void);
void reset_port(void);
void reset_board(void);
void board_init(void);
void reset_board_buses(void);
void port_boot_info(void);
void port_gc_collect(void);

// Time: ticks of 1/1024 s since start-up; *subticks (may be NULL) receives the 1/32768 s
// units within the current tick (0..31).
uint64_t port_get_raw_ticks(uint32_t *subticks);
// Offset of the wall clock at start-up, in seconds from 2000-01-01 (0 on the board).
int32_t port_rtc_initial_offset(void);
void port_enable_tick(void);
void port_disable_tick(void);
// Arms a wake-up after the given number of 1/1024 s ticks.
void port_interrupt_after_ticks(uint32_t ticks);
// Waits until an interrupt arrives or a background callback is pending.
void port_idle_until_interrupt(void);
// Sleeps until the next interrupt, queued background work or not; called with interrupts
// disabled (a pending interrupt ends it at once, its handler runs when they are enabled).
void port_wait_for_interrupt(void);
// Runs first in every background_callback_run_all.
void port_background_task(void);

// Random bytes from the chip's generator; false when it fails.
bool port_random_bytes(uint8_t *buf, size_t n);

// The port's serial console (the debug UART on this board); the supervisor's console
// multiplexer writes to it next to USB.
void port_serial_early_init(void);
void port_serial_init(void);
bool port_serial_connected(void);
bool port_serial_bytes_available(void);
char port_serial_read(void);
void port_serial_write_substring(const char *text, uint32_t length);
