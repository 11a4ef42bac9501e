# onewireio against two attached thermometers (search, match, convert, scratchpad CRCs)
# and touchio against a touch pad whose touch the outside sets.

ONEWIRE_LIB = """
import board, onewireio
def crc8(data):
    crc = 0
    for b in data:
        for i in range(8):
            mix = (crc ^ b) & 1
            crc >>= 1
            if mix: crc ^= 0x8C
            b >>= 1
    return crc
def wbyte(ow, v):
    for i in range(8): ow.write_bit((v >> i) & 1)
def rbyte(ow):
    v = 0
    for i in range(8):
        if ow.read_bit(): v |= 1 << i
    return v
def search(ow):
    roms, last, rom = [], -1, [0] * 64
    while True:
        if ow.reset(): return roms
        wbyte(ow, 0xF0)
        fork = -1
        for i in range(64):
            a = ow.read_bit(); b = ow.read_bit()
            if a and b: return roms
            if a != b: bit = a
            else:
                bit = rom[i] if i < last else (1 if i == last else 0)
                if not bit: fork = i
            rom[i] = bit; ow.write_bit(bit)
        roms.append(bytes(sum(rom[j * 8 + k] << k for k in range(8)) for j in range(8)))
        last = fork
        if last < 0: return roms
def temperature(ow, rom):
    ow.reset(); wbyte(ow, 0x55)
    for b in rom: wbyte(ow, b)
    wbyte(ow, 0x44)
    while not ow.read_bit(): pass
    ow.reset(); wbyte(ow, 0x55)
    for b in rom: wbyte(ow, b)
    wbyte(ow, 0xBE)
    sp = bytes(rbyte(ow) for _ in range(9))
    t = sp[0] | sp[1] << 8
    if t & 0x8000: t -= 0x10000
    return t / 16, crc8(sp[:8]) == sp[8]
"""


def run(board, code, timeout_ms=60000):
    out = board.paste(code, timeout_ms=timeout_ms)
    return out.rsplit("=== \r\n", 1)[-1]


def test_onewire_search_two_thermometers(board):
    board.attach("onewire:pin=P1_12,serial=0x0000A1B2C3D4,temp=21.5")
    board.attach("onewire:pin=P1_12,serial=0x00001234ABCD,temp=-10.25")
    run(board, ONEWIRE_LIB)
    out = run(board,
        "ow = onewireio.OneWire(board.P1_12)\n"
        "roms = search(ow)\n"
        "print(len(roms), [r.hex() for r in roms], [crc8(r[:7]) == r[7] for r in roms])\n"
        "print([temperature(ow, r) for r in roms])\n")
    lines = out.split("\r\n")
    assert lines[0].startswith("2 ") and lines[0].endswith("[True, True]"), out
    roms = eval(lines[0][2:lines[0].index("]") + 1])
    assert {r[:14] for r in roms} == {"28d4c3b2a10000", "28cdab34120000"}, roms
    assert lines[1] in ("[(21.5, True), (-10.25, True)]", "[(-10.25, True), (21.5, True)]"), lines[1]
    # A new temperature from outside shows after the next conversion.
    board.device_set("onewire0", temperature=30.0)
    out = run(board, "print(sorted(temperature(ow, r)[0] for r in roms))\n")
    assert out == "[-10.25, 30.0]\r\n", out
    # No device on a bus: reset reports it.
    out = run(board, "ow.deinit()\now2 = onewireio.OneWire(board.P1_13)\nprint(ow2.reset(), ow.__class__.__name__)\n"
                     "try:\n    ow.reset()\nexcept ValueError as e:\n    print(e)\n")
    assert out == "True OneWire\r\nObject has been deinitialized and can no longer be used. Create a new object.\r\n", out


def test_touch_seen_and_released(board):
    board.attach("touch:pin=P0_10,idle=40,touched=160")
    board.attach("touch:pin=P0_11,pull=up,idle=30,touched=90")
    out = run(board,
        "import board, touchio, digitalio\n"
        "t = touchio.TouchIn(board.P0_10)\n"
        "u = touchio.TouchIn(board.P0_11, pull=digitalio.Pull.UP)\n"
        "print(t.raw_value, t.threshold, t.value, u.value)\n")
    raw, threshold, value, uval = out.split()
    # Ten cycles of about 40 reads each; the threshold is 5 % and 100 above the reading.
    assert 350 <= int(raw) <= 420 and int(threshold) == int(int(raw) * 1.05 + 100), out
    assert value == "False" and uval == "False", out
    board.device_set("touch0", touched=True)
    assert board.exec("print(t.value, t.raw_value > t.threshold, u.value)") == "True True False\r\n"
    board.device_set("touch1", touched=True)
    assert board.exec("print(u.value)") == "True\r\n"
    board.device_set("touch0", touched=False)
    assert board.exec("print(t.value)") == "False\r\n"
    out = board.exec("t.threshold = 65535; print(t.threshold, t.value)")
    assert out == "65535 False\r\n", out
    out = run(board,
        "for v in (-1, 65536):\n"
        "    try:\n        t.threshold = v\n    except ValueError as e:\n        print(e)\n"
        "t.deinit()\n"
        "try:\n    t.value\nexcept ValueError as e:\n    print(e)\n"
        "t = touchio.TouchIn(board.P0_10); print('again', t.value)\n")
    assert out == ("threshold must be 0-65535\r\nthreshold must be 0-65535\r\n"
                   "Object has been deinitialized and can no longer be used. Create a new object.\r\nagain False\r\n"), out


def test_touch_pad_without_resistor(board):
    # A bare pin never drains: the constructor refuses it and leaves the pin free.
    out = run(board,
        "import board, touchio, digitalio\n"
        "for pull in (None, digitalio.Pull.UP):\n"
        "    try:\n        touchio.TouchIn(board.P0_12, pull)\n    except ValueError as e:\n        print(e)\n"
        "d = digitalio.DigitalInOut(board.P0_12); print('free')\n")
    assert out == ("No pulldown on pin; 1Mohm recommended\r\nNo pullup on pin; 1Mohm recommended\r\nfree\r\n"), out
