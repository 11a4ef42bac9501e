"""The drive from a computer's side through tovrin's built-in USB host: the ls, get, put and
rm subcommands (mass storage and our host-side FAT), their refusals, and the folder mirror
that writes saved files onto the drive so that the board reloads its program.
"""
import os
import random
import select
import shutil
import subprocess
import tempfile
import time

import tovrin_board

FS_OFFSET = 0x2E0000   # the drive's FAT volume inside the flash image


def tovrin():
    return os.environ.get("TOVRIN", tovrin_board.DEFAULT_TOVRIN)


class Folder:
    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="drive-tool-")
        self.image = os.path.join(self.dir, "flash.bin")

    def run(self, *args, ok=True):
        p = subprocess.run([tovrin(), "--flash", self.image] + list(args), cwd=self.dir, capture_output=True,
                           text=True, timeout=120)
        if ok:
            assert p.returncode == 0, (args, p.returncode, p.stderr)
        return p

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def fsck(self):
        img = self.path("fs.img")
        with open(self.image, "rb") as f:
            f.seek(FS_OFFSET)
            data = f.read()
        with open(img, "wb") as f:
            f.write(data)
        p = subprocess.run(["fsck.fat", "-n", img], capture_output=True, text=True)
        assert p.returncode == 0, p.stdout + p.stderr
        return subprocess.run(["mdir", "-b", "-i", img, "::"], capture_output=True, text=True).stdout

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def test_put_ls_get_rm_round_trip_read_by_python():
    f = Folder()
    try:
        data = random.Random(7).randbytes(40000)
        f.write("big.bin", data)
        f.write("main.py", b"print('put over USB')\n")
        f.run("put", "big.bin")
        f.run("put", "main.py", "/lib/")   # into a folder the drive has
        listing = f.run("ls").stdout
        assert "     40000  big.bin\n" in listing and "lib/\n" in listing, listing
        assert "main.py" in f.run("ls", "lib").stdout
        f.run("get", "/big.bin", "back.bin")
        with open(f.path("back.bin"), "rb") as g:
            assert g.read() == data
        assert "::/big.bin" in f.fsck()
        # Python on the board reads what the computer wrote, byte for byte.
        with tovrin_board.Board(flash=f.image, virtual=True) as b:
            b.power_on()
            b.repl(timeout_ms=60000)
            out = b.exec("d = open('/big.bin', 'rb').read(); print(len(d), sum(d) % 65521, d[-3:].hex())")
            assert "%d %d %s" % (len(data), sum(data) % 65521, data[-3:].hex()) in out, out
            assert "put over USB" in b.exec("import sys; sys.path.append('/lib'); import main")
        f.run("rm", "big.bin")
        assert "big.bin" not in f.run("ls").stdout
        assert "big.bin" not in f.fsck()
    finally:
        f.close()


def test_refusals_leave_everything_as_it_was():
    f = Folder()
    try:
        f.run("ls")
        before = f.fsck()
        for args, status, message in [
            (("get", "missing.txt"), 1, "/missing.txt: no such file"),
            (("rm", "missing.txt"), 1, "/missing.txt: no such file"),
            (("ls", "nofolder"), 1, "/nofolder: no such folder"),
            (("put", "not-here.txt"), 1, "not-here.txt: No such file or directory"),
            (("put", "huge.bin"), 1, "refused (the drive is full"),
            (("get",), 2, "usage: tovrin [options] get"),
            (("rm", "a", "b"), 2, "usage: tovrin [options] rm"),
        ]:
            if args == ("put", "huge.bin"):
                f.write("huge.bin", bytes(200000))   # more than the drive holds
            p = f.run(*args, ok=False)
            assert p.returncode == status and message in p.stderr, (args, p.returncode, p.stderr)
        assert not os.path.exists(f.path("missing.txt"))
        # Nothing half-written stays behind: the drive reads as before, free space included.
        assert f.fsck() == before
        assert "huge.bin" not in f.run("ls").stdout
    finally:
        f.close()


def test_mirror_writes_saved_files_and_the_board_reloads():
    f = Folder()
    mirror = f.path("project")
    os.mkdir(mirror)
    with open(os.path.join(mirror, "code.py"), "w") as g:
        g.write("print('mirrored one')\n")
    p = subprocess.Popen([tovrin(), "--flash", f.image, "--mirror", mirror], stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out = b""

    def until(text, timeout=60):
        nonlocal out
        end = time.time() + timeout
        while text not in out:
            assert time.time() < end, (text, out[-400:])
            if select.select([p.stdout], [], [], 0.2)[0]:
                out += os.read(p.stdout.fileno(), 65536)
        return out

    try:
        until(b"mirrored one")   # copied at the start; the board reloads and runs it
        time.sleep(1.5)          # a later save must have a newer time stamp
        with open(os.path.join(mirror, "code.py"), "w") as g:
            g.write("print('mirrored two')\n")
        os.makedirs(os.path.join(mirror, "lib"), exist_ok=True)
        with open(os.path.join(mirror, "lib", "helper.py"), "w") as g:
            g.write("X = 1\n")
        until(b"mirrored two")
        p.stdin.close()
        assert p.wait(20) == 0
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
    listing = f.run("ls", "lib").stdout
    assert "helper.py" in listing, listing
    f.close()
