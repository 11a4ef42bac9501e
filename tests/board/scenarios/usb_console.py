"""tovrin's console as a person uses it: the built-in USB host opens the board's console CDC
and joins it to the terminal, to a pseudo-terminal that a terminal program (picocom)
opens, or to pipes; --uart keeps the debug UART's console instead.
"""
import os
import pty
import select
import signal
import subprocess
import tempfile
import time

import tovrin_board


def tovrin():
    return os.environ.get("TOVRIN", tovrin_board.DEFAULT_TOVRIN)


def image(name):
    return os.path.join(tempfile.mkdtemp(prefix="usb-console-"), name)


class Reader:
    def __init__(self, fd):
        self.fd, self.data = fd, b""

    def until(self, text, timeout=30):
        end = time.time() + timeout
        while text not in self.data:
            assert time.time() < end, (text, self.data[-500:])
            if select.select([self.fd], [], [], 0.2)[0]:
                try:
                    self.data += os.read(self.fd, 65536)
                except OSError:
                    pass
        return self.data


def test_picocom_on_the_pty_gets_the_usb_console():
    p = subprocess.Popen([tovrin(), "--flash", image("pty.bin"), "--pty"], stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    master, slave = pty.openpty()
    pc = None
    try:
        line = p.stdout.readline().decode()
        path = line.split(" on ", 1)[1].split(" ", 1)[0]
        pc = subprocess.Popen(["picocom", "-q", "-b", "115200", path], stdin=slave, stdout=slave, stderr=slave,
                              close_fds=True, start_new_session=True)
        con = Reader(master)
        con.until(b"Press any key to enter the REPL")
        time.sleep(0.5)   # the built-in host has opened the console by now
        os.write(master, b"\r")
        con.until(b">>> ")
        os.write(master, b"import usb_cdc; print(usb_cdc.console.connected, 6 * 7)\r")
        con.until(b"True 42\r\n")
        # Ctrl-C from the terminal program reaches the program over USB.
        os.write(master, b"while True: pass\r\r")
        time.sleep(0.5)
        os.write(master, b"\x03")
        con.until(b"KeyboardInterrupt")
        os.write(master, b"\x01\x18")   # picocom: leave
        assert pc.wait(10) is not None
        p.send_signal(signal.SIGINT)
        assert p.wait(10) == 0
    finally:
        for proc in (pc, p):
            if proc and proc.poll() is None:
                proc.kill()
                proc.wait()
        os.close(master)
        os.close(slave)


def test_pipes_use_the_usb_console_and_uart_keeps_the_debug_one():
    for args, connected in [([], b"True"), (["--uart"], b"False")]:
        p = subprocess.Popen([tovrin(), "--flash", image("pipe.bin")] + args, stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            out = Reader(p.stdout.fileno())
            out.until(b"Press any key to enter the REPL")
            time.sleep(0.5)   # the built-in host has opened the console by now
            p.stdin.write(b"\r")
            p.stdin.flush()
            out.until(b">>> ")
            p.stdin.write(b"import usb_cdc; print('usb', usb_cdc.console.connected)\r")
            p.stdin.flush()
            out.until(b"usb " + connected + b"\r\n")
            # Each line once: the UART's copy is not shown beside the USB one.
            assert out.data.count(b"usb " + connected + b"\r\n") == 1, out.data
            p.stdin.close()
            assert p.wait(10) == 0
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
