// The status bar, shown as the terminal's window title: a snake, the execution status,
// and the version tag. Writes are queued as a background callback so a title never
// lands in the middle of other output.
#include "supervisor/shared/status_bar.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/background_callback.h"

#ifndef TOVRIN_VERSION
#define TOVRIN_VERSION "0.1.0"
#endif

static bool _console = true;
static bool _display = true;
// Records that a title has been written, so that supervisor_status_bar_clear sends nothing to a
// terminal whose title was never set.
static bool _updated;
static bool _suspended;
static bool _forced_dirty;
static background_callback_t status_bar_background_cb;

static void status_bar_background(void *data) {
    (void)data;
    // A request made with force_dirty false only queues this callback; without an earlier forced
    // request it ends here.
    if (_suspended || !_forced_dirty) {
        return;
    }
    supervisor_status_bar_update();
}

void supervisor_status_bar_init(void) {
    _forced_dirty = false;
    _suspended = false;
    // The callback must be filled in before a request or resume queues it.
    status_bar_background_cb.fun = status_bar_background;
    status_bar_background_cb.data = nullptr;
}

void supervisor_status_bar_update(void) {
    if (_suspended) {
        // While suspended, the update is only remembered: the queued callback returns early,
        // _forced_dirty stays set, and the callback queued by supervisor_status_bar_resume then
        // writes the title.
        supervisor_status_bar_request_update(true);
        return;
    }
    _forced_dirty = false;
    _updated = true;
    bool disable_console = !_console || !serial_connected();
    bool was_console = serial_console_write_disable(disable_console);
    bool was_display = serial_display_write_disable(!_display);
    serial_write("\x1b]0;\xf0\x9f\x90\x8d");
    supervisor_execution_status();
    serial_write(" | " TOVRIN_VERSION "\x1b\\");
    // The previous settings are put back so that muting one output for the title does not outlast
    // it.
    serial_console_write_disable(was_console);
    serial_display_write_disable(was_display);
}

void supervisor_status_bar_request_update(bool force_dirty) {
    if (force_dirty) {
        _forced_dirty = true;
    }
    background_callback_add_core(&status_bar_background_cb);
}

void supervisor_status_bar_suspend(void) {
    _suspended = true;
}

void supervisor_status_bar_resume(void) {
    _suspended = false;
    background_callback_add_core(&status_bar_background_cb);
}

void supervisor_status_bar_clear(void) {
    if (_updated) {
        serial_write("\x1b]0;\x1b\\");
    }
}

bool supervisor_status_bar_get_console(void) {
    return _console;
}

void supervisor_status_bar_set_console(bool enabled) {
    if (enabled == _console) {
        return;
    }
    // The clear has to come before _console changes and the title is rewritten; afterwards it
    // would erase the title just written.
    supervisor_status_bar_clear();
    _console = enabled;
    supervisor_status_bar_update();
}
