// The run cycle: start-up, then safemode.py and boot.py, then code.py (or its other
// names), the waiting loop, the REPL, and again code.py after every reload. Each program
// gets a fresh interpreter whose heap and Python stack come from the port heap and go
// back to it when the program ends.
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/tick.h"
#include "supervisor/shared/safe_mode.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/settings.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/status_bar.h"
#include "supervisor/shared/status_led.h"
#include "supervisor/shared/workflow.h"
#include "shared/runtime/pyexec.h"
#include "shared/readline/readline.h"
#include "extmod/modatexit.h"
#include "py/runtime.h"
#include "py/gc.h"
#include "py/objlist.h"
#include "py/objexcept.h"
#include "py/zkstate.h"

#include <stdio.h>
#include <string.h>

// ---- run-cycle state (outside the interpreter heap) ----
static pyexec_result_t _exec_result;
static const char *_current_executing_filename;
static bool _vm_is_running;
static void *_heap;
static void *_pystack;
char *prev_traceback_string;
vstr_t *boot_output;

static const char line_clear[] = "\x1b[2K\x1b[0G";

// The smallest heap and Python stack a program can work with: a settings value below
// these would leave no room for the heap's tables or the first call frame.
#define HEAP_MIN_SIZE (1024)
#define PYSTACK_MIN_SIZE (1024)

// ---- memory of one program ----
// The size from the settings file (outside safe mode), else the default; a size the
// port heap cannot give falls back to the default.
static void *allocate_memory(safe_mode_t safe_mode, const char *key, zk_int_t default_size, zk_int_t min_size, size_t *size_out) {
    zk_int_t size = default_size;
    if (safe_mode == SAFE_MODE_NONE) {
        zk_int_t value;
        if (settings_get_int(key, &value) == SETTINGS_OK && value > 0) {
            size = value;
            if (size < min_size) {
                char msg[96];
                snprintf(msg, sizeof(msg), "%s = %d is too small; using %d bytes.\r\n", key, (int)value, (int)min_size);
                serial_write(msg);
                size = min_size;
            }
        }
    }
    void *block = port_malloc((size_t)size, false);
    if (block == nullptr && size != default_size) {
        size = default_size;
        block = port_malloc((size_t)size, false);
    }
    if (block == nullptr) {
        reset_into_safe_mode(SAFE_MODE_NO_HEAP);
    }
    *size_out = (size_t)size;
    return block;
}

static void start_zk(safe_mode_t safe_mode) {
    workflow_reset();
    zk_stack_set_top(port_stack_get_top());
    zk_stack_set_limit((size_t)((char *)port_stack_get_top() - (char *)port_stack_get_limit()) - 1024);
    filesystem_flush();
    readline_init0();

    size_t pystack_size;
    _pystack = allocate_memory(safe_mode, "TOVRA_PYSTACK_SIZE", 2048, PYSTACK_MIN_SIZE, &pystack_size);
    zk_pystack_init(_pystack, (byte *)_pystack + pystack_size);
    size_t heap_size;
    _heap = allocate_memory(safe_mode, "TOVRA_HEAP_START_SIZE", 8192, HEAP_MIN_SIZE, &heap_size);
    gc_init(_heap, (byte *)_heap + heap_size);

    zk_init();
    zk_obj_t path = ZK_STATE_VM(sys_mutable)[ZK_SYS_MUTABLE_PATH];
    zk_obj_list_append(path, ZK_OBJ_NEW_QSTR(ZK_QSTR__slash_));
    zk_obj_list_append(path, ZK_OBJ_NEW_QSTR(ZK_QSTR__slash_lib));
    filesystem_chdir_root();
    _vm_is_running = true;
}

// Output of a print into a counter, or into a fixed buffer of `cap` bytes. A print can
// come out longer the second time (a __str__ of the program's own that changes), so the
// buffer takes what fits and drops the rest.
typedef struct {
    char *buf;
    size_t len;
    size_t cap;
} text_sink_t;

static void text_sink_strn(void *env, const char *str, size_t len) {
    text_sink_t *s = (text_sink_t *)env;
    if (s->buf != nullptr && s->len < s->cap) {
        size_t room = s->cap - s->len;
        memcpy(s->buf + s->len, str, len < room ? len : room);
    }
    s->len += len;
}

