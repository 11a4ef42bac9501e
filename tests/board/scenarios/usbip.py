"""The board's USB device over the USB/IP server (`tovrin --usbip`), reached by our own
USB/IP client (sim/tovrin_usbip.py) as a Linux machine's vhci-hcd would: the device list,
import, enumeration, the console, the drive, HID and MIDI, URBs pending on several
endpoints at once, unlinking, and clients that break the protocol.
"""
import errno
import socket
import struct

import tovrin_board
from tovrin_usb import Stall
from tovrin_usbip import UsbipHost, UsbError


class Rig:
    """A virtual-time board at the REPL with its USB/IP server on a free port."""

    def __init__(self):
        self.b = tovrin_board.Board(virtual=True, extra_args=["--usbip", "0"])
        line = self.b.proc.stderr.readline()
        assert "USB/IP server on 127.0.0.1:" in line, line
        self.port = int(line.split("127.0.0.1:")[1].split(",")[0])
        self.b.power_on()
        self.b.repl(timeout_ms=60000)
        self.host = UsbipHost(self.port)

    def python(self, line, timeout_ms=20000):
        self.b.write(line + "\r")
        out = self.b.expect(">>> ", timeout_ms)
        return out.split("\r\n", 1)[1].rsplit(">>> ", 1)[0] if "\r\n" in out else out

    def close(self):
        self.host.close()
        self.b.close()


def rigged(fn):
    def run():
        r = Rig()
        try:
            fn(r)
        finally:
            r.close()
    run.__name__ = fn.__name__
    return run


@rigged
def test_device_list_import_and_enumeration(r):
    devs = r.host.devlist()
    assert len(devs) == 1, devs
    d = devs[0]
    assert (d["busid"], d["busnum"], d["devnum"], d["speed"]) == ("1-1", 1, 1, 3), d
    assert (d["vid"], d["pid"], d["bcd_device"], d["num_configurations"]) == (0x0456, 0x003D, 0x0100, 1), d
    assert d["interfaces"] == [(2, 2, 0), (10, 0, 0), (8, 6, 0x50), (3, 0, 0), (1, 1, 0), (1, 3, 0)], d
    # Another bus id is not ours; a second client cannot take the device.
    assert UsbipHost(r.port).import_device("2-1")[0] == 4
    dev = r.host.attach()
    assert UsbipHost(r.port).import_device("1-1")[0] == 2
    assert r.host.devlist()[0]["busid"] == "1-1"   # still listed while in use
    assert dev.strings[1] == "Analog Devices, Inc." and dev.strings[2] == "MAX32690 EvKit"
    assert len(dev.strings[3]) == 24 and int(dev.strings[3], 16) >= 0
    assert len(dev.configuration) == 218 and dev.configuration[4] == 6
    # An unknown request STALLs (-EPIPE) and the next one works.
    try:
        r.host.control(0xC0, 0x77, 0, 0, 4)
        raise AssertionError("vendor request not stalled")
    except Stall:
        pass
    assert r.host.control(0x80, 0, 0, 0, 2) in (b"\x00\x00", b"\x02\x00")
    assert r.host.control(0x80, 8, 0, 0, 1) == b"\x01"   # GET_CONFIGURATION


