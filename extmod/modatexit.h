// Callbacks that run when a program ends.
#pragma once
#include "shared/runtime/pyexec.h"

void atexit_reset(void);
void atexit_gc_collect(void);
// Runs the callbacks newest first; a deep-sleep result of one replaces *result.
void atexit_run_all(pyexec_result_t *result);
