"""A small USB/IP client for the board's USB/IP server (`tovrin --usbip PORT`).

    from tovrin_usbip import UsbipHost
    host = UsbipHost(port)
    print(host.devlist())                 # what the server exports
    dev = host.attach()                   # import bus id 1-1 and enumerate it, as Linux does
    msc = host.msc()                      # the drive (tovrin_usb.Msc over USB/IP)
    cdc = host.cdc()                      # the console (tovrin_usb.Cdc over USB/IP)

The transfer methods have the names and behaviour of tovrin_usb.Usb (a STALL raises
Stall, a time-out Timeout), so its mass-storage and serial helpers work over either.
`submit` / `wait` / `unlink` give the URBs themselves (several may be pending at once).
"""
import errno
import socket
import struct
import time

from tovrin_usb import Cdc, Device, Msc, Stall, Timeout, UsbError

VERSION = 0x0111
OP_REQ_DEVLIST, OP_REP_DEVLIST = 0x8005, 0x0005
OP_REQ_IMPORT, OP_REP_IMPORT = 0x8003, 0x0003
CMD_SUBMIT, CMD_UNLINK, RET_SUBMIT, RET_UNLINK = 1, 2, 3, 4
URB_SHORT_NOT_OK, URB_ZERO_PACKET, URB_DIR_IN = 0x1, 0x40, 0x200


def _recv(sock, n):
    out = b""
    while len(out) < n:
        chunk = sock.recv(n - len(out))
        if not chunk:
            raise UsbError("the server closed the connection")
        out += chunk
    return out


def _device_record(raw):
    path, busid = raw[:256].rstrip(b"\0").decode(), raw[256:288].rstrip(b"\0").decode()
    (busnum, devnum, speed, vid, pid, bcd, cls, sub, proto, cfg, ncfg, nitf) = \
        struct.unpack(">IIIHHHBBBBBB", raw[288:312])
    return dict(path=path, busid=busid, busnum=busnum, devnum=devnum, speed=speed, vid=vid, pid=pid,
                bcd_device=bcd, cls=cls, subclass=sub, protocol=proto, configuration=cfg,
                num_configurations=ncfg, num_interfaces=nitf)


def parse_configuration(cfg):
    """The interfaces (alternate setting 0) of a configuration descriptor, in the form of
    the outside interface's usb_enumerate reply."""
    interfaces, cur, p = [], None, 0
    while p + 2 <= len(cfg):
        n, kind = cfg[p], cfg[p + 1]
        if n < 2:
            break
        if kind == 4 and n >= 9:
            cur = None
            if cfg[p + 3] == 0:
                cur = dict(number=cfg[p + 2], **{"class": cfg[p + 5]}, subclass=cfg[p + 6],
                           protocol=cfg[p + 7], string=cfg[p + 8], endpoints=[])
                interfaces.append(cur)
        elif kind == 5 and n >= 7 and cur is not None:
            cur["endpoints"].append(dict(address=cfg[p + 2], type=cfg[p + 3] & 3,
                                         max_packet=cfg[p + 4] | cfg[p + 5] << 8, interval=cfg[p + 6]))
        p += n
    return interfaces


class _Tapped:
    """A socket that shows every byte it moves to tap(connection, event, data), event being
    "open", "send", "recv" or "close" (for writing a capture of the session)."""

    def __init__(self, sock, tap, conn):
        self.s, self.tap, self.conn = sock, tap, conn
        tap(conn, "open", b"")

    def sendall(self, data):
        self.s.sendall(data)
        self.tap(self.conn, "send", bytes(data))

    def recv(self, n):
        data = self.s.recv(n)
        if data:
            self.tap(self.conn, "recv", data)
        return data

    def close(self):
        self.s.close()
        self.tap(self.conn, "close", b"")

    def __getattr__(self, name):
        return getattr(self.s, name)


