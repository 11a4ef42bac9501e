# busio and bitbangio against the attached device models: the same results over the
# chip's controllers and over bit-banged pins, scans, missing acknowledges, the EEPROM's
# page writes, the SPI flash's commands, and the throughput a program reaches.
import time

DEVICES = ["sensor:addr=0x40,temp=23.45,humidity=56.78", "eeprom:addr=0x50", "spiflash"]

SETUP = """
import board, busio, bitbangio, digitalio, time
def hw_i2c(): return busio.I2C(board.P2_8, board.P2_7, frequency=400000)
def bb_i2c(): return bitbangio.I2C(board.P2_8, board.P2_7, frequency=100000)
def hw_spi(): return busio.SPI(board.P2_29, board.P2_28, board.P2_27)
def bb_spi(): return bitbangio.SPI(board.P2_29, board.P2_28, board.P2_27)
cs = digitalio.DigitalInOut(board.P2_26); cs.switch_to_output(True)
def xfer(spi, out, n=0):
    cs.value = False
    spi.write(bytes(out))
    r = bytearray(n)
    if n: spi.readinto(r)
    cs.value = True
    return r
def flash_wait(spi):
    while xfer(spi, [5], 1)[0] & 1: time.sleep(0.001)
"""

I2C_WORK = """
i2c = {make}()
_ = i2c.try_lock()
found = i2c.scan()
ident = bytearray(1); i2c.writeto_then_readfrom(0x40, bytes([0]), ident)
i2c.writeto(0x40, bytes([1, 1]))
m = bytearray(4); i2c.writeto_then_readfrom(0x40, bytes([2]), m)
t = (m[0] << 8 | m[1]) / 100; h = (m[2] << 8 | m[3]) / 100
i2c.writeto(0x50, bytes([0x01, 0x1C]) + b'{tag}WRAPS')
time.sleep(0.006)
page = bytearray(32); i2c.writeto_then_readfrom(0x50, bytes([0x01, 0x00]), page)
try:
    i2c.writeto(0x33, b'x'); nack = 'none'
except OSError as e:
    nack = e.args[0]
try:
    i2c.readfrom_into(0x34, bytearray(2)); nack2 = 'none'
except OSError as e:
    nack2 = e.args[0]
i2c.unlock(); i2c.deinit()
print(found, hex(ident[0]), t, h, bytes(page[:8]), bytes(page[28:]), nack, nack2)
"""


def run(board, code, timeout_ms=60000):
    """Runs a block in paste mode; returns what it printed (after the echo)."""
    out = board.paste(code, timeout_ms=timeout_ms)
    return out.rsplit("=== \r\n", 1)[-1]


def run_i2c(board, make, tag):
    return run(board, I2C_WORK.format(make=make, tag=tag))


def test_i2c_same_through_controller_and_bitbang(board):
    for desc in DEVICES:
        board.attach(desc)
    board.paste(SETUP)
    hw = run_i2c(board, "hw_i2c", "H")
    bb = run_i2c(board, "bb_i2c", "B")
    # The sensor's registers, the EEPROM write wrapping inside its 32-byte page, the
    # errors of absent addresses (the controller reports EIO; the bit-banged bus ENODEV
    # for an unanswered address).
    assert hw == "[64, 80] 0xb7 23.45 56.78 b'PS\\xff\\xff\\xff\\xff\\xff\\xff' b'HWRA' 5 5\r\n", hw
    assert bb == hw.replace("HWRA", "BWRA").replace(" 5 5", " 19 19"), bb
    mem = board.device_memory("i2c1", 0x100, 32)
    assert mem[:2] == b"PS" and mem[28:] == b"BWRA", mem


SPI_WORK = """
spi = {make}()
_ = spi.try_lock()
spi.configure(baudrate=4000000, polarity={pol}, phase={pha})
ident = xfer(spi, [0x9F], 3)
_ = xfer(spi, [0x06]); _ = xfer(spi, [0x20, 0, 0x10, 0]); flash_wait(spi)
_ = xfer(spi, [0x06]); _ = xfer(spi, [0x02, 0, 0x10, 0xF8] + list(b'{tag}-page-wraps')); flash_wait(spi)
back = xfer(spi, [0x03, 0, 0x10, 0xF8], 8) + xfer(spi, [0x0B, 0, 0x10, 0x00, 0], 8)
spi.unlock(); spi.deinit()
print(ident.hex(), bytes(back))
"""


