# busio.UART against its peers: the loopback at several rates and framings, a scripted
# responder, a pseudo-terminal on the host with select on the board, and the UART's
# argument errors and time-out.
import os
import select
import time


def run(board, code, timeout_ms=60000):
    out = board.paste(code, timeout_ms=timeout_ms)
    return out.rsplit("=== \r\n", 1)[-1]


def test_loopback_rates_and_framings(board):
    board.attach("uart:n=0,peer=loopback")
    out = run(board,
        "import board, busio\n"
        "P = busio.UART.Parity\n"
        "for baud, parity, stop in ((9600, None, 1), (115200, P.EVEN, 1), (460800, P.ODD, 2), (921600, None, 2)):\n"
        "    u = busio.UART(board.P2_12, board.P2_11, baudrate=baud, parity=parity, stop=stop, receiver_buffer_size=256)\n"
        "    msg = bytes(range(200))\n"
        "    n = u.write(msg)\n"
        "    got = u.read(200)\n"
        "    print(baud, parity, n, got == msg, u.in_waiting)\n"
        "    u.deinit()\n")
    assert out == ("9600 None 200 True 0\r\n115200 busio.UART.Parity.EVEN 200 True 0\r\n"
                   "460800 busio.UART.Parity.ODD 200 True 0\r\n921600 None 200 True 0\r\n"), out


def test_scripted_responder(board):
    board.attach("uart:n=1,peer=script,reply=PING=>PONG\\r\\n;*=>ERR\\r\\n")
    out = run(board,
        "import board, busio\n"
        "u = busio.UART(board.P2_16, board.P2_14, baudrate=57600, timeout=0.2)\n"
        "u.write(b'PING\\n'); a = u.readline()\n"
        "u.write(b'what\\n'); b = u.readline()\n"
        "print(a, b)\n")
    assert out.endswith("b'PONG\\r\\n' b'ERR\\r\\n'\r\n"), out


def test_pty_peer_with_select(board):
    ident, path = board.attach("uart:n=2,peer=pty")
    assert ident == "uart2" and path.startswith("/dev/pts/"), (ident, path)
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        run(board,
            "import board, busio, select, time\n"
            "u = busio.UART(board.P1_10, board.P1_9, baudrate=115200)\n"
            "p = select.poll(); p.register(u, select.POLLIN)\n")
        assert board.exec("print(p.poll(0))") == "[]\r\n"
        os.write(fd, b"hello board\n")
        time.sleep(0.2)   # the host side moves the bytes in real time
        out = board.exec("r = p.poll(1000); time.sleep(0.01); print(len(r), r and r[0][1]); print(u.read(u.in_waiting))")
        assert out == "1 1\r\nb'hello board\\n'\r\n", out
        board.exec("u.write(b'hello host\\r\\n')")
        got = b""
        for _ in range(50):
            r, _, _ = select.select([fd], [], [], 0.1)
            if r:
                got += os.read(fd, 100)
            if got.endswith(b"\r\n"):
                break
        assert got == b"hello host\r\n", got
    finally:
        os.close(fd)


