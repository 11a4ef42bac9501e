"""A whole USB/IP session with the board (device list, import, enumeration, every string,
the HID report descriptor, console traffic, mass-storage commands, reads and writes, a
HID report, MIDI both ways) decoded by tshark: nothing malformed, no expert warning, and
the device, configuration and string descriptors as decoded equal the board's tables
field by field. Two captures of the same session are checked: one written from our
client's socket traffic (needs no privileges), and a live capture on the loopback
interface with dumpcap where this machine allows it.
"""
import os
import shutil
import socket
import struct
import subprocess
import tempfile
import time
import xml.etree.ElementTree as ET

import tovrin_board
from tovrin_usb import Stall
from tovrin_usbip import UsbipHost

USN = "0A1B2C3D4E5F60718293A4B5C6"
SERIAL = USN[:24].upper()

# The device descriptor, field by field.
DEVICE = {"usb.bLength": "18", "usb.bDescriptorType": "0x01", "usb.bcdUSB": "0x0200",
          "usb.bDeviceClass": "0x00", "usb.bDeviceSubClass": "0", "usb.bDeviceProtocol": "0",
          "usb.bMaxPacketSize0": "64", "usb.idVendor": "0x0456", "usb.idProduct": "0x003d",
          "usb.bcdDevice": "0x0100", "usb.iManufacturer": "1", "usb.iProduct": "2",
          "usb.iSerialNumber": "3", "usb.bNumConfigurations": "1"}


def ep(address, kind, size, interval):
    return {"usb.bLength": "7", "usb.bDescriptorType": "0x05", "usb.bEndpointAddress": "0x%02x" % address,
            "usb.bmAttributes": "0x%02x" % kind, "usb.wMaxPacketSize": str(size), "usb.bInterval": str(interval)}


def itf(number, endpoints, cls, sub, proto, string):
    return {"usb.bLength": "9", "usb.bDescriptorType": "0x04", "usb.bInterfaceNumber": str(number),
            "usb.bAlternateSetting": "0", "usb.bNumEndpoints": str(endpoints),
            "usb.bInterfaceClass": "0x%02x" % cls, "usb.bInterfaceSubClass": "0x%02x" % sub,
            "usb.bInterfaceProtocol": "0x%02x" % proto, "usb.iInterface": str(string)}


def cs(length, kind="0x24", **fields):
    d = {"usb.bLength": str(length), "usb.bDescriptorType": kind}
    d.update({k.replace("__", "."): v for k, v in fields.items()})
    return d


