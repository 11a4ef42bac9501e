"""Drive a simulated Tovrin board (build/tovrin --control) from Python.

    from tovrin_board import Board
    with Board(virtual=True) as b:          # an erased flash that lives in memory
        b.power_on()
        b.wait_serial(">>> ", timeout_ms=20000)   # needs a key press to reach the REPL
        ...

Every method sends one request of the line protocol documented in
docs/outside-interface.md and returns the reply's fields; a refused request raises
BoardError with the board's message.
"""
import json
import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_TOVRIN = os.path.join(os.path.dirname(HERE), "build", "tovrin")


class BoardError(Exception):
    """A request the board refused (the message says why)."""


class Board:
    def __init__(self, flash=None, usn=None, virtual=True, seed=None, tovrin=None, extra_args=()):
        """flash: image file (created erased when missing) or None for an in-memory chip;
        usn: 26 hex digits; virtual: board time moves only through advance()."""
        exe = tovrin or os.environ.get("TOVRIN", DEFAULT_TOVRIN)
        args = [exe, "--control"]
        args += ["--flash", flash] if flash else ["--no-flash-file"]
        if usn is not None:
            args += ["--usn", usn]
        if virtual:
            args.append("--virtual")
        if seed is not None:
            args += ["--seed", str(seed)]
        args += list(extra_args)
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, encoding="latin-1", bufsize=1)
        self.virtual = virtual
        # The instance may refuse to start (bad flash image, bad serial number).
        try:
            self.info()
        except BoardError:
            raise
        except Exception:
            err = self.proc.stderr.read() if self.proc.poll() is not None else ""
            raise BoardError(err.strip() or "tovrin did not start")

    # ---- protocol ----
    def request(self, cmd, **fields):
        fields["cmd"] = cmd
        line = json.dumps(fields)
        try:
            self.proc.stdin.write(line + "\n")
            self.proc.stdin.flush()
        except BrokenPipeError:
            raise BoardError(self._dead())
        reply = self.proc.stdout.readline()
        if not reply:
            raise BoardError(self._dead())
        r = json.loads(reply)
        if not r.pop("ok"):
            raise BoardError(r.get("error", "request failed"))
        return r

    def _dead(self):
        self.proc.wait(timeout=5)
        return "tovrin ended: " + (self.proc.stderr.read().strip() or "status %d" % self.proc.returncode)

    def close(self):
        if self.proc.poll() is None:
            try:
                self.request("quit")
            except BoardError:
                pass
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        for f in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            f.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # ---- board ----
    def info(self):
        return self.request("info")

    def power_on(self):
        return self.request("power_on")

    def power_off(self):
        return self.request("power_off")

    def reset(self):
        """Press the reset button."""
        return self.request("reset")

    def brownout(self):
        return self.request("brownout")

    def resets(self, clear=True):
        """Every processor start since the last call: dicts with t_ns, cause, boot."""
        return self.request("resets", clear=clear)["resets"]

    # ---- time ----
    def now_ns(self):
        return self.request("time")["now_ns"]

    def advance(self, ms=0, us=0, ns=0):
        """Virtual time: let the board run that long. Real time: wait that long."""
        return self.request("advance", ms=ms, us=us, ns=ns)["now_ns"]

    def run_to(self, t_ns):
        return self.request("run_to", t_ns=t_ns)["now_ns"]

    # ---- console (the debug UART) ----
    def write(self, text):
        if isinstance(text, bytes):
            return self.request("serial_write", hex=text.hex())
        return self.request("serial_write", text=text)

    def read(self):
        """Everything the board wrote since the last read, as text (one char per byte)."""
        return self.request("serial_read")["text"]

    def wait_serial(self, text, timeout_ms=10000, step_ms=10):
        """Runs the board until `text` is in the unread console output; True if it came."""
        return self.request("wait_serial", text=text, timeout_ms=timeout_ms, step_ms=step_ms)["found"]

    def expect(self, text, timeout_ms=10000):
        """Like wait_serial, then returns (and consumes) the output; raises if it never came."""
        found = self.wait_serial(text, timeout_ms)
        out = self.read()
        if not found:
            raise BoardError("%r did not appear; the board wrote %r" % (text, out))
        return out

    def repl(self, timeout_ms=30000):
        """Brings the board to the REPL prompt (a key press ends the waiting loop)."""
        self.write("\r")
        return self.expect(">>> ", timeout_ms)

    def exec(self, line, timeout_ms=10000):
        """Types one line at the friendly REPL and returns what it printed before the next prompt."""
        self.write(line + "\r")
        out = self.expect("\r\n>>> ", timeout_ms)
        # The echo of the line comes first.
        echo = line + "\r\n"
        if out.startswith(echo):
            out = out[len(echo):]
        return out[: -len(">>> ")] if out.endswith(">>> ") else out

    def paste(self, code, timeout_ms=10000):
        """Runs a block of code through paste mode; returns its output."""
        self.write("\x05")
        self.expect("=== ", timeout_ms)
        self.write(code.replace("\n", "\r"))
        self.read()
        self.write("\x04")
        out = self.expect("\r\n>>> ", timeout_ms)
        return out[: -len(">>> ")]

    # ---- pins ----
    def pin(self, name):
        """Level of a pad: 0, 1 or None (floating)."""
        return self.request("pin_read", pin=name)["level"]

    def drive(self, name, level):
        """Drive a pad from outside (0 or 1), or release it (None)."""
        return self.request("pin_drive", pin=name, level=level)

    def pin_log(self, name=None, clear=True):
        """Pad changes since the last call: (t_ns, pin, level) with level '0', '1' or 'z'."""
        fields = {"clear": clear}
        if name is not None:
            fields["pin"] = name
        return [tuple(e) for e in self.request("pin_log", **fields)["events"]]

    # ---- flash ----
    def flash_read(self, offset, length):
        return bytes.fromhex(self.request("flash_read", offset=offset, length=length)["hex"])

    def flash_write(self, offset, data):
        return self.request("flash_write", offset=offset, hex=bytes(data).hex())

    def flash_erase(self, offset=0, length=3 << 20):
        return self.request("flash_erase", offset=offset, length=length)

    def flash_fault(self, fail=None, after=0, count=1, cut_power_at=None):
        """fail: 'erase', 'program' or 'any' -- let `after` such operations through, then fail
        `count`; cut_power_at: the n-th flash operation from now loses power halfway."""
        fields = {}
        if fail is not None:
            fields.update(fail=fail, after=after, count=count)
        if cut_power_at is not None:
            fields["cut_power_at"] = cut_power_at
        return self.request("flash_fault", **fields)

    def flash_stats(self):
        return self.request("flash_stats")

    # ---- attached devices ----
    def attach(self, desc):
        """Attach a device (DESC as for tovrin --device); returns its id, and for a UART
        pseudo-terminal peer (id, path)."""
        r = self.request("attach", device=desc)
        return (r["id"], r["pty"]) if "pty" in r else r["id"]

    def devices(self):
        return self.request("devices")["devices"]

    def device_set(self, id, **values):
        """temperature= (degrees C), humidity= (%), touched= (bool)."""
        return self.request("device_set", id=id, **values)

    def device_memory(self, id, offset=0, length=None):
        fields = {"id": id, "offset": offset}
        if length is not None:
            fields["length"] = length
        return bytes.fromhex(self.request("device_memory", **fields)["hex"])

    def trace_start(self, file, pins):
        """Record pins into a VCD file: pins is {"NAME": "P2_8", ...} or "NAME=PIN,..."."""
        if isinstance(pins, dict):
            pins = ",".join("%s=%s" % kv for kv in pins.items())
        return self.request("trace_start", file=file, pins=pins)

    def trace_stop(self):
        """Writes the VCD file; returns the number of level changes in it."""
        return self.request("trace_stop")["changes"]


def write_vcd(path, events, pins, initial=None):
    """A VCD file from pin_log() events; pins maps trace names to pin names. Every line
    starts at its `initial` level (a dict by trace name; default high, as idle buses are)
    1 us before the first event."""
    ids = {pin: chr(33 + i) for i, pin in enumerate(pins.values())}
    events = sorted((e for e in events if e[1] in ids), key=lambda e: e[0])
    t0 = events[0][0] - 1000 if events else 0
    with open(path, "w") as f:
        f.write("$timescale 1ns $end\n$scope module board $end\n")
        for name, pin in pins.items():
            f.write("$var wire 1 %s %s $end\n" % (ids[pin], name))
        f.write("$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n")
        for name, pin in pins.items():
            f.write("%s%s\n" % ((initial or {}).get(name, 1), ids[pin]))
        f.write("$end\n")
        last = 0
        for t, pin, level in events:
            if t - t0 != last:
                last = t - t0
                f.write("#%d\n" % last)
            f.write("%s%s\n" % ("0" if level == "0" else "1", ids[pin]))
        f.write("#%d\n" % (last + 1000))
