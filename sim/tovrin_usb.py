"""The USB host side of a simulated Tovrin board, over the outside interface.

    from tovrin_board import Board
    from tovrin_usb import Usb
    with Board(virtual=True) as b:
        b.power_on()
        usb = Usb(b)
        dev = usb.enumerate()            # descriptors, strings, interfaces
        msc = usb.msc()                   # the drive over mass storage (bulk-only transport)
        blocks, size = msc.read_capacity()
        cdc = usb.cdc()                   # the console
        cdc.write(b"\\r"); print(cdc.read_until(b">>> "))

Transfers return what came back; a STALL raises Stall, a NAK until the time-out raises
Timeout, any other failure UsbError.
"""
import struct


class UsbError(Exception):
    pass


class Stall(UsbError):
    pass


class Timeout(UsbError):
    pass


def _check(reply, what):
    res = reply["result"]
    if res == "ack":
        return reply
    if res == "stall":
        raise Stall(what + ": STALL")
    if res == "timeout":
        raise Timeout(what + ": NAK until the time-out")
    raise UsbError(what + ": " + res)


class Device:
    """What enumeration found: raw descriptors, strings and interfaces."""

    def __init__(self, r):
        self.address = r["address"]
        self.device = bytes.fromhex(r["device"])
        self.configuration = bytes.fromhex(r["configuration"])
        self.strings = {int(k): v for k, v in r["strings"].items()}
        self.interfaces = r["interfaces"]

    def interface(self, cls, subclass=None):
        for i in self.interfaces:
            if i["class"] == cls and (subclass is None or i["subclass"] == subclass):
                return i
        return None

    def endpoint(self, itf, direction_in, kind=2):
        for ep in itf["endpoints"]:
            if bool(ep["address"] & 0x80) == direction_in and ep["type"] == kind:
                return ep["address"]
        return None


class Usb:
    def __init__(self, board):
        self.b = board
        self.dev = None

    def attach(self, wait=True, timeout_ms=30000):
        return self.b.request("usb_attach", wait=wait, timeout_ms=timeout_ms)["connected"]

    def detach(self):
        self.b.request("usb_detach")

    def state(self):
        return self.b.request("usb_state")

    def reset(self):
        return self.b.request("usb_reset")["result"]

    def enumerate(self, timeout_ms=30000):
        self.dev = Device(self.b.request("usb_enumerate", timeout_ms=timeout_ms))
        return self.dev

    def control(self, request_type, request, value=0, index=0, length=0, data=None, timeout_ms=1000):
        f = dict(request_type=request_type, request=request, value=value, index=index, timeout_ms=timeout_ms)
        if data is not None:
            f["hex"] = bytes(data).hex()
            f["length"] = len(data) if not length else length
        else:
            f["length"] = length
        r = _check(self.b.request("usb_control", **f), "control %02x %02x" % (request_type, request))
        return bytes.fromhex(r.get("hex", ""))

    def control_raw(self, setup, data=None, timeout_ms=1000):
        """Eight setup bytes exactly as given; returns (result, data)."""
        f = dict(setup=bytes(setup).hex(), timeout_ms=timeout_ms)
        if data is not None:
            f["hex"] = bytes(data).hex()
        r = self.b.request("usb_control", **f)
        return r["result"], bytes.fromhex(r.get("hex", ""))

    def bulk_in(self, ep, length=512, timeout_ms=1000, one_packet=False):
        r = _check(self.b.request("usb_in", ep=ep & 0x0F, length=length, timeout_ms=timeout_ms,
                                  one_packet=one_packet), "IN %02x" % ep)
        return bytes.fromhex(r["hex"])

    def bulk_out(self, ep, data, timeout_ms=1000, zlp=False):
        _check(self.b.request("usb_out", ep=ep & 0x0F, hex=bytes(data).hex(), timeout_ms=timeout_ms, zlp=zlp),
               "OUT %02x" % ep)

    def clear_halt(self, ep):
        self.control(0x02, 1, 0, ep)

    def msc(self):
        itf = self.dev.interface(8)
        if itf is None:
            raise UsbError("no mass-storage interface")
        return Msc(self, itf)

    def cdc(self, n=0):
        datas = [i for i in self.dev.interfaces if i["class"] == 10]
        comms = [i for i in self.dev.interfaces if i["class"] == 2]
        if n >= len(datas):
            raise UsbError("no CDC data interface %d" % n)
        return Cdc(self, comms[n], datas[n])


class Cdc:
    def __init__(self, usb, comm, data):
        self.usb = usb
        self.comm = comm["number"]
        self.ep_in = usb.dev.endpoint(data, True)
        self.ep_out = usb.dev.endpoint(data, False)

    def set_line_coding(self, baud, stop=0, parity=0, bits=8):
        self.usb.control(0x21, 0x20, 0, self.comm, data=struct.pack("<IBBB", baud, stop, parity, bits))

    def get_line_coding(self):
        return struct.unpack("<IBBB", self.usb.control(0xA1, 0x21, 0, self.comm, 7))

    def set_control_line_state(self, dtr=True, rts=True):
        self.usb.control(0x21, 0x22, (1 if dtr else 0) | (2 if rts else 0), self.comm)

    def write(self, data, timeout_ms=1000):
        self.usb.bulk_out(self.ep_out, data, timeout_ms)

    def read(self, timeout_ms=20):
        """What the board has sent (empty when it NAKs until the time-out)."""
        try:
            return self.usb.bulk_in(self.ep_in, 4096, timeout_ms)
        except Timeout:
            return b""

    def read_until(self, marker, timeout_ms=10000, step_ms=20):
        got = b""
        waited = 0
        while marker not in got:
            if waited > timeout_ms:
                raise Timeout("%r did not come; got %r" % (marker, got))
            chunk = self.read(step_ms)
            if not chunk:
                waited += step_ms
            got += chunk
        return got


