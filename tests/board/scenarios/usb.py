"""The board's USB device as a host sees it through the outside interface: enumeration and
descriptors for each set of enabled blocks, standard-request STALLs, the console over CDC,
the drive over mass storage (image checked by fsck.fat and mtools, a large file written as
a computer writes it and read back by Python), write protection both ways, ejection, the
1200-baud touch, and hostile hosts.
"""
import os
import shutil
import struct
import subprocess
import tempfile

import tovrin_board
from tovrin_usb import MscFailed, Stall, Timeout, Usb, UsbError

FS_OFFSET = 0x2E0000   # the drive's FAT volume inside the flash image
USN = "0A1B2C3D4E5F60718293A4B5C6"


class Rig:
    """A board in virtual time with a flash image in a scratch folder and its USB host."""

    def __init__(self, files=None):
        self.dir = tempfile.mkdtemp(prefix="usb-")
        self.image = os.path.join(self.dir, "flash.bin")
        if files:
            b = tovrin_board.Board(flash=self.image, virtual=True, usn=USN)
            b.power_on()
            assert b.wait_serial("Press any key", 60000)
            b.power_off()
            b.close()
            for name, text in files.items():
                path = os.path.join(self.dir, "put.tmp")
                with open(path, "wb") as f:
                    f.write(text.encode() if isinstance(text, str) else text)
                subprocess.run(["mcopy", "-o", "-i", "%s@@%d" % (self.image, FS_OFFSET), path, "::" + name],
                               check=True, capture_output=True)
        self.b = tovrin_board.Board(flash=self.image, virtual=True, usn=USN)
        self.b.power_on()
        self.usb = Usb(self.b)

    def up(self):
        self.usb.attach()
        return self.usb.enumerate()

    def python(self, line, timeout_ms=20000):
        """Runs one line at the REPL on the debug console; returns its output."""
        self.b.write(line + "\r")
        out = self.b.expect(">>> ", timeout_ms)
        return out.split("\r\n", 1)[1].rsplit(">>> ", 1)[0] if "\r\n" in out else out

    def close(self):
        self.b.close()
        shutil.rmtree(self.dir, ignore_errors=True)


def with_rig(files=None):
    def wrap(fn):
        def run():
            r = Rig(files)
            try:
                fn(r)
            finally:
                r.close()
        run.__name__ = fn.__name__
        return run
    return wrap


def config_blocks(cfg):
    """(descriptor type, bytes) of every descriptor in a configuration, in order."""
    out, p = [], 0
    while p < len(cfg):
        n = cfg[p]
        assert n >= 2 and p + n <= len(cfg), "malformed descriptor at %d" % p
        out.append((cfg[p + 1], cfg[p:p + n]))
        p += n
    return out


# ---- enumeration ----

@with_rig()
def test_enumeration_descriptors_and_strings(r):
    dev = r.up()
    d = dev.device
    length, dtype, bcd, cls, sub, proto, mps0, vid, pid, rel, im, ip, isn, ncfg = struct.unpack("<BBHBBBBHHHBBBB", d)
    assert (length, dtype, bcd, mps0, vid, pid, ncfg) == (18, 1, 0x0200, 64, 0x0456, 0x003D, 1), d.hex()
    assert (cls, sub, proto) == (0xEF, 2, 1) or (cls, sub, proto) == (0, 0, 0), d.hex()
    assert dev.strings[im] == "Analog Devices, Inc."
    assert dev.strings[ip] == "MAX32690 EvKit"
    assert dev.strings[isn] == USN[:24], dev.strings   # the unique id's first 12 bytes in hex
    blocks = config_blocks(dev.configuration)
    cfg = blocks[0][1]
    assert cfg[1] == 2 and struct.unpack("<H", cfg[2:4])[0] == len(dev.configuration)
    assert cfg[4] == sum(1 for t, _ in blocks if t == 4 and _[3] == 0)
    classes = [(i["class"], i["subclass"]) for i in dev.interfaces]
    assert classes == [(2, 2), (10, 0), (8, 6), (3, 0), (1, 1), (1, 3)], classes
    numbers = [i["number"] for i in dev.interfaces]
    assert numbers == list(range(len(numbers)))
    # The console's two interfaces are grouped by an association descriptor before them.
    iad = [b for t, b in blocks if t == 11]
    assert iad and iad[0][2] == 0 and iad[0][3] == 2 and iad[0][4] == 2
    # High speed: bulk endpoints of 512 bytes; no endpoint address used twice.
    eps = [ep for i in dev.interfaces for ep in i["endpoints"]]
    assert all(ep["max_packet"] == 512 for ep in eps if ep["type"] == 2), eps
    addrs = [ep["address"] for ep in eps]
    assert len(addrs) == len(set(addrs))
    st = r.usb.state()
    assert st["high_speed"] and st["address"] == 1
    # GET_CONFIGURATION, GET_STATUS of the device and of an endpoint.
    assert r.usb.control(0x80, 8, 0, 0, 1) == b"\x01"
    assert len(r.usb.control(0x80, 0, 0, 0, 2)) == 2
    assert r.usb.control(0x82, 0, 0, addrs[0], 2) == b"\x00\x00"


