// Safe mode: deciding at start-up whether user programs may run, carrying a fatal
// error's reason across the reset it causes, and explaining the reason to the user.
#include "supervisor/shared/safe_mode.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/settings.h"
#include "supervisor/shared/status_led.h"
#include "supervisor/port.h"
#include "supervisor/shared/tick.h"

// The guard pattern of the saved word (bits 31-24 and 7-0).
#define SAFE_MODE_SAVED_WORD_GUARD (0xA50000A5u)
#define SAFE_MODE_SAVED_WORD_GUARD_MASK (0xFF0000FFu)

static safe_mode_t _safe_mode;

safe_mode_t get_safe_mode(void) {
    return _safe_mode;
}

void set_safe_mode(safe_mode_t safe_mode) {
    _safe_mode = safe_mode;
}

static bool saved_word_trusted(uint32_t word) {
    return (word & SAFE_MODE_SAVED_WORD_GUARD_MASK) == SAFE_MODE_SAVED_WORD_GUARD;
}

void safe_mode_on_next_reset(safe_mode_t reason) {
    port_set_saved_word(SAFE_MODE_SAVED_WORD_GUARD | ((uint32_t)reason << 8));
}

// The reset window's length from the settings file, in milliseconds.
static uint32_t reset_window_ms(void) {
    zk_float_t delay = 1.0f;
    settings_get_float("TOVRA_SAFE_MODE_DELAY", &delay);
    if (delay >= 0.0f && delay <= 4294967296.0f) {
        double ms = (double)delay * 1000.0;
        return ms >= 4294967295.0 ? 0xffffffffu : (uint32_t)ms;
    }
    return 1000;
}

safe_mode_t wait_for_safe_mode_reset(void) {
    uint32_t word = port_get_saved_word();
    safe_mode_t reason = (safe_mode_t)((word >> 8) & 0xff);
    if (saved_word_trusted(word) && reason != SAFE_MODE_NONE) {
        // Consumed: the reset after this one starts normally.
        port_set_saved_word(word & ~0x00ffff00u);
        _safe_mode = reason;
        return reason;
    }
    _safe_mode = SAFE_MODE_NONE;
    // A brown-out, watchdog or debugger reset would skip the window, but this chip cannot
    // tell the cause of a reset (it always reads as unknown), so every reset gets it.
    // A reset from now until the window closes starts in user safe mode.
    safe_mode_on_next_reset(SAFE_MODE_USER);
    status_led_init();
    uint32_t window = reset_window_ms();
    uint64_t start = supervisor_ticks_ms64();
    uint64_t elapsed = 0;
    bool pressed = false;
    while (elapsed < window) {
        new_status_color(elapsed % 250 < 125 ? STATUS_YELLOW : STATUS_BLACK);
        if (port_boot_button_pressed()) {
            pressed = true;
            break;
        }
        // Sleep until the next edge of the blink (or the end of the window).
        uint64_t next_edge = elapsed - elapsed % 125 + 125;
        if (next_edge > window) {
            next_edge = window;
        }
        port_interrupt_after_ticks((uint32_t)(next_edge - elapsed));
        port_idle_until_interrupt();
        elapsed = supervisor_ticks_ms64() - start;
    }
    new_status_color(STATUS_BLACK);
    status_led_deinit();
    if (pressed) {
        return SAFE_MODE_USER;
    }
    port_set_saved_word(word);
    return SAFE_MODE_NONE;
}

void reset_into_safe_mode(safe_mode_t reason) {
    if (_safe_mode > SAFE_MODE_BROWNOUT && reason > SAFE_MODE_BROWNOUT) {
        // A fatal error inside safe mode: stay here rather than reset in a loop.
        for (;;) {
            port_idle_until_interrupt();
        }
    }
    safe_mode_on_next_reset(reason);
    reset_cpu();
}

