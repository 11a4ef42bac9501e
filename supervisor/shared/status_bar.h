// The status bar: a line in the terminal's title (the running file or the last result,
// and the version), refreshed from a background callback.
#pragma once
#include <stdbool.h>

void supervisor_status_bar_init(void);
void supervisor_status_bar_update(void);
void supervisor_status_bar_request_update(bool force_dirty);
void supervisor_status_bar_suspend(void);
void supervisor_status_bar_resume(void);
void supervisor_status_bar_clear(void);
bool supervisor_status_bar_get_console(void);
void supervisor_status_bar_set_console(bool enabled);

// The run cycle writes the middle part: what is running, or how the last run ended.
void supervisor_execution_status(void);