// Keeps the traceback text of the exception that ended a program in the port heap.
static void store_traceback(zk_obj_t exception) {
    static char *filling;   // the block being filled; returned if the print fails
    text_sink_t count = {nullptr, 0, 0};
    zk_print_t counter = {&count, text_sink_strn};
    nlr_buf_t nlr;
    if (nlr_push(&nlr) != 0) {
        // An exception that cannot even be printed is not kept.
        if (filling != nullptr) {
            port_free(filling);
            filling = nullptr;
        }
        return;
    }
    zk_obj_print_exception(&counter, exception);
    char *text = (char *)port_malloc(count.len + 1, false);
    if (text != nullptr) {
        filling = text;
        text_sink_t fill = {text, 0, count.len};
        zk_print_t filler = {&fill, text_sink_strn};
        zk_obj_print_exception(&filler, exception);
        text[fill.len < count.len ? fill.len : count.len] = '\0';
        prev_traceback_string = text;
        filling = nullptr;
    }
    nlr_pop();
}

static void cleanup_after_vm(zk_obj_t exception) {
    reset_port_early();
    if (exception != ZK_OBJ_SENTINEL) {
        if (prev_traceback_string != nullptr) {
            port_free(prev_traceback_string);
            prev_traceback_string = nullptr;
        }
        if (exception != zk_const_none && exception != ZK_OBJ_NULL && exception != ZK_STATE_VM(zk_reload_exception)) {
            store_traceback(exception);
        }
    }
    atexit_reset();
    reset_board_buses();
    reset_port();
    reset_board();
    filesystem_flush();
    _vm_is_running = false;
    filesystem_unmount_heap_volumes();
    background_callback_reset();
    workflow_background();
    // The heap goes first: its objects' __del__ methods run Python code, which needs the
    // program's interned strings and interpreter state still in place. Ctrl-C stays armed
    // while they run, so one that never returns can be stopped like any program; an
    // interrupt left over after them belongs to no program.
    zk_hal_set_interrupt_char(0x03);
    gc_deinit();
    zk_hal_set_interrupt_char(-1);
    ZK_STATE_THREAD(zk_pending_exception) = ZK_OBJ_NULL;
    qstr_reset();
    zk_deinit();
    port_free(_heap);
    port_free(_pystack);
    _heap = nullptr;
    _pystack = nullptr;
    reset_all_pins();
    workflow_reset();
}

// ---- running files ----
static bool maybe_run_list(const char *const *filenames, size_t count) {
    _exec_result.return_code = 0;
    _exec_result.exception = zk_const_none;
    _exec_result.exception_line = 0;
    _exec_result.exception_filename[0] = '\0';
    const char *found = nullptr;
    for (size_t i = 0; i < count; i++) {
        if (filesystem_file_exists(filenames[i])) {
            found = filenames[i];
            break;
        }
    }
    if (found == nullptr) {
        _current_executing_filename = nullptr;
        return false;
    }
    _current_executing_filename = found;
    serial_write(line_clear);
    zk_hal_stdout_tx_str(found);
    zk_hal_stdout_tx_str(" output:\r\n");
    supervisor_status_bar_update();
    pyexec_file(found, &_exec_result);
    atexit_run_all(&_exec_result);
    _current_executing_filename = nullptr;
    supervisor_status_bar_update();
    return true;
}

static bool exception_is_real(zk_obj_t e) {
    return e != zk_const_none && e != ZK_OBJ_NULL && e != ZK_OBJ_SENTINEL;
}

static void run_safemode_py(safe_mode_t safe_mode) {
    if (safe_mode == SAFE_MODE_NONE || safe_mode == SAFE_MODE_USER || !filesystem_present()) {
        return;
    }
    static const char *const names[] = {"safemode.py", "safemode.txt"};
    start_zk(safe_mode);
    maybe_run_list(names, ZK_ARRAY_SIZE(names));
    if (exception_is_real(_exec_result.exception)) {
        set_safe_mode(SAFE_MODE_SAFEMODE_PY_ERROR);
    }
    cleanup_after_vm(_exec_result.exception);
    _exec_result.exception = zk_const_none;
}

#define BOOT_OUTPUT_LIMIT (512)

static void compare_and_write_boot_output(vstr_t *captured) {
    bool same = false;
    FIL fp;
    FATFS *fs = filesystem_tovra_fatfs();
    if (fs == nullptr) {
        return;
    }
    if (f_open(fs, &fp, "/boot_out.txt", FA_READ) == FR_OK) {
        char *buf = (char *)m_malloc_maybe(captured->len + 1);
        if (buf != nullptr) {
            UINT n = 0;
            FRESULT res = f_read(&fp, buf, captured->len + 1, &n);
            same = res == FR_OK && n == captured->len && memcmp(buf, captured->buf, n) == 0;
            m_free(buf);
        }
        f_close(&fp);
    }
    if (same) {
        return;   // unchanged text never rewrites the file
    }
    // Give the host a moment after the board's own writes before changing the drive.
    zk_hal_delay_ms(1000);
    if (f_open(fs, &fp, "/boot_out.txt", FA_WRITE | FA_CREATE_ALWAYS) == FR_OK) {
        UINT n;
        f_write(&fp, captured->buf, captured->len, &n);
        f_close(&fp);
        filesystem_flush();
    }
}

