// Pending exceptions: an interrupt-level request only stores a preallocated exception in
// the pending word; the interpreter raises it at its next check point.
#include "py/scheduler.h"
#include "py/objexcept.h"

void zk_sched_keyboard_interrupt(void) {
    zk_obj_t kbd = ZK_STATE_VM(zk_kbd_exception);
    if (kbd == ZK_OBJ_NULL) {
        return;   // no interpreter is running
    }
    // a fresh traceback each time, so entries of an earlier interrupt do not pile up
    ((zk_obj_exception_t *)ZK_OBJ_TO_PTR(kbd))->traceback = (zk_obj_traceback_t *)&zk_const_empty_traceback_obj;
    ZK_STATE_THREAD(zk_pending_exception) = kbd;
}

void zk_sched_reload(void) {
    zk_obj_t reload = ZK_STATE_VM(zk_reload_exception);
    if (reload != ZK_OBJ_NULL) {
        ZK_STATE_THREAD(zk_pending_exception) = reload;
    }
}

bool zk_hal_is_interrupted(void) {
    return ZK_STATE_THREAD(zk_pending_exception) != ZK_OBJ_NULL;
}

void zk_handle_pending_internal(zk_handle_pending_behaviour_t behaviour) {
    if (behaviour == ZK_HANDLE_PENDING_CALLBACKS_ONLY || ZK_STATE_THREAD(zk_pending_exception) == ZK_OBJ_NULL) {
        return;
    }
    common_hal_mcu_disable_interrupts();
    zk_obj_t exc = ZK_STATE_THREAD(zk_pending_exception);
    if (exc != ZK_OBJ_NULL) {
        ZK_STATE_THREAD(zk_pending_exception) = ZK_OBJ_NULL;
        if (behaviour == ZK_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS) {
            common_hal_mcu_enable_interrupts();
            nlr_raise(exc);
        }
    }
    common_hal_mcu_enable_interrupts();
}

void zk_handle_pending_internal(bool raise_exc) {
    zk_handle_pending_internal(raise_exc ? ZK_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS
                                         : ZK_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
}

void zk_handle_pending(bool raise_exc) {
    zk_port_background_tasks();
    zk_handle_pending_internal(raise_exc);
}

void zk_event_handle_nowait(void) {
    zk_port_background_tasks();
    zk_handle_pending_internal(ZK_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
}

void zk_event_wait_indefinite(void) {
    zk_event_handle_nowait();
}

void zk_event_wait_ms(zk_uint_t timeout_ms) {
    (void)timeout_ms;   // never sleeps: callers poll and re-check their own deadline
    zk_event_handle_nowait();
}