def spi_modes(board, cpha):
    # The controller talks to the flash in every mode; the bit-banged bus in the modes of
    # the phase the flash samples with (its clock polarity comes from the idle level).
    board.attach("spiflash:cpha=%d" % cpha)
    board.paste(SETUP)
    for mode in range(4):
        makes = ["hw_spi"] + (["bb_spi"] if (mode & 1) == cpha else [])
        for make in makes:
            tag = "%s%d" % (make[0], mode)
            out = run(board, SPI_WORK.format(make=make, pol=mode >> 1, pha=mode & 1, tag=tag))
            # Read back twice (plain and fast read); the program wraps in its page.
            want = "5a4012 b'%s-page-wraps\\xff\\xff\\xff'\r\n" % tag
            assert out == want, (mode, make, out)
            assert board.device_memory("spi", 0x10F8, 8) == tag.encode() + b"-page-"
            assert board.device_memory("spi", 0x1000, 8) == b"wraps\xff\xff\xff"


def test_spi_flash_phase_0(board):
    spi_modes(board, 0)


def test_spi_flash_phase_1(board):
    spi_modes(board, 1)


def test_throughput_and_large_read(board):
    for desc in DEVICES:
        board.attach(desc)
    board.paste(SETUP)
    run(board,
        "def rate(f, n):\n"
        "    t = time.monotonic_ns(); f(); return n * 1000000000 // (time.monotonic_ns() - t)\n"
        "big = bytearray(65536)\n"
        "s = hw_spi(); _ = s.try_lock(); s.configure(baudrate=24000000)\n"
        "def rd():\n    cs.value = False; s.write(bytes([3, 0, 0, 0])); s.readinto(big); cs.value = True\n"
        "r_spi = rate(rd, 65536)\n"
        "i = hw_i2c(); _ = i.try_lock(); blk = bytearray(4096)\n"
        "r_i2c = rate(lambda: i.writeto_then_readfrom(0x50, bytes([0, 0]), blk), 4096)\n"
        "i.deinit()\n"
        "b = bb_i2c(); _ = b.try_lock(); blk2 = bytearray(512)\n"
        "r_bbi2c = rate(lambda: b.writeto_then_readfrom(0x50, bytes([0, 0]), blk2), 512)\n"
        "b.deinit(); freq = s.frequency; s.deinit()\n"
        "bs = bb_spi(); _ = bs.try_lock(); bs.configure(baudrate=1000000); blk3 = bytearray(2048)\n"
        "def rd2():\n    cs.value = False; bs.write(bytes([3, 0, 0, 0])); bs.readinto(blk3); cs.value = True\n"
        "r_bbspi = rate(rd2, 2048)\n"
        "bs.deinit()\n", timeout_ms=120000)
    out = board.exec("print(freq, r_spi, r_i2c, r_bbi2c, r_bbspi)")
    assert "Traceback" not in out, (out, board.exec("print(1)"))
    freq, r_spi, r_i2c, r_bbi2c, r_bbspi = (int(x) for x in out.split())
    print("    board-time throughput (bytes/s): SPI at %d Hz %d, I2C at 400 kHz %d, "
          "bit-banged I2C at 100 kHz %d, bit-banged SPI at 1 MHz %d" % (freq, r_spi, r_i2c, r_bbi2c, r_bbspi))
    assert freq <= 24000000 and r_spi > freq / 8 * 0.8, (freq, r_spi)
    assert 30000 < r_i2c < 400000 / 9, r_i2c
    assert 1000 < r_bbi2c < 100000 / 9, r_bbi2c
    assert 10000 < r_bbspi < 1000000 / 8, r_bbspi
    # Host time of the simulated 64 KiB read.
    t = time.perf_counter()
    board.exec("rd2 = None; cs.value = False; s = hw_spi(); s.try_lock(); s.configure(baudrate=24000000); s.write(bytes([3, 0, 0, 0])); s.readinto(big); cs.value = True; s.deinit()")
    host = time.perf_counter() - t
    print("    host time of a 64 KiB SPI flash read (with its REPL line): %.3f s" % host)
    assert host < 5, host
