// The chip model as the firmware process sees it: board time, the interrupt controller,
// memory-mapped register dispatch and the processor's reset and idle. The kit backend
// (ports/analog/kit/sim) is built on these calls.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "sim/chip/board.h"
#include "mxc_device.h"

extern sim_board_t *sim_board;     // the shared record (firmware process)
extern uint8_t *const sim_periph;  // the peripheral window, at MXC_PERIPH_BASE
extern uint8_t *sim_flash_rw;      // a writable view of the flash (controller only)

// Costs charged to board time in virtual-time mode.
#define SIM_COST_CHECK_POINT_NS 500u   // one VM check point
#define SIM_COST_CLOCK_READ_NS 200u    // reading a clock register
#define SIM_COST_REG_ACCESS_NS 20u     // any other register access
#define SIM_COST_FLASH_ERASE_NS 25000000ull   // one 16 KiB page
#define SIM_COST_FLASH_LINE_NS 20000ull       // programming one 128-bit line

// ---- board time ----
// Board time in ns; an interrupt point. Charges a clock read.
uint64_t sim_now(void);
// Board time without charging or taking interrupts (for logs).
uint64_t sim_peek_now(void);
// Lets ns of board time pass as the processor works (busy waits, flash operations).
void sim_spend(uint64_t ns);
// Adds the cost of one register access (charged at the next clock step).
void sim_charge_register_access(void);
// The VM check point (from port_background_task): cheap unless something is due.
void sim_check_point(void);
// Waits for an interrupt (taken or pending-while-masked) like WFI: real time sleeps,
// virtual time jumps to the next deadline.
void sim_wait_for_interrupt(void);

// ---- interrupts ----
void sim_irq_set_pending(int irq);
void sim_irq_clear_pending(int irq);
bool sim_irq_is_pending(int irq);
void sim_irq_enable(int irq, bool enabled);
void sim_irq_set_handler(int irq, void (*handler)(void));
// Takes pending, enabled interrupts now unless masked or already in a handler.
void sim_irq_take(void);
bool sim_irq_masked(void);

// ---- processor reset and halt ----
[[noreturn]] void sim_reset(uint32_t cause);
[[noreturn]] void sim_power_cut(void);
// Stops the processor for good (waits until the outside resets or powers off).
[[noreturn]] void sim_halt(void);

// ---- models ----
// A peripheral model: its register window and time-driven events.
struct sim_model_t {
    const char *name;
    uint32_t base;                 // register window (0 = none)
    uint32_t size;
    // Register accesses get the full address and the word stored there.
    uint32_t (*read)(uint32_t addr, uint32_t stored);
    // The model stores what the write leaves in the register (it may refuse it).
    void (*write)(uint32_t addr, uint32_t *stored, uint32_t value);
    // Board time of the next event that raises an interrupt (UINT64_MAX: none).
    uint64_t (*next_deadline)(void);
    // Brings the model up to board time `now` (flags, pending interrupts).
    void (*update)(uint64_t now);
    // Called once at every boot, before main.
    void (*boot)(void);
};
// The models of this chip (sim/chip/models.cpp lists them; add new ones there).
extern const sim_model_t *const sim_models[];
extern const size_t sim_model_count;

// Each model's definition.
extern const sim_model_t sim_model_gpio0, sim_model_gpio1, sim_model_gpio2, sim_model_gpio3;
extern const sim_model_t sim_model_mcr;
extern const sim_model_t sim_model_wires;
extern const sim_model_t sim_model_rtc;
extern const sim_model_t sim_model_systick;
extern const sim_model_t sim_model_flash;
extern const sim_model_t sim_model_uart_console;

// Register storage of a peripheral address (what a model keeps between accesses).
static inline uint32_t *sim_reg_word(uint32_t addr) {
    return (uint32_t *)(sim_periph + (addr - MXC_PERIPH_BASE));
}

// ---- firmware entry ----
// Maps the board at the chip's addresses, moves onto the SRAM stack and calls the
// firmware's main. Never returns.
[[noreturn]] void sim_firmware_run(int shared_fd, int flash_fd, int (*firmware_main)(void));

// ---- flash controller model ----
int sim_flash_erase_page(uint32_t addr);
int sim_flash_program(uint32_t addr, const uint8_t *data, uint32_t len);

// ---- random generator ----
uint32_t sim_trng_next(void);

// ---- debug UART console ----
size_t sim_console_write(const uint8_t *data, size_t len);
int sim_console_read(void);             // -1 when nothing is waiting
size_t sim_console_available(void);