# The default configuration (console CDC, mass storage, HID, MIDI), every descriptor in
# order with every field tshark decodes.
CONFIGURATION = [
    {"usb.bLength": "9", "usb.bDescriptorType": "0x02", "usb.wTotalLength": "218", "usb.bNumInterfaces": "6",
     "usb.bConfigurationValue": "1", "usb.iConfiguration": "0", "usb.configuration.bmAttributes": "0xa0",
     "usb.bMaxPower": "50"},
    {"usb.bLength": "8", "usb.bDescriptorType": "0x0b", "usb.bFirstInterface": "0", "usb.bInterfaceCount": "2",
     "usb.bFunctionClass": "0x02", "usb.bFunctionSubClass": "0x02", "usb.bFunctionProtocol": "0x00",
     "usb.iFunction": "0"},
    itf(0, 1, 2, 2, 0, 4),
    cs(5, usbcom__descriptor__subtype="0x00", usbcom__descriptor__cdc="0x0110"),
    cs(5, usbcom__descriptor__subtype="0x01", usbcom__descriptor__capabilities="0x01",
       usbcom__descriptor__cm__data_interface="0x01"),
    cs(4, usbcom__descriptor__subtype="0x02", usbcom__descriptor__capabilities="0x02"),
    cs(5, usbcom__descriptor__subtype="0x06", usbcom__descriptor__control_interface="0x00",
       usbcom__descriptor__subordinate_interface="0x01"),
    ep(0x81, 3, 64, 16),
    itf(1, 2, 0x0A, 0, 0, 5),
    ep(0x03, 2, 512, 0),
    ep(0x82, 2, 512, 0),
    itf(2, 2, 8, 6, 0x50, 6),
    ep(0x84, 2, 512, 0),
    ep(0x05, 2, 512, 0),
    itf(3, 2, 3, 0, 0, 7),
    cs(9, "0x21", usbhid__descriptor__hid__bcdHID="0x0111", usbhid__descriptor__hid__bCountryCode="0x00",
       usbhid__descriptor__hid__bNumDescriptors="1", usbhid__descriptor__hid__bDescriptorType="0x22",
       usbhid__descriptor__hid__wDescriptorLength="156"),
    ep(0x86, 3, 64, 8),
    ep(0x07, 3, 64, 8),
    itf(4, 0, 1, 1, 0, 9),
    cs(9, usbaudio__ac_if_subtype="0x01", usbaudio__ac_if_hdr__bcdADC="1", usbaudio__ac_if_hdr__wTotalLength="9",
       usbaudio__ac_if_hdr__bInCollection="1", usbaudio__ac_if_hdr__baInterfaceNr="5"),
    itf(5, 2, 1, 3, 0, 8),
    cs(7, usbaudio__ms_if_subtype="0x01", usbaudio__ms_if_hdr__bcdADC="1", usbaudio__ms_if_hdr__wTotalLength="37"),
    cs(6, usbaudio__ms_if_subtype="0x02", usbaudio__ms_if_midi_in__bJackType="0x01",
       usbaudio__ms_if_midi_in__bJackID="1", usbaudio__ms_if_midi_in__iJack="10"),
    cs(6, usbaudio__ms_if_subtype="0x02", usbaudio__ms_if_midi_in__bJackType="0x02",
       usbaudio__ms_if_midi_in__bJackID="2", usbaudio__ms_if_midi_in__iJack="0"),
    cs(9, usbaudio__ms_if_subtype="0x03", usbaudio__ms_if_midi_out__bJackType="0x01",
       usbaudio__ms_if_midi_out__bJackID="3", usbaudio__ms_if_midi_out__bNrInputPins="1",
       usbaudio__ms_if_midi_out__baSourceID="2", usbaudio__ms_if_midi_out__BaSourcePin="1",
       usbaudio__ms_if_midi_out__iJack="11"),
    cs(9, usbaudio__ms_if_subtype="0x03", usbaudio__ms_if_midi_out__bJackType="0x02",
       usbaudio__ms_if_midi_out__bJackID="4", usbaudio__ms_if_midi_out__bNrInputPins="1",
       usbaudio__ms_if_midi_out__baSourceID="1", usbaudio__ms_if_midi_out__BaSourcePin="1",
       usbaudio__ms_if_midi_out__iJack="0"),
    ep(0x09, 2, 512, 0),
    cs(5, "0x25", usbaudio__ms_ep_subtype="0x01", usbaudio__ms_ep_gen__bNumEmbMIDIJack="1",
       usbaudio__ms_ep_gen__baAssocJackID="1"),
    ep(0x88, 2, 512, 0),
    cs(5, "0x25", usbaudio__ms_ep_subtype="0x01", usbaudio__ms_ep_gen__bNumEmbMIDIJack="1",
       usbaudio__ms_ep_gen__baAssocJackID="3"),
]

STRINGS = {1: "Analog Devices, Inc.", 2: "MAX32690 EvKit", 3: SERIAL, 4: "Tovrin CDC control",
           5: "Tovrin CDC data", 6: "Tovrin Mass Storage", 7: "Tovrin HID", 8: "Tovrin MIDI",
           9: "Tovrin Audio", 10: "Tovrin usb_midi.ports[0]", 11: "Tovrin usb_midi.ports[0]"}

# The combined report descriptor: keyboard, mouse, consumer control.
REPORT_DESCRIPTOR = bytes.fromhex(
    "05 01 09 06 A1 01 85 01 05 07 19 E0 29 E7 15 00 25 01 75 01 95 08 81 02 95 01 75 08 81 01 95 05 75 01 "
    "05 08 19 01 29 05 91 02 95 01 75 03 91 01 95 06 75 08 15 00 26 FF 00 05 07 19 00 2A FF 00 81 00 C0"
    "05 01 09 02 A1 01 09 01 A1 00 85 02 05 09 19 01 29 05 15 00 25 01 95 05 75 01 81 02 95 01 75 03 81 01 "
    "05 01 09 30 09 31 15 81 25 7F 75 08 95 02 81 06 09 38 15 81 25 7F 75 08 95 01 81 06 C0 C0"
    "05 0C 09 01 A1 01 85 03 75 10 95 01 15 01 26 8C 02 19 01 2A 8C 02 81 00 C0")


