# Bad input to the buses: unknown and claimed pins, impossible frequencies, wrong
# buffers, nothing attached, a bus locked by another user; the pins are free afterwards.

ERR = """
import board, busio, bitbangio, digitalio
def err(f):
    try:
        r = f(); return 'ok %r' % (r,)
    except Exception as e:
        return '%s: %s' % (type(e).__name__, e)
def free(*pins):
    for p in pins:
        digitalio.DigitalInOut(p).deinit()
    return 'free'
"""


def run(board, code, timeout_ms=60000):
    out = board.paste(code, timeout_ms=timeout_ms)
    return out.rsplit("=== \r\n", 1)[-1]


def check(board, cases):
    """cases: (expression, expected result) pairs, evaluated one by one on the board."""
    for expr, want in cases:
        got = board.exec("print(err(lambda: %s))" % expr).rstrip("\r\n")
        assert got == want, (expr, got, want)


def test_i2c_bad_input(board):
    board.attach("sensor:addr=0x40")
    run(board, ERR)
    board.exec("held = digitalio.DigitalInOut(board.P2_8)")
    check(board, [
        ("busio.I2C(board.P0_0, board.P0_1)", "ValueError: Invalid pins"),
        ("busio.I2C(board.P2_8, board.P2_7)", "ValueError: P2_8 in use"),
        ("busio.I2C(3, board.P2_7)", "TypeError: scl must be of type Pin, not int"),
        ("held.deinit()", "ok None"),
        ("busio.I2C(board.P2_8, board.P1_7)", "ValueError: Invalid pins"),
        ("busio.I2C(board.P2_8, board.P2_7, frequency=0)", "ValueError: frequency out of range"),
        ("busio.I2C(board.P2_8, board.P2_7, frequency=5000000)", "ValueError: frequency out of range"),
        ("free(board.P2_8, board.P2_7)", "ok 'free'"),
    ])
    board.exec("i2c = busio.I2C(board.P2_7, board.P2_8)")   # swapped pins: the same instance
    check(board, [
        ("busio.I2C(board.P0_30, board.P0_31)", "ValueError: I2C in use"),
        ("i2c.scan()", "RuntimeError: Function requires lock"),
        ("i2c.writeto(0x40, b'')", "RuntimeError: Function requires lock"),
        ("i2c.try_lock()", "ok True"),
        ("i2c.try_lock()", "ok True"),
        ("i2c.scan()", "ok [64]"),
        ("i2c.probe(0x41)", "ok False"),
        ("i2c.writeto(0x40, b'')", "ok None"),
        ("i2c.writeto(0x40, 5)", "TypeError: object with buffer protocol required"),
        ("i2c.readfrom_into(0x40, bytearray(0))", "ValueError: buffer length must be >= 1"),
        ("i2c.readfrom_into(0x40, bytearray(4), start=3, end=1)", "ValueError: buffer length must be >= 1"),
        ("i2c.writeto_then_readfrom(0x40, b'\\x00', bytearray(2), in_start=2)", "ValueError: in_buffer length must be >= 1"),
        ("i2c.readfrom_into(0x41, bytearray(1))", "OSError: [Errno 5] Input/output error"),
    ])
    # Slices count elements of the buffer's type from either end.
    out = run(board,
        "import array\n"
        "a = array.array('H', [0, 0, 0])\n"
        "i2c.writeto_then_readfrom(0x40, bytes([9, 0]), a, out_start=1, in_start=-2)\n"
        "r = bytearray(4); i2c.writeto_then_readfrom(0x40, bytes([9, 9, 0, 9]), r, out_start=2, out_end=3, in_end=-1)\n"
        "print(list(a), r)\n")
    assert out == "[0, 183, 26120] bytearray(b'\\xb7\\x00\\x08\\x00')\r\n", out
    check(board, [
        ("i2c.deinit()", "ok None"),
        ("i2c.scan()", "ValueError: Object has been deinitialized and can no longer be used. Create a new object."),
        ("i2c.deinit()", "ok None"),
        ("free(board.P2_8, board.P2_7)", "ok 'free'"),
        ("busio.I2C(board.P0_30, board.P0_31).deinit()", "ok None"),
    ])


