# Attaching devices from outside: tovrin's --device, the device file next to the flash
# image, the attach command and its refusals, setting values.
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "sim"))
from tovrin_board import Board, BoardError  # noqa: E402


def test_command_line_and_device_file():
    with open("board.bin.devices", "w") as f:
        f.write("# devices of this board\n\neeprom:addr=0x51\n  uart:n=0,peer=loopback\n")
    with Board(flash="board.bin", extra_args=["--device", "sensor:addr=0x41,temp=-5"]) as b:
        assert b.devices() == ["i2c0", "i2c1", "uart0"], b.devices()
        b.power_on()
        b.repl(60000)
        out = b.exec("import board, busio; i = busio.I2C(board.P2_8, board.P2_7); i.try_lock(); print(i.scan())")
        assert out.endswith("[65, 81]\r\n"), out
        out = b.exec("m = bytearray(2); i.writeto(0x41, bytes([1, 1])); i.writeto_then_readfrom(0x41, bytes([2]), m); print(m)")
        assert out == "bytearray(b'\\xfe\\x0c')\r\n", out   # -5.00 degC is -500
    with open("bad.bin.devices", "w") as f:
        f.write("sensor\nsensor:addr=1\n")
    try:
        Board(flash="bad.bin")
        raise AssertionError("a bad device file was accepted")
    except BoardError as e:
        assert "bad.bin.devices:2: addr must be an I2C address 0x08-0x77" in str(e), e
    help_text = subprocess.run([os.environ.get("TOVRIN", "build/tovrin"), "--help"], capture_output=True, text=True).stdout
    assert "--device DESC" in help_text and "--vcd FILE=PINS" in help_text, help_text


def test_attach_refusals_and_values(board):
    bad = [
        ("bogus", "unknown device kind 'bogus'"),
        ("sensor:addr=0x200", "addr must be an I2C address"),
        ("sensor:colour=red", "unknown key 'colour'"),
        ("sensor:addr", "is not key=value"),
        ("touch", "touch needs pin=PIN"),
        ("onewire:pin=P9_1", "unknown pin 'P9_1'"),
        ("uart:n=4", "n must be 0-3"),
        ("uart:n=1,peer=modem", "peer must be loopback, pty or script"),
        ("uart:n=1,peer=script", "needs reply="),
        ("spiflash:cpha=2", "cpha must be 0 or 1"),
    ]
    for desc, msg in bad:
        try:
            board.attach(desc)
            raise AssertionError("accepted " + desc)
        except BoardError as e:
            assert msg in str(e), (desc, str(e))
    assert board.devices() == []
    assert board.attach("sensor") == "i2c0"
    try:
        board.attach("sensor:addr=0x40")
        raise AssertionError("two devices at one address")
    except BoardError as e:
        assert "is taken" in str(e), e
    for fields, msg in [
        (dict(id="i2c7", temperature=1), "no attached device 'i2c7'"),
        (dict(id="i2c0", touched=True), "is not a touch pad"),
        (dict(id="i2c0", temperature="hot"), "'temperature' must be"),
        (dict(id="i2c0"), "nothing to set"),
    ]:
        try:
            board.request("device_set", **fields)
            raise AssertionError(fields)
        except BoardError as e:
            assert msg in str(e), (fields, str(e))
    board.device_set("i2c0", temperature=-12.5, humidity=99.5)
    out = board.exec("import board, busio; i = busio.I2C(board.P2_8, board.P2_7); i.try_lock(); i.writeto(0x40, bytes([1, 1])); m = bytearray(4); i.writeto_then_readfrom(0x40, bytes([2]), m); print(m.hex())")
    assert out.endswith("fb1e26de\r\n"), out   # -1250 and 9950
    assert board.exec("print(1 + 1)") == "2\r\n"