def report_items(desc):
    """(bSize, bType, bTag, data as hex) of each short item; for Input, Output and Feature
    items the first flag bit (data or constant), which is what tshark shows first."""
    out, p = [], 0
    while p < len(desc):
        size = [0, 1, 2, 4][desc[p] & 3]
        kind, tag, data = (desc[p] >> 2) & 3, desc[p] >> 4, desc[p + 1:p + 1 + size]
        out.append((size, kind, tag, str(data[0] & 1) if kind == 0 and tag in (8, 9, 11) else data.hex()))
        p += 1 + size
    return out


# The commands tshark names for a direct-access device (READ FORMAT CAPACITIES, also sent,
# is not one of them: it shows as an unknown opcode, decoded without complaint).
SCSI = {"Inquiry", "Test Unit Ready", "Read Capacity(10)", "Read(10)", "Write(10)", "Mode Sense(6)",
        "Request Sense", "Prevent/Allow Medium Removal", "Synchronize Cache(10)"}


class PcapWriter:
    """Writes the client's socket traffic as a capture of TCP over IPv4 on loopback."""

    def __init__(self, server_port):
        self.port = server_port
        self.conns = {}
        self.records = []

    def _frame(self, c, from_client, flags, payload=b""):
        sport, dport = (c["port"], self.port) if from_client else (self.port, c["port"])
        seq, ack = (c["cseq"], c["sseq"]) if from_client else (c["sseq"], c["cseq"])
        tcp = struct.pack(">HHIIBBHHH", sport, dport, seq, ack if flags & 0x10 else 0, 5 << 4, flags, 65535, 0, 0)
        ip_src = ip_dst = bytes([127, 0, 0, 1])
        pseudo = ip_src + ip_dst + struct.pack(">BBH", 0, 6, len(tcp) + len(payload))
        tcp = tcp[:16] + struct.pack(">H", _checksum(pseudo + tcp + payload)) + tcp[18:]
        ip = struct.pack(">BBHHHBBH4s4s", 0x45, 0, 20 + len(tcp) + len(payload), len(self.records) & 0xFFFF,
                         0x4000, 64, 6, 0, ip_src, ip_dst)
        ip = ip[:10] + struct.pack(">H", _checksum(ip)) + ip[12:]
        eth = bytes(12) + b"\x08\x00"
        self.records.append((time.time(), eth + ip + tcp + payload))
        n = len(payload) + (1 if flags & 0x03 else 0)   # SYN and FIN count as one
        if from_client:
            c["cseq"] = (c["cseq"] + n) & 0xFFFFFFFF
        else:
            c["sseq"] = (c["sseq"] + n) & 0xFFFFFFFF

    def tap(self, conn, event, data):
        if event == "open":
            c = self.conns[conn] = dict(port=41000 + conn, cseq=1000 * conn, sseq=700000 * conn)
            self._frame(c, True, 0x02)
            self._frame(c, False, 0x12)
            self._frame(c, True, 0x10)
            return
        c = self.conns[conn]
        if event == "close":
            self._frame(c, True, 0x11)
            self._frame(c, False, 0x11)
            self._frame(c, True, 0x10)
            return
        mine = event == "send"
        for off in range(0, len(data), 16384):
            self._frame(c, mine, 0x18, data[off:off + 16384])
            self._frame(c, not mine, 0x10)

    def save(self, path):
        with open(path, "wb") as f:
            f.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 262144, 1))
            for t, pkt in self.records:
                f.write(struct.pack("<IIII", int(t), int((t % 1) * 1e6), len(pkt), len(pkt)) + pkt)