@rigged
def test_console_drive_hid_and_midi(r):
    r.host.attach()
    dev = r.host.dev
    cdc = r.host.cdc()
    cdc.set_line_coding(115200)
    cdc.set_control_line_state()
    cdc.write(b"print(6 * 7)\r")
    assert b"42\r\n>>> " in cdc.read_until(b">>> ")
    # The drive: a file Python writes is on the disk the host reads, and a host write lands.
    msc = r.host.msc()
    assert msc.inquiry()[8:30] == b"Analog DMAX32690 EvKit"
    assert msc.read_capacity() == (257, 512)
    whole = msc.read(0, 257)
    assert len(whole) == 257 * 512 and whole[510:512] == b"\x55\xAA"
    block = bytes(range(256)) * 2
    spare = 256   # the last block: outside the FAT's clusters in use
    msc.write(spare, block)
    assert msc.read(spare, 1) == block
    # HID: a keyboard report from Python arrives on the interrupt IN endpoint.
    hid = dev.interface(3)
    ep_in = dev.endpoint(hid, True, kind=3)
    seq = r.host.submit(ep_in, True, 64)
    r.python("import usb_hid; usb_hid.Device.KEYBOARD.send_report(bytes([2, 0, 4, 0, 0, 0, 0, 0]))")
    status, data, _ = r.host.wait(seq, 20)
    assert status == 0 and data == bytes([1, 2, 0, 4, 0, 0, 0, 0, 0]), (status, data)
    assert len(r.host.control(0x81, 6, 0x2200, hid["number"], 512)) == 156
    # MIDI both ways: USB-MIDI event packets on the bulk endpoints, bytes in Python.
    midi = dev.interface(1, 3)
    m_in, m_out = dev.endpoint(midi, True), dev.endpoint(midi, False)
    seq = r.host.submit(m_in, True, 512)
    r.python("import usb_midi; usb_midi.ports[1].write(bytes([0x90, 60, 100]))")
    status, data, _ = r.host.wait(seq, 20)
    assert status == 0 and data == bytes([0x09, 0x90, 60, 100]), (status, data)
    r.host.bulk_out(m_out, bytes([0x08, 0x80, 60, 0]))
    assert "b'\\x80<\\x00'" in r.python("print(usb_midi.ports[0].read(3))")


@rigged
def test_pending_urbs_on_several_endpoints_and_unlink(r):
    r.host.attach()
    dev = r.host.dev
    cdc = r.host.cdc()
    cdc.set_control_line_state()
    while cdc.read(200):   # what the console says when a terminal appears
        pass
    # The console's IN stays pending (nothing to say) while the drive answers.
    waiting = r.host.submit(cdc.ep_in, True, 512)
    hid_in = r.host.submit(dev.endpoint(dev.interface(3), True, kind=3), True, 64)
    msc = r.host.msc()
    assert msc.read_capacity() == (257, 512)
    assert r.host.wait(waiting, 0.2) is None
    assert r.host.unlink(waiting) == -errno.ECONNRESET
    assert r.host.unlink(hid_in) == -errno.ECONNRESET
    # Unlinking what already completed says so (0) and the answer stays valid.
    seq = r.host.submit(msc.ep_out, False, data=msc.cbw(bytes(6), 0, False))
    assert r.host.wait(seq)[0] == 0
    assert r.host.unlink(seq) == 0
    assert msc.csw()[2] == 0
    # Output arrives on a console IN submitted afterwards.
    cdc.write(b"print('after')\r")
    assert b"after\r\n>>> " in cdc.read_until(b">>> ")


@rigged
def test_broken_clients_and_a_reset_board(r):
    # Garbage, a truncated request and an isochronous URB end only that connection.
    for junk in [b"\xff" * 8, b"\x01\x11"]:
        s = socket.create_connection(("127.0.0.1", r.port))
        s.sendall(junk)
        s.shutdown(socket.SHUT_WR)
        assert s.recv(100) == b""
        s.close()
    r.host.attach()
    iso = struct.pack(">IIIIIIiiiI", 1, 99, 0x10001, 1, 1, 0x200, 64, 0, 1, 1) + bytes(8)
    r.host.sock.sendall(iso)
    r.host.sock.settimeout(10)
    assert r.host.sock.recv(100) == b""
    r.host.close()
    # A fresh client takes the device again; a board reset ends its session.
    h = UsbipHost(r.port)
    h.attach()
    assert h.msc().test_unit_ready() in (True, False)
    r.b.reset()
    try:
        for _ in range(50):
            h.control(0x80, 0, 0, 0, 2)
        raise AssertionError("the session outlived the board's reset")
    except (UsbError, OSError):
        pass
    h.close()
    # The rebooted board is listed again.
    assert r.b.wait_serial("Press any key", 60000)
    assert len(r.host.devlist()) == 1
