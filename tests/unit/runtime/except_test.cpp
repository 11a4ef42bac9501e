// Exception objects: messages, errno texts, tracebacks with limits, chaining and the
// out-of-memory fallbacks.
#include "runtime_env.h"

namespace {

using ExceptTest = rttest::RuntimeTest;
using rttest::message;
using rttest::raised;
using rttest::traceback_text;

// Builds exception objects through the run time's C interface and compares their printed form,
// attributes and tracebacks with exact text. The objects come from os_error, three_deep or direct
// constructor calls; they are printed either through zk_obj_print_helper into a string or through
// the fixture helpers message and traceback_text. Heap exhaustion is imitated by holding the
// collector lock around one call, and the lock is released before the checks that follow, since
// those may need to allocate.
zk_obj_t os_error(std::initializer_list<zk_obj_t> args) {
    return zk_obj_new_exception_args(&zk_type_OSError, args.size(), args.begin());
}

// The OSError rows cover each way an errno is shown: 2 has a full text, 20 has just its symbolic
// name, and 999 is unknown, so the bare argument is printed. A second argument is appended as a
// file name, while three arguments fall back to the plain tuple form.
TEST_F(ExceptTest, PrintedForms) {
    zk_obj_t x = ZK_OBJ_NEW_QSTR(ZK_QSTR_x);
    zk_obj_t f = ZK_OBJ_NEW_QSTR(ZK_QSTR_f);
    struct Case {
        zk_obj_t exc;
        zk_print_kind_t kind;
        const char *text;
    } cases[] = {
        {zk_obj_new_exception(&zk_type_ValueError), PRINT_EXC, "ValueError: "},
        {zk_obj_new_exception_args(&zk_type_ValueError, 1, &x), PRINT_EXC, "ValueError: x"},
        {zk_obj_new_exception_args(&zk_type_ValueError, 1, &x), PRINT_REPR, "ValueError('x',)"},
        {os_error({ZK_OBJ_NEW_SMALL_INT(2)}), PRINT_STR, "[Errno 2] No such file/directory"},
        {os_error({ZK_OBJ_NEW_SMALL_INT(2), f}), PRINT_STR, "[Errno 2] No such file/directory: f"},
        {os_error({ZK_OBJ_NEW_SMALL_INT(20)}), PRINT_STR, "[Errno 20] ENOTDIR"},
        {os_error({ZK_OBJ_NEW_SMALL_INT(999)}), PRINT_STR, "999"},
        {os_error({ZK_OBJ_NEW_SMALL_INT(1), x, f}), PRINT_STR, "(1, 'x', 'f')"},
        {zk_obj_new_exception_msg_varg(&zk_type_TypeError, ZK_ERROR_TEXT("%q must be %d"), (qstr)ZK_QSTR_value, 3),
            PRINT_EXC, "TypeError: value must be 3"},
    };
    for (const Case &c : cases) {
        std::string out;
        // The lambda captures nothing, so it converts to the C callback pointer; the string
        // reaches it through the data pointer instead.
        zk_print_t print = {&out, [](void *d, const char *s, size_t n) { ((std::string *)d)->append(s, n); }};
        zk_obj_print_helper(&print, c.exc, c.kind);
        EXPECT_EQ(out, c.text);
    }
}

TEST_F(ExceptTest, OSErrorAttributes) {
    zk_obj_t e = os_error({ZK_OBJ_NEW_SMALL_INT(2)});
    // This compares object words, not Python equality, which works because a small int is encoded
    // in the word itself.
    EXPECT_EQ(zk_load_attr(e, ZK_QSTR_errno), ZK_OBJ_NEW_SMALL_INT(2));
    EXPECT_EQ(message(zk_load_attr(e, ZK_QSTR_strerror)), "No such file/directory");
    EXPECT_EQ(zk_load_attr(e, ZK_QSTR_filename), zk_const_none);
    // With no arguments there is no errno to look up, and the attribute reads as None instead of
    // raising.
    EXPECT_EQ(zk_load_attr(os_error({}), ZK_QSTR_strerror), zk_const_none);
}

// A three-frame traceback: entries are added innermost first.
zk_obj_t three_deep() {
    zk_obj_t e = zk_obj_new_exception_msg(&zk_type_ValueError, ZK_ERROR_TEXT("bad"));
    zk_obj_exception_add_traceback(e, ZK_QSTR_main, 3, ZK_QSTR_f);
    zk_obj_exception_add_traceback(e, ZK_QSTR_main, 6, ZK_QSTR_g);
    zk_obj_exception_add_traceback(e, ZK_QSTR_main, 9, ZK_QSTR__lt_module_gt_);
    return e;
}

TEST_F(ExceptTest, TracebackLimits) {
    const std::string head = "Traceback (most recent call last):\r\n";
    const std::string mod = "  File \"main\", line 9, in <module>\r\n";
    const std::string g = "  File \"main\", line 6, in g\r\n";
    const std::string f = "  File \"main\", line 3, in f\r\n";
    const std::string tail = "ValueError: bad\n";
    struct Case {
        // Zero prints every frame, a positive limit keeps that many outermost frames, and a
        // negative one keeps the innermost frames and lists them innermost first. With three
        // frames, 2 gives <module> and g, -2 gives f and g, and 5 prints all three.
        zk_int_t limit;
        std::string text;
    } cases[] = {
        {0, head + mod + g + f + tail},
        {1, head + mod + tail},
        {2, head + mod + g + tail},
        {5, head + mod + g + f + tail},
        {-1, head + f + tail},
        {-2, head + f + g + tail},
    };
    zk_obj_t e = three_deep();
    for (const Case &c : cases) {
        EXPECT_EQ(traceback_text(e, c.limit), c.text) << "limit " << c.limit;
    }
    // a frame with no block name ends its line at once
    zk_obj_t n = zk_obj_new_exception(&zk_type_KeyError);
    zk_obj_exception_add_traceback(n, ZK_QSTR_main, 4, ZK_QSTRnull);
    EXPECT_EQ(traceback_text(n), head + "  File \"main\", line 4\nKeyError: \n");
}

TEST_F(ExceptTest, ChainsPrintOldestFirstAndCyclesTerminate) {
    zk_obj_t a = zk_obj_new_exception_msg(&zk_type_ValueError, ZK_ERROR_TEXT("a"));
    zk_obj_t b = zk_obj_new_exception_msg(&zk_type_TypeError, ZK_ERROR_TEXT("b"));
    zk_store_attr(b, ZK_QSTR___cause__, a);
    // Storing a cause also sets this flag, so the context test below has to clear it by hand.
    EXPECT_EQ(zk_load_attr(b, ZK_QSTR___suppress_context__), zk_const_true);
    EXPECT_EQ(traceback_text(b),
        "ValueError: a\n\nThe above exception was the direct cause of the following exception:\n\nTypeError: b\n");
    zk_obj_t c = zk_obj_new_exception_msg(&zk_type_KeyError, ZK_ERROR_TEXT("c"));
    zk_store_attr(c, ZK_QSTR___context__, b);
    // With the flag cleared the printer follows b's context. The text expected below has no
    // "ValueError: a", although a was stored as b's cause above.
    zk_store_attr(b, ZK_QSTR___suppress_context__, zk_const_false);
    zk_store_attr(b, ZK_QSTR___context__, c);   // a cycle: b -> c -> b
    const std::string during = "\nDuring handling of the above exception, another exception occurred:\n\n";
    // The walk goes c, b, c and stops there, so c appears both as the oldest and as the final
    // exception.
    EXPECT_EQ(traceback_text(c), "KeyError: 'c'\n" + during + "TypeError: b\n" + during + "KeyError: 'c'\n");
}

TEST_F(ExceptTest, ChainAttributesCheckTheirType) {
    zk_obj_t e = zk_obj_new_exception(&zk_type_ValueError);
    // The failed store leaves by a non-local jump, which raised catches and turns into a returned
    // exception object.
    zk_obj_t err = raised([&] { zk_store_attr(e, ZK_QSTR___cause__, ZK_OBJ_NEW_SMALL_INT(5)); });
    ASSERT_NE(err, ZK_OBJ_NULL);
    EXPECT_EQ(message(err), "__cause__ must be of type BaseException or None, not int");
    err = raised([&] { zk_store_attr(e, ZK_QSTR___traceback__, ZK_OBJ_NEW_SMALL_INT(5)); });
    EXPECT_EQ(message(err), "__traceback__ must be of type traceback or None, not int");
    zk_store_attr(e, ZK_QSTR___cause__, zk_const_none);
    EXPECT_EQ(zk_load_attr(e, ZK_QSTR___cause__), zk_const_none);
}

TEST_F(ExceptTest, RaisingWorksWithTheHeapExhausted) {
    // fill the heap completely
    gc_lock();
    // With the lock held the allocation fails, and the constructor returns the preallocated object
    // kept in the VM state. The text "lost" is not kept, so the message is empty.
    zk_obj_t e = zk_obj_new_exception_msg(&zk_type_MemoryError, ZK_ERROR_TEXT("lost"));
    gc_unlock();
    EXPECT_EQ(zk_obj_get_type(e), &zk_type_MemoryError);
    EXPECT_EQ(e, ZK_STATE_VM(zk_emergency_exception_obj));
    EXPECT_EQ(message(e), "");
    // traceback entries still go somewhere or are dropped, never raise
    gc_lock();
    // This entry is expected to be stored even under the lock, because the text below shows its
    // frame.
    zk_obj_exception_add_traceback(e, ZK_QSTR_main, 1, ZK_QSTR_f);
    gc_unlock();
    EXPECT_EQ(traceback_text(e), "Traceback (most recent call last):\r\n  File \"main\", line 1, in f\r\nMemoryError: \n");
}

TEST_F(ExceptTest, TracebackThatCannotGrowKeepsItsEntries) {
    zk_obj_t e = zk_obj_new_exception(&zk_type_ValueError);
    zk_obj_exception_add_traceback(e, ZK_QSTR_main, 1, ZK_QSTR_f);
    gc_lock();
    // The first entry is already stored, so this one needs more room, which the lock denies; it is
    // dropped without raising.
    zk_obj_exception_add_traceback(e, ZK_QSTR_main, 2, ZK_QSTR_g);
    gc_unlock();
    size_t n, *values;
    zk_obj_exception_get_traceback(e, &n, &values);
    // Each entry takes three values: file, line and block name. A count of 3 therefore means one
    // entry, and values[1] is its line number.
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(values[1], 1u);
}

TEST_F(ExceptTest, MakeRaiseObj) {
    EXPECT_EQ(zk_obj_get_type(zk_make_raise_obj(ZK_OBJ_FROM_PTR(&zk_type_KeyError))), &zk_type_KeyError);
    zk_obj_t e = zk_obj_new_exception(&zk_type_IndexError);
    EXPECT_EQ(zk_make_raise_obj(e), e);
    // The TypeError is returned to the caller, not raised, so no handler is needed here.
    zk_obj_t bad = zk_make_raise_obj(ZK_OBJ_NEW_SMALL_INT(1));
    EXPECT_EQ(zk_obj_get_type(bad), &zk_type_TypeError);
    EXPECT_EQ(message(bad), "exceptions must derive from BaseException");
}

} // namespace