def test_nothing_attached(board):
    run(board, ERR)
    board.exec("i2c = busio.I2C(board.P2_8, board.P2_7); i2c.try_lock(); b = bitbangio.I2C(board.P0_11, board.P0_12); b.try_lock()")
    check(board, [
        ("i2c.scan()", "ok []"),
        ("i2c.readfrom_into(0x40, bytearray(2))", "OSError: [Errno 5] Input/output error"),
        ("i2c.writeto(0x40, b'x')", "OSError: [Errno 5] Input/output error"),
        ("b.scan()", "ok []"),
        ("b.writeto(0x40, b'x')", "OSError: [Errno 19] No such device"),
    ])
    out = run(board,
        "s = busio.SPI(board.P2_29, board.P2_28, board.P2_27); _ = s.try_lock()\n"
        "r = bytearray(3); s.readinto(r, write_value=0x9F); print(r)\n")
    assert out == "bytearray(b'\\xff\\xff\\xff')\r\n", out


def test_spi_bad_input(board):
    run(board, ERR)
    check(board, [
        ("busio.SPI(board.P2_29)", "ValueError: Must provide MISO or MOSI pin"),
        ("busio.SPI(board.P2_29, board.P2_28)", "NotImplementedError: SPI needs MOSI, MISO, and SCK"),
        ("busio.SPI(board.P2_29, board.P2_28, board.P1_2)", "ValueError: Invalid pins"),
        ("busio.SPI(board.P2_29, board.P2_29, board.P2_27)", "ValueError: Invalid pins"),
        ("free(board.P2_29, board.P2_28, board.P2_27)", "ok 'free'"),
    ])
    board.exec("s = busio.SPI(board.P2_29, board.P2_28, board.P2_27)")
    check(board, [
        ("busio.SPI(board.P2_29, board.P2_28, board.P2_27)", "ValueError: P2_29 in use"),
        ("s.configure()", "RuntimeError: Function requires lock"),
        ("s.try_lock()", "ok True"),
        ("s.configure(polarity=2)", "ValueError: polarity must be 0-1"),
        ("s.configure(phase=-1)", "ValueError: phase must be 0-1"),
        ("s.configure(bits=16)", "ValueError: bits must be 8-9"),
        ("s.configure(baudrate=0)", "ValueError: baudrate out of range"),
        ("s.configure(baudrate=100000000)", "ValueError: baudrate out of range"),
        ("s.configure(baudrate=7000000)", "ok None"),
        ("s.frequency", "ok 6000000"),
        ("s.configure(baudrate=1000000)", "ok None"),
        ("s.frequency", "ok 1000000"),
        ("s.write_readinto(b'abc', bytearray(2))", "ValueError: buffer slices must be of equal length"),
        ("s.write_readinto(b'abc', bytearray(4), in_end=3)", "ok None"),
        ("s.readinto(b'abc')", "TypeError: object with buffer protocol required"),
        ("s.write(bytearray(0))", "ok None"),
        ("s.deinit()", "ok None"),
        ("s.write(b'x')", "ValueError: Object has been deinitialized and can no longer be used. Create a new object."),
        ("busio.SPI(board.P2_29, board.P2_28, board.P2_27).deinit()", "ok None"),
        ("free(board.P2_29, board.P2_28, board.P2_27)", "ok 'free'"),
    ])


