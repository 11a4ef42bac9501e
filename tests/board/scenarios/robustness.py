"""Programs that misbehave on purpose: the board survives each with a clear error, keeps
its port heap, and runs the next program normally. Boards run in virtual time; files go
onto the drive with mtools while the board is off.
"""
import os
import re
import shutil
import subprocess
import tempfile

import tovrin_board

FS_OFFSET = 0x2E0000


def plain(text):
    text = re.sub(r"\x1b\]0;.*?\x1b\\", "", text)
    return text.replace("\x1b[2K\x1b[0G", "").replace("\r\n", "\n")


class Drive:
    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="robust-")
        self.image = os.path.join(self.dir, "flash.bin")
        b = tovrin_board.Board(flash=self.image, virtual=True)
        b.power_on()
        assert b.wait_serial("Press any key", 60000)
        b.power_off()
        b.close()

    def put(self, name, text):
        path = os.path.join(self.dir, "put.tmp")
        with open(path, "w") as f:
            f.write(text)
        subprocess.run(["mcopy", "-o", "-i", "%s@@%d" % (self.image, FS_OFFSET), path, "::" + name],
                       check=True, capture_output=True)

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)


# A program whose exception prints differently every time it is printed: the run cycle
# prints it to the console, then twice more to size and fill the stored traceback.
CHANGING_STR = """import supervisor
t = supervisor.get_previous_traceback()
print('previous', None if t is None else len(t))
class E(Exception):
    n = 0
    def __str__(self):
        E.n += 1
        if E.n == %d:
            raise ValueError('no text')
        return 'x' * (E.n * 3000)
raise E()
"""


def test_exception_text_that_changes_between_prints():
    # (print that fails, length the next run sees): growing text is cut to the size
    # first measured; a print that fails midway keeps nothing and leaks nothing.
    sized = len('Traceback (most recent call last):\r\n  File "code.py", line 11, in <module>\r\nE: \n') + 6000
    cases = [(0, sized), (3, None)]
    d = Drive()
    try:
        for failing, want in cases:
            d.put("code.py", CHANGING_STR % failing)
            with tovrin_board.Board(flash=d.image, virtual=True) as b:
                b.power_on()
                assert b.wait_serial("Press any key", 30000)
                b.read()
                used = b.request("memory")["port_heap_used"]
                for _ in range(3):
                    b.write("\x04")
                    assert b.wait_serial("Press any key", 30000)
                    out = plain(b.read())
                    assert "previous %s\n" % want in out, (failing, out[:300])
                    assert "safe mode" not in out, out[-600:]
                # Every run frees what the one before it kept.
                assert b.request("memory")["port_heap_used"] == used
                assert [r["cause"] for r in b.resets()] == ["power_on"]
    finally:
        d.close()


def test_finalisers_run_at_the_end_of_a_program():
    # Objects with __del__ left alive when the program ends are finalised in the clean-up,
    # with the program's names still valid: what they print appears, what they raise is
    # printed, and the board neither crashes nor carries the exception into the next run.
    cases = [
        ("print('bye from', self.name)", "bye from n0\n"),
        ("raise ValueError(self.name)", "in __del__\nValueError: "),
        ("supervisor.reload()", "Code done running.\n"),
        ("open('/code.py').read()", "in __del__\nMemoryError: "),
    ]
    d = Drive()
    try:
        for body, want in cases:
            d.put("code.py", "import supervisor\nprint('run', supervisor.runtime.run_reason)\n"
                             "class A:\n    def __init__(self, n):\n        self.name = 'n%d' % n\n"
                             "    def __del__(self):\n        " + body + "\n"
                             "keep = [A(n) for n in range(3)]\n")
            with tovrin_board.Board(flash=d.image, virtual=True) as b:
                b.power_on()
                assert b.wait_serial("Press any key", 30000)
                out = plain(b.read()).split("Code done running.\n", 1)[-1]
                assert want in out or want == "Code done running.\n", (body, out)
                assert "safe mode" not in out, (body, out)
                b.write("\x04")
                assert b.wait_serial("Press any key", 30000)
                out = plain(b.read())
                assert "run supervisor.RunReason.REPL_RELOAD\n" in out, (body, out)
                assert [r["cause"] for r in b.resets()] == ["power_on"], body
    finally:
        d.close()


def test_file_dates_out_of_range_on_the_disk():
    # Tools that leave a directory entry's date zero (month 0) or a damaged entry (month
    # 15): os.stat carries the fields over instead of reading past the month table.
    import calendar
    import struct
    d = Drive()
    try:
        stamps = {"D0": (0, 0), "D15": ((44 << 9) | (15 << 5) | 1, 0), "OK": ((44 << 9) | (2 << 5) | 29, 0)}
        for name in stamps:
            d.put(name.lower() + ".txt", "x")
        with open(d.image, "r+b") as f:
            f.seek(FS_OFFSET + 0x400)   # the root directory of the drive
            root = bytearray(f.read(128 * 32))
            for e in range(0, len(root), 32):
                base = root[e:e + 8].decode("latin-1").strip()
                if base in stamps:
                    struct.pack_into("<HH", root, e + 22, stamps[base][1], stamps[base][0])
            f.seek(FS_OFFSET + 0x400)
            f.write(root)
        with tovrin_board.Board(flash=d.image, virtual=True) as b:
            b.power_on()
            assert b.wait_serial("Press any key", 30000)
            b.read()
            b.write("\r")
            assert b.wait_serial(">>> ", 5000)
            b.read()
            out = b.exec("import os; print([os.stat(n)[7] for n in ('d0.txt', 'd15.txt', 'ok.txt')])")
        want = [calendar.timegm((1979, 11, 30, 0, 0, 0)), calendar.timegm((2025, 3, 1, 0, 0, 0)),
                calendar.timegm((2024, 2, 29, 0, 0, 0))]
        assert out == "%r\r\n" % want, (out, want)
    finally:
        d.close()
