#!/usr/bin/env python3
"""Drives the zarnik command as a person or a host tool would: keys typed into a
pseudo-terminal, screen bytes read back, and the command line with its exit statuses.

usage: repl_test.py ZARNIK GROUP     (GROUP: friendly, editor, raw, cli)
"""
import os
import pty
import select
import signal
import subprocess
import sys
import tempfile
import time

ZARNIK = None
TIMEOUT = 5.0
OPEN_TERMS = []   # closed after each test, whether it passed or not


class Term:
    """zarnik running on a pseudo-terminal."""

    def __init__(self, *args):
        OPEN_TERMS.append(self)
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                os.execv(ZARNIK, [ZARNIK, *args])
            finally:
                os._exit(127)
        self.out = b""     # everything received
        self.mark = 0      # start of what expect() still searches

    def send(self, data):
        if isinstance(data, str):
            data = data.encode()
        os.write(self.fd, data)

    def _read_some(self, timeout):
        r, _, _ = select.select([self.fd], [], [], timeout)
        if not r:
            return False
        try:
            chunk = os.read(self.fd, 65536)
        except OSError:
            return False
        if not chunk:
            return False
        self.out += chunk
        return True

    def expect(self, want, timeout=TIMEOUT):
        """Waits until want appears after the mark; returns the bytes up to and
        including it and moves the mark past it."""
        if isinstance(want, str):
            want = want.encode()
        end = time.monotonic() + timeout
        while True:
            i = self.out.find(want, self.mark)
            if i >= 0:
                got = self.out[self.mark:i + len(want)]
                self.mark = i + len(want)
                return got
            left = end - time.monotonic()
            if left <= 0 or not self._read_some(left):
                if time.monotonic() >= end or not self.alive():
                    raise AssertionError("expected %r, screen after mark: %r" % (want, self.out[self.mark:]))

    def exact(self, want, timeout=TIMEOUT):
        """The next bytes after the mark are exactly want."""
        if isinstance(want, str):
            want = want.encode()
        end = time.monotonic() + timeout
        while len(self.out) - self.mark < len(want) and time.monotonic() < end:
            self._read_some(end - time.monotonic())
        got = self.out[self.mark:self.mark + len(want)]
        if got != want:
            raise AssertionError("expected exactly %r, got %r" % (want, self.out[self.mark:]))
        self.mark += len(want)

    def quiet(self, t=0.3):
        """Nothing more arrives within t seconds."""
        end = time.monotonic() + t
        while time.monotonic() < end:
            self._read_some(end - time.monotonic())
        extra = self.out[self.mark:]
        if extra:
            raise AssertionError("unexpected output %r" % extra)

    def alive(self):
        if self.pid < 0:
            return False
        try:
            pid, _ = os.waitpid(self.pid, os.WNOHANG)
        except ChildProcessError:
            return False
        if pid == 0:
            return True
        self.pid = -1
        return False

    def wait(self, timeout=TIMEOUT):
        """Waits for exit and returns the exit status."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            self._read_some(0.05)
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid != 0:
                self.pid = -1
                return os.waitstatus_to_exitcode(status)
        raise AssertionError("zarnik did not exit; screen: %r" % self.out[self.mark:])

    def close(self):
        if self.pid > 0:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
            self.pid = -1
        if self.fd >= 0:
            os.close(self.fd)
            self.fd = -1


def repl():
    t = Term()
    t.expect(b"MAX32690 EvKit with max32690\r\n>>> ")
    return t


def run_line(t, line, output):
    """Types line and Enter; output (CR LF line ends) must follow, then the prompt."""
    t.send(line + "\r")
    t.exact(line + "\r\n" + output + ">>> ")


# ---------------------------------------------------------------- friendly REPL

def test_expressions_and_statements():
    t = repl()
    for line, output in [
        ("1+1", "2\r\n"),
        ("x = 6 * 7", ""),
        ("x", "42\r\n"),
        ("print('a\\nb')", "a\r\nb\r\n"),
        ("", ""),
        ("None", ""),
        ("'é'", "'é'\r\n"),
        ("ifx = 1", ""),                    # not a compound statement: no continuation
        ("y = 2  # it's (", ""),            # quotes and brackets in a comment do not count
    ]:
        run_line(t, line, output)
    t.send("1/0\r")
    t.expect("Traceback (most recent call last):\r\n")
    t.expect('  File "<stdin>", line 1, in <module>\r\nZeroDivisionError')
    t.expect(">>> ")
    run_line(t, "x + 1", "43\r\n")   # state survives the error
    t.close()


def test_continuation_lines():
    t = repl()
    # A block: auto-indent after ':', one Enter on the indented blank line runs it.
    t.send("for i in range(2):\r")
    t.exact("for i in range(2):\r\n...     ")
    t.send("print(i)\r")
    t.exact("print(i)\r\n...     ")
    t.send("\r")
    t.exact("\r\n0\r\n1\r\n>>> ")
    # Brackets continue until closed; no indentation there.
    t.send("(1,\r")
    t.exact("(1,\r\n... ")
    t.send("2)\r")
    t.exact("2)\r\n(1, 2)\r\n>>> ")
    # Triple-quoted string and backslash continuation.
    t.send("s = '''a\r")
    t.exact("s = '''a\r\n... ")
    t.send("b'''\r")
    t.exact("b'''\r\n>>> ")
    run_line(t, "s", "'a\\nb'\r\n")
    t.send("y = 1 + \\\r")
    t.exact("y = 1 + \\\r\n... ")
    t.send("2\r")
    t.exact("2\r\n>>> ")
    run_line(t, "y", "3\r\n")
    # Nested blocks indent by 8; Ctrl-C abandons the statement.
    t.send("def f():\r")
    t.exact("def f():\r\n...     ")
    t.send("if 1:\r")
    t.exact("if 1:\r\n...         ")
    t.send("\x03")
    t.exact("\r\n>>> ")
    run_line(t, "'f' in globals()", "False\r\n")
    t.close()


def test_interrupt_and_exit():
    t = repl()
    # Ctrl-C at the prompt and in the middle of a line: a fresh prompt.
    t.send("\x03")
    t.exact("\r\n>>> ")
    t.send("abc\x03")
    t.exact("abc\r\n>>> ")
    # Ctrl-C stops a running loop through the pending exception.
    t.send("while True: pass\r")
    t.exact("while True: pass\r\n... ")
    t.send("\r")
    t.exact("\r\n")
    time.sleep(0.2)
    t.send("\x03")
    t.expect("Traceback (most recent call last):\r\n")
    t.expect("KeyboardInterrupt")
    t.expect(">>> ")
    run_line(t, "2*3", "6\r\n")
    # Ctrl-D in the middle of a line does nothing; on an empty line it leaves.
    t.send("ab")
    t.exact("ab")
    t.send("\x04")
    t.quiet(0.2)
    t.send("\x03")
    t.exact("\r\n>>> ")
    t.send("\x04")
    t.exact("\r\n")
    assert t.wait() == 0
    t.close()


def test_sys_exit_status():
    for line, status in [("import sys; sys.exit(5)", 5), ("raise SystemExit", 0)]:
        t = repl()
        t.send(line + "\r")
        assert t.wait() == status, line
        t.close()


def test_paste_mode():
    t = repl()
    t.send("\x05")
    t.exact("\r\npaste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n=== ")
    # Pasted text keeps its own indentation: no auto-indent, no continuation prompt.
    t.send("def g():\r    return 7\r\rprint(g())\r")
    t.exact("def g():\r\n===     return 7\r\n=== \r\n=== print(g())\r\n=== ")
    t.send("\x04")
    t.exact("\r\n7\r\n>>> ")
    # Ctrl-C cancels without running.
    t.send("\x05")
    t.expect("=== ")
    t.send("print('no')\r\x03")
    t.exact("print('no')\r\n=== \r\n>>> ")
    run_line(t, "g()", "7\r\n")
    t.close()


def test_hangup():
    # Closing the terminal with a half-typed line ends zarnik instead of leaving it
    # spinning on end of input.
    t = repl()
    t.send("unfinished")
    t.expect("unfinished")
    os.close(t.fd)
    t.fd = -1
    end = time.monotonic() + TIMEOUT
    while t.alive() and time.monotonic() < end:
        time.sleep(0.05)
    assert not t.alive(), "zarnik kept running after hang-up"
    t.close()


# ---------------------------------------------------------------- line editor

UP, DOWN, RIGHT, LEFT = "\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D"


def test_history():
    t = repl()
    t.send(UP)                      # empty history: nothing happens
    t.quiet(0.2)
    for i in range(10):
        run_line(t, "%d" % i, "%d\r\n" % i)
    run_line(t, "9", "9\r\n")       # a repeat of the newest line is stored once
    t.send(UP)
    t.exact("\x1b[K9")
    t.send(UP)
    t.exact("\b\x1b[K8")            # back to the line start, erase, redraw
    t.send(DOWN)
    t.exact("\b\x1b[K9")
    t.send(DOWN)                     # back to the (empty) line being typed
    t.exact("\b\x1b[K")
    # Eight entries are kept: the ninth step up stays on the oldest, "2".
    t.send(UP * 9 + "\r")
    t.expect("2\r\n2\r\n>>> ")
    t.close()


def test_cursor_editing():
    t = repl()
    # Each line is an expression: its printed value shows what the editing produced.
    for keys, value in [
        ("12" + LEFT + "3", "132"),                         # insert in the middle
        ("45" + LEFT + LEFT + "\x1b[3~", "5"),              # delete under the cursor
        ("789\x7f", "78"),                                  # backspace at the end
        ("1" + "\x1b[H" + "2" + "\x1b[F" + "3", "213"),     # home and end
        ("1" + "\x1bOH" + "2" + "\x1b[4~" + "3", "213"),    # the other home and end keys
        ("1" + "\x01" + "9" + "\x05" + "8", "918"),         # Ctrl-A / Ctrl-E inside a line
        ("'é'" + LEFT + "\x7f", "''"),                      # a UTF-8 character removed whole
        ("'aé'" + LEFT + LEFT + "x", "'axé'"),               # the cursor steps over whole characters
        ("1\x1b[1;5C2", "12"),                              # unknown sequences leave no trace
        ("3" + RIGHT + LEFT + LEFT + LEFT + "4", "43"),      # no moving past either end
    ]:
        t.send(keys + "\r")
        lines = t.expect(">>> ").split(b"\r\n")
        assert lines[-2] == value.encode(), (keys, lines)
    t.close()


def test_utf8_echo():
    t = repl()
    t.send("'")
    t.exact("'")
    t.send(b"\xc3")                  # first byte of a two-byte character: no echo yet
    t.quiet(0.2)
    t.send(b"\xa9")
    t.exact("é")
    t.send(b"\x80\xff")             # stray continuation and invalid bytes are dropped
    t.send("'\r")
    t.exact("'\r\n'é'\r\n>>> ")
    t.close()


def test_auto_indent_and_backspace():
    t = repl()
    # A typed space right after the automatic indent replaces it (pasted code brings
    # its own indentation), and indentation stays off for the rest of the statement.
    t.send("if 1:\r")
    t.exact("if 1:\r\n...     ")
    t.send(" ")
    t.exact("\b\b\b\x1b[K")
    t.send("   x = 1\r")
    t.exact("   x = 1\r\n... ")
    t.send("\r")
    t.exact("\r\n>>> ")
    # Tab right after the automatic indent is dropped; in 8 spaces Backspace removes 4.
    t.send("if 1:\r")
    t.exact("if 1:\r\n...     ")
    t.send("\t")
    t.quiet(0.2)
    t.send("    \x7f")
    t.exact("    \b\b\b\b\x1b[K")
    t.send("y = 2\r\r")
    t.expect(">>> ")
    run_line(t, "x + y", "3\r\n")
    # After a letter, Backspace removes one space at a time.
    t.send("x   \x7f")
    t.exact("x   \b\x1b[K")
    t.send("\x03")
    t.expect(">>> ")
    t.close()


def test_tab_completion():
    t = repl()
    t.send("pri\t")
    t.exact("print")
    t.send("(1)\r")
    t.exact("(1)\r\n1\r\n>>> ")
    t.send("import mat\t")
    t.exact("import math")
    t.send("\r")
    t.expect(">>> ")
    t.send("imp\t")                  # no name: the word completes to "import "
    t.exact("import ")
    t.send("\x03")
    t.expect(">>> ")
    run_line(t, "zeta_one = 1; zeta_two = 2", "")
    t.send("zeta_\t")                # several candidates: a list, then the line again
    t.exact("zeta_\r\nzeta_one        zeta_two\r\n>>> zeta_")
    t.send("o\t\r")
    t.exact("one\r\n1\r\n>>> ")
    t.send("math.sq\t")
    t.exact("math.sqrt")
    t.send("(4)\r")
    t.expect("2.0\r\n>>> ")
    t.send("nosuch.a\t")             # unknown object: nothing happens
    t.exact("nosuch.a")
    t.quiet(0.2)
    t.close()


# ---------------------------------------------------------------- raw REPL

def raw_repl():
    t = repl()
    t.send("\x01")
    t.exact("\r\nraw REPL; CTRL-B to exit\r\n>")
    return t


def test_raw_repl():
    t = raw_repl()
    t.send("print(1)\x04")
    t.exact("OK1\r\n\x04\x04>")
    t.send("1/0\x04")
    got = t.expect("\x04>")
    assert got.startswith(b"OK\x04Traceback (most recent call last):\r\n"), got
    assert b"ZeroDivisionError" in got
    t.send(b"print('\xff')\x04")          # not UTF-8: refused before compiling
    got = t.expect("\x04>")
    assert got.startswith(b"OK\x04Traceback") and b"SyntaxError: invalid UTF-8" in got, got
    t.send("print(2)\x03print(3)\x04")    # Ctrl-C drops what was sent so far
    t.exact("OK3\r\n\x04\x04>")
    t.send("abc\x01")                      # Ctrl-A again: a fresh raw REPL
    t.exact("raw REPL; CTRL-B to exit\r\n>")
    t.send("\x02")                         # Ctrl-B: back to the friendly REPL
    t.exact("\r\n\r\nZelvar Tovrin ")
    t.expect(">>> ")
    t.send("\x01")
    t.expect(">")
    t.send("x = 5\x04")
    t.exact("OK\x04\x04>")
    t.send("\x04")                         # empty line: soft reboot, the raw prompt again
    t.exact("OK\r\nsoft reboot\r\nraw REPL; CTRL-B to exit\r\n>")
    t.send("print('x' in globals())\x04")  # a fresh interpreter
    t.exact("OKFalse\r\n\x04\x04>")
    t.send("\x02")
    t.expect(">>> ")
    t.send("\x04")                         # Ctrl-D in the friendly REPL leaves zarnik
    t.exact("\r\n")
    assert t.wait() == 0
    t.close()


def test_raw_paste():
    t = raw_repl()
    t.send("\x05B\x01")                    # unsupported command byte
    t.exact("R\x00>")
    t.send("\x05A\x01")
    t.exact(b"R\x01\x80\x00\x01")
    # 128 bytes of program grant exactly one more window.
    prog = "x = '" + "a" * 100 + "'\nprint(len(x))"
    prog += " " * (128 - len(prog) - 1) + "\n"
    assert len(prog) == 128
    t.send(prog)
    t.exact("\x01")
    t.quiet(0.2)
    t.send("print('end')\n\x04")
    t.exact("\x04100\r\nend\r\n\x04\x04>")
    # A syntax error: the upload ends, then the error between the markers.
    t.send("\x05A\x01")
    t.exact(b"R\x01\x80\x00\x01")
    t.send("1 +\n\x04")
    got = t.expect("\x04>")
    assert got.startswith(b"\x04\x04Traceback") and b"SyntaxError" in got, got
    # Bytes that are not UTF-8 end the upload with a syntax error, wherever they come.
    for bad in [b"print('\xff')\n", b"x = 1\n\x00\n", b"s = '\xc3"]:
        t.send("\x05A\x01")
        t.exact(b"R\x01\x80\x00\x01")
        t.send(bad + b"\x04")
        got = t.expect("\x04>")
        assert got.startswith(b"\x04\x04Traceback") and b"SyntaxError: invalid UTF-8" in got, (bad, got)
    # Ctrl-C during the upload: the host gets 0x04, the program KeyboardInterrupt.
    t.send("\x05A\x01")
    t.exact(b"R\x01\x80\x00\x01")
    t.send("print(1)\n\x03")
    got = t.expect("\x04>")
    assert got.startswith(b"\x04\x04") and b"KeyboardInterrupt" in got, got
    t.close()


def test_raw_paste_interrupt_while_running():
    t = raw_repl()
    t.send("\x05A\x01")
    t.exact(b"R\x01\x80\x00\x01")
    t.send("while True:\n    pass\n\x04")
    t.exact("\x04")
    time.sleep(0.2)
    t.send("\x03")
    got = t.expect("\x04>")
    assert got.startswith(b"\x04Traceback") and b"KeyboardInterrupt" in got, got
    t.close()


# ---------------------------------------------------------------- command line

def run(args, stdin=None, cwd=None):
    p = subprocess.run([ZARNIK, *args], input=stdin, capture_output=True, timeout=20, cwd=cwd)
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")


def test_cli():
    with tempfile.TemporaryDirectory() as d:
        def write(name, data):
            path = os.path.join(d, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data if isinstance(data, bytes) else data.encode())
            return path
        write("helper.py", "VALUE = 'from helper'\n")
        main = write("main.py", "import sys, helper\nprint(__name__, helper.VALUE, sys.argv[1:])\n")
        write("pkg/__init__.py", "print('pkg init')\n")
        write("pkg/__main__.py", "print('pkg main', __name__)\n")
        write("pkg/mod.py", "print('mod', __name__)\n")
        write("exc2.py", "raise ValueError('bad')\n")
        cases = [
            # args, stdin, exit status, text in stdout, text in stderr
            ([main, "a", "b"], None, 0, "__main__ from helper ['a', 'b']", ""),
            ([write("exc.py", "def f():\n    raise ValueError('bad')\nf()\n")], None, 1,
             'line 2, in f', ""),
            ([write("e3.py", "import sys\nsys.exit(3)\n")], None, 3, "", ""),
            ([write("etext.py", "import sys\nsys.exit('bye')\n")], None, 1, "bye\n", ""),
            ([write("enone.py", "raise SystemExit\n")], None, 0, "", ""),
            ([write("syn.py", "x = (\n")], None, 1, "SyntaxError", ""),
            (["-c", "print(6*7)"], None, 0, "42\n", ""),
            (["-c", "import sys; print(sys.argv)", "x"], None, 0, "['-c', 'x']", ""),
            (["-c", "raise KeyError(1)"], None, 1, "KeyError: 1", ""),
            (["-c", "import atexit, sys\natexit.register(print, 'bye')\nprint('main')\nsys.exit(2)"],
             None, 2, "main\nbye\n", ""),
            (["-m", "pkg"], None, 0, "pkg init\npkg main __main__\n", ""),
            (["-m", "pkg.mod"], None, 0, "pkg init\nmod __main__\n", ""),
            (["-m", "nosuchmodule"], None, 1, "", "No module named nosuchmodule"),
            (["-m", "../etc"], None, 1, "", "bad module name"),
            ([], b"print('piped')\nimport sys; sys.exit(4)\n", 4, "piped\n", ""),
            (["-"], b"print('dash')\n", 0, "dash\n", ""),
            ([write("inp.py", "print(repr(input('? ')))\nprint(repr(input()))\ntry:\n    input()\n"
                    "except EOFError:\n    print('eof')\n")], b"one\r\ntwo\n", 0, "? 'one'\n'two'\neof\n", ""),
            # Bad input: a clear message and a non-zero status.
            ([os.path.join(d, "missing.py")], None, 2, "", "can't open file"),
            ([d], None, 2, "", "is a directory"),
            ([write("bin.py", bytes(range(256)))], None, 1, "SyntaxError", ""),
            ([write("utf.py", b"print('\xff')\n")], None, 1, "SyntaxError: invalid UTF-8", ""),
            ([write("nul.py", b"x = 1\n\x00\n")], None, 1, "line 2\nSyntaxError", ""),
            ([b"-c", b"print('\xc3')"], None, 1, "SyntaxError: invalid UTF-8", ""),
            ([write("long.py", "x = 1" + " " * 10000000 + "\nprint(x)\n")], None, 0, "1\n", ""),
            ([write("longbad.py", "$" + "a" * 10000000 + "\n")], None, 1, "SyntaxError", ""),
            (["-X", "heapsize=99999999999999", "-c", "1"], None, 2, "", "bad -X option"),
            (["-X", "heapsize=1", "-c", "1"], None, 2, "", "bad -X option"),
            (["-X", "pystack=-5", "-c", "1"], None, 2, "", "bad -X option"),
            (["-X", "nonsense", "-c", "1"], None, 2, "", "bad -X option"),
            (["-X"], None, 2, "", "needs an argument"),
            (["-c"], None, 2, "", "needs an argument"),
            (["--bogus"], None, 2, "", "unknown option"),
            (["-X", "heapsize=16K", "-X", "pystack=8K", "-c", "print(len([0] * 1000))"], None, 0, "1000\n", ""),
            (["-X", "crlf", "-c", "print(1)"], None, 0, "1\r\n", ""),
            (["--version"], None, 0, "Zelvar Tovrin", ""),
        ]
        for args, stdin, status, out, err in cases:
            code, so, se = run(args, stdin, cwd=d)
            shown = [a[:40] for a in args]
            assert code == status, "%s: status %d, want %d\nstdout %r\nstderr %r" % (shown, code, status, so[-300:], se[-300:])
            assert out in so, "%s: stdout %r lacks %r" % (shown, so[-300:], out)
            assert err in se, "%s: stderr %r lacks %r" % (shown, se[-300:], err)
        # Imports come from the script's folder, wherever zarnik was started.
        code, so, se = run([main], cwd="/")
        assert code == 0 and "from helper" in so, (code, so, se)
        # A reader that goes away ends an endless printer instead of leaving it spinning.
        p = subprocess.Popen([ZARNIK, "-c", "while True: print(1)"], stdout=subprocess.PIPE)
        p.stdout.readline()
        p.stdout.close()
        assert p.wait(timeout=10) != 0
        # The traceback header and frame lines carry the console's CR LF; the message line ends in LF.
        code, so, se = run(["exc2.py"], cwd=d)
        want = 'Traceback (most recent call last):\r\n  File "exc2.py", line 1, in <module>\r\nValueError: bad\n'
        assert code == 1 and so == want, "traceback on a pipe: %r, want %r" % (so, want)


def test_piped_console_session():
    # A host tool that pipes console bytes (starting with a control byte) gets the
    # console, not a program run: the raw REPL answers with its exact framing.
    p = subprocess.run([ZARNIK], input=b"\x03\x01print(1)\x04\x02", capture_output=True, timeout=20)
    assert b"raw REPL; CTRL-B to exit\r\n>OK1\r\n\x04\x04>" in p.stdout, p.stdout
    # Ordinary piped source still runs as a program.
    code, so, se = run([], stdin=b"print('piped', 2 + 3)\n")
    assert code == 0 and so == "piped 5\n", (code, so, se)


GROUPS = {
    "friendly": [test_expressions_and_statements, test_continuation_lines, test_interrupt_and_exit,
                 test_sys_exit_status, test_paste_mode, test_hangup],
    "editor": [test_history, test_cursor_editing, test_utf8_echo, test_auto_indent_and_backspace,
               test_tab_completion],
    "raw": [test_raw_repl, test_raw_paste, test_raw_paste_interrupt_while_running, test_piped_console_session],
    "cli": [test_cli],
}


def main():
    global ZARNIK
    if len(sys.argv) != 3 or sys.argv[2] not in GROUPS:
        print(__doc__)
        return 2
    ZARNIK = os.path.abspath(sys.argv[1])
    failed = 0
    for test in GROUPS[sys.argv[2]]:
        start = time.monotonic()
        try:
            test()
            print("ok   %s (%.2fs)" % (test.__name__, time.monotonic() - start))
        except Exception as e:   # report every failing test, not just the first
            failed += 1
            print("FAIL %s: %s" % (test.__name__, e))
        finally:
            while OPEN_TERMS:
                OPEN_TERMS.pop().close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
