"""Auto-reload as a computer causes it: files saved onto the drive over USB mass storage
restart code.py once the drive has been quiet for 750 ms (not before), a burst of saves
gives one reload, and nothing reloads while the REPL is active. Boards run in virtual time.
"""
import os
import shutil
import subprocess
import tempfile

import tovrin_board
from tovrin_usb import Usb

FS_OFFSET = 0x2E0000
MS = 1000000


class Rig:
    """A board whose code.py prints `first`, at its waiting prompt, with a USB host."""

    def __init__(self, first="print('v1')\n"):
        self.dir = tempfile.mkdtemp(prefix="reload-")
        self.image = os.path.join(self.dir, "flash.bin")
        b = tovrin_board.Board(flash=self.image, virtual=True)
        b.power_on()
        assert b.wait_serial("Press any key", 60000)
        b.power_off()
        b.close()
        self.put_offline("code.py", first)
        self.b = tovrin_board.Board(flash=self.image, virtual=True)
        self.b.power_on()
        assert self.b.wait_serial("Press any key to enter the REPL", 60000)
        self.usb = Usb(self.b)
        self.usb.attach()
        self.usb.enumerate()
        self.msc = self.usb.msc()
        self.b.advance(ms=1500)   # whatever enumeration started has settled
        self.b.read()

    def put_offline(self, name, text):
        path = os.path.join(self.dir, "put.tmp")
        with open(path, "w") as f:
            f.write(text)
        subprocess.run(["mcopy", "-o", "-i", "%s@@%d" % (self.image, FS_OFFSET), path, "::" + name],
                       check=True, capture_output=True)

    def save(self, name, text):
        """Saves a file over mass storage as a computer does; the board time of the last write."""
        old = self.msc.read_image()
        disk = os.path.join(self.dir, "disk.img")
        with open(disk, "wb") as f:
            f.write(old)
        src = os.path.join(self.dir, "src.tmp")
        with open(src, "w") as f:
            f.write(text)
        subprocess.run(["mcopy", "-o", "-i", disk + "@@512", src, "::" + name], check=True, capture_output=True)
        with open(disk, "rb") as f:
            new = f.read()
        self.msc.write_changes(old, new)
        return self.b.now_ns()

    def close(self):
        self.b.close()
        shutil.rmtree(self.dir, ignore_errors=True)


def rig_test(fn):
    def run():
        r = Rig()
        try:
            fn(r)
        finally:
            r.close()
    run.__name__ = fn.__name__
    return run


@rig_test
def test_saved_program_runs_after_750_ms_of_quiet_and_not_before(r):
    t = r.save("code.py", "print('v2')\n")
    r.b.run_to(t + 740 * MS)
    assert "v2" not in r.b.read()
    assert r.b.wait_serial("code.py output:\r\n", 2000)
    out = r.b.read()
    assert "v2\r\n" in out or r.b.wait_serial("v2\r\n", 1000), out
    # It started within the quiet time plus one supervisor tick or so.
    assert r.b.now_ns() - t < 800 * MS, (r.b.now_ns() - t) / MS


@rig_test
def test_a_burst_of_saves_gives_one_reload_after_the_last(r):
    last = 0
    for i in range(4):
        last = r.save("code.py", "print('burst %d')\n" % i)
        r.b.advance(ms=300)   # each save comes within the quiet time of the one before
        assert "code.py output" not in r.b.read()
    assert r.b.wait_serial("burst 3\r\n", 3000)
    r.b.advance(ms=3000)
    out = r.b.read()
    assert out.count("code.py output:") == 1, out
    assert "burst 0" not in out and "burst 2" not in out
    assert r.b.now_ns() - last > 750 * MS


@rig_test
def test_no_reload_while_the_repl_is_active(r):
    r.b.write("\r")
    assert r.b.wait_serial(">>> ", 5000)
    r.b.read()
    r.save("code.py", "print('edited')\n")
    r.b.advance(ms=3000)
    out = r.b.read()
    assert "code.py output" not in out and "soft reboot" not in out, out
    # The REPL still answers; leaving it runs the saved program.
    r.b.write("print(2 + 2)\r")
    assert r.b.wait_serial("4\r\n", 5000)
    r.b.write("\x04")
    assert r.b.wait_serial("edited\r\n", 10000)


@rig_test
def test_save_while_a_program_runs_stops_it(r):
    # A running program is stopped for the reload with its message.
    r.b.write("\x04")
    t = r.save("code.py", "import time\nprint('looping')\nwhile True:\n    time.sleep(0.1)\n")
    assert r.b.wait_serial("looping\r\n", 5000)
    r.b.read()
    t = r.save("code.py", "print('next')\n")
    assert r.b.wait_serial("next\r\n", 5000)
    out = r.b.read()
    assert "Code stopped by auto-reload. Reloading soon.\r\n" in out, out
    assert r.b.now_ns() - t >= 750 * MS
