# The bus waveforms on the pins, recorded into VCD files and decoded by sigrok-cli's
# protocol decoders: the decoded bytes are what the program sent and received, with no
# decoder complaints.
import ast
import os
import shutil
import subprocess

SIGROK = shutil.which("sigrok-cli")


def decode(vcd, decoder, annotations):
    """Annotation texts of one decoder's rows, in order (bit-level rows left out)."""
    r = subprocess.run([SIGROK, "-I", "vcd", "-i", vcd, "-P", decoder, "-A", annotations],
                       capture_output=True, text=True, timeout=120)
    assert r.returncode == 0 and r.stderr == "", (r.returncode, r.stderr)
    lines = [line.split(": ", 1)[1] for line in r.stdout.splitlines()]
    bad = [line for line in lines if "rror" in line or "arning" in line]
    assert not bad, bad
    return lines


def run(board, code, timeout_ms=60000):
    out = board.paste(code, timeout_ms=timeout_ms)
    return out.rsplit("=== \r\n", 1)[-1]


def traced(board, pins, code):
    board.trace_start("trace.vcd", pins)
    out = run(board, code)
    assert board.trace_stop() > 0
    return out


I2C_ANN = "i2c=start:repeat-start:stop:ack:nack:address-read:address-write:data-read:data-write"
I2C_PROGRAM = """
i.writeto(0x50, bytes([0, 0x10, 1, 2, 0xFE]))
try:
    i.writeto(0x33, b'?')
except OSError:
    pass
r = bytearray(3); i.writeto_then_readfrom(0x40, bytes([0]), r)
print(list(r))
"""


def check_i2c(board, make):
    board.exec("import board, busio, bitbangio; i = %s(board.P2_8, board.P2_7, frequency=100000); i.try_lock()" % make)
    out = traced(board, "SCL=P2_8,SDA=P2_7", I2C_PROGRAM)
    got = ast.literal_eval(out.strip())
    ann = [a for a in decode("trace.vcd", "i2c:scl=SCL:sda=SDA", I2C_ANN) if a not in ("Read", "Write")]
    want = (["Start", "Address write: 50", "ACK"]
            + sum([["Data write: %02X" % v, "ACK"] for v in (0, 0x10, 1, 2, 0xFE)], []) + ["Stop"]
            + ["Start", "Address write: 33", "NACK", "Stop"]
            + ["Start", "Address write: 40", "ACK", "Data write: 00", "ACK"])
    # Both turn the bus round with a repeated start.
    want += ["Start repeat"]
    want += ["Address read: 40", "ACK"] + ["Data read: %02X" % v for v in got[:1]] + ["ACK"]
    want += ["Data read: %02X" % got[1], "ACK", "Data read: %02X" % got[2], "NACK", "Stop"]
    assert got == [0xB7, 0, 0x08] and ann == want, (got, ann)


def test_i2c_controller_and_bitbang(board):
    board.attach("sensor:addr=0x40")
    board.attach("eeprom:addr=0x50")
    check_i2c(board, "busio.I2C")
    board.exec("i.deinit(); import time; time.sleep(0.01)")
    check_i2c(board, "bitbangio.I2C")


def test_spi_four_modes(board):
    board.attach("spiflash:cpha=0")
    run(board, "import board, busio, bitbangio, digitalio\n"
               "cs = digitalio.DigitalInOut(board.P2_26); cs.switch_to_output(True)\n")
    for mode in range(4):
        for make in ("busio.SPI",) + (("bitbangio.SPI",) if mode in (0, 2) else ()):
            out = traced(board, "SCK=P2_29,MOSI=P2_28,MISO=P2_27,CS=P2_26",
                "s = %s(board.P2_29, board.P2_28, board.P2_27); _ = s.try_lock()\n"
                "s.configure(baudrate=2000000, polarity=%d, phase=%d)\n"
                "r = bytearray(6); cs.value = False; s.write_readinto(bytes([0x9F, 0x55, 0xAA, 0, 1, 0x80]), r); cs.value = True\n"
                "s.deinit(); print(list(r))\n" % (make, mode >> 1, mode & 1))
            got = ast.literal_eval(out.strip())
            dec = "spi:clk=SCK:mosi=MOSI:miso=MISO:cs=CS:cpol=%d:cpha=%d" % (mode >> 1, mode & 1)
            mosi = decode("trace.vcd", dec, "spi=mosi-data")
            miso = decode("trace.vcd", dec, "spi=miso-data")
            assert mosi == ["9F", "55", "AA", "00", "01", "80"], (mode, make, mosi)
            assert miso == ["%02X" % v for v in got] and got[1:4] == [0x5A, 0x40, 0x12], (mode, make, miso, got)