static void run_boot_py(safe_mode_t safe_mode) {
    if (safe_mode == SAFE_MODE_NO_HEAP) {
        return;
    }
    bool ok_to_run = filesystem_present() && safe_mode == SAFE_MODE_NONE && ZK_STATE_VM(vfs_mount_table) != nullptr;
    start_zk(safe_mode);
    usb_set_defaults();
    if (ok_to_run) {
        supervisor_status_bar_suspend();
        vstr_t captured;
        vstr_init(&captured, BOOT_OUTPUT_LIMIT);
        boot_output = &captured;
        filesystem_set_internal_ignore_write_protection(true);

        zk_printf(&zk_plat_print, "%s\nBoard ID:%s\n", pyexec_version_line, "max32690evkit");
        uint8_t uid[13];
        port_get_unique_id(uid);
        zk_printf(&zk_plat_print, "UID:");
        for (int i = 0; i < 12; i++) {
            zk_printf(&zk_plat_print, "%02X", uid[i]);
        }
        zk_printf(&zk_plat_print, "\n");
        port_boot_info();
        static const char *const names[] = {"boot.py", "boot.txt"};
        maybe_run_list(names, ZK_ARRAY_SIZE(names));

        boot_output = nullptr;
        supervisor_status_bar_resume();
        compare_and_write_boot_output(&captured);
        filesystem_set_internal_ignore_write_protection(false);
    }
    cleanup_after_vm(_exec_result.exception);
    _exec_result.exception = zk_const_none;
}

// Console output while boot.py runs is also kept for /boot_out.txt, up to one block.
void supervisor_boot_output_capture(const char *str, size_t len) {
    if (boot_output == nullptr) {
        return;
    }
    static const char truncated[] = "[truncated due to length]";
    const size_t room = BOOT_OUTPUT_LIMIT - (sizeof(truncated) - 1);
    if (boot_output->len + len > room) {
        vstr_add_strn(boot_output, str, room - boot_output->len);
        vstr_add_str(boot_output, truncated);
        vstr_add_byte(boot_output, '\n');
        boot_output = nullptr;
    } else {
        vstr_add_strn(boot_output, str, len);
    }
}