def test_uart_errors_and_timeout(board):
    board.attach("uart:n=0,peer=loopback")
    out = run(board,
        "import board, busio\n"
        "def err(f):\n"
        "    try:\n        f(); return 'no error'\n"
        "    except Exception as e:\n        return '%s: %s' % (type(e).__name__, e)\n"
        "print(err(lambda: busio.UART(board.P2_12, board.P2_11, receiver_buffer_size=100)))\n"
        "print(err(lambda: busio.UART(None, None)))\n"
        "print(err(lambda: busio.UART(board.P2_12, board.P2_12)))\n"
        "print(err(lambda: busio.UART(board.P2_12, None)))\n"
        "print(err(lambda: busio.UART(board.P0_0, board.P0_1)))\n"
        "print(err(lambda: busio.UART(board.P2_12, board.P2_11, bits=7)))\n"
        "print(err(lambda: busio.UART(board.P2_12, board.P2_11, bits=10)))\n"
        "print(err(lambda: busio.UART(board.P2_12, board.P2_11, rts=board.P2_13)))\n"
        "print(err(lambda: busio.UART(board.P2_12, board.P2_11, timeout=101)))\n"
        "print(err(lambda: busio.UART(board.P2_12, board.P2_11, baudrate=0)))\n"
        "u = busio.UART(board.P2_12, board.P2_11, timeout=0.05)\n"
        "print(err(lambda: busio.UART(board.P2_12, board.P2_11)))\n"
        "print(err(lambda: setattr(u, 'baudrate', 12345)))\n"
        "u.baudrate = 19200; u.timeout = 0.5; print(u.baudrate, u.timeout)\n"
        "print(err(lambda: setattr(u, 'timeout', 100.5)))\n"
        "print(err(lambda: setattr(u, 'timeout', 101)))\n"
        "u.timeout = 0.05\n"
        "print(err(lambda: u.read(3)))\n"
        "_ = u.write(b'ab'); print(err(lambda: u.read(3))); print(u.read(2))\n"
        "_ = u.write(b'xyz'); import time; time.sleep(0.01); print(u.in_waiting); u.reset_input_buffer(); print(u.in_waiting)\n"
        "u.deinit(); print(err(lambda: u.read(1)))\n"
        "u = busio.UART(board.P2_12, board.P2_11); u.deinit(); print('again')\n")
    lines = out.split("\r\n")
    assert lines == [
        "ValueError: Invalid receiver_buffer_size",
        "ValueError: tx and rx cannot both be None",
        "ValueError: Invalid pins",
        "NotImplementedError: UART needs TX & RX",
        "ValueError: Invalid pins",
        "ValueError: bits must be 8",
        "ValueError: bits must be 5-9",
        "ValueError: Both RX and TX required for flow control",
        "ValueError: timeout must be 0-100",
        "RuntimeError: UART init failed",
        "ValueError: P2_12 in use",
        "ValueError: Invalid baudrate",
        "19200 0.5",
        "ValueError: Timeout must be < 100 seconds",
        "ValueError: timeout must be 0-100",
        "RuntimeError: UART transaction timeout",
        # A read that times out keeps what arrived: the next read gets it.
        "RuntimeError: UART transaction timeout", "b'ab'",
        "3", "0",
        "ValueError: Object has been deinitialized and can no longer be used. Create a new object.",
        "again", ""], lines


def test_throughput(board):
    board.attach("uart:n=0,peer=loopback")
    board.attach("onewire:pin=P1_12")
    out = run(board,
        "import board, busio, time, onewireio\n"
        "u = busio.UART(board.P2_12, board.P2_11, baudrate=921600, receiver_buffer_size=4096)\n"
        "msg = bytes(range(256)) * 16\n"
        "t = time.monotonic_ns(); _ = u.write(msg); got = u.read(4096); dt = time.monotonic_ns() - t\n"
        "ow = onewireio.OneWire(board.P1_12)\n"
        "t = time.monotonic_ns(); _ = ow.reset()\n"
        "for i in range(8): ow.write_bit((0xCC >> i) & 1)\n"
        "for i in range(8): ow.write_bit((0xBE >> i) & 1)\n"
        "sp = [sum(ow.read_bit() << i for i in range(8)) for _ in range(9)]\n"
        "dt2 = time.monotonic_ns() - t\n"
        "print(got == msg, 4096 * 1000000000 // dt, 11 * 1000000000 // dt2)\n")
    ok, uart_rate, ow_rate = out.split()
    print("    board-time throughput (bytes/s): UART loopback at 921600 baud %s (sent and received at once), "
          "1-Wire %s (reset, two commands, nine bytes read)" % (uart_rate, ow_rate))
    # A 10-bit frame a byte: 92160 bytes/s on the wire (the loopback receives while the
    # program writes; the clock is read in ticks of about a millisecond).
    assert ok == "True" and 80000 < int(uart_rate) < 95000, out
    assert 500 < int(ow_rate) < 2000, out