@with_rig()
def test_unsupported_requests_stall_and_the_next_one_works(r):
    r.up()
    cases = [
        (0x00, 7, 0x0100, 0, 0),       # SET_DESCRIPTOR
        (0x80, 6, 0x0700, 0, 64),      # other-speed configuration of an unknown type
        (0x80, 6, 0x0200 | 3, 0, 9),   # configuration index that does not exist
        (0x80, 6, 0x0300 | 200, 0x409, 255),   # string that does not exist
        (0x00, 9, 7, 0, 0),            # SET_CONFIGURATION to an unknown value
        (0x81, 0x0A, 0, 99, 1),        # GET_INTERFACE of an interface that does not exist
        (0x02, 3, 0, 0x8F, 0),         # SET_FEATURE(halt) on an endpoint that does not exist
        (0x40, 0x55, 0, 0, 0),         # vendor request
        (0x60, 1, 0, 0, 0),            # reserved request type
    ]
    for setup in cases:
        try:
            r.usb.control(*setup)
        except Stall:
            pass
        else:
            raise AssertionError("no STALL for %r" % (setup,))
        # The device answers normally right after.
        assert r.usb.control(0x80, 6, 0x0100, 0, 18)[:2] == b"\x12\x01"
    # Still configured after the refused SET_CONFIGURATION.
    assert r.usb.control(0x80, 8, 0, 0, 1) == b"\x01"
    # A short read of the configuration gives exactly what was asked for.
    assert len(r.usb.control(0x80, 6, 0x0200, 0, 5)) == 5


# Each set of blocks boot.py leaves enabled, and the interfaces the host then sees.
COMBINATIONS = [
    ("import usb_midi\nusb_midi.disable()\n",
     [(2, 2), (10, 0), (8, 6), (3, 0)]),
    ("import storage, usb_midi\nstorage.disable_usb_drive()\nusb_midi.disable()\n",
     [(2, 2), (10, 0), (3, 0)]),
    ("import usb_cdc, usb_midi\nusb_cdc.enable(console=True, data=True)\nusb_midi.disable()\n",
     [(2, 2), (10, 0), (2, 2), (10, 0), (8, 6), (3, 0)]),
    ("import usb_cdc, usb_midi\nusb_cdc.disable()\nusb_midi.disable()\n",
     [(8, 6), (3, 0)]),
    ("import usb_cdc, storage\nusb_cdc.enable(console=False, data=True)\nstorage.disable_usb_drive()\n",
     [(2, 2), (10, 0), (3, 0), (1, 1), (1, 3)]),
]


def test_descriptors_follow_boot_py():
    for boot, want in COMBINATIONS:
        r = Rig({"boot.py": boot})
        try:
            dev = r.up()
            got = [(i["class"], i["subclass"]) for i in dev.interfaces]
            assert got == want, (boot, got)
            assert [i["number"] for i in dev.interfaces] == list(range(len(got)))
            blocks = config_blocks(dev.configuration)
            assert blocks[0][1][4] == len(got)
        finally:
            r.close()


