// Background callbacks: work queued from interrupt handlers (or anywhere) and run on the
// main thread at safe points (VM check points, waiting loops, sleeps).
#pragma once
#include <stdbool.h>

typedef void (*background_callback_fun)(void *data);

// Owned by whoever queues it (usually static); the queue never allocates.
typedef struct background_callback {
    background_callback_fun fun;
    void *data;
    struct background_callback *next;
    struct background_callback *prev;
} background_callback_t;

// Sets fun and data, then queues the record (unless it is already queued).
void background_callback_add(background_callback_t *cb, background_callback_fun fun, void *data);
// Queues the record unless it is already queued; the only call allowed in interrupts.
void background_callback_add_core(background_callback_t *cb);
// Runs the port's background task, then every callback queued before this call.
void background_callback_run_all(void);
bool background_callback_pending(void);
// Drops every queued record that lives in the interpreter heap or whose data does.
void background_callback_reset(void);
// Marks the data of every queued record as reachable.
void background_callback_gc_collect(void);
// While the count is raised, background_callback_run_all runs nothing.
void background_callback_begin_critical_section(void);
void background_callback_end_critical_section(void);
