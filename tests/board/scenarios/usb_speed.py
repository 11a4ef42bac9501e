"""Host time with the USB cable in. A program that reloads itself runs a few hundred times
with the cable plugged and enumerated, then with a terminal holding the console open that
reads only now and then, so the board keeps waiting for the host to take what it printed:
both stay within a generous bound of host time (a wait that spun without letting board
time move took seconds of host time per millisecond of board time). The output arrives
whole over USB and on the debug UART, and the same requests give the same chunks at the
same board times. A terminal that never reads holds the console (board time goes on) until
it closes the port; then the runs go on over the debug UART.
"""
import os
import shutil
import subprocess
import tempfile
import time

import tovrin_board
from tovrin_usb import Usb

FS_OFFSET = 0x2E0000
RUNS = 300
HOST_BOUND_S = 30.0

PROGRAM = """import supervisor
supervisor.runtime.autoreload = False
print('line', 'x' * 60)
supervisor.reload()
"""


class Rig:
    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="usbspeed-")
        self.image = os.path.join(self.dir, "flash.bin")
        with tovrin_board.Board(flash=self.image, virtual=True) as b:
            b.power_on()
            assert b.wait_serial("Press any key", 60000)
            b.power_off()
        put = os.path.join(self.dir, "put.tmp")
        with open(put, "w") as f:
            f.write(PROGRAM)
        subprocess.run(["mcopy", "-o", "-i", "%s@@%d" % (self.image, FS_OFFSET), put, "::code.py"],
                       check=True, capture_output=True)

    def board(self):
        b = tovrin_board.Board(flash=self.image, virtual=True)
        b.power_on()
        usb = Usb(b)
        usb.attach()
        usb.enumerate()
        return b, usb

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def now(b):
    return b.request("time")["now_ns"]


def runs_in(text):
    return text.count("line " + "x" * 60 + "\r\n")


def terminal_session(b, usb, runs):
    """A terminal opens the console and reads it every 20 ms of board time; returns the
    chunks it got with the board time of each read."""
    cdc = usb.cdc()
    cdc.set_control_line_state(True, True)
    chunks, got = [], b""
    while runs_in(got.decode("latin-1")) < runs:
        b.advance(ms=20)
        chunk = cdc.read(5)
        chunks.append((now(b), chunk))
        got += chunk
        assert len(chunks) < 20 * runs, "the console over USB stopped: %r" % got[-200:]
    return chunks, got.decode("latin-1")


def test_self_reloads_with_the_cable_in_and_a_terminal_open_take_little_host_time():
    rig = Rig()
    try:
        with rig.board()[0] as b:
            start, t0 = time.monotonic(), now(b)
            b.read()
            out = ""
            while runs_in(out) < RUNS:
                b.advance(ms=5)
                out += b.read()
            assert time.monotonic() - start < HOST_BOUND_S, (time.monotonic() - start, now(b) - t0)
            assert "Traceback" not in out

        b, usb = rig.board()
        with b:
            start = time.monotonic()
            chunks, got = terminal_session(b, usb, RUNS)
            host_s = time.monotonic() - start
            assert host_s < HOST_BOUND_S, host_s
            # The console is the same on both sides: every run's line and reload message.
            uart = b.read()
            assert "Traceback" not in got and "Traceback" not in uart
            assert runs_in(got) >= RUNS and runs_in(uart) >= runs_in(got)
            assert got.count("soft reboot\r\n") >= RUNS - 1
    finally:
        rig.close()


def test_a_terminal_that_reads_now_and_then_sees_the_same_chunks_at_the_same_board_times():
    rig = Rig()
    try:
        sessions = []
        for _ in range(2):
            b, usb = rig.board()
            with b:
                sessions.append(terminal_session(b, usb, 40)[0])
        assert sessions[0] == sessions[1]
        assert sum(len(c) for _, c in sessions[0]) > 40 * 60
    finally:
        rig.close()


def test_a_terminal_that_never_reads_holds_the_console_until_it_closes_the_port():
    rig = Rig()
    try:
        b, usb = rig.board()
        with b:
            cdc = usb.cdc()
            cdc.set_control_line_state(True, True)
            start = time.monotonic()
            b.advance(ms=100)      # the console's buffer fills, then the board waits
            b.read()
            b.advance(ms=100)
            assert runs_in(b.read()) == 0
            cdc.set_control_line_state(False, False)
            b.advance(ms=20)       # the port closed: output goes on on the debug UART
            assert runs_in(b.read()) > 10
            assert time.monotonic() - start < HOST_BOUND_S
            assert b.info()["powered"] and [r["cause"] for r in b.resets()] == ["power_on"]
    finally:
        rig.close()
