"""The tovrin command as a person runs it: the console on a terminal (here a
pseudo-terminal that plays it) with the LED line and the title, on a pseudo-terminal of
its own with --pty, or on pipes; its help and its refusal of flash images it must not touch.
Boards run in real time, as for a person.
"""
import fcntl
import os
import pty
import select
import shutil
import signal
import struct
import subprocess
import termios
import time

import tovrin_board

FLASH_SIZE = 3 << 20


def exe():
    return os.environ.get("TOVRIN", tovrin_board.DEFAULT_TOVRIN)


class Reader:
    """Collects what a file descriptor delivers."""

    def __init__(self, fd):
        self.fd = fd
        self.data = b""

    def until(self, text, timeout=20.0, after=0):
        """Waits until text shows up at or beyond offset `after`."""
        end = time.time() + timeout
        while self.data.find(text, after) < 0:
            left = end - time.time()
            if left <= 0:
                raise AssertionError("never saw %r; got:\n%r" % (text, self.data[-2000:]))
            r, _, _ = select.select([self.fd], [], [], min(left, 0.1))
            if r:
                try:
                    chunk = os.read(self.fd, 65536)
                except OSError:
                    chunk = b""
                if not chunk:
                    raise AssertionError("closed before %r; got:\n%r" % (text, self.data[-2000:]))
                self.data += chunk
        return self.data


def board_image(name):
    """A flash image with a drive made (in virtual time, so real-time boots need not
    format their drive first), copied to name."""
    if not os.path.exists("formatted.bin"):
        with tovrin_board.Board(flash="formatted.bin", virtual=True) as b:
            b.power_on()
            assert b.wait_serial("Press any key to enter the REPL", 60000)
            b.power_off()
    shutil.copyfile("formatted.bin", name)
    return name


def on_terminal(args, rows=24):
    """tovrin started on a terminal of the given height; returns (process, terminal side)."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, 80, 0, 0))
    p = subprocess.Popen([exe()] + args, stdin=slave, stdout=slave, stderr=slave, close_fds=True)
    os.close(slave)
    return p, master


def test_help_lists_every_option():
    r = subprocess.run([exe(), "--help"], capture_output=True, text=True, timeout=10)
    assert r.returncode == 0
    for word in ("--flash", "--no-flash-file", "--usn", "--virtual", "--seed", "--pty", "--control",
                 "Ctrl-C", "Ctrl-]"):
        assert word in r.stdout, word
    r = subprocess.run([exe(), "--frobnicate"], capture_output=True, text=True, timeout=10)
    assert r.returncode == 2 and "unknown option '--frobnicate'" in r.stderr


def test_flash_images_it_must_not_touch():
    # Wrong sizes, and a full-size file that holds data where a board keeps none.
    other = bytearray(b"\xff" * FLASH_SIZE)
    other[0:16] = b"not a board 1234"
    cases = [
        (b"\x00" * 1000, "has 1000 bytes"),
        (b"\xff" * (FLASH_SIZE + 1), "has %d bytes" % (FLASH_SIZE + 1)),
        (bytes(other), "holds data at 0x000000"),
    ]
    for content, message in cases:
        with open("other.bin", "wb") as f:
            f.write(content)
        r = subprocess.run([exe(), "--flash", "other.bin"], stdin=subprocess.DEVNULL,
                           capture_output=True, text=True, timeout=10)
        assert r.returncode == 1, (message, r)
        assert message in r.stderr, (message, r.stderr)
        with open("other.bin", "rb") as f:
            assert f.read() == content, message


def test_terminal_led_line_title_ctrl_c_and_detach():
    p, term = on_terminal(["--flash", board_image("term.bin")], rows=30)
    out = Reader(term)
    try:
        out.until(b"Press any key to enter the REPL")
        # The bottom line is kept out of the scrolling region and shows the LED.
        assert b"\x1b[1;29r" in out.data
        assert b"\x1b[30;1H\x1b[2K" in out.data and b"LED1" in out.data
        # The status bar reaches the terminal as its title.
        assert b"\x1b]0;\xf0\x9f\x90\x8dDone | " in out.data
        # The waiting loop blinks the LED: the mark follows the pad both ways.
        n = len(out.data)
        out.until(b"LED1 lit", timeout=10, after=n)
        out.until(b"LED1 dark", timeout=10, after=out.data.find(b"LED1 lit", n))
        os.write(term, b"x")
        out.until(b">>> ")
        os.write(term, b"while True: pass\r\n\r\n")
        time.sleep(0.3)
        os.write(term, b"\x03")   # Ctrl-C reaches the program, not tovrin
        out.until(b"KeyboardInterrupt")
        assert p.poll() is None
        os.write(term, b"\x1d")
        assert p.wait(10) == 0
        # The terminal scrolls whole again.
        out.data += os.read(term, 65536) if select.select([term], [], [], 1)[0] else b""
        assert b"\x1b[r" in out.data
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
        os.close(term)


def test_pty_console():
    p = subprocess.Popen([exe(), "--flash", board_image("pty.bin"), "--pty"], stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        line = p.stdout.readline().decode()
        assert line.startswith("tovrin: the console is on /dev/"), line
        path = line.split(" on ", 1)[1].split(" ", 1)[0]
        fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        try:
            con = Reader(fd)
            con.until(b"Press any key to enter the REPL")
            # A pseudo-terminal is a terminal: the title sequences go with the console.
            assert b"\x1b]0;" in con.data
            os.write(fd, b"\r")
            con.until(b">>> ")
            os.write(fd, b"print(6 * 7)\r")
            con.until(b"42\r\n")
        finally:
            os.close(fd)
        # Ctrl-C on tovrin's own terminal (here a signal) leaves.
        p.send_signal(signal.SIGINT)
        assert p.wait(10) == 0
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()


def test_pipes_get_no_title_sequences():
    p = subprocess.Popen([exe(), "--flash", board_image("pipe.bin")], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
    try:
        out = Reader(p.stdout.fileno())
        out.until(b"Press any key to enter the REPL")
        p.stdin.write(b"\r")
        p.stdin.flush()
        out.until(b">>> ")
        p.stdin.write(b"print('piped')\r")
        p.stdin.flush()
        out.until(b"piped\r\n")
        p.stdin.close()   # the input ends: tovrin leaves
        assert p.wait(10) == 0
        assert b"\x1b]0;" not in out.data and b"LED1" not in out.data
        assert b"code.py output:\r\n" in out.data
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
