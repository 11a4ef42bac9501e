// The background-callback queue: a doubly linked FIFO of caller-owned records, protected
// by the nestable interrupt disable so that interrupt handlers may queue.
#include "supervisor/shared/background_callback.h"
#include "supervisor/port.h"
#include "py/gc.h"
#include "py/scheduler.h"

// Queues callbacks from any context and runs them later from background_callback_run_all. A record
// counts as queued when its prev is set or it is the head, so an idle record must have prev NULL.
// The run detaches the whole list first, and a prevention count keeps runs from nesting or
// entering critical sections.
static background_callback_t *callback_head, *callback_tail;
static int background_prevention_count;

void background_callback_add_core(background_callback_t *cb) {
    common_hal_mcu_disable_interrupts();
    // The head has no predecessor, so it needs its own test. Queueing a record twice would corrupt
    // the links, so the second add changes nothing.
    if (cb->prev != NULL || callback_head == cb) {
        common_hal_mcu_enable_interrupts();
        return;
    }
    cb->next = NULL;
    cb->prev = callback_tail;
    if (callback_tail != NULL) {
        callback_tail->next = cb;
    }
    if (callback_head == NULL) {
        callback_head = cb;
    }
    callback_tail = cb;
    common_hal_mcu_enable_interrupts();
}

// A record that is already queued keeps its place but will run with the new fun and data.
void background_callback_add(background_callback_t *cb, background_callback_fun fun, void *data) {
    cb->fun = fun;
    cb->data = data;
    background_callback_add_core(cb);
}

bool background_callback_pending(void) {
    return callback_head != NULL;
}

void background_callback_run_all(void) {
    // Runs even when the queue is empty or callbacks are held off.
    port_background_task();
    if (callback_head == NULL) {
        return;
    }
    common_hal_mcu_disable_interrupts();
    if (background_prevention_count != 0) {
        common_hal_mcu_enable_interrupts();
        return;
    }
    background_prevention_count = 1;
    background_callback_t *cb = callback_head;
    // Callbacks added from here on form a new list for the next run, so one that queues itself
    // again cannot keep this loop going forever.
    callback_head = NULL;
    callback_tail = NULL;
    while (cb != NULL) {
        background_callback_fun fun = cb->fun;
        void *data = cb->data;
        // Everything needed is read before the call, because fun may queue its own record again
        // and overwrite the links.
        background_callback_t *next = cb->next;
        cb->next = NULL;
        cb->prev = NULL;
        common_hal_mcu_enable_interrupts();
        if (fun != NULL) {
            fun(data);
        }
        common_hal_mcu_disable_interrupts();
        cb = next;
    }
    background_prevention_count--;
    common_hal_mcu_enable_interrupts();
}

// Sections may nest. Callbacks can still be queued meanwhile, but they wait until the count is
// back at zero.
void background_callback_begin_critical_section(void) {
    common_hal_mcu_disable_interrupts();
    background_prevention_count++;
    common_hal_mcu_enable_interrupts();
}

void background_callback_end_critical_section(void) {
    common_hal_mcu_disable_interrupts();
    // A reset between begin and end has already cleared the count, which must not go negative.
    if (background_prevention_count > 0) {
        background_prevention_count--;
    }
    common_hal_mcu_enable_interrupts();
}

void background_callback_reset(void) {
    common_hal_mcu_disable_interrupts();
    background_callback_t *cb = callback_head;
    callback_head = NULL;
    callback_tail = NULL;
    while (cb != NULL) {
        background_callback_t *next = cb->next;
        // Drops records that lie in the interpreter heap or whose data does; the rest are linked
        // again in order. From A, B, C with B on the heap, A, C remains.
        if (gc_ptr_on_heap(cb) || gc_ptr_on_heap(cb->data)) {
            cb->next = NULL;
            cb->prev = NULL;
        } else {
            cb->next = NULL;
            cb->prev = callback_tail;
            if (callback_tail != NULL) {
                callback_tail->next = cb;
            } else {
                callback_head = cb;
            }
            callback_tail = cb;
        }
        cb = next;
    }
    background_prevention_count = 0;
    common_hal_mcu_enable_interrupts();
}

void background_callback_gc_collect(void) {
    for (background_callback_t *cb = callback_head; cb != NULL; cb = cb->next) {
        // Keeps alive heap objects that only a waiting callback refers to.
        gc_collect_ptr(cb->data);
    }
}

// The interpreter's waiting loops reach the queue through this hook.
void zk_port_background_tasks(void) {
    background_callback_run_all();
}