# ---- console ----

@with_rig()
def test_console_over_cdc_and_ctrl_c(r):
    r.up()
    c = r.usb.cdc()
    c.set_line_coding(115200)
    assert c.get_line_coding()[0] == 115200
    c.set_control_line_state(True, True)
    c.write(b"\r")
    assert b">>> " in c.read_until(b">>> ")
    c.write(b"print(6*7)\r")
    assert b"\r\n42\r\n>>> " in c.read_until(b">>> ")
    c.write(b"while True: pass\r\r")
    r.b.advance(ms=50)
    c.write(b"\x03")
    out = c.read_until(b">>> ")
    assert b"KeyboardInterrupt" in out, out
    # usb_cdc sees the host.
    c.write(b"import usb_cdc; print(usb_cdc.console.connected)\r")
    assert b"True" in c.read_until(b">>> ")


@with_rig()
def test_1200_baud_touch_resets_the_board(r):
    r.up()
    c = r.usb.cdc()
    r.b.resets()
    c.set_control_line_state(True, True)
    c.set_line_coding(1200)
    c.set_control_line_state(False, False)
    r.b.advance(ms=200)
    causes = [e["cause"] for e in r.b.resets()]
    assert causes, "the board did not restart"
    # The board comes back and attaches again.
    assert r.usb.attach(timeout_ms=30000)


# ---- mass storage ----

@with_rig()
def test_drive_image_passes_fsck_and_lists_with_mtools(r):
    r.b.repl()
    r.up()
    msc = r.usb.msc()
    inq = msc.inquiry()
    assert inq[0] == 0 and inq[1] & 0x80, inq   # a removable direct-access disk
    assert msc.test_unit_ready()
    img = msc.read_image()
    assert msc.block == 512
    path = os.path.join(r.dir, "disk.img")
    with open(path, "wb") as f:
        f.write(img)
    part = os.path.join(r.dir, "part.img")
    with open(part, "wb") as f:
        f.write(img[512:])
    fsck = subprocess.run(["fsck.fat", "-n", part], capture_output=True, text=True)
    assert fsck.returncode == 0, fsck.stdout + fsck.stderr
    listing = subprocess.run(["mdir", "-b", "-i", path + "@@512", "::"], capture_output=True, text=True, check=True)
    names = sorted(os.path.basename(n.rstrip("/")) for n in listing.stdout.split())
    assert "code.py" in names and "boot_out.txt" in names, names


@with_rig()
def test_large_file_written_over_usb_is_read_back_by_python(r):
    r.b.repl()
    r.up()
    msc = r.usb.msc()
    assert not msc.write_protected()
    # Python reads the directory first, so its FAT window holds a sector the host rewrites.
    r.python("import os; print(len(os.listdir('/')))")
    old = msc.read_image()
    path = os.path.join(r.dir, "disk.img")
    with open(path, "wb") as f:
        f.write(old)
    payload = bytes((i * 7 + (i >> 8)) & 255 for i in range(60000))
    src = os.path.join(r.dir, "big.bin")
    with open(src, "wb") as f:
        f.write(payload)
    subprocess.run(["mcopy", "-i", path + "@@512", src, "::big.bin"], check=True, capture_output=True)
    with open(path, "rb") as f:
        new = f.read()
    msc.write_changes(old, new)
    msc.checked(bytes([0x35] + [0] * 9), what="SYNCHRONIZE CACHE")
    r.b.advance(ms=100)
    out = r.python("f=open('/big.bin','rb'); d=f.read(); f.close(); print(len(d), sum(d), d[:4].hex(), d[-4:].hex())")
    want = "%d %d %s %s" % (len(payload), sum(payload), payload[:4].hex(), payload[-4:].hex())
    assert want in out, (want, out)
    # The host reads back a clean volume.
    back = msc.read_image()
    part = os.path.join(r.dir, "part.img")
    with open(part, "wb") as f:
        f.write(back[512:])
    fsck = subprocess.run(["fsck.fat", "-n", part], capture_output=True, text=True)
    assert fsck.returncode == 0, fsck.stdout


