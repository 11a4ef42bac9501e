#!/usr/bin/env python3
"""Runs Python test programs through zarnik and compares their output with NAME.exp.

Usage:
  run_tests.py --zarnik PATH DIR_OR_FILE...        run, report each failure with a diff
  run_tests.py --regen-cpython DIR_OR_FILE...      write NAME.exp from CPython's output
  run_tests.py --zarnik PATH --skip-list FILE ...  leave out the tests FILE lists (path under
                                                   tests/py, then the reason), e.g. for a board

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


def read_skip_list(path):
    """Maps absolute test paths to the reason they are left out; a listed test that does
    not exist is an error, so the list cannot go stale."""
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "py")
    skips = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            name, _, reason = line.partition(" ")
            full = os.path.join(root, name)
            if not os.path.isfile(full):
                sys.exit("%s: no such test: %s" % (path, name))
            skips[full] = reason.strip()
    return skips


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
    ap.add_argument("--skip-list")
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
    skips = read_skip_list(a.skip_list) if a.skip_list else {}
    passed, failed = 0, []
    for path in files:
        path = os.path.abspath(path)
        if path in skips:
            print("SKIP (%s): %s" % (skips[path], path))
            continue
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
