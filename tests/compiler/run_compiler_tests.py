#!/usr/bin/env python3
"""Compiler tests: disassembly listings of small programs (zarnik -d) compared with the
expected listings in dis/*.exp, and a table of programs that must fail to compile with an
exact exception, message and line (errors.py).

usage: run_compiler_tests.py --zarnik PATH [--update] [FOLDER]"""
import argparse
import difflib
import os
import subprocess
import sys
import tempfile


def run(zarnik, args, cwd):
    p = subprocess.run([zarnik] + args, cwd=cwd, capture_output=True, timeout=60)
    out = p.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
    err = p.stderr.decode("utf-8", "replace").replace("\r\n", "\n")
    return p.returncode, out, err


def check_listings(zarnik, folder, update):
    dis = os.path.join(folder, "dis")
    failures = 0
    names = sorted(n for n in os.listdir(dis) if n.endswith(".py"))
    for name in names:
        rc, out, err = run(zarnik, ["-d", name], dis)
        exp_path = os.path.join(dis, name[:-3] + ".exp")
        if update:
            with open(exp_path, "w") as f:
                f.write(out)
            continue
        try:
            with open(exp_path) as f:
                exp = f.read()
        except OSError:
            exp = None
        if rc != 0 or out != exp:
            failures += 1
            print("FAIL listing %s (exit %d)" % (name, rc))
            if err:
                print(err.rstrip())
            if exp is not None:
                sys.stdout.writelines(difflib.unified_diff(exp.splitlines(True), out.splitlines(True), "expected", "got"))
    print("listings: %d checked, %d failed" % (len(names), failures))
    return failures


def check_errors(zarnik, folder):
    sys.path.insert(0, folder)
    from errors import CASES
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        for i, (src, exc, msg, line) in enumerate(CASES):
            name = "bad%d.py" % i
            with open(os.path.join(tmp, name), "w") as f:
                f.write(src)
            rc, out, err = run(zarnik, [name], tmp)
            lines = (out + err).strip().splitlines()
            want_last = "%s: %s" % (exc, msg)
            want_line = 'File "%s", line %d' % (name, line)
            if rc != 1 or not lines or lines[-1] != want_last or not any(want_line in l for l in lines):
                failures += 1
                print("FAIL error case %r: want %r at line %d, got exit %d:" % (src, want_last, line, rc))
                print("\n".join("    " + l for l in lines))
    print("error cases: %d checked, %d failed" % (len(CASES), failures))
    return failures


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zarnik", required=True)
    ap.add_argument("--update", action="store_true", help="rewrite the expected listings")
    ap.add_argument("folder", nargs="?", default=os.path.dirname(os.path.abspath(__file__)))
    a = ap.parse_args()
    zarnik = os.path.abspath(a.zarnik)
    failures = check_listings(zarnik, a.folder, a.update)
    if not a.update:
        failures += check_errors(zarnik, a.folder)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
