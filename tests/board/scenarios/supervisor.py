"""The run cycle seen from outside: boards in virtual time driven through the outside
interface (console, reset button, pins, flash image); files are put on the drive with
mtools while the board is off.
"""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import tovrin_board

FS_OFFSET = 0x2E0000          # the drive's FAT volume inside the flash image
FLASH_SIZE = 3 * 1024 * 1024
MS = 1000000


class Board(tovrin_board.Board):
    """A board that keeps what it has shown since the last take()."""

    def __init__(self, image):
        super().__init__(flash=image, virtual=True)
        self.out = ""

    def cmd(self, name, **args):
        return self.request(name, **args)

    def now_ms(self):
        return self.now_ns() / MS

    def wait_for(self, text, timeout_ms=30000):
        """Runs until the console has shown text; returns everything shown so far."""
        found = self.wait_serial(text, timeout_ms)
        self.out += self.read()
        if not found:
            raise AssertionError("never saw %r; console:\n%r" % (text, self.out))
        return self.out

    def send(self, text):
        self.write(text)

    def take(self):
        """The console text since the last take."""
        self.out += self.read()
        text, self.out = self.out, ""
        return text


def plain(text):
    """Console text without the title and line-clear sequences, with LF line ends."""
    text = re.sub(r"\x1b\]0;.*?\x1b\\", "", text)
    text = text.replace("\x1b[2K\x1b[0G", "")
    return text.replace("\r\n", "\n")


class BoardTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="supv-")
        self.image = os.path.join(self.dir, "flash.bin")
        self.board = None

    def tearDown(self):
        if self.board is not None:
            self.board.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def start(self):
        self.board = Board(self.image)
        self.board.cmd("power_on")
        return self.board

    def stop(self):
        self.board.cmd("power_off")
        self.board.close()
        self.board = None

    def fresh_drive(self):
        """Boots a fresh board until its first program has run, then switches it off."""
        if os.path.exists(self.image):
            os.remove(self.image)
        b = self.start()
        b.wait_for("Press any key to enter the REPL")
        self.stop()

    def put(self, name, text):
        path = os.path.join(self.dir, "put.tmp")
        with open(path, "wb") as f:
            f.write(text.encode() if isinstance(text, str) else text)
        subprocess.run(["mcopy", "-o", "-i", "%s@@%d" % (self.image, FS_OFFSET), path, "::" + name],
                       check=True, capture_output=True)

    def get(self, name):
        r = subprocess.run(["mtype", "-i", "%s@@%d" % (self.image, FS_OFFSET), "::" + name],
                           capture_output=True)
        return r.stdout if r.returncode == 0 else None

    def boot_with(self, files):
        """A board whose drive holds these files (code.py etc.), powered on."""
        self.fresh_drive()
        for name, text in files.items():
            self.put(name, text)
        return self.start()


