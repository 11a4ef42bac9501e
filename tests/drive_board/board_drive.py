"""The board's drive on the simulated board, driven through the outside interface:
the default drive of a fresh board, files Python writes checked by fsck.fat and mtools
on the dumped image, an image made by mkfs.fat and mcopy read on the board, power cuts
during a program's write, and the drive's speed in board time."""
import json
import os
import subprocess
import sys
import tempfile
import time

TOVRIN = sys.argv[1]
DRIVE_OFF = 0x2E0000
DRIVE_LEN = 0x20000
TMP = tempfile.mkdtemp(prefix="drive_board_")
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


class Board:
    def __init__(self):
        self.p = subprocess.Popen([TOVRIN, "--control", "--virtual", "--no-flash-file"],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def cmd(self, name, **args):
        args["cmd"] = name
        self.p.stdin.write(json.dumps(args) + "\n")
        self.p.stdin.flush()
        r = json.loads(self.p.stdout.readline())
        if not r.get("ok"):
            raise RuntimeError("%s: %s" % (name, r.get("error")))
        return r

    def run_program(self, until, timeout_ms=60000):
        self.cmd("power_on")
        r = self.cmd("wait_serial", text=until, timeout_ms=timeout_ms)
        out = self.cmd("serial_read")["text"]
        self.cmd("power_off")
        return r["found"], out

    def drive(self):
        return bytes.fromhex(self.cmd("flash_read", offset=DRIVE_OFF, length=DRIVE_LEN)["hex"])

    def load_drive(self, part):
        self.cmd("flash_write", offset=DRIVE_OFF, hex=part.hex())

    def close(self):
        self.cmd("quit")
        self.p.wait()


def part_file(part, name):
    path = os.path.join(TMP, name)
    with open(path, "wb") as f:
        f.write(part)
    return path


def mtools(tool, *args):
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
    return subprocess.run([tool] + list(args), env=env, capture_output=True).stdout


def fsck(part):
    r = subprocess.run(["fsck.fat", "-n", part_file(part, "fsck.img")], capture_output=True, text=True)
    return r.returncode, r.stdout + r.stderr


def put_files(part, files):
    """Copies {name: bytes} onto a partition image with mcopy; returns the new image."""
    img = part_file(part, "put.img")
    for name, data in files.items():
        src = os.path.join(TMP, "src_" + name.replace("/", "_"))
        with open(src, "wb") as f:
            f.write(data)
        subprocess.run(["mcopy", "-o", "-i", img, src, "::" + name], check=True,
                       env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))
    with open(img, "rb") as f:
        return f.read()


BOOT_RW = b"import storage\nstorage.remount('/', readonly=False)\n"

b = Board()

# 1. A fresh board makes the default drive; a second boot leaves it as it is.
t0 = time.time()
found, out = b.run_program("Hello World!")
check(found, "fresh board runs the default code.py (%r)" % out[-200:])
first = b.drive()
rc, text = fsck(first)
check(rc == 0, "fresh drive passes fsck.fat: " + text)
names = mtools("mdir", "-/", "-b", "-a", "-i", part_file(first, "fresh.img"), "::/").decode().split()
want = ["::/.fseventsd/", "::/.fseventsd/no_log", "::/.metadata_never_index", "::/.Trashes", "::/.Trash-1000",
        "::/settings.toml", "::/code.py", "::/lib/"]
# boot_out.txt is the run cycle's, written after the drive was made.
check(sorted(n for n in names if n != "::/boot_out.txt") == sorted(want), "default entries: %r" % names)
check(b"TOVRA" in mtools("mlabel", "-s", "-i", part_file(first, "fresh.img"), "::"), "label TOVRA")
b.run_program("Hello World!")
check(b.drive() == first, "a second boot changes nothing on the drive")

# 2. Python writes files, folders and a label; real peers read the same.
code = b"""import os, storage
fs = storage.getmount('/')
fs.label = 'BOARDW'
os.mkdir('/data')
os.mkdir('/data/sub')
with open('/data/sub/A long file name.txt', 'w') as f:
    f.write('long name ' * 50)
with open('/data/blob.bin', 'wb') as f:
    f.write(bytes(range(256)) * 90)
os.rename('/data/blob.bin', '/data/moved.bin')
with open('/lib/m.py', 'w') as f:
    f.write('X = 1\\n')
os.remove('/.Trashes')
for d in ['/', '/data', '/data/sub', '/lib']:
    print('LIST', d, sorted((n, os.stat(d.rstrip('/') + '/' + n)[6]) for n in os.listdir(d)))
print('WRITTEN')
"""
b.load_drive(put_files(first, {"boot.py": BOOT_RW, "code.py": code}))
found, out = b.run_program("WRITTEN")
check(found, "writer program ran: %r" % out[-300:])
part = b.drive()
rc, text = fsck(part)
check(rc == 0, "written drive passes fsck.fat: " + text)
img = part_file(part, "written.img")
check(b"BOARDW" in mtools("mlabel", "-s", "-i", img, "::"), "label written by Python")
check(mtools("mtype", "-i", img, "::/data/sub/A long file name.txt") == b"long name " * 50, "long-name file content")
check(mtools("mtype", "-i", img, "::/data/moved.bin") == bytes(range(256)) * 90, "renamed binary content")
check(mtools("mtype", "-i", img, "::/lib/m.py") == b"X = 1\n", "lib file content")
for line in out.splitlines():
    if line.startswith("LIST "):
        _, d, rest = line.split(" ", 2)
        board = sorted(eval(rest))
        listing = mtools("mdir", "-b", "-a", "-i", img, "::" + d).decode(errors="replace").split("\n")
        prefix = "::" + d.rstrip("/") + "/"
        peer = sorted(l[len(prefix):].rstrip("/") for l in listing if l.startswith(prefix))
        check(peer == sorted(n for n, _ in board), "mtools lists %s as the board does: %r %r" % (d, peer, board))
        for name, size in board:
            if size > 0:
                check(len(mtools("mtype", "-i", img, prefix + name)) == size, "size of %s%s" % (prefix, name))

