# time and rtc over the chip's real-time clock, in virtual board time.
import calendar
import time as host_time


def test_sleep_hour_is_quick_and_exact(board):
    board.exec("import time")
    t0 = host_time.time()
    b0 = board.now_ns()
    out = board.exec("t = time.monotonic_ns(); time.sleep(3600); print(time.monotonic_ns() - t)", timeout_ms=4000000)
    host = host_time.time() - t0
    elapsed = int(out)
    assert abs(elapsed - 3600 * 10**9) < 5 * 10**6, elapsed
    assert board.now_ns() - b0 >= 3600 * 10**9
    assert host < 1.0, host


def test_monotonic_follows_board_time(board):
    board.exec("import time")
    for ms in (0, 1, 250, 1000, 7000):
        b0 = board.now_ns()
        out = board.exec("t = time.monotonic(); time.sleep(%r); print(time.monotonic() - t)" % (ms / 1000))
        b1 = board.now_ns()
        assert abs(float(out) * 1000 - ms) < 3, (ms, out)
        assert ms * 10**6 <= b1 - b0, (ms, b1 - b0)


def test_sleep_arguments(board):
    board.exec("import time")
    assert "ValueError" in board.exec("time.sleep(-0.1)")
    out = board.exec("t = time.monotonic_ns(); time.sleep(0.0004); print(time.monotonic_ns() - t)")
    assert int(out) < 10**6, out   # 0 ms: no sleep at all


def test_calendar_matches_cpython(board):
    board.exec("import time")
    instants = [946684800, 951782400, 951868800, 978307199, 1234567890, 1709251200, 2147483647,
                2147483648, 4102444799, 1000000000, 1583020800, 1609459200]
    for t in instants:
        out = board.exec("print(tuple(time.localtime(%d)))" % t)
        g = host_time.gmtime(t)
        want = (g.tm_year, g.tm_mon, g.tm_mday, g.tm_hour, g.tm_min, g.tm_sec, g.tm_wday, g.tm_yday, -1)
        assert out == repr(want) + "\r\n", (t, out, want)
        assert board.exec("print(time.mktime(time.localtime(%d)))" % t) == "%d\r\n" % calendar.timegm(g)
    assert "OverflowError" in board.exec("time.localtime(946684799)")
    assert board.exec("print(time.mktime((2024, 2, 30, 0, 0, 0, 0, 0, -1)) == time.mktime((2024, 3, 1, 0, 0, 0, 0, 0, -1)))") == "True\r\n"


def test_rtc_starts_at_2000_and_can_be_set(board):
    board.exec("import rtc, time; r = rtc.RTC()")
    up = board.now_ns() // 10**9
    out = board.exec("print(tuple(r.datetime)[:6])")
    y, mo, d, h, mi, s = eval(out)
    assert (y, mo, d, h) == (2000, 1, 1, 0) and abs(mi * 60 + s - up) <= 2, (out, up)
    board.exec("r.datetime = time.struct_time((2024, 6, 1, 12, 0, 0, 5, 153, -1))")
    board.advance(ms=2000)
    out = board.exec("print(tuple(r.datetime)[:6], r.calibration)")
    assert out.startswith("(2024, 6, 1, 12, 0, 2) 0") or out.startswith("(2024, 6, 1, 12, 0, 3) 0"), out
    assert "NotImplementedError" in board.exec("r.calibration = 1")


def test_values_outside_the_ranges_are_refused(board):
    # Each of these once came back as a wrong value (an overflowed conversion or a
    # wrapped 32-bit offset) instead of an error.
    board.exec("import time, rtc; r = rtc.RTC()")
    cases = [
        ("time.sleep(1e30)", "OverflowError: seconds out of range"),
        ("time.sleep(float('nan'))", "ValueError: seconds must be >= 0"),
        ("time.sleep(-0.0004)", ""),
        ("time.localtime(2**50)", "OverflowError: timestamp out of range for platform time_t"),
        ("time.localtime(1e30)", "OverflowError: timestamp out of range for platform time_t"),
        ("time.localtime('x')", "TypeError: can't convert str to int"),
        ("r.datetime = time.struct_time((2200, 1, 1, 0, 0, 0, 0, 0, -1))", "OverflowError: datetime out of range"),
    ]
    for line, want in cases:
        out = board.exec(line)
        if want:
            assert out.endswith(want + "\r\n"), (line, out)
        else:
            assert out == "", (line, out)
    # A refused setting leaves the clock alone.
    y = eval(board.exec("print(r.datetime[0])"))
    assert y == 2000, y
    # Fields beyond their ranges carry over as time.mktime does (they once indexed past
    # the month table).
    for fields, want in [((2024, 13, 1, 0, 0, 0), (2025, 1, 1)), ((2024, 0, 1, 0, 0, 0), (2023, 12, 1)),
                         ((2024, 3, 0, -1, 0, 0), (2024, 2, 28)), ((2023, 300, 1, 0, 0, 0), (2047, 12, 1))]:
        out = board.exec("r.datetime = %r + (0, 0, -1); print(tuple(r.datetime)[:3])" % (fields,))
        assert out == "%r\r\n" % (want,), (fields, out)