// The reasons the user can do something about, with their own line.
static const char *user_reason_text(safe_mode_t reason) {
    switch (reason) {
        case SAFE_MODE_BROWNOUT:
            return "Power dipped. Make sure you are providing enough power.";
        case SAFE_MODE_NO_TOVRA:
            return "TOVRA drive could not be found or created.";
        case SAFE_MODE_PROGRAMMATIC:
            return "The `microcontroller` module was used to boot into safe mode.";
        case SAFE_MODE_SAFEMODE_PY_ERROR:
            return "Error in safemode.py.";
        case SAFE_MODE_STACK_OVERFLOW:
            return "Stack overflow. Increase stack size.";
        case SAFE_MODE_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO:
            return "Boot device must be first (interface #0).";
        case SAFE_MODE_USB_TOO_MANY_ENDPOINTS:
            return "USB devices need more endpoints than are available.";
        case SAFE_MODE_USB_TOO_MANY_INTERFACE_NAMES:
            return "USB devices specify too many interface names.";
        case SAFE_MODE_USER:
            return "You pressed the reset button during boot.";
        case SAFE_MODE_WATCHDOG:
            return "Internal watchdog timer expired.";
        default:
            return nullptr;
    }
}

static const char *crash_reason_text(safe_mode_t reason) {
    switch (reason) {
        case SAFE_MODE_FLASH_WRITE_FAIL:
            return "Failed to write internal flash.";
        case SAFE_MODE_GC_ALLOC_OUTSIDE_VM:
            return "Heap allocation when VM not running.";
        case SAFE_MODE_HARD_FAULT:
            return "Hard fault: memory access or instruction error.";
        case SAFE_MODE_INTERRUPT_ERROR:
            return "Interrupt error.";
        case SAFE_MODE_NLR_JUMP_FAIL:
            return "NLR jump failed. Likely memory corruption.";
        case SAFE_MODE_NO_HEAP:
            return "Unable to allocate to the heap.";
        case SAFE_MODE_SDK_FATAL_ERROR:
            return "Third-party firmware fatal error.";
        default:
            return "Unknown reason.";
    }
}

#define TOVRIN_ISSUE_TRACKER "https://tovrin.example.org/issues"

void print_safe_mode_message(safe_mode_t reason) {
    if (reason == SAFE_MODE_NONE) {
        return;
    }
    serial_write("\r\nYou are in safe mode because:\r\n");
    const char *text = user_reason_text(reason);
    if (text != nullptr) {
        serial_write(text);
    } else {
        serial_write("Tovrin core code crashed hard. Whoops!\r\n");
        serial_write(crash_reason_text(reason));
        serial_write("\r\nPlease file an issue with your program at " TOVRIN_ISSUE_TRACKER ".");
    }
    serial_write("\r\nPress reset to exit safe mode.\r\n");
}

// ---- stack canary ----
#define STACK_CANARY_VALUE (0x017829efu)

void stack_init(void) {
    *(volatile uint32_t *)port_stack_get_limit() = STACK_CANARY_VALUE;
}

bool stack_ok(void) {
    return *(volatile uint32_t *)port_stack_get_limit() == STACK_CANARY_VALUE;
}

void assert_heap_ok(void) {
    if (!stack_ok()) {
        reset_into_safe_mode(SAFE_MODE_STACK_OVERFLOW);
    }
}

// An interpreter-heap allocation while no interpreter exists.
void gc_alloc_outside_vm(void) {
    reset_into_safe_mode(SAFE_MODE_GC_ALLOC_OUTSIDE_VM);
}

// Processor faults all end in safe mode.
extern "C" void HardFault_Handler(void) {
    reset_into_safe_mode(SAFE_MODE_HARD_FAULT);
}
extern "C" void MemManage_Handler(void) {
    reset_into_safe_mode(SAFE_MODE_HARD_FAULT);
}
extern "C" void BusFault_Handler(void) {
    reset_into_safe_mode(SAFE_MODE_HARD_FAULT);
}
extern "C" void UsageFault_Handler(void) {
    reset_into_safe_mode(SAFE_MODE_HARD_FAULT);
}