class Boot(BoardTest):
    def test_fresh_board(self):
        b = self.start()
        out = plain(b.wait_for("Press any key to enter the REPL. Use CTRL-D to reload.\r\n"))
        self.assertRegex(out, r"^Zelvar Tovrin \S+ on .*; MAX32690 EvKit with max32690\nBoard ID:max32690evkit\n"
                              r"UID:[0-9A-F]{24}\n")
        self.assertIn("code.py output:\nHello World!\n\nCode done running.\n"
                      "Auto-reload is on. Simply save files over USB to run them or enter REPL to disable.\n\n"
                      "Press any key to enter the REPL. Use CTRL-D to reload.\n", out)
        self.stop()
        listing = subprocess.run(["mdir", "-b", "-i", "%s@@%d" % (self.image, FS_OFFSET), "::"],
                                 capture_output=True, text=True, check=True).stdout.split()
        names = sorted(os.path.basename(n.rstrip("/")) for n in listing)
        self.assertEqual(names, sorted([".fseventsd", ".metadata_never_index", ".Trashes", ".Trash-1000",
                                        "settings.toml", "code.py", "lib", "boot_out.txt"]))
        boot_out = self.get("boot_out.txt").decode()
        self.assertRegex(boot_out, r"^Zelvar Tovrin .*\r\nBoard ID:max32690evkit\r\nUID:[0-9A-F]{24}\r\n$")
        fsck = subprocess.run(["fsck.fat", "-n", "--", "%s" % self.fat_image()], capture_output=True, text=True)
        self.assertEqual(fsck.returncode, 0, fsck.stdout + fsck.stderr)

    def fat_image(self):
        path = os.path.join(self.dir, "fat.img")
        with open(self.image, "rb") as f:
            f.seek(FS_OFFSET)
            data = f.read(FLASH_SIZE - FS_OFFSET)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_boot_out_rewritten_only_when_changed(self):
        self.boot_with({"boot.py": "print('from boot')\n"})
        self.board.wait_for("Press any key")
        self.stop()
        first = self.get("boot_out.txt")
        self.assertTrue(first.endswith(b"boot.py output:\r\nfrom boot\r\n"), first)
        # Same output again: the file is not written (no flash erase at all on that boot).
        b = self.start()
        before = b.flash_stats()["erases"]
        b.wait_for("Press any key")
        self.assertEqual(b.flash_stats()["erases"], before)
        self.stop()
        # Output beyond one block is cut with the marker.
        self.put("boot.py", "print('x' * 600)\n")
        self.start().wait_for("Press any key")
        self.stop()
        long = self.get("boot_out.txt")
        self.assertEqual(len(long), 512 - len("[truncated due to length]") + len("[truncated due to length]\n"))
        self.assertTrue(long.endswith(b"xxx[truncated due to length]\n"))

    def test_program_names(self):
        cases = [
            ({"code.py": "print('code.py')", "main.py": "print('main.py')"}, "code.py output:\ncode.py\n"),
            ({"code.txt": "print('txt')", "code.py": "print('py')"}, "code.txt output:\ntxt\n"),
            ({"code.py": None, "main.py.txt": "print('doubled')"},
             "main.py.txt output:\ndoubled\nWARNING: Your code filename has two extensions\n\nCode done running.\n"),
        ]
        for files, want in cases:
            with self.subTest(files=files):
                self.fresh_drive()
                for name, text in files.items():
                    if text is None:
                        subprocess.run(["mdel", "-i", "%s@@%d" % (self.image, FS_OFFSET), "::" + name], check=True)
                    else:
                        self.put(name, text + "\n")
                out = plain(self.start().wait_for("Press any key"))
                self.assertIn(want, out)
                self.stop()