def test_bitbang_bad_input_and_locks(board):
    run(board, ERR)
    board.exec("held = digitalio.DigitalInOut(board.P1_5)")
    check(board, [
        ("bitbangio.I2C(board.P1_4, board.P1_5)", "ValueError: P1_5 in use"),
        # The SCL line made for the refused bus is given back.
        ("free(board.P1_4)", "ok 'free'"),
        ("bitbangio.SPI(board.P1_4, board.P1_6, board.P1_5)", "ValueError: P1_5 in use"),
        ("free(board.P1_4, board.P1_6)", "ok 'free'"),
        ("bitbangio.I2C(board.P1_4, 'x')", "TypeError: str object missing 'deinit' method"),
        ("free(board.P1_4)", "ok 'free'"),
    ])
    board.exec("held.deinit()")
    check(board, [
        # A zero clock-stretch limit fails the first stop; both lines are given back.
        ("bitbangio.I2C(board.P1_4, board.P1_5, timeout=0)", "TimeoutError: timeout too long"),
        ("free(board.P1_4, board.P1_5)", "ok 'free'"),
    ])
    board.exec("s = bitbangio.SPI(board.P1_4, MOSI=board.P1_6)")
    check(board, [
        ("s.try_lock()", "ok True"),
        ("s.try_lock()", "ok False"),
        ("s.readinto(bytearray(1))", "ValueError: No MISO pin"),
        ("s.readinto(bytearray(0))", "ok None"),
        ("s.write(b'')", "ok None"),
        ("s.configure(bits=9)", "ok None"),
        ("s.unlock()", "ok None"),
        ("s.write(b'x')", "RuntimeError: Function requires lock"),
    ])
    board.exec("s.deinit(); r = bitbangio.SPI(board.P1_4, MISO=board.P1_5); r.try_lock()")
    check(board, [
        ("r.write(b'')", "ok None"),
        ("r.write(b'a')", "ValueError: No MOSI pin"),
        ("r.deinit()", "ok None"),
        ("free(board.P1_4, board.P1_5, board.P1_6)", "ok 'free'"),
    ])


def test_bitbang_timing_and_clock_stretching(board):
    board.attach("sensor:addr=0x40,scl=P1_4,sda=P1_5,stretch_us=150")
    run(board, ERR)
    board.exec("b = bitbangio.I2C(board.P1_4, board.P1_5, frequency=100000, timeout=50); b.try_lock()")
    check(board, [("b.probe(0x40)", "TimeoutError: timeout too long")])
    board.exec("b.deinit(); b = bitbangio.I2C(board.P1_4, board.P1_5, frequency=100000, timeout=400); b.try_lock()")
    board.pin_log()
    check(board, [("b.scan()", "ok [64]")])
    # SCL pulses of the probes that nobody answers: 5 us high at 100 kHz.
    ev = [e for e in board.pin_log("P1_4")]
    highs = [(b[0] - a[0]) / 1000 for a, b in zip(ev, ev[1:]) if a[2] == "1" and b[2] == "0"]
    # (the longer ones span a stop and the next start)
    assert len(highs) > 100 and min(highs) >= 5 and sorted(highs)[len(highs) // 2] < 6.5, highs[:20]
    board.exec("b.deinit(); s = bitbangio.SPI(board.P1_4, board.P1_6, board.P1_5); s.try_lock(); s.configure(baudrate=300000)")
    board.pin_log()
    board.exec("s.write(b'\\x55')")
    ev = board.pin_log("P1_4")
    halves = [(b[0] - a[0]) / 1000 for a, b in zip(ev, ev[1:])]
    assert len(ev) == 16 and all(2 <= h < 3 for h in halves), halves


def test_instances_free_after_a_run(board):
    # Buses a program leaves behind are finalised at the end of its run: the next run can
    # take the same instances and pins.
    board.attach("uart:n=0,peer=loopback")
    make = ("import board, busio; i = busio.I2C(board.P2_8, board.P2_7); "
            "s = busio.SPI(board.P2_29, board.P2_28, board.P2_27); u = busio.UART(board.P2_12, board.P2_11)")
    assert board.exec(make) == ""
    board.write("\x04")
    board.expect("soft reboot", 20000)
    board.repl(60000)
    assert board.exec(make + "; _ = u.write(b'ok'); print(u.read(2))") == "b'ok'\r\n"