def test_uart_rates_and_framings(board):
    board.attach("uart:n=0,peer=loopback")
    board.exec("import board, busio")
    for baud, parity, stop in ((9600, None, 1), (57600, "EVEN", 1), (115200, "ODD", 2), (921600, None, 2)):
        par = "busio.UART.Parity." + parity if parity else "None"
        out = traced(board, "TX=P2_12,RX=P2_11",
            "u = busio.UART(board.P2_12, board.P2_11, baudrate=%d, parity=%s, stop=%d)\n"
            "_ = u.write(b'Tovrin\\x00\\xff\\n'); print(list(u.read(9))); u.deinit()\n" % (baud, par, stop))
        got = ast.literal_eval(out.strip())
        dec = "uart:tx=TX:rx=RX:baudrate=%d:parity=%s:stop_bits=%d.0" % (baud, (parity or "none").lower(), stop)
        tx = decode("trace.vcd", dec, "uart=tx-data")
        rx = decode("trace.vcd", dec, "uart=rx-data")
        sent = list(b"Tovrin\x00\xff\n")
        assert tx == ["%02X" % v for v in sent] and rx == tx and got == sent, (baud, tx, rx, got)


ONEWIRE = """
import board, onewireio
ow = onewireio.OneWire(board.P1_12)
def wbyte(v):
    for i in range(8): ow.write_bit((v >> i) & 1)
def rbyte():
    return sum(ow.read_bit() << i for i in range(8))
def search():
    roms, last, rom = [], -1, [0] * 64
    while True:
        _ = ow.reset(); wbyte(0xF0); fork = -1
        for i in range(64):
            a = ow.read_bit(); b = ow.read_bit()
            if a != b: bit = a
            else:
                bit = rom[i] if i < last else (1 if i == last else 0)
                if not bit: fork = i
            rom[i] = bit; ow.write_bit(bit)
        roms.append(bytes(sum(rom[j * 8 + k] << k for k in range(8)) for j in range(8)))
        last = fork
        if last < 0: return roms
"""


def test_onewire_reset_search_read(board):
    board.attach("onewire:pin=P1_12,serial=0x0000A1B2C3D4")
    board.attach("onewire:pin=P1_12,serial=0x00001234ABCD")
    run(board, ONEWIRE)
    out = traced(board, "DQ=P1_12",
        "roms = search()\n"
        "_ = ow.reset(); wbyte(0x55)\nfor b in roms[0]: wbyte(b)\nwbyte(0xBE); sp = [rbyte() for _ in range(9)]\n"
        "print(([r.hex() for r in roms], sp))\n")
    assert out.count("\r\n") == 1, out
    roms, sp = ast.literal_eval(out.strip())
    ann = decode("trace.vcd", "onewire_link:owr=DQ,onewire_network", "onewire_network")
    roms_le = ["0x" + bytes.fromhex(r)[::-1].hex() for r in roms]
    want = []
    for r in roms_le:
        want += ["Reset/presence: true", "ROM command: 0xf0 'Search ROM'", "ROM: " + r]
    want += ["Reset/presence: true", "ROM command: 0x55 'Match ROM'", "ROM: " + roms_le[0]]
    want += ["Data: 0xbe"] + ["Data: 0x%02x" % v for v in sp]
    assert len(roms) == 2 and ann == want, (roms, sp, ann)


def test_vcd_from_the_pin_log(board):
    # The Python client writes a VCD from the pin log too (short captures need no trace).
    import tovrin_board
    board.attach("sensor:addr=0x40")
    board.exec("import board, bitbangio; b = bitbangio.I2C(board.P1_4, board.P1_5, frequency=50000); b.try_lock()")
    board.attach("sensor:addr=0x41,scl=P1_4,sda=P1_5")
    board.pin_log()
    board.exec("b.writeto(0x41, bytes([0x06]))")
    tovrin_board.write_vcd("log.vcd", board.pin_log(), {"SCL": "P1_4", "SDA": "P1_5"})
    ann = [a for a in decode("log.vcd", "i2c:scl=SCL:sda=SDA", I2C_ANN) if a not in ("Read", "Write")]
    assert ann == ["Start", "Address write: 41", "ACK", "Data write: 06", "ACK", "Stop"], ann