class Run(BoardTest):
    def test_exception_traceback_status_and_led(self):
        b = self.boot_with({"code.py": "import supervisor\nprint(repr(supervisor.get_previous_traceback()))\n"
                                       "x = 1\nraise ValueError('bad')\n"})
        out = b.wait_for("Press any key")
        p = plain(out)
        self.assertIn("code.py output:\nNone\nTraceback (most recent call last):\n"
                      "  File \"code.py\", line 4, in <module>\nValueError: bad\n\nCode done running.\n", p)
        # The title names the line, the file and the type.
        self.assertIn("\x1b]0;\U0001F40D4@code.py ValueError | ", out.encode("latin-1").decode("utf-8"))
        # Red: two 100 ms flashes 400 ms apart, then 5 s dark; the LED is lit low.
        b.pin_log()
        t0 = b.now_ms()
        b.cmd("advance", ms=12000)
        events = [(t / MS, lvl) for t, pin, lvl in b.pin_log("P2_12")]
        lows = [t for t, lvl in events if lvl == "0"]
        self.assertGreaterEqual(len(lows), 4, events)
        gaps = [round(b2 - a) for a, b2 in zip(lows, lows[1:])]
        self.assertTrue(any(abs(g - 400) <= 2 for g in gaps), gaps)
        self.assertTrue(any(abs(g - 5400) <= 2 for g in gaps), gaps)   # 2 x 400 ms of pattern, 5000 ms dark
        for t, lvl in events:
            if lvl == "0":
                highs = [u for u, l2 in events if l2 != "0" and u > t]
                if highs:
                    self.assertAlmostEqual(highs[0] - t, 100, delta=2)
        # Ctrl-D reloads; the next run sees the stored traceback.
        b.take()
        b.send("\x04")
        out = plain(b.wait_for("Press any key")).replace("\\r\\n", "\\n")
        self.assertIn("soft reboot\n", out)
        self.assertIn("'Traceback (most recent call last):\\n  File \"code.py\", line 4, in <module>\\n"
                      "ValueError: bad\\n'", out)

    def test_green_single_blink_after_success(self):
        b = self.boot_with({"code.py": "pass\n"})
        b.wait_for("Press any key")
        b.pin_log()
        b.cmd("advance", ms=11000)
        lows = [t / MS for t, pin, lvl in b.pin_log("P2_12") if lvl == "0"]
        self.assertGreaterEqual(len(lows), 2)
        self.assertAlmostEqual(lows[1] - lows[0], 5400, delta=2)

    def test_ctrl_c_in_sleep_loop_and_wait(self):
        b = self.boot_with({"code.py": "import time\nprint('sleeping')\ntime.sleep(100)\n"})
        b.wait_for("sleeping")
        b.send("typed ahead\x03")
        out = plain(b.wait_for("Press any key"))
        self.assertIn("KeyboardInterrupt", out)
        b.take()
        # The waiting loop: a key enters the REPL and is not passed on.
        b.send("x")
        b.wait_for(">>> ")
        b.send("while True:\r\npass\r\n\r\n")
        b.cmd("advance", ms=500)
        b.send("\x03")
        out = plain(b.wait_for(">>> ", timeout_ms=5000))
        self.assertIn("KeyboardInterrupt", out)
        self.assertNotIn("typed ahead", out)

    def test_ctrl_c_stops_a_finaliser_that_never_returns(self):
        b = self.boot_with({"code.py": "class Stuck:\n    def __del__(self):\n        print('in del')\n"
                                       "        while True:\n            pass\n"
                                       "s = Stuck()\nprint('done')\n"})
        b.wait_for("in del")
        b.cmd("advance", ms=200)
        b.send("\x03")
        out = plain(b.wait_for("Press any key", timeout_ms=5000))
        self.assertIn("done\n", out)
        b.take()
        b.send("x")   # the board is still serving its console
        b.wait_for(">>> ")

    def test_repl_and_soft_reboot(self):
        b = self.boot_with({"code.py": "import supervisor\nprint('run', supervisor.runtime.run_reason)\n"})
        self.assertIn("run supervisor.RunReason.STARTUP", plain(b.wait_for("Press any key")))
        b.take()
        b.send("\r")
        b.wait_for(">>> ")
        b.send("1+1\r")
        self.assertIn("1+1\r\n2\r\n>>> ", b.wait_for("2\r\n>>> "))
        b.send("\x04")
        out = plain(b.wait_for("Press any key"))
        self.assertIn("soft reboot\ncode.py output:\nrun supervisor.RunReason.REPL_RELOAD\n", out)

    def test_raw_repl_and_raw_paste(self):
        b = self.boot_with({"code.py": "print('main')\n"})
        b.wait_for("Press any key")
        b.send("\r")
        b.wait_for(">>> ")
        b.take()
        b.send("\x01")
        b.wait_for("raw REPL; CTRL-B to exit\r\n>")
        b.take()
        b.send("print(1)\x04")
        self.assertEqual(b.wait_for("\x04>"), "OK1\r\n\x04\x04>")
        b.take()
        b.send("\x05A\x01")
        b.wait_for("R\x01")
        b.cmd("advance", ms=10)
        self.assertEqual(b.take(), "R\x01\x80\x00\x01")
        b.take()
        b.send("print(6*7)\x04")
        self.assertEqual(b.wait_for("\x04>"), "\x0442\r\n\x04\x04>")
        b.take()
        # Ctrl-D on an empty raw line: a soft reboot that keeps the raw prompt (no code.py).
        b.send("\x04")
        out = b.wait_for("raw REPL; CTRL-B to exit\r\n>")
        self.assertIn("OK\r\nsoft reboot\r\n", out)
        self.assertNotIn("main", out)

    def test_next_code_file(self):
        b = self.boot_with({
            "code.py": "import supervisor\nprint('code')\n"
                       "supervisor.set_next_code_file('other.py', sticky_on_success=True)\n",
            "other.py": "print('other')\n",
        })
        b.wait_for("Press any key")
        runs = []
        for _ in range(3):
            b.take()
            b.send("\x04")
            runs.append(plain(b.wait_for("Press any key")))
        self.assertIn("other.py output:\nother\n", runs[0])
        self.assertIn("other.py output:\nother\n", runs[1])   # sticky on success
        b.take()
        # A missing file falls back to the default names.
        b.send("\r")
        b.wait_for(">>> ")
        b.take()
        b.send("import supervisor\rsupervisor.set_next_code_file('gone.py')\r")
        self.assertIn("ValueError: File not found\n", plain(b.wait_for("File not found")))

    def test_supervisor_module(self):
        b = self.boot_with({"code.py": "\n".join([
            "import supervisor",
            "print([k for k in supervisor.__dict__ if not k.startswith('_')])",
            "r = supervisor.runtime",
            "print(r.serial_connected, r.autoreload, r.safe_mode_reason, r.rgb_status_brightness)",
            "try:\n    r.rgb_status_brightness = 256\nexcept ValueError as e:\n    print('VE', e)",
            "t = supervisor.ticks_ms()",
            "print(536805376 <= t < 536805376 + 60000)",
            "try:\n    supervisor.reset_terminal()\nexcept NotImplementedError:\n    print('NIE')",
            "print(supervisor.status_bar.console)",
            "r.autoreload = False",
            "print(r.autoreload)",
        ]) + "\n"})
        out = plain(b.wait_for("Press any key"))
        self.assertIn("['runtime', 'reload', 'RunReason', 'SafeModeReason', 'set_next_code_file', 'ticks_ms', "
                      "'get_previous_traceback', 'get_setting', 'reset_terminal', 'set_usb_identification', "
                      "'status_bar']", out)
        self.assertIn("True True supervisor.SafeModeReason.NONE 255\nVE brightness must be 0-255\nTrue\nNIE\nTrue\n"
                      "False\n", out)
        self.assertIn("Auto-reload is off.\n", out)

    def test_reload_from_program(self):
        b = self.boot_with({"code.py": "import supervisor\nprint('reason', supervisor.runtime.run_reason)\n"
                                       "supervisor.reload()\nprint('not reached')\n"})
        b.wait_for("reason supervisor.RunReason.SUPERVISOR_RELOAD")
        out = plain(b.take())
        self.assertNotIn("not reached", out)
        self.assertNotIn("Press any key", out)