static bool run_code_py(safe_mode_t safe_mode) {
    bool skip_repl = false;
    bool skip_wait = false;
    uint8_t situation = SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET;
    uint8_t next_code_options = 0;

    if (safe_mode == SAFE_MODE_NONE) {
        filesystem_flush();
        if (!autoreload_pending()) {
            start_zk(SAFE_MODE_NONE);
            usb_setup_with_vm();
            bool found = false;
            if (next_code_configuration != nullptr) {
                next_code_configuration->options &= ~SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET;
                next_code_options = next_code_configuration->options;
                const char *name = next_code_configuration->filename;
                if (name[0] != '\0') {
                    if (next_code_configuration->working_directory != nullptr) {
                        filesystem_chdir(next_code_configuration->working_directory);
                    }
                    const char *list[] = {name};
                    found = maybe_run_list(list, 1);
                    if (!found) {
                        serial_write(name);
                        serial_write(" not found.\r\n");
                    }
                }
            }
            if (!found) {
                static const char *const names[] = {"code.txt", "code.py", "main.py", "main.txt"};
                static const char *const doubled[] = {"code.txt.py", "code.py.txt", "code.txt.txt", "code.py.py",
                                                      "main.txt.py", "main.py.txt", "main.txt.txt", "main.py.py"};
                found = maybe_run_list(names, ZK_ARRAY_SIZE(names));
                if (!found && maybe_run_list(doubled, ZK_ARRAY_SIZE(doubled))) {
                    serial_write("WARNING: Your code filename has two extensions\r\n");
                }
            }
            if ((_exec_result.return_code & PYEXEC_RELOAD) && supervisor_get_run_reason() == RUN_REASON_AUTO_RELOAD) {
                serial_write("\r\nCode stopped by auto-reload. Reloading soon.\r\n");
            } else {
                serial_write("\r\nCode done running.\r\n");
            }
            _vm_is_running = false;
            cleanup_after_vm(_exec_result.exception);
            _exec_result.exception = zk_const_none;

            int rc = _exec_result.return_code;
            if (rc & PYEXEC_RELOAD) {
                situation = SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET | SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD;
                if (supervisor_get_run_reason() != RUN_REASON_AUTO_RELOAD) {
                    skip_wait = true;
                }
            } else if (rc == 0) {
                situation = SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET | SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS;
                skip_wait = (next_code_options & SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS) != 0;
            } else {
                situation = SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET | SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR;
                skip_wait = (next_code_options & SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_ERROR) != 0 && !(rc & PYEXEC_DEEP_SLEEP);
            }
            if (rc & PYEXEC_FORCED_EXIT) {
                skip_wait = true;
                skip_repl = false;   // sys.exit() goes straight to the REPL
            } else {
                skip_repl = skip_wait;
            }
        }
    }

    // The result on the LED: red twice for an exception, yellow three times in safe mode,
    // else green once; then five seconds dark, and again.
    uint32_t color;
    uint32_t blinks;
    if (_exec_result.return_code == PYEXEC_EXCEPTION) {
        color = STATUS_RED;
        blinks = 2;
    } else if (safe_mode != SAFE_MODE_NONE) {
        color = STATUS_YELLOW;
        blinks = 3;
    } else {
        color = STATUS_GREEN;
        blinks = 1;
    }
    const uint64_t blink_time = blinks * 400;
    uint64_t pattern_start = supervisor_ticks_ms64();
    bool led_lit = false;
    bool printed = false;

    while (!skip_wait) {
        background_callback_run_all();
        if (autoreload_ready()) {
            situation |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD;
            autoreload_reset();
            skip_repl = true;
            break;
        }
        if (serial_connected() && serial_bytes_available() > 0 && !autoreload_pending()) {
            char c = serial_read();
            if (c == 0x04) {
                supervisor_set_run_reason(RUN_REASON_REPL_RELOAD);
                skip_repl = true;
            }
            break;
        }
        if (!printed && serial_connected() && !autoreload_pending()) {
            serial_write(line_clear);
            if (autoreload_is_enabled()) {
                serial_write("Auto-reload is on. Simply save files over USB to run them or enter REPL to disable.\r\n");
            } else {
                serial_write("Auto-reload is off.\r\n");
            }
            if (safe_mode != SAFE_MODE_NONE) {
                serial_write("Running in safe mode! Not running saved code.\r\n");
            }
            print_safe_mode_message(safe_mode);
            serial_write("\r\n");
            serial_write("Press any key to enter the REPL. Use CTRL-D to reload.\r\n");
            printed = true;
        }
        printed = printed && serial_connected();

        uint64_t now = supervisor_ticks_ms64();
        uint64_t elapsed = now - pattern_start;
        // The idle below sleeps until its wake-up, so it must not sleep past the moment a
        // pending auto-reload becomes ready.
        auto wake_after = [](uint32_t ticks) {
            uint32_t reload_in = autoreload_ms_until_ready();
            if (reload_in != UINT32_MAX && reload_in + 1 < ticks) {
                ticks = reload_in + 1;
            }
            port_interrupt_after_ticks(ticks);
        };
        if (elapsed < blink_time) {
            uint32_t phase = (uint32_t)(elapsed % 400);
            if (phase < 100) {
                if (!led_lit) {
                    status_led_init();
                    new_status_color(color);
                }
                led_lit = true;
                wake_after(100 - phase);
            } else {
                if (led_lit) {
                    new_status_color(STATUS_BLACK);
                    status_led_deinit();
                    led_lit = false;
                }
                wake_after(400 - phase);
            }
            port_idle_until_interrupt();
        } else if (elapsed <= blink_time + 5000) {
            if (led_lit) {
                new_status_color(STATUS_BLACK);
                status_led_deinit();
                led_lit = false;
            }
            uint64_t end = pattern_start + blink_time + 5000;
            if (now != end) {
                wake_after((uint32_t)(end - now));
                port_idle_until_interrupt();
            }
        } else {
            pattern_start = now;
        }
    }

    if (next_code_configuration != nullptr && (next_code_configuration->options & situation) == 0) {
        port_free(next_code_configuration);
        next_code_configuration = nullptr;
    }
    if (led_lit) {
        new_status_color(STATUS_BLACK);
        status_led_deinit();
    }
    return skip_repl;
}