@with_rig()
def test_fat_window_mended_by_a_multi_block_write(r):
    # The host writes the FAT and the root directory in one command; Python, whose window
    # holds the directory sector, must see the new entry at once.
    r.b.repl()
    r.up()
    msc = r.usb.msc()
    r.python("import os; print(sorted(os.listdir('/')))")
    old = msc.read_image()
    path = os.path.join(r.dir, "disk.img")
    with open(path, "wb") as f:
        f.write(old)
    src = os.path.join(r.dir, "n.txt")
    with open(src, "wb") as f:
        f.write(b"hello from the host\n")
    subprocess.run(["mcopy", "-i", path + "@@512", src, "::new.txt"], check=True, capture_output=True)
    with open(path, "rb") as f:
        new = f.read()
    changed = [i for i in range(len(new) // 512) if new[i * 512:(i + 1) * 512] != old[i * 512:(i + 1) * 512]]
    first, last = changed[0], changed[-1]
    assert last - first < 64
    msc.write(first, new[first * 512:(last + 1) * 512])   # one command over every changed block
    out = r.python("print(open('/new.txt').read())")
    assert "hello from the host" in out, out


@with_rig({"boot.py": "import storage\nstorage.remount('/', readonly=False)\n"})
def test_write_protect_when_python_owns_the_drive(r):
    r.b.repl()
    r.up()
    msc = r.usb.msc()
    assert msc.write_protected()
    block = msc.read(10, 1)
    try:
        msc.write(10, block)
    except MscFailed as e:
        assert e.sense[0] == 7 and e.sense[1] == 0x27, e.sense   # DATA PROTECT, write protected
    else:
        raise AssertionError("a write went through while Python owns the drive")
    out = r.python("f=open('/py.txt','w'); f.write('x'); f.close(); print('wrote')")
    assert "wrote" in out, out


@with_rig()
def test_python_sees_read_only_while_the_host_may_write(r):
    r.b.repl()
    r.up()
    msc = r.usb.msc()
    assert not msc.write_protected()
    out = r.python("exec(\"try:\\n open('/py.txt','w')\\nexcept OSError as e:\\n print('errno', e.args[0])\")")
    assert "errno 30" in out, out


@with_rig()
def test_eject_and_medium_not_present(r):
    r.up()
    msc = r.usb.msc()
    assert msc.test_unit_ready()
    msc.eject()
    assert not msc.test_unit_ready()
    assert msc.sense() == (2, 0x3A, 0), msc.sense()   # NOT READY, medium not present
    assert not msc.test_unit_ready()
    # Configured again, the host finds the medium back.
    r.usb.enumerate()
    assert r.usb.msc().test_unit_ready()


# ---- hostile hosts ----

@with_rig()
def test_hostile_mass_storage_host(r):
    r.up()
    msc = r.usb.msc()
    n, _ = msc.read_capacity()
    before = msc.read_image()
    # Reading or writing past the end fails with ILLEGAL REQUEST / LBA out of range.
    for cdb in (struct.pack(">BBIBHB", 0x28, 0, n, 0, 1, 0), struct.pack(">BBIBHB", 0x28, 0, n - 1, 0, 2, 0),
                struct.pack(">BBIBHB", 0x28, 0, 0xFFFFFFFF, 0, 1, 0)):
        _, residue, status = msc.command(cdb, 1024)
        assert status == 1 and residue > 0, (cdb.hex(), status, residue)
        assert msc.sense() == (5, 0x21, 0), msc.sense()
    _, _, status = msc.command(struct.pack(">BBIBHB", 0x2A, 0, n, 0, 1, 0), 0, False, bytes(512))
    assert status == 1
    # An unknown command: failed status, ILLEGAL REQUEST / invalid command.
    _, _, status = msc.command(bytes([0xC7, 0, 0, 0, 0, 0]), 0)
    assert status == 1 and msc.sense()[:2] == (5, 0x20)
    # A CBW with a bad signature, or of the wrong length: both endpoints stall until a reset.
    for bad in (b"USBX" + bytes(27), msc.cbw(bytes([0x12, 0, 0, 0, 36, 0]), 36, True)[:30]):
        r.usb.bulk_out(msc.ep_out, bad)
        try:
            r.usb.bulk_in(msc.ep_in, 13)
        except Stall:
            pass
        else:
            raise AssertionError("no STALL after an invalid CBW")
        try:
            r.usb.clear_halt(msc.ep_in)
            r.usb.bulk_in(msc.ep_in, 13, timeout_ms=50)
        except (Stall, Timeout):
            pass
        else:
            raise AssertionError("the halt cleared without a reset")
        msc.reset()
        assert msc.inquiry()[8:16] == b"Analog D"
    # A LUN that does not exist.
    r.usb.bulk_out(msc.ep_out, msc.cbw(bytes([0, 0, 0, 0, 0, 0]), 0, True, lun=5))
    try:
        _, _, status = msc.csw()
        assert status != 0
    except Stall:
        msc.reset()
    # The host asks for fewer bytes than the command moves (phase error or residue).
    _, _, status = msc.command(struct.pack(">BBIBHB", 0x28, 0, 0, 0, 2, 0), 512)
    assert status in (1, 2)
    if status == 2:
        msc.reset()
    assert msc.test_unit_ready()
    assert msc.read_image() == before


@with_rig()
def test_hostile_control_requests_and_detach(r):
    r.up()
    bad = [
        bytes([0x80, 6, 0, 1, 0, 0, 0xFF, 0xFF]),   # device descriptor, 65535 bytes
        bytes([0x00, 5, 200, 0, 0, 0, 0, 0]),       # address beyond 127
        bytes([0x00, 9, 1, 0, 0, 0, 4, 0]),         # SET_CONFIGURATION with a data stage
        bytes([0x21, 0x20, 0, 0, 0, 0, 3, 0]),      # line coding of 3 bytes
        bytes([0xA1, 0xFE, 0, 0, 2, 0, 1, 0]),      # GET MAX LUN
        bytes([0x21, 0xFF, 0, 0, 9, 0, 0, 0]),      # bulk-only reset of an interface out of range
        bytes([0x81, 6, 0, 0x22, 3, 0, 0, 1]),      # HID report descriptor
        bytes(8),
        bytes([0xFF] * 8),
    ]
    for setup in bad:
        res, _ = r.usb.control_raw(setup, data=bytes(3) if setup[0] & 0x80 == 0 and setup[6] else None)
        assert res in ("ack", "stall"), (setup.hex(), res)
        assert r.usb.control(0x80, 6, 0x0100, 0, 18)[:2] == b"\x12\x01"
    # Out of order: a setup in the middle of a transfer, an IN token with no setup.
    r.usb.control_raw(bytes([0x80, 6, 0, 2, 0, 0, 0xFF, 0]), timeout_ms=1)
    assert r.usb.control(0x80, 6, 0x0100, 0, 18)[:2] == b"\x12\x01"
    # After the cable goes, nothing answers; plugged back, it enumerates again.
    msc = r.usb.msc()
    r.usb.detach()
    try:
        r.usb.bulk_out(msc.ep_out, msc.cbw(bytes(6), 0, True))
    except UsbError as e:
        assert "no_response" in str(e) or "not plugged" in str(e), e
    else:
        raise AssertionError("a transfer went through with the cable out")
    r.b.advance(ms=20)
    r.usb.attach()
    dev = r.usb.enumerate()
    assert r.usb.msc().test_unit_ready()
    r.b.write("\r")
    assert r.b.wait_serial(">>> ", 20000)


# ---- HID ----

@with_rig()
def test_hid_module_reports_both_ways(r):
    r.b.repl()
    r.python("import usb_hid")
    assert r.python("print(list(usb_hid.__dict__))").strip() == \
        "['__name__', 'Device', 'devices', 'enable', 'disable', 'get_boot_device', 'set_interface_name']"
    assert r.python("print(list(usb_hid.Device.__dict__))").strip() == \
        "['KEYBOARD', 'MOUSE', 'CONSUMER_CONTROL', 'send_report', 'get_last_received_report', 'usage_page', 'usage']"
    out = r.python("print([d.usage for d in usb_hid.devices], usb_hid.get_boot_device())")
    assert "[6, 2, 1] 0" in out, out
    out = r.python("D=usb_hid.Device; print(D.KEYBOARD.usage_page, D.MOUSE.get_last_received_report())")
    assert "1 None" in out, out
    dev = r.up()
    hid = dev.interface(3)
    desc = r.usb.control(0x81, 6, 0x2200, hid["number"], 512)
    assert len(desc) == 156 and desc[:8] == bytes.fromhex("05010906a1018501")
    ep_in = dev.endpoint(hid, True, kind=3)
    r.b.write("D.KEYBOARD.send_report(bytes([2, 0, 4, 0, 0, 0, 0, 0])); print('sent')\r")
    got = r.usb.bulk_in(ep_in, 64, timeout_ms=3000, one_packet=True)
    assert got == bytes([1, 2, 0, 4, 0, 0, 0, 0, 0]), got.hex()
    assert "sent" in r.b.expect(">>> ")
    # Keyboard LEDs from the host: SET_REPORT(output, id 1).
    r.usb.control(0x21, 9, 0x0201, hid["number"], data=bytes([1, 0x05]))
    out = r.python("print(D.KEYBOARD.get_last_received_report(), D.KEYBOARD.get_last_received_report())")
    assert "b'\\x05' None" in out, out
    for line, err in [
        ("D.KEYBOARD.send_report(bytes(7))", "ValueError: report length must be 8"),
        ("D(report_descriptor=b'', usage_page=1, usage=2, report_ids=(0, 1), in_report_lengths=(1, 1), "
         "out_report_lengths=(0, 0))", "ValueError: report_id 0 length must be 1"),
        ("D(report_descriptor=b'', usage_page=1, usage=2, report_ids=(1,), in_report_lengths=(1, 1), "
         "out_report_lengths=(0,))",
         "ValueError: report_ids, in_report_lengths, and out_report_lengths must all be the same length"),
        ("D.KEYBOARD.send_report(bytes(8), 5)", "ValueError: Invalid report_id"),
        ("usb_hid.disable()", "RuntimeError: Cannot change USB devices now"),
    ]:
        out = r.python(line)
        assert err in out, (line, out)


@with_rig({"boot.py": "import usb_hid\nD = usb_hid.Device\nusb_hid.enable((D.MOUSE, D(report_descriptor=bytes([6, 0, 0xFF, 9, 1, 0xA1, 1, 0x85, 7, 0x15, 0, 0x26, 0xFF, 0, 0x75, 8, 0x95, 4, 9, 1, 0x81, 2, 0x95, 4, 9, 1, 0x91, 2, 0xC0]), usage_page=0xFF00, usage=1, report_ids=(7,), in_report_lengths=(4,), out_report_lengths=(4,))))\n"})
def test_hid_devices_from_boot_py(r):
    r.b.repl()
    out = r.python("import usb_hid; print([(d.usage_page, d.usage) for d in usb_hid.devices])")
    assert "[(1, 2), (65280, 1)]" in out, out
    dev = r.up()
    hid = dev.interface(3)
    desc = r.usb.control(0x81, 6, 0x2200, hid["number"], 512)
    assert len(desc) == 64 + 29, len(desc)
    ep_out = dev.endpoint(hid, False, kind=3)
    r.usb.bulk_out(ep_out, bytes([7, 1, 2, 3, 4]))
    out = r.python("print(usb_hid.devices[1].get_last_received_report())")
    assert "b'\\x01\\x02\\x03\\x04'" in out, out