class Settings(BoardTest):
    def test_lookups_and_errors(self):
        b = self.boot_with({
            "settings.toml": b'A = 0x10\nS = "a\\u00e9b"\nF = -inf\nB = false\nW = two words  \nQ = "x" y\n'
                             b'U = \xff\xfe\nV = "\xc3"\nTOVRA_HEAP_START_SIZE = "8192"\n[t]\nC = 1\n',
            "code.py": "\n".join([
                "import os, supervisor",
                "g = supervisor.get_setting",
                "print(g('A'), g('S'), g('F'), g('B'), g('C'), g('C', 5))",
                "print(repr(os.getenv('W')), os.getenv('Q'), os.getenv('S').encode())",
                "for k in ('W', 'Q'):\n    try:\n        g(k)\n    except ValueError as e:\n        print('VE', e)",
                "print('bad utf-8', os.getenv('U', 'dU'), os.getenv('V'))",
            ]) + "\n"})
        out = plain(b.wait_for("Press any key"))
        self.assertIn("An error occurred while retrieving 'TOVRA_HEAP_START_SIZE':\nInvalid format\n", out)
        self.assertIn("16 a\xc3\xa9b -inf False None 5\n'two words' None b'a\\xc3\\xa9b'\nVE Invalid value\n"
                      "VE Invalid value\n", out)
        self.assertIn("bad utf-8 dU None\n", out)

    def test_heap_and_stack_sizes(self):
        prog = "print('heap', len([bytes(100) for i in range(100)]))\n"
        b = self.boot_with({"settings.toml": "TOVRA_HEAP_START_SIZE = 8\nTOVRA_PYSTACK_SIZE = 8\n",
                            "code.py": prog})
        out = plain(b.wait_for("Press any key"))
        self.assertIn("TOVRA_PYSTACK_SIZE = 8 is too small; using 1024 bytes.\n", out)
        self.assertIn("TOVRA_HEAP_START_SIZE = 8 is too small; using 1024 bytes.\n", out)
        self.assertIn("code.py output:\nheap 100\n", out)
        self.stop()
        # Larger than the port heap: the default is used.
        self.put("settings.toml", "TOVRA_HEAP_START_SIZE = 100000000\n")
        out = plain(self.start().wait_for("Press any key"))
        self.assertIn("code.py output:\nheap 100\n", out)