static int run_repl(safe_mode_t safe_mode) {
    filesystem_flush();
    start_zk(safe_mode);
    usb_setup_with_vm();
    autoreload_suspend(AUTORELOAD_SUSPEND_REPL);
    if (safe_mode == SAFE_MODE_NONE) {
        static const char *const names[] = {"repl.py"};
        maybe_run_list(names, 1);
    }
    status_led_init();
    new_status_color(STATUS_WHITE);
    status_led_deinit();

    int exit_code;
    if (pyexec_mode_kind == PYEXEC_MODE_RAW_REPL) {
        supervisor_status_bar_suspend();
        exit_code = pyexec_raw_repl();
        supervisor_status_bar_resume();
    } else {
        _current_executing_filename = "REPL";
        supervisor_status_bar_update();
        exit_code = pyexec_friendly_repl();
        _current_executing_filename = nullptr;
        supervisor_status_bar_update();
    }
    pyexec_result_t result;
    memset(&result, 0, sizeof(result));
    atexit_run_all(&result);
    if (result.return_code == PYEXEC_DEEP_SLEEP) {
        exit_code = PYEXEC_DEEP_SLEEP;
    }
    cleanup_after_vm(ZK_OBJ_SENTINEL);

    status_led_init();
    new_status_color(STATUS_BLACK);
    status_led_deinit();
    autoreload_resume(AUTORELOAD_SUSPEND_REPL);
    supervisor_set_run_reason(RUN_REASON_REPL_RELOAD);
    return exit_code;
}

// ---- the status bar's middle part ----
void supervisor_execution_status(void) {
    if (_current_executing_filename != nullptr) {
        serial_write(_current_executing_filename);
    } else if ((_exec_result.return_code & PYEXEC_EXCEPTION) && _exec_result.exception_line > 0 && exception_is_real(_exec_result.exception)) {
        char text[80];
        snprintf(text, sizeof(text), "%d@%s %s", (int)_exec_result.exception_line, _exec_result.exception_filename,
            qstr_str(zk_obj_get_type(_exec_result.exception)->name));
        serial_write(text);
    } else {
        serial_write("Done");
    }
}

// ---- collector roots and fatal errors ----
void gc_collect_port_roots(void) {
    port_gc_collect();
    background_callback_gc_collect();
    atexit_gc_collect();
    usb_gc_collect();
}

void nlr_jump_fail(void *val) {
    (void)val;
    reset_into_safe_mode(SAFE_MODE_NLR_JUMP_FAIL);
}

void zk_assert_fail(const char *expr, const char *file, int line) {
    char text[160];
    snprintf(text, sizeof(text), "Assertion '%s' failed, at file %s:%d\n", expr, file, line);
    serial_write(text);
    reset_into_safe_mode(SAFE_MODE_HARD_FAULT);
}

extern "C" void __assert_func(const char *file, int line, const char *func, const char *expr) {
    (void)func;
    zk_assert_fail(expr, file, line);
}

bool supervisor_vm_is_running(void) {
    return _vm_is_running;
}

const char *supervisor_previous_traceback(void) {
    return prev_traceback_string;
}

// ---- start-up and the main loop ----
int main(void) {
    set_safe_mode(port_init());
    reset_all_pins();
    port_heap_init();
    serial_early_init();
    serial_write(line_clear);
    stack_init();
    supervisor_status_bar_init();

    if (!filesystem_init(get_safe_mode() == SAFE_MODE_NONE, false)) {
        set_safe_mode(SAFE_MODE_NO_TOVRA);
    }
    if (get_safe_mode() == SAFE_MODE_NONE) {
        set_safe_mode(wait_for_safe_mode_reset());
    }
    reset_port();
    reset_board();
    board_init();
    serial_write(line_clear);

    supervisor_set_run_reason(RUN_REASON_STARTUP);
    if (get_safe_mode() == SAFE_MODE_NONE) {
        autoreload_enable();
    }
    filesystem_set_internal_concurrent_write_protection(true);
    filesystem_set_internal_writable_by_usb(true);

    run_safemode_py(get_safe_mode());
    run_boot_py(get_safe_mode());

    usb_init();
    serial_init();
    supervisor_status_bar_request_update(true);

    int exit_code = PYEXEC_FORCED_EXIT;
    bool skip_repl = true;
    bool first = true;
    for (;;) {
        if (exit_code & (PYEXEC_FORCED_EXIT | PYEXEC_RELOAD)) {
            if (!first) {
                serial_write("soft reboot\r\n");
            }
            first = false;
            if (pyexec_mode_kind == PYEXEC_MODE_FRIENDLY_REPL) {
                skip_repl = run_code_py(get_safe_mode());
            } else {
                skip_repl = false;
            }
        } else if (exit_code != 0) {
            break;
        }
        if (skip_repl) {
            continue;
        }
        exit_code = run_repl(get_safe_mode());
        skip_repl = false;
    }
    zk_deinit();
    return 0;
}