# 3. A drive made by mkfs.fat and filled by mcopy is read exactly on the board.
mk = os.path.join(TMP, "mk.img")
subprocess.run(["mkfs.fat", "-C", "-F", "12", "-n", "PEER", mk, "128"], check=True, capture_output=True)
with open(mk, "rb") as f:
    peer = f.read()
data = bytes((i * 13) & 255 for i in range(30000))
peer = put_files(peer, {
    "code.py": b"import os\nprint('NAMES', sorted(os.listdir('/')))\n"
               b"print('LONG', open('/Eine lange Datei mit Namen.txt').read())\n"
               b"b = open('/data.bin', 'rb').read()\nprint('DATA', len(b), sum(b))\nprint('PEERDONE')\n",
    "Eine lange Datei mit Namen.txt": b"peer made me",
    "data.bin": data,
})
b.load_drive(peer)
found, out = b.run_program("PEERDONE")
check(found, "program on the peer-made drive ran: %r" % out[-300:])
check("LONG peer made me" in out, "long name read on the board")
check("DATA %d %d" % (len(data), sum(data)) in out, "binary read on the board")
check("'Eine lange Datei mit Namen.txt'" in out, "long name listed on the board")

# 4. Power cut during a program's write: the next boot mends the drive before reading it;
# the files the write did not touch are intact and fsck.fat accepts the volume (clusters
# an interrupted allocation left unreferenced aside).
cut_code = b"with open('/cut.bin', 'wb') as f:\n    f.write(b'c' * 3000)\nprint('CUTDONE')\n"
base = put_files(first, {"boot.py": BOOT_RW, "code.py": cut_code, "keep.txt": b"keep me " * 500})
b.load_drive(base)
b.cmd("power_on")
b.cmd("wait_serial", text="CUTDONE", timeout_ms=60000)
b.cmd("serial_read")
b.cmd("power_off")
# Each cut lands at a flash operation of the program's write.
for n in [1, 2, 3, 4, 5, 6, 9, 14, 23, 40]:
    b.load_drive(base)
    b.cmd("power_on")
    b.cmd("wait_serial", text="code.py output:", timeout_ms=60000)
    b.cmd("serial_read")
    b.cmd("flash_fault", cut_power_at=n)
    b.cmd("wait_serial", text="CUTDONE", timeout_ms=20000)
    b.cmd("serial_read")
    b.cmd("flash_fault", cut_power_at=0)
    powered = b.cmd("info").get("powered")
    check(not powered, "the cut at op %d took the power" % n)
    if powered:
        b.cmd("power_off")
    found, out = b.run_program("CUTDONE")
    check(found, "board runs after a cut at op %d: %r" % (n, out[-200:]))
    part = b.drive()
    img = part_file(part, "cut.img")
    check(mtools("mtype", "-i", img, "::/keep.txt") == b"keep me " * 500, "untouched file intact after a cut at op %d" % n)
    rc, text = fsck(part)
    bad = [l for l in text.splitlines() if l and not l.startswith(("fsck.fat", "Reclaimed", "Leaving", "/", "  File size", "  Truncating")) and " files, " not in l]
    check(not bad, "fsck.fat after a cut at op %d: %s" % (n, text))

# 5. erase_filesystem reformats the drive with the default files and restarts the board.
erase = b"import storage\nprint('ERASING')\nstorage.erase_filesystem()\n"
b.load_drive(put_files(first, {"code.py": erase, "extra.txt": b"gone"}))
found, out = b.run_program("Hello World!")
check(found and "ERASING" in out, "erase_filesystem restarted into the default code.py: %r" % out[-300:])
names = mtools("mdir", "-/", "-b", "-a", "-i", part_file(b.drive(), "erased.img"), "::/").decode().split()
check(sorted(n for n in names if n != "::/boot_out.txt") == sorted(want), "erased drive holds the defaults: %r" % names)

# 6. Speed: 64 KiB written and read back, in board time (virtual) and host time.
speed = b"""import time
data = b'\\xa5' * 65536
t0 = time.monotonic_ns()
with open('/m64.bin', 'wb') as f:
    f.write(data)
t1 = time.monotonic_ns()
with open('/m64.bin', 'rb') as f:
    back = f.read()
t2 = time.monotonic_ns()
print('SPEED', back == data, (t1 - t0) // 1000, (t2 - t1) // 1000)
"""
b.load_drive(put_files(first, {"boot.py": BOOT_RW, "code.py": speed}))
h0 = time.time()
stats0 = b.cmd("flash_stats")
found, out = b.run_program("Code done running.")   # the whole SPEED line, not its first word
stats1 = b.cmd("flash_stats")
h1 = time.time()
line = [l[l.index("SPEED "):] for l in out.splitlines() if "SPEED " in l]
check(found and line and line[0].split()[1] == "True", "64 KiB read back: %r" % out)
if line:
    _, ok, w_us, r_us = line[0].split()
    print("[ measure  ] 64 KiB on the board: write %.1f ms, read %.1f ms board time; whole run %.2f s host time; %d flash erases"
          % (int(w_us) / 1000, int(r_us) / 1000, h1 - h0, stats1["erases"] - stats0["erases"]))
b.close()
subprocess.run(["rm", "-rf", TMP])
print("board drive scenarios: %d failures (%.1f s)" % (len(failures), time.time() - t0))
sys.exit(1 if failures else 0)