class SafeMode(BoardTest):
    EXPLAIN = "\nYou are in safe mode because:\n%s\nPress reset to exit safe mode.\n"

    def safe_mode_message(self, b):
        out = plain(b.wait_for("Press any key to enter the REPL"))
        out = out.rsplit("code.py output:\n", 1)[-1]   # the boot in safe mode
        self.assertIn("Running in safe mode! Not running saved code.\n", out)
        self.assertNotIn("code.py output", out)
        return out

    def test_reset_button_during_window(self):
        b = self.boot_with({"code.py": "print('hi')\n"})
        b.pin_log()
        b.cmd("advance", ms=500)
        # The window blinks yellow at 4 Hz.
        lows = [t / MS for t, pin, lvl in b.pin_log("P2_12") if lvl == "0"]
        self.assertGreaterEqual(len(lows), 1)
        b.take()
        b.cmd("reset")
        out = self.safe_mode_message(b)
        self.assertIn("Auto-reload is off.\n", out)
        self.assertIn(self.EXPLAIN % "You pressed the reset button during boot.", out)
        # The next reset (after the window) is a normal one.
        b.cmd("reset")
        self.assertIn("code.py output:\nhi\n", plain(b.wait_for("Press any key")))

    def test_reasons_from_programs(self):
        cases = [
            ({"code.py": "import microcontroller\nmicrocontroller.on_next_reset(microcontroller.RunMode.SAFE_MODE)\n"
                         "microcontroller.reset()\n"},
             "The `microcontroller` module was used to boot into safe mode."),
            # Enabling interrupts more often than they were disabled.
            ({"code.py": "import microcontroller\nmicrocontroller.disable_interrupts()\n"
                         "microcontroller.enable_interrupts()\nprint('paired')\nmicrocontroller.enable_interrupts()\n"},
             "Tovrin core code crashed hard. Whoops!\nInterrupt error.\n"
             "Please file an issue with your program at https://tovrin.example.org/issues."),
        ]
        for files, text in cases:
            with self.subTest(text=text):
                b = self.boot_with(files)
                out = self.safe_mode_message(b)
                self.assertIn(self.EXPLAIN % text, out)
                self.stop()

    def test_safemode_py_error(self):
        b = self.boot_with({
            "code.py": "import microcontroller\nmicrocontroller.on_next_reset(microcontroller.RunMode.SAFE_MODE)\n"
                       "microcontroller.reset()\n",
            "safemode.py": "import supervisor\nprint('safemode', supervisor.runtime.safe_mode_reason)\n1/0\n",
        })
        out = self.safe_mode_message(b)
        self.assertIn("safemode.py output:\nsafemode supervisor.SafeModeReason.PROGRAMMATIC\n", out)
        self.assertIn("ZeroDivisionError", out)
        self.assertIn(self.EXPLAIN % "Error in safemode.py.", out)



# The scenario runner calls test_* functions: one per test case above.
def _case(cls, name):
    def run():
        t = cls(name)
        result = unittest.TestResult()
        t.run(result)
        problems = result.failures + result.errors
        if problems:
            raise AssertionError(problems[0][1])
    return run


for _cls in (Boot, Run, Settings, SafeMode):
    for _name in dir(_cls):
        if _name.startswith("test_"):
            globals()["test_%s_%s" % (_cls.__name__.lower(), _name[5:])] = _case(_cls, _name)