class UsbipHost:
    _connections = 0

    def __init__(self, port, host="127.0.0.1", timeout=60, tap=None):
        self.tap = tap
        self.addr = (host, port)
        self.timeout = timeout
        self.sock = None
        self.seq = 0
        self.urbs = {}       # seqnum -> direction_in of URBs sent and not answered
        self.done = {}       # seqnum -> (status, data) answered
        self.unlinked = {}   # seqnum of the CMD_UNLINK -> status
        self.dev = None

    def _op(self, code, body=b""):
        s = socket.create_connection(self.addr, timeout=self.timeout)
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if self.tap:
            UsbipHost._connections += 1
            s = _Tapped(s, self.tap, UsbipHost._connections)
        s.sendall(struct.pack(">HHI", VERSION, code, 0) + body)
        version, rcode, status = struct.unpack(">HHI", _recv(s, 8))
        if version != VERSION or rcode != (code & 0xFF):
            s.close()
            raise UsbError("bad reply %04x %04x" % (version, rcode))
        return s, status

    def devlist(self):
        s, status = self._op(OP_REQ_DEVLIST)
        try:
            (n,) = struct.unpack(">I", _recv(s, 4))
            devices = []
            for _ in range(n):
                d = _device_record(_recv(s, 312))
                d["interfaces"] = [struct.unpack("BBBx", _recv(s, 4)) for _ in range(d["num_interfaces"])]
                devices.append(d)
            return devices
        finally:
            s.close()

    def import_device(self, busid="1-1"):
        """OP_REQ_IMPORT: returns (status, device record or None); on success the
        connection now carries URBs."""
        s, status = self._op(OP_REQ_IMPORT, busid.encode().ljust(32, b"\0"))
        if status != 0:
            s.close()
            return status, None
        rec = _device_record(_recv(s, 312))
        self.sock = s
        return 0, rec

    def close(self):
        if self.sock:
            self.sock.close()
            self.sock = None

    # ---- URBs ----
    def submit(self, ep, direction_in, length=0, data=b"", setup=bytes(8), flags=0, interval=0):
        self.seq += 1
        seq = self.seq
        if direction_in:
            flags |= URB_DIR_IN
        length = length if direction_in else len(data)
        head = struct.pack(">IIIII", CMD_SUBMIT, seq, 0x10001, 1 if direction_in else 0, ep & 0x0F)
        head += struct.pack(">IiiiI", flags, length, 0, 0, interval) + bytes(setup)
        self.sock.sendall(head + (b"" if direction_in else bytes(data)))
        self.urbs[seq] = direction_in
        return seq

    def _read_one(self, deadline):
        self.sock.settimeout(max(0.001, deadline - time.time()))
        try:
            head = _recv(self.sock, 48)
        except socket.timeout:
            return False
        finally:
            self.sock.settimeout(self.timeout)
        cmd, seq = struct.unpack(">II", head[:8])
        if cmd == RET_SUBMIT:
            status, actual = struct.unpack(">iI", head[20:28])
            if seq not in self.urbs:
                raise UsbError("RET_SUBMIT for unknown seqnum %d" % seq)
            data = _recv(self.sock, actual) if self.urbs.pop(seq) and actual else b""
            self.done[seq] = (status, data, actual)
        elif cmd == RET_UNLINK:
            self.unlinked[seq] = struct.unpack(">i", head[20:24])[0]
        else:
            raise UsbError("unexpected reply command %d" % cmd)
        return True

    def wait(self, seq, timeout=None):
        """(status, data, actual_length) of a submitted URB, or None after the time-out."""
        deadline = time.time() + (self.timeout if timeout is None else timeout)
        while seq not in self.done:
            if time.time() >= deadline or not self._read_one(deadline):
                if seq not in self.done:
                    return None
        return self.done.pop(seq)

    def unlink(self, victim):
        """CMD_UNLINK: -ECONNRESET when the URB was taken back, 0 when it had completed."""
        self.seq += 1
        seq = self.seq
        self.sock.sendall(struct.pack(">IIIIII", CMD_UNLINK, seq, 0x10001, 0, 0, victim) + bytes(24))
        deadline = time.time() + self.timeout
        while seq not in self.unlinked:
            if not self._read_one(deadline):
                raise UsbError("no RET_UNLINK")
        status = self.unlinked.pop(seq)
        if status != 0:
            self.urbs.pop(victim, None)
        return status

    def _result(self, seq, what, timeout):
        r = self.wait(seq, timeout)
        if r is None:
            if self.unlink(seq) != 0:
                raise Timeout(what + ": no answer before the time-out")
            r = self.wait(seq)
        status, data, _ = r
        if status == -errno.EPIPE:
            raise Stall(what + ": STALL")
        if status != 0:
            raise UsbError("%s: status %d" % (what, status))
        return data

    # ---- the transfer methods of tovrin_usb.Usb ----
    def control(self, request_type, request, value=0, index=0, length=0, data=None, timeout_ms=5000):
        direction_in = bool(request_type & 0x80)
        if not direction_in:
            data = bytes(data or b"")
            length = len(data)
        setup = struct.pack("<BBHHH", request_type, request, value, index, length)
        seq = self.submit(0, direction_in, length, b"" if direction_in else data, setup)
        return self._result(seq, "control %02x %02x" % (request_type, request), timeout_ms / 1000)

    def bulk_in(self, ep, length=512, timeout_ms=1000, one_packet=False):
        seq = self.submit(ep, True, length)
        return self._result(seq, "IN %02x" % ep, timeout_ms / 1000)

    def bulk_out(self, ep, data, timeout_ms=1000, zlp=False):
        seq = self.submit(ep, False, data=data, flags=URB_ZERO_PACKET if zlp else 0)
        self._result(seq, "OUT %02x" % ep, timeout_ms / 1000)

    def clear_halt(self, ep):
        self.control(0x02, 1, 0, ep)

    # ---- a computer's enumeration ----
    def attach(self, busid="1-1"):
        status, rec = self.import_device(busid)
        if status != 0:
            raise UsbError("import refused (status %d)" % status)
        self.record = rec
        self.control(0x80, 6, 0x0100, 0, 64)
        device = self.control(0x80, 6, 0x0100, 0, 18)
        head = self.control(0x80, 6, 0x0200, 0, 9)
        total = head[2] | head[3] << 8
        configuration = self.control(0x80, 6, 0x0200, 0, total)
        langids = self.control(0x80, 6, 0x0300, 0, 255)[2:]
        lang = langids[0] | langids[1] << 8 if len(langids) >= 2 else 0x0409
        interfaces = parse_configuration(configuration)
        strings = {}
        for idx in [device[14], device[15], device[16]] + [i["string"] for i in interfaces]:
            if idx and idx not in strings:
                d = self.control(0x80, 6, 0x0300 | idx, lang, 255)
                strings[idx] = d[2:d[0]].decode("utf-16-le")
        self.control(0x00, 9, configuration[5], 0)
        self.dev = Device(dict(address=rec["devnum"], device=device.hex(), configuration=configuration.hex(),
                               strings={str(k): v for k, v in strings.items()}, interfaces=interfaces))
        self.dev.langids = langids
        return self.dev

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
