// Pending exceptions: interrupt-level requests become exceptions at the next check point.
#include "runtime_env.h"
#include <chrono>

namespace {

using PendingTest = rttest::RuntimeTest;
using rttest::raised;

// Interrupt and reload requests are stored when scheduled and become raises at a later pending
// check or event wait; the tests pin down which request survives, which modes consume it and what
// state it leaves. Each raise is caught by raised(), which returns the exception object or null.
// The expected objects come straight from the VM state, so results are compared by identity.
// Scheduling has to precede the check, and a raise or a clear uses the request up.
zk_obj_t kbd() {
    return ZK_STATE_VM(zk_kbd_exception);
}

zk_obj_t reload_exc() {
    return ZK_STATE_VM(zk_reload_exception);
}

TEST_F(PendingTest, NothingPendingRaisesNothing) {
    EXPECT_FALSE(zk_hal_is_interrupted());
    EXPECT_EQ(raised([] { zk_handle_pending_internal(ZK_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS); }), ZK_OBJ_NULL);
    EXPECT_EQ(raised([] { zk_event_handle_nowait(); }), ZK_OBJ_NULL);
}

TEST_F(PendingTest, KeyboardInterruptIsRaisedOnceAtTheNextCheck) {
    // two presses before the interpreter looks: one exception
    zk_sched_keyboard_interrupt();
    zk_sched_keyboard_interrupt();
    EXPECT_TRUE(zk_hal_is_interrupted());
    zk_obj_t exc = raised([] { zk_handle_pending_internal(ZK_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS); });
    EXPECT_EQ(exc, kbd());
    EXPECT_EQ(zk_obj_get_type(exc), &zk_type_KeyboardInterrupt);
    EXPECT_FALSE(zk_hal_is_interrupted());
    // The raise emptied the slot, so an unchanged second check finds nothing.
    EXPECT_EQ(raised([] { zk_handle_pending_internal(ZK_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS); }), ZK_OBJ_NULL);
}

TEST_F(PendingTest, ModesDecideWhatHappensToThePendingException) {
    zk_sched_keyboard_interrupt();
    // callbacks only: left pending
    EXPECT_EQ(raised([] { zk_handle_pending_internal(ZK_HANDLE_PENDING_CALLBACKS_ONLY); }), ZK_OBJ_NULL);
    EXPECT_TRUE(zk_hal_is_interrupted());
    // clear: discarded without raising
    EXPECT_EQ(raised([] { zk_handle_pending_internal(ZK_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS); }), ZK_OBJ_NULL);
    EXPECT_FALSE(zk_hal_is_interrupted());
    EXPECT_EQ(raised([] { zk_handle_pending_internal(ZK_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS); }), ZK_OBJ_NULL);
}

// A later request replaces an earlier one of the other kind. Both orders are tried, which rules
// out a fixed priority between interrupt and reload.
TEST_F(PendingTest, LastStoredRequestWins) {
    zk_sched_keyboard_interrupt();
    zk_sched_reload();
    EXPECT_EQ(raised([] { zk_event_handle_nowait(); }), reload_exc());
    zk_sched_reload();
    zk_sched_keyboard_interrupt();
    EXPECT_EQ(raised([] { zk_event_handle_nowait(); }), kbd());
}

TEST_F(PendingTest, ReloadIsNotAnOrdinaryException) {
    zk_obj_t r = reload_exc();
    EXPECT_TRUE(zk_obj_exception_match(r, ZK_OBJ_FROM_PTR(&zk_type_BaseException)));
    EXPECT_FALSE(zk_obj_exception_match(r, ZK_OBJ_FROM_PTR(&zk_type_Exception)));
}

// Successive interrupts raise the same object, so entries added after the first raise would show
// up in the second one's traceback unless scheduling or raising emptied it.
TEST_F(PendingTest, EachInterruptStartsWithAnEmptyTraceback) {
    zk_sched_keyboard_interrupt();
    zk_obj_t first = raised([] { zk_event_handle_nowait(); });
    zk_obj_exception_add_traceback(first, ZK_QSTR_main, 1, ZK_QSTR__lt_module_gt_);
    zk_obj_exception_add_traceback(first, ZK_QSTR_main, 2, ZK_QSTR__lt_module_gt_);
    zk_sched_keyboard_interrupt();
    zk_obj_t second = raised([] { zk_event_wait_ms(1000); });
    ASSERT_EQ(second, first);
    size_t n, *values;
    zk_obj_exception_get_traceback(second, &n, &values);
    EXPECT_EQ(n, 0u);
    zk_obj_exception_add_traceback(second, ZK_QSTR_main, 7, ZK_QSTR__lt_module_gt_);
    EXPECT_EQ(rttest::traceback_text(second),
        "Traceback (most recent call last):\r\n  File \"main\", line 7, in <module>\r\nKeyboardInterrupt: \n");
}

TEST_F(PendingTest, WaitsNeverSleep) {
    auto start = std::chrono::steady_clock::now();
    // The requested wait is 100 seconds and the next has no limit, yet both together must return
    // within one second.
    zk_event_wait_ms(100000);
    zk_event_wait_indefinite();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    zk_sched_reload();
    EXPECT_EQ(raised([] { zk_event_wait_indefinite(); }), reload_exc());
}

TEST_F(PendingTest, PrintingIsSkippedWhileAnExceptionIsPending) {
    zk_sched_keyboard_interrupt();
    std::string out = rttest::message(ZK_OBJ_NEW_SMALL_INT(5));
    EXPECT_EQ(out, "");
    // Dropping the request without a raise is what lets the same print produce text again.
    zk_handle_pending_internal(ZK_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
    EXPECT_EQ(rttest::message(ZK_OBJ_NEW_SMALL_INT(5)), "5");
}

TEST_F(PendingTest, NoInterruptIsStoredOnceTheInterpreterIsTornDown) {
    zk_deinit();
    // After zk_deinit both requests must be ignored, leaving the interrupted flag false.
    zk_sched_keyboard_interrupt();
    zk_sched_reload();
    EXPECT_FALSE(zk_hal_is_interrupted());
}

} // namespace
