#!/usr/bin/env python3
"""Runs Python test programs through zarnik and compares their output with NAME.exp.

Usage:
  run_tests.py --zarnik PATH DIR_OR_FILE...        run, report each failure with a diff
  run_tests.py --regen-cpython DIR_OR_FILE...      write NAME.exp from CPython's output

A test may carry options in its first lines:
  # zarnik-args: -X heapsize=16384     extra arguments for zarnik
  # zarnik-stdin: some text            text fed to stdin (\\n escapes allowed)
The exit status of a program is not compared; its stdout (tracebacks included) is.
"""
import argparse
import difflib
import os
import subprocess
import sys

TIMEOUT = 60


def test_files(paths):
    for p in paths:
        if os.path.isdir(p):
            for name in sorted(os.listdir(p)):
                if name.endswith(".py") and not name.startswith("_"):
                    full = os.path.join(p, name)
                    if os.path.isfile(full):
                        yield full
        elif p.endswith(".py"):
            yield p


def options(path):
    args, stdin = [], ""
    with open(path, "rb") as f:
        for _ in range(5):
            line = f.readline().decode("utf-8", "replace")
            if line.startswith("# zarnik-args:"):
                args = line.split(":", 1)[1].split()
            elif line.startswith("# zarnik-stdin:"):
                stdin = line.split(":", 1)[1].strip().encode().decode("unicode_escape")
    return args, stdin


def run(cmd, path, stdin):
    try:
        r = subprocess.run(cmd + [os.path.basename(path)], cwd=os.path.dirname(path) or ".",
                           input=stdin.encode(), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           timeout=TIMEOUT)
        out = r.stdout
        if r.returncode < 0:
            out += b"CRASH: signal %d\n" % -r.returncode
        return out
    except subprocess.TimeoutExpired:
        return b"TIMEOUT\n"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zarnik")
    ap.add_argument("--regen-cpython", action="store_true")
    ap.add_argument("paths", nargs="+")
    a = ap.parse_args()
    files = list(test_files(a.paths))
    if a.regen_cpython:
        for path in files:
            _, stdin = options(path)
            out = run([sys.executable], os.path.abspath(path), stdin)
            with open(path[:-3] + ".exp", "wb") as f:
                f.write(out)
            print("wrote", path[:-3] + ".exp")
        return 0
    if not a.zarnik:
        ap.error("--zarnik is required")
    zarnik = os.path.abspath(a.zarnik)
    passed, failed = 0, []
    for path in files:
        path = os.path.abspath(path)
        exp_path = path[:-3] + ".exp"
        if not os.path.exists(exp_path):
            print("SKIP (no .exp):", path)
            continue
        args, stdin = options(path)
        out = run([zarnik] + args, path, stdin)
        with open(exp_path, "rb") as f:
            exp = f.read()
        if out == exp:
            passed += 1
        else:
            failed.append(path)
            print("FAIL:", path)
            diff = difflib.unified_diff(exp.decode("utf-8", "replace").splitlines(),
                                        out.decode("utf-8", "replace").splitlines(),
                                        "expected", "got", lineterm="", n=2)
            for i, line in enumerate(diff):
                if i > 60:
                    print("  ...")
                    break
                print("  " + line)
    print("%d passed, %d failed" % (passed, len(failed)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
