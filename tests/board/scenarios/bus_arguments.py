# The argument names, positions and defaults of the transfer methods, probe and configure(), alike
# on the chip's buses and the bit-banged ones: what each method takes and what it refuses.

SETUP = """
import board, busio, bitbangio
def err(f):
    try:
        r = f(); return 'ok %r' % (r,)
    except Exception as e:
        return '%s: %s' % (type(e).__name__, e)
"""

I2C_CASES = [
    ("(b.probe(0x40), b.probe(0x41), b.scan())", "ok (True, False, [64])"),
    ("b.probe('x')", "TypeError: can't convert str to int"),
    ("b.readfrom_into(0x40, bytearray(2), start=1, end=2)", "ok None"),
    ("b.readfrom_into(buffer=bytearray(1), address=0x40)", "ok None"),
    ("b.readfrom_into(0x40, bytearray(2), write_value=1)", "TypeError: unexpected keyword argument 'write_value'"),
    ("b.readfrom_into(0x40, bytearray(2), 1)", "TypeError: extra positional arguments given"),
    ("b.readfrom_into(0x40)", "TypeError: 'buffer' argument required"),
    ("b.writeto(0x40, b'\\x01\\x01\\xff', end=-1)", "ok None"),
    ("b.writeto(0x40, b'a', in_start=0)", "TypeError: unexpected keyword argument 'in_start'"),
    ("b.writeto_then_readfrom(0x40, b'\\x00\\x09', bytearray(2), out_end=1, in_start=1)", "ok None"),
    ("b.writeto_then_readfrom(0x40, b'a', bytearray(1), start=0)", "TypeError: unexpected keyword argument 'start'"),
    ("b.writeto_then_readfrom(0x40, b'a')", "TypeError: 'in_buffer' argument required"),
]

SPI_CASES = [
    ("s.write(b'ab', start=1)", "ok None"),
    ("s.write(b'a', write_value=1)", "TypeError: unexpected keyword argument 'write_value'"),
    ("s.write(b'a', 0)", "TypeError: extra positional arguments given"),
    ("s.readinto(bytearray(2), end=1, write_value=0xFF)", "ok None"),
    ("s.readinto(bytearray(1), address=1)", "TypeError: unexpected keyword argument 'address'"),
    ("s.readinto()", "TypeError: 'buffer' argument required"),
    ("s.write_readinto(b'ab', bytearray(1), out_start=1)", "ok None"),
    ("s.write_readinto(b'a', bytearray(1), address=0)", "TypeError: unexpected keyword argument 'address'"),
    ("s.write_readinto(out_buffer=b'a')", "TypeError: 'in_buffer' argument required"),
    ("s.configure(polarity=1, phase=1, bits=9)", "ok None"),
    ("s.configure(phase=2)", "ValueError: phase must be 0-1"),
    ("s.configure(1000000)", "TypeError: extra positional arguments given"),
    ("s.configure(mode=0)", "TypeError: unexpected keyword argument 'mode'"),
]


def results(board, cases):
    return [board.exec("print(err(lambda: %s))" % expr).rstrip("\r\n") for expr, _ in cases]


def check_alike(hw, sw, cases):
    for (expr, want), got_hw, got_sw in zip(cases, hw, sw):
        assert got_hw == want and got_sw == want, (expr, got_hw, got_sw, want)


def test_transfer_arguments(board):
    board.attach("sensor:addr=0x40")
    board.attach("sensor:addr=0x40,scl=P1_4,sda=P1_5")
    board.paste(SETUP)
    board.exec("b = busio.I2C(board.P2_8, board.P2_7); b.try_lock()")
    hw = results(board, I2C_CASES)
    board.exec("b.deinit(); b = bitbangio.I2C(board.P1_4, board.P1_5); b.try_lock()")
    sw = results(board, I2C_CASES)
    check_alike(hw, sw, I2C_CASES)
    board.exec("b.deinit(); s = busio.SPI(board.P2_29, board.P2_28, board.P2_27); s.try_lock()")
    hw = results(board, SPI_CASES)
    board.exec("s.deinit(); s = bitbangio.SPI(board.P1_4, board.P1_6, board.P1_5); s.try_lock()")
    sw = results(board, SPI_CASES)
    check_alike(hw, sw, SPI_CASES)
