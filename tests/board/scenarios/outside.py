# The outside interface itself: instances, power and resets, flash access and faults,
# determinism, and bad requests.
import os
from tovrin_board import Board, BoardError


def raises(fn, text):
    try:
        fn()
    except BoardError as e:
        assert text in str(e), (text, str(e))
        return
    raise AssertionError("no error, expected %r" % text)


def test_bad_flash_images_are_refused_untouched():
    for size in (0, 1000, (3 << 20) - 1, (3 << 20) + 1):
        path = "bad%d.bin" % size
        with open(path, "wb") as f:
            f.write(b"\x5a" * size)
        raises(lambda: Board(flash=path), "has %d bytes" % size)
        with open(path, "rb") as f:
            assert f.read() == b"\x5a" * size
    os.mkdir("adir")
    raises(lambda: Board(flash="adir"), "not a regular file")
    raises(lambda: Board(usn="1234"), "26 hex digits")


def test_flash_image_persists_and_is_erased_when_new():
    with Board(flash="img.bin") as b:
        assert b.flash_read(0x1000, 4) == b"\xff" * 4
        b.flash_write(0x1000, b"\x12\x34")
    assert os.path.getsize("img.bin") == 3 << 20
    with Board(flash="img.bin") as b:
        assert b.flash_read(0x1000, 3) == b"\x12\x34\xff"
        b.power_on()
        raises(lambda: b.flash_write(0, b"\x00"), "while the board is off")
        raises(lambda: b.flash_erase(), "while the board is off")
        raises(lambda: b.flash_read(3 << 20, 1), "outside")
        b.power_off()
        b.flash_erase(0x1000, 2)
        assert b.flash_read(0x1000, 2) == b"\xff\xff"
        b.request("flash_write", offset=0x1000, text="a\xe9\xff\x00")   # one byte per character
        assert b.flash_read(0x1000, 5) == b"a\xe9\xff\x00\xff"


def test_bad_requests():
    with Board() as b:
        raises(lambda: b.pin("P5_0"), "unknown pin")
        raises(lambda: b.pin("P3_10"), "unknown pin")
        raises(lambda: b.drive("P0_1", 2), "'level' must be")
        raises(lambda: b.reset(), "the board is off")
        raises(lambda: b.write("x"), "the board is off")
        raises(lambda: b.power_off(), "already off")
        b.advance(ms=5)
        raises(lambda: b.run_to(1000), "time cannot run backwards")
        raises(lambda: b.request("advance", ms=-1), "whole number")
        raises(lambda: b.request("advance", ns=2**63), "at most")   # no 292-year run
        raises(lambda: b.request("flash_read", offset=0, length=3 << 21), "outside")
        raises(lambda: b.request("serial_write", hex="abc"), "even number")
        raises(lambda: b.request("flash_write", offset=0, text="ok\u0100"), "above code point 255")
        raises(lambda: b.request("flash_write", offset=0, text="\U0001f600"), "above code point 255")
        raises(lambda: b.request("nosuch"), "unknown command")
        raises(lambda: b.request("flash_fault", fail="sometimes"), "'fail' must be")
        b.proc.stdin.write("{not json\n\n[1,2]\n")
        b.proc.stdin.flush()
        for _ in range(2):
            assert '"ok":false' in b.proc.stdout.readline()
        b.power_on()   # still alive and serving
        assert b.info()["powered"]


def test_reset_causes_and_what_survives():
    with Board() as b:
        b.power_on()
        b.repl()
        b.exec("import microcontroller")
        b.reset()
        b.repl()
        b.write("import microcontroller; microcontroller.reset()\r")
        assert b.wait_serial("Press any key", timeout_ms=20000)
        b.brownout()
        b.power_off()
        b.power_on()
        causes = [r["cause"] for r in b.resets()]
        assert causes == ["power_on", "reset_pin", "system_reset", "brownout", "power_on"], causes
        # The saved word (just past the static data) survives a reset, not a power cycle.
        b.repl()
        b.exec("import microcontroller")
        b.exec("microcontroller.on_next_reset(microcontroller.RunMode.SAFE_MODE)")
        b.reset()
        assert b.wait_serial("safe mode", timeout_ms=20000)
        b.power_off()
        b.power_on()
        b.repl()
        assert "safe mode" not in b.read()


def test_power_cut_during_a_flash_operation():
    with Board() as b:
        b.power_on()
        b.repl()
        before = b.flash_stats()["operations"]
        b.flash_fault(cut_power_at=3)
        b.write("import storage; storage.erase_filesystem()\r")   # rewrites the drive
        b.advance(ms=5000)
        assert not b.info()["powered"]
        assert b.flash_stats()["operations"] == before + 3
        assert [r["cause"] for r in b.resets()] == ["power_on"]   # a cut is not a reset
        b.power_on()
        assert b.resets()[0]["cause"] == "power_on"


def test_virtual_time_is_deterministic():
    def run():
        with Board(seed=7) as b:
            b.power_on()
            b.repl()
            out = b.exec("import os, time; t = time.monotonic_ns(); x = sum(range(5000)); print(os.urandom(4).hex(), time.monotonic_ns() - t)")
            return out, b.now_ns()
    assert run() == run()


def test_real_time_board_idles_without_cpu():
    import time
    with Board(virtual=False) as b:
        b.power_on()
        b.advance(ms=300)
        def cpu():
            total = 0
            for pid in os.listdir("/proc"):
                if not pid.isdigit():
                    continue
                try:
                    with open("/proc/%s/stat" % pid) as f:
                        st = f.read().rsplit(")", 1)[1].split()
                    with open("/proc/%s/cmdline" % pid) as f:
                        cmd = f.read()
                except OSError:
                    continue
                if "--firmware" in cmd and int(st[1]) == b.proc.pid:
                    total += int(st[11]) + int(st[12])
            return total
        c0, t0 = cpu(), time.time()
        time.sleep(1.0)
        used = (cpu() - c0) / os.sysconf("SC_CLK_TCK") / (time.time() - t0)
        assert used < 0.05, used
