# board, digitalio and microcontroller on the simulated board, observed from outside.


def test_board_table(board):
    out = board.exec("import board; d = board.__dict__; print(len(d), list(d)[:3], list(d)[-3:], board.LED0 is board.P0_14, repr(board.LED1), board.board_id)")
    assert out == "113 ['__name__', 'board_id', 'P0_0'] ['LED0', 'LED1', 'PB0'] True board.P2_12 max32690evkit\r\n", out


def test_blink_rate_in_board_time(board):
    board.exec("import board, digitalio, time")
    board.pin_log()
    board.paste("led = digitalio.DigitalInOut(board.LED1)\nled.switch_to_output(False)\n"
                "for i in range(8):\n    led.value = not led.value\n    time.sleep(0.1)\n")
    # The last nine changes: driven low, then eight toggles 100 ms of board time apart.
    ev = board.pin_log("P2_12")[-9:]
    assert [e[2] for e in ev] == ["0", "1", "0", "1", "0", "1", "0", "1", "0"], ev
    gaps = [(b[0] - a[0]) / 1e6 for a, b in zip(ev[1:], ev[2:])]
    assert all(abs(g - 100) < 1 for g in gaps), gaps


def test_pulls_and_outside_drive(board):
    board.exec("import board, digitalio; d = digitalio.DigitalInOut(board.P1_3)")
    cases = [
        # pull, outside drive, value read, pad level seen outside
        ("digitalio.Pull.UP", None, "True", 1),
        ("digitalio.Pull.DOWN", None, "False", 0),
        ("None", None, "False", None),
        ("digitalio.Pull.UP", 0, "False", 0),
        ("digitalio.Pull.DOWN", 1, "True", 1),
        ("None", 1, "True", 1),
    ]
    for pull, drive, value, level in cases:
        board.drive("P1_3", drive)
        out = board.exec("d.pull = %s; print(d.value, d.pull)" % pull)
        assert out.split()[0] == value, (pull, drive, out)
        assert board.pin("P1_3") == level, (pull, drive, board.pin("P1_3"))


def test_port4_pin(board):
    board.exec("import board, digitalio; b = digitalio.DigitalInOut(board.PB0)")
    board.drive("PB0", 0)
    assert board.exec("b.pull = digitalio.Pull.UP; print(b.value, b.pull)") == "False digitalio.Pull.UP\r\n"
    board.drive("PB0", None)
    assert board.exec("print(b.value)") == "True\r\n"
    assert board.exec("b.switch_to_output(False); print(b.value, b.direction)") == "False digitalio.Direction.OUTPUT\r\n"
    assert board.pin("PB0") == 0


def test_claims_and_errors(board):
    board.exec("import board, digitalio")
    board.exec("a = digitalio.DigitalInOut(board.LED0)")
    out = board.exec("b = digitalio.DigitalInOut(board.P0_14)")
    assert "ValueError: P0_14 in use" in out, out
    board.exec("a.deinit()")
    assert board.exec("b = digitalio.DigitalInOut(board.P0_14); print(b.direction)") == "digitalio.Direction.INPUT\r\n"
    assert "Cannot set value when direction is input." in board.exec("b.value = 1")
    board.exec("b.switch_to_output()")
    assert "Pull not used when direction is output." in board.exec("b.pull")
    assert "TypeError: pull must be of type Pull or None, not int" in board.exec("b.switch_to_input(pull=3)")
    assert "TypeError: pin must be of type Pin, not int" in board.exec("digitalio.DigitalInOut(5)")
    assert "deinitialized" in board.exec("b.deinit(); b.value")


def test_open_drain_releases_the_line(board):
    board.exec("import board, digitalio; o = digitalio.DigitalInOut(board.P3_2)")
    board.exec("o.switch_to_output(False, digitalio.DriveMode.OPEN_DRAIN)")
    assert board.pin("P3_2") == 0
    board.drive("P3_2", 1)   # a pull-up resistor on the line
    board.exec("o.value = True")
    assert board.exec("print(o.value, o.drive_mode)") == "True digitalio.DriveMode.OPEN_DRAIN\r\n"
    board.drive("P3_2", 0)   # another device holds the line low
    assert board.exec("print(o.value)") == "False\r\n"


def test_pins_reset_after_program(board):
    board.exec("import board, digitalio; l = digitalio.DigitalInOut(board.P0_9); l.switch_to_output(True)")
    assert board.pin("P0_9") == 1
    board.write("\x04")   # soft reboot: every pin returns to its reset state
    board.wait_serial("soft reboot", timeout_ms=5000)
    board.advance(ms=100)
    assert board.pin("P0_9") is None


def test_microcontroller(board):
    board.exec("import microcontroller as m")
    out = board.exec("print(len(m.cpu.uid), m.cpu.frequency, m.cpu.reset_reason, m.cpu.temperature, m.cpu.voltage, m.nvm, m.RunMode.SAFE_MODE)")
    assert out == "12 120000000 microcontroller.ResetReason.UNKNOWN None None None microcontroller.RunMode.SAFE_MODE\r\n", out
    assert "ValueError: Invalid run_mode" in board.exec("m.on_next_reset(1)")
    t0 = board.now_ns()
    board.exec("m.delay_us(5000)")
    assert board.now_ns() - t0 >= 5000000