def _checksum(b):
    if len(b) % 2:
        b += b"\0"
    s = sum(struct.unpack(">%dH" % (len(b) // 2), b))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return ~s & 0xFFFF


def live_capture(port, path):
    """dumpcap on lo for the server's port, once it has seen a packet; None (with the
    reason printed) where this machine does not let us capture."""
    if not shutil.which("dumpcap"):
        print("  no dumpcap: live capture skipped")
        return None
    cap = subprocess.Popen(["dumpcap", "-q", "-P", "-i", "lo", "-f", "tcp port %d" % port, "-w", path],
                           stderr=subprocess.PIPE, text=True)
    line = cap.stderr.readline()
    if "Capturing" not in line:
        cap.wait()
        print("  live capture not possible here: %s" % (line.strip() or cap.stderr.read().strip()))
        return None
    deadline = time.time() + 20
    while not os.path.exists(path) or os.path.getsize(path) <= 24:   # the filter is in place
        assert time.time() < deadline, "dumpcap captured nothing"
        socket.create_connection(("127.0.0.1", port)).close()
        time.sleep(0.05)
    return cap


def run_session(host, board):
    """Everything a computer does with the board, over the USB/IP client."""
    assert len(host.devlist()) == 1
    dev = host.attach()
    for idx in range(4, 17):   # the strings past the interfaces' (MIDI jacks)
        try:
            host.control(0x80, 6, 0x0300 | idx, 0x0409, 255)
        except Stall:
            break
    hid = dev.interface(3)
    host.control(0x81, 6, 0x2200, hid["number"], 512)
    cdc = host.cdc()
    cdc.set_line_coding(115200)
    cdc.set_control_line_state()
    cdc.write(b"print('over usbip')\r")
    assert b"over usbip\r\n>>> " in cdc.read_until(b">>> ")
    msc = host.msc()
    msc.inquiry()
    msc.test_unit_ready()
    msc.read_capacity()
    msc.checked(bytes([0x23, 0, 0, 0, 0, 0, 0, 0, 252, 0]), 252, what="READ FORMAT CAPACITIES")
    msc.mode_sense6()
    msc.command(bytes([0x1E, 0, 0, 0, 1, 0]))   # refused: the failed status and its sense
    msc.sense()
    first = msc.read(0, 64)
    msc.write(256, bytes(range(256)) * 2)
    msc.checked(bytes([0x35]) + bytes(9), what="SYNCHRONIZE CACHE")
    assert msc.read(256, 1) == bytes(range(256)) * 2 and first[510:512] == b"\x55\xAA"
    seq = host.submit(dev.endpoint(hid, True, kind=3), True, 64)
    board.write("import usb_hid; usb_hid.Device.KEYBOARD.send_report(bytes([2, 0, 4, 0, 0, 0, 0, 0]))\r")
    board.expect(">>> ")
    assert host.wait(seq, 20)[0] == 0
    midi = dev.interface(1, 3)
    seq = host.submit(dev.endpoint(midi, True), True, 512)
    board.write("import usb_midi; usb_midi.ports[1].write(bytes([0x90, 60, 100]))\r")
    board.expect(">>> ")
    assert host.wait(seq, 20)[0] == 0
    host.bulk_out(dev.endpoint(midi, False), bytes([0x08, 0x80, 60, 0]))
    host.close()


def decode(path, port):
    args = ["tshark", "-r", path, "-d", "tcp.port==%d,usbip" % port]
    # TCP's own notes (a reset at the end of a live capture, retransmissions on a loaded
    # machine) are about the socket, not what USB/IP carries: they do not count.
    bad = subprocess.run(args + ["-Y", "_ws.malformed || (_ws.expert.severity >= 6291456 && !(tcp.flags.reset == 1) && !tcp.analysis.flags)"],
                         capture_output=True, text=True, check=True).stdout
    assert bad.strip() == "", "malformed packets or expert warnings:\n" + bad
    xml = subprocess.run(args + ["-T", "pdml"], capture_output=True, text=True, check=True).stdout
    return ET.fromstring(xml).findall("packet")


def fields(elem):
    return [(f.get("name"), f.get("show"), f) for f in elem.iter("field") if f.get("name")]


def descriptor_blocks(packet):
    """Each descriptor of a GET_DESCRIPTOR response: {field: shown value}."""
    out = []
    for proto in packet.findall("proto"):
        if proto.get("name") == "fake-field-wrapper":
            d = {}
            for name, show, _ in fields(proto):
                d.setdefault(name, show)
            if "usb.bLength" in d:
                out.append(d)
    return out


def decoded_items(proto):
    """The report descriptor items as tshark decoded them, in the form of report_items."""
    items = []
    for f in proto.iter("field"):
        name = f.get("name") or ""
        if name == "usbhid.item.bSize":
            items.append([int(f.get("show")), None, None, ""])
        elif name == "usbhid.item.bType":
            items[-1][1] = int(f.get("show"))
        elif name == "usbhid.item.bTag":
            items[-1][2] = int(f.get("show"), 0)
        elif name.startswith("usbhid.item.") and items and items[-1][0] and not items[-1][3]:
            items[-1][3] = f.get("value") or ""
    return [tuple(i) for i in items]


def check(packets):
    by_no = {}
    ops, scsi, csw, strings = [], set(), [], {}
    configs, devices, reports, hid_data, midi = [], [], [], [], []
    for p in packets:
        f = fields(p)
        names = {}
        for n, s, e in f:
            names.setdefault(n, s)
            if n == "usbip.operation":
                ops.append(s)
            if n.startswith("scsi") and n.endswith(".opcode") and "usbms.dCBWSignature" in names:
                scsi.add(e.get("showname").split(": ", 1)[1].rsplit(" (", 1)[0])
        if "usbms.dCSWStatus" in names:
            csw.append(names["usbms.dCSWStatus"])
        no = int(p.find("proto[@name='geninfo']/field[@name='num']").get("show"))
        by_no[no] = names
        req = by_no.get(int(names.get("usb.request_in", "0")), {})
        if req.get("usb.setup.bRequest") == "6":
            kind = req.get("usb.bDescriptorType")
            if kind == "0x03" and "usb.bString" in names:
                strings[int(req["usb.DescriptorIndex"], 0)] = names["usb.bString"]
            if kind == "0x02" and int(req.get("usb.setup.wLength", "0")) > 9:
                configs.append(descriptor_blocks(p))
            if kind == "0x01" and int(req.get("usb.setup.wLength", "0")) >= 18:
                devices.append({k: v for k, v in names.items() if k.startswith("usb.") and k in DEVICE})
        hid = p.find("proto[@name='usbhid']")
        if hid is not None and "usbhid.item.bSize" in names:
            reports.append(decoded_items(hid))
        if "usbhid.data" in names:
            hid_data.append(names["usbhid.data"])
        if "usbaudio.midi.event" in names:
            midi.append((names["usbaudio.midi.code_index"], names["usbaudio.midi.event"]))
    assert ops == ["0x8005", "0x0005", "0x8003", "0x0003"], ops
    assert len(devices) == 2 and all(d == DEVICE for d in devices), devices
    assert configs, "no whole configuration descriptor decoded"
    for got in configs:
        assert len(got) == len(CONFIGURATION), (len(got), got)
        for i, (want, have) in enumerate(zip(CONFIGURATION, got)):
            for k, v in want.items():
                assert have.get(k) == v, "descriptor %d field %s: %r, expected %r" % (i, k, have.get(k), v)
    assert strings == STRINGS, strings
    assert reports == [report_items(REPORT_DESCRIPTOR)], reports
    missing = SCSI - scsi
    assert not missing, ("SCSI commands not decoded", missing, scsi)
    # Every command passed but the refused one, whose status says failed.
    assert csw.count("0x01") == 1 and set(csw) == {"0x00", "0x01"} and len(csw) == 11, csw
    assert hid_data == ["01:02:00:04:00:00:00:00:00"], hid_data
    assert midi == [("0x09", "90:3c:64"), ("0x08", "80:3c:00")], midi


def test_session_decodes_cleanly_with_tshark():
    tmp = tempfile.mkdtemp(prefix="usbip-tshark-")
    b = tovrin_board.Board(virtual=True, usn=USN, extra_args=["--usbip", "0"])
    try:
        line = b.proc.stderr.readline()
        port = int(line.split("127.0.0.1:")[1].split(",")[0])
        b.power_on()
        b.repl(timeout_ms=60000)
        live_path = os.path.join(tmp, "live.pcap")
        cap = live_capture(port, live_path)
        writer = PcapWriter(port)
        run_session(UsbipHost(port, tap=writer.tap), b)
        own_path = os.path.join(tmp, "own.pcap")
        writer.save(own_path)
        captures = [own_path]
        if cap:
            time.sleep(0.3)
            cap.terminate()
            cap.wait(10)
            captures.append(live_path)
        for path in captures:
            check(decode(path, port))
    finally:
        b.close()
        shutil.rmtree(tmp, ignore_errors=True)
