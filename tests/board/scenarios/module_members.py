"""The USB and bus modules as a program sees them: module globals and type members in their
order, the published usb_cdc ports, usb_hid devices and usb_midi ports (in boot.py and in
the next program), and properties that read and write through the member table.
"""
import os
import shutil
import subprocess
import tempfile

import tovrin_board

FS_OFFSET = 0x2E0000   # the drive's FAT volume inside the flash image

MEMBERS = [
    ("usb_cdc", "['__name__', 'Serial', 'console', 'data', 'disable', 'enable']"),
    ("usb_hid", "['__name__', 'Device', 'devices', 'enable', 'disable', 'get_boot_device', 'set_interface_name']"),
    ("usb_midi", "['__name__', 'disable', 'enable', 'set_names', 'ports', 'PortIn', 'PortOut']"),
    ("busio", "['__name__', 'I2C', 'SPI', 'UART']"),
    ("bitbangio", "['__name__', 'I2C', 'SPI']"),
    ("onewireio", "['__name__', 'OneWire']"),
    ("touchio", "['__name__', 'TouchIn']"),
    ("usb_cdc.Serial", "['read', 'readinto', 'readline', 'readlines', 'write', 'flush', 'in_waiting', "
     "'out_waiting', 'connected', 'timeout', 'write_timeout', 'reset_input_buffer', 'reset_output_buffer']"),
    ("usb_hid.Device", "['KEYBOARD', 'MOUSE', 'CONSUMER_CONTROL', 'send_report', 'get_last_received_report', "
     "'usage_page', 'usage']"),
    ("usb_midi.PortIn", "['read', 'readinto']"),
    ("usb_midi.PortOut", "['write']"),
    ("busio.I2C", "['deinit', '__del__', '__enter__', '__exit__', 'probe', 'scan', 'try_lock', 'unlock', "
     "'readfrom_into', 'writeto', 'writeto_then_readfrom']"),
    ("busio.SPI", "['deinit', '__del__', '__enter__', '__exit__', 'configure', 'try_lock', 'unlock', 'readinto', "
     "'write', 'write_readinto', 'frequency']"),
    ("busio.UART", "['__del__', 'deinit', '__enter__', '__exit__', 'read', 'readline', 'readinto', 'write', "
     "'reset_input_buffer', 'baudrate', 'in_waiting', 'timeout', 'Parity']"),
    ("touchio.TouchIn", "['deinit', '__enter__', '__exit__', 'value', 'raw_value', 'threshold']"),
]


def test_globals_and_members_in_order(board):
    board.exec("import usb_cdc, usb_hid, usb_midi, busio, bitbangio, onewireio, touchio")
    for name, want in MEMBERS:
        got = board.exec("print(list(%s.__dict__))" % name).strip()
        assert got == want, (name, got)


def test_properties_through_the_member_table(board):
    board.attach("uart:n=0,peer=loopback")
    board.attach("touch:pin=P0_5")
    board.exec("import board, busio, touchio, usb_cdc, usb_hid, usb_midi")
    for line, want in [
        ("s = usb_cdc.console; s.timeout = 0.5; s.write_timeout = None; print(s.timeout, s.write_timeout)",
         "0.5 None"),
        ("print(s.in_waiting, s.connected, usb_cdc.data)", "0 False None"),
        ("print(usb_hid.devices is usb_hid.devices, [d.usage for d in usb_hid.devices])", "True [6, 2, 1]"),
        ("print(usb_midi.ports)", "(<PortIn>, <PortOut>)"),
        ("u = busio.UART(board.P2_12, board.P2_11); u.baudrate = 115200; u.timeout = 0.25; "
         "print(u.baudrate, u.timeout, u.in_waiting)", "115200 0.25 0"),
        ("try:\r u.baudrate = 12345\rexcept ValueError as e:\r print(e)\r", "Invalid baudrate"),
        ("u.deinit()\rtry:\r u.baudrate\rexcept ValueError as e:\r print(e)\r",
         "Object has been deinitialized and can no longer be used. Create a new object."),
        ("t = touchio.TouchIn(board.P0_5); t.threshold = t.raw_value; print(t.value); t.threshold = 0; "
         "print(t.value)", "False\r\nTrue"),
        ("try:\r t.threshold = 65536\rexcept ValueError as e:\r print(e)\r", "threshold must be 0-65535"),
    ]:
        out = board.paste(line.replace("\r", "\n")) if "\r" in line else board.exec(line)
        got = out.rsplit("=== \r\n", 1)[-1].strip()
        assert got == want, (line, got)


def boot_board(boot):
    """A board whose drive holds this boot.py, at the REPL prompt after it ran."""
    folder = tempfile.mkdtemp(prefix="members-")
    image = os.path.join(folder, "flash.bin")
    b = tovrin_board.Board(flash=image, virtual=True)
    b.power_on()
    assert b.wait_serial("Press any key", 60000)
    b.power_off()
    b.close()
    path = os.path.join(folder, "boot.py")
    with open(path, "w") as f:
        f.write(boot)
    subprocess.run(["mcopy", "-o", "-i", "%s@@%d" % (image, FS_OFFSET), path, "::boot.py"],
                   check=True, capture_output=True)
    b = tovrin_board.Board(flash=image, virtual=True)
    b.power_on()
    b.repl(timeout_ms=60000)
    return b, folder


def test_published_after_boot_py():
    # boot.py sees usb_cdc's and usb_hid's choice at once; usb_midi.ports follows from the
    # next program on. boot_out.txt keeps what boot.py printed.
    b, folder = boot_board(
        "import usb_cdc, usb_hid, usb_midi, storage\n"
        "usb_cdc.enable(console=False, data=True)\n"
        "usb_hid.enable((usb_hid.Device.MOUSE,))\n"
        "usb_midi.disable()\n"
        "print(usb_cdc.console, usb_cdc.data, [d.usage for d in usb_hid.devices], len(usb_midi.ports))\n")
    try:
        out = b.exec("print(open('/boot_out.txt').read())")
        assert "None <Serial> [2] 2" in out, out
        out = b.exec("import usb_cdc, usb_hid, usb_midi; "
                     "print(usb_cdc.console, usb_cdc.data, [d.usage for d in usb_hid.devices], usb_midi.ports)")
        assert "None <Serial> [2] ()" in out, out
    finally:
        b.close()
        shutil.rmtree(folder, ignore_errors=True)
