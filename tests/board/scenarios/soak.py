"""A long run in virtual time: code.py reloads itself through supervisor.reload() a
thousand times while the host keeps saving files onto the drive over USB mass storage
(plugged in for a burst of saves between stretches of runs: with the cable in, a run
takes about 10 ms of board time and some 100 ms of host time, too slow for a thousand).
Afterwards the port heap holds exactly what it held after the first run, no run failed,
no processor reset happened, and the drive passes fsck.fat -n.
"""
import os
import shutil
import subprocess
import tempfile

import tovrin_board
from tovrin_usb import Usb

FS_OFFSET = 0x2E0000
FS_SIZE = 0x20000
RUNS = int(os.environ.get("SOAK_RUNS", "1000"))

PROGRAM = """import os, supervisor
supervisor.runtime.autoreload = False
try:
    os.stat('/stop.txt')
    stop = True
except OSError:
    stop = False
names = [n for n in os.listdir('/') if n.startswith('f')]
print('run', len(names), 'stop' if stop else 'again')
if not stop:
    supervisor.reload()
"""


class Host:
    """The computer's side of the drive: its own copy of the disk, changed with mtools and
    written back block by block. Only the host changes the drive during the soak."""

    def __init__(self, msc, folder):
        self.msc = msc
        self.folder = folder
        self.disk = os.path.join(folder, "disk.img")
        self.image = msc.read_image()
        with open(self.disk, "wb") as f:
            f.write(self.image)

    def mtools(self, *args):
        subprocess.run(list(args[:1]) + ["-i", self.disk + "@@512"] + list(args[1:]), check=True, capture_output=True)
        with open(self.disk, "rb") as f:
            new = f.read()
        self.msc.write_changes(self.image, new)
        self.image = new

    def save(self, name, data):
        src = os.path.join(self.folder, "src.tmp")
        with open(src, "wb") as f:
            f.write(data)
        self.mtools("mcopy", "-o", src, "::" + name)

    def delete(self, name):
        self.mtools("mdel", "::" + name)


def test_thousand_self_reloads_while_the_host_writes():
    folder = tempfile.mkdtemp(prefix="soak-")
    image = os.path.join(folder, "flash.bin")
    try:
        with tovrin_board.Board(flash=image, virtual=True) as b:
            b.power_on()
            assert b.wait_serial("Press any key", 60000)
            b.power_off()
        put = os.path.join(folder, "put.tmp")
        for name, text in (("code.py", PROGRAM), ("stop.txt", "")):
            with open(put, "w") as f:
                f.write(text)
            subprocess.run(["mcopy", "-o", "-i", "%s@@%d" % (image, FS_OFFSET), put, "::" + name],
                           check=True, capture_output=True)

        with tovrin_board.Board(flash=image, virtual=True) as b:
            b.power_on()
            usb = Usb(b)
            usb.attach()
            usb.enumerate()
            assert b.wait_serial("Press any key to enter the REPL", 60000)
            first = b.read()
            assert "run 0 stop" in first, first
            after_first = b.request("memory")
            host = Host(usb.msc(), folder)
            host.delete("stop.txt")

            usb.detach()
            b.write("\x04")   # reload: the loop of self-reloads starts
            runs, saved, out = 0, 0, ""
            while runs < RUNS:
                b.advance(us=50)
                out += b.read()
                runs = out.count(" again\r\n")
                # Between stretches of runs the host plugs in, saves a file (some rewritten,
                # some new, of varying sizes) and unplugs, as a person editing does.
                usb.attach()
                usb.enumerate()
                host.msc = usb.msc()
                for _ in range(6):
                    host.save("f%02d.bin" % (saved % 23), bytes((saved + i) & 255 for i in range(300 + 97 * (saved % 13))))
                    saved += 1
                usb.detach()
                assert b.info()["powered"]
            usb.attach()
            usb.enumerate()
            host.msc = usb.msc()
            host.save("stop.txt", b"")
            assert b.wait_serial("Press any key to enter the REPL", 30000)
            out += b.read()
            assert "run %d stop\r\n" % min(saved, 23) in out[-600:], out[-600:]
            # Every run printed its line and reloaded; none failed.
            runs = out.count("code.py output:")
            assert runs > RUNS and out.count(" again\r\n") == runs - 1, runs
            assert out.count("soft reboot\r\n") == runs
            for bad in ("Traceback", "Error", "safe mode"):
                assert bad not in out, bad
            assert [r["cause"] for r in b.resets()] == ["power_on"]
            after_last = b.request("memory")
            for key in ("port_heap_used", "port_heap_blocks"):
                assert after_last[key] == after_first[key], (key, after_first, after_last)
            fs = b.flash_read(FS_OFFSET, FS_SIZE)
            b.power_off()
        vol = os.path.join(folder, "vol.img")
        with open(vol, "wb") as f:
            f.write(fs)
        fsck = subprocess.run(["fsck.fat", "-n", vol], capture_output=True, text=True)
        assert fsck.returncode == 0, fsck.stdout + fsck.stderr
        listing = subprocess.run(["mdir", "-b", "-i", vol, "::"], capture_output=True, text=True, check=True).stdout
        assert listing.lower().count(".bin") == min(saved, 23), listing
    finally:
        shutil.rmtree(folder, ignore_errors=True)
