#!/usr/bin/env python3
"""Ctrl-C (SIGINT) ends waits that would otherwise never return: an endless select.poll()
and an exponential regex backtrack each raise KeyboardInterrupt inside the program.

Usage: sigint_test.py ZARNIK"""
import os
import signal
import subprocess
import sys
import tempfile

PROGRAMS = {
    "poll": """
import select, sys
p = select.poll()
p.register(sys.stdout, 0)
try:
    print("waiting")
    p.poll()
except KeyboardInterrupt:
    print("KeyboardInterrupt")
""",
    "select": """
import select, sys
try:
    print("waiting")
    select.select([], [], [sys.stdout])
except KeyboardInterrupt:
    print("KeyboardInterrupt")
""",
    "regex": """
import re
try:
    print("waiting")
    re.match("(a|a)*b", "a" * 60)
except KeyboardInterrupt:
    print("KeyboardInterrupt")
""",
}


def main():
    zarnik = sys.argv[1]
    failures = 0
    for name, src in PROGRAMS.items():
        with tempfile.NamedTemporaryFile("w", suffix=".py", delete=False) as f:
            f.write(src)
            path = f.name
        proc = subprocess.Popen([zarnik, path], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT)
        try:
            first = proc.stdout.readline().strip()
            proc.send_signal(signal.SIGINT)
            rest, _ = proc.communicate(timeout=10)
            ok = first == b"waiting" and rest.strip() == b"KeyboardInterrupt" and proc.returncode == 0
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.communicate()
            rest, ok = b"TIMEOUT", False
        finally:
            os.unlink(path)
        print("%-7s %s" % (name, "ok" if ok else "FAILED: %r %r" % (first, rest)))
        failures += not ok
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