class MscFailed(UsbError):
    """A command whose status said failed; sense holds (key, asc, ascq)."""

    def __init__(self, msg, sense):
        UsbError.__init__(self, msg)
        self.sense = sense


class Msc:
    """Bulk-only transport with the SCSI commands a computer uses."""

    def __init__(self, usb, itf):
        self.usb = usb
        self.itf = itf["number"]
        self.ep_in = usb.dev.endpoint(itf, True)
        self.ep_out = usb.dev.endpoint(itf, False)
        self.tag = 1
        self.block = 512

    def cbw(self, cdb, length, data_in, lun=0, tag=None):
        self.tag = tag if tag is not None else self.tag + 1
        return struct.pack("<IIIBBB", 0x43425355, self.tag, length, 0x80 if data_in else 0, lun, len(cdb)) \
            + bytes(cdb) + bytes(16 - len(cdb))

    def csw(self, timeout_ms=5000):
        raw = self.usb.bulk_in(self.ep_in, 13, timeout_ms)
        if len(raw) != 13:
            raise UsbError("status of %d bytes" % len(raw))
        sig, tag, residue, status = struct.unpack("<IIIB", raw)
        if sig != 0x53425355:
            raise UsbError("bad status signature %08x" % sig)
        return tag, residue, status

    def command(self, cdb, length=0, data_in=True, data=b"", timeout_ms=5000):
        """Runs one command; returns (data, residue, status)."""
        self.usb.bulk_out(self.ep_out, self.cbw(cdb, length if data_in else len(data), data_in))
        got = b""
        if data_in and length:
            try:
                got = self.usb.bulk_in(self.ep_in, length, timeout_ms)
            except Stall:
                self.usb.clear_halt(self.ep_in)
        elif data:
            try:
                self.usb.bulk_out(self.ep_out, data, timeout_ms)
            except Stall:
                self.usb.clear_halt(self.ep_out)
        try:
            tag, residue, status = self.csw(timeout_ms)
        except Stall:
            self.usb.clear_halt(self.ep_in)
            tag, residue, status = self.csw(timeout_ms)
        if tag != self.tag:
            raise UsbError("status for tag %d, expected %d" % (tag, self.tag))
        return got, residue, status

    def checked(self, cdb, length=0, data_in=True, data=b"", what="command"):
        got, residue, status = self.command(cdb, length, data_in, data)
        if status != 0:
            raise MscFailed("%s failed (status %d)" % (what, status), self.sense())
        return got

    def sense(self):
        got, _, _ = self.command(bytes([0x03, 0, 0, 0, 18, 0]), 18)
        return (got[2] & 15, got[12], got[13]) if len(got) >= 14 else None

    def reset(self):
        """Bulk-only mass storage reset and clearing both halts."""
        self.usb.control(0x21, 0xFF, 0, self.itf)
        self.usb.clear_halt(self.ep_in)
        self.usb.clear_halt(self.ep_out)

    def inquiry(self):
        return self.checked(bytes([0x12, 0, 0, 0, 36, 0]), 36, what="INQUIRY")

    def test_unit_ready(self):
        _, _, status = self.command(bytes([0, 0, 0, 0, 0, 0]))
        return status == 0

    def read_capacity(self):
        got = self.checked(bytes([0x25]) + bytes(9), 8, what="READ CAPACITY")
        last, size = struct.unpack(">II", got)
        self.block = size
        return last + 1, size

    def mode_sense6(self):
        return self.checked(bytes([0x1A, 0, 0x3F, 0, 192, 0]), 192, what="MODE SENSE")

    def write_protected(self):
        return bool(self.mode_sense6()[2] & 0x80)

    def read(self, lba, count):
        return self.checked(struct.pack(">BBIBHB", 0x28, 0, lba, 0, count, 0), count * self.block, what="READ")

    def write(self, lba, data):
        count = len(data) // self.block
        self.checked(struct.pack(">BBIBHB", 0x2A, 0, lba, 0, count, 0), 0, False, data, what="WRITE")

    def read_image(self):
        """The whole drive, 64 blocks a command."""
        n, _ = self.read_capacity()
        return b"".join(self.read(lba, min(64, n - lba)) for lba in range(0, n, 64))

    def write_changes(self, old, new):
        """Writes the blocks of image `new` that differ from `old`, in runs of at most 64,
        as a computer's disk cache flushes."""
        b = self.block
        n = len(new) // b
        lba = 0
        while lba < n:
            if old[lba * b:(lba + 1) * b] == new[lba * b:(lba + 1) * b]:
                lba += 1
                continue
            end = lba
            while end < n and end - lba < 64 and old[end * b:(end + 1) * b] != new[end * b:(end + 1) * b]:
                end += 1
            self.write(lba, new[lba * b:end * b])
            lba = end

    def eject(self):
        self.checked(bytes([0x1B, 0, 0, 0, 2, 0]), what="START STOP UNIT")
