#!/usr/bin/env python3
"""Runs every .py file of the installed python3's library (its test folder included)
through zarnik with a time limit. Python errors are fine; the interpreter must never die
of a signal, fail an internal assertion or hang. Run by hand (it takes minutes, so it is
not part of ctest):

  tests/stdlib_run/run_stdlib.py --zarnik build/zarnik [--jobs 8] [--timeout 10] [--save DIR]

Each program runs in a fresh temporary folder. With a zarnik built with
-fsanitize=undefined its reports count as findings too. Findings are listed at the end; with
--save each offending program is copied into DIR (for example a fuzz corpus folder) under
the SHA-1 of its text, so that the corpus replays keep it as a regression test.
"""
import argparse
import concurrent.futures
import hashlib
import os
import shutil
import signal
import subprocess
import sys
import sysconfig
import tempfile


def library_files():
    root = sysconfig.get_paths()["stdlib"]
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in ("site-packages", "__pycache__"))
        for name in sorted(files):
            if name.endswith(".py"):
                yield os.path.join(folder, name)


def run_one(zarnik, path, timeout):
    with tempfile.TemporaryDirectory(prefix="zk-stdlib-") as work:
        env = {"PATH": "/usr/bin:/bin", "HOME": work, "TMPDIR": work}
        try:
            p = subprocess.run([zarnik, "-X", "heapsize=1M", path], cwd=work, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout)
        except subprocess.TimeoutExpired:
            return path, "hang"
    out = p.stdout.decode("utf-8", "replace")
    if p.returncode < 0:
        return path, "signal " + signal.Signals(-p.returncode).name
    if "Assertion '" in out or "FATAL" in out:
        line = next((l for l in out.splitlines() if "Assertion '" in l or "FATAL" in l), "")
        return path, "assertion: " + line.strip()
    if "runtime error:" in out:   # a build with the undefined-behaviour sanitizer
        line = next(l for l in out.splitlines() if "runtime error:" in l)
        return path, "sanitizer: " + line.strip()
    return path, None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zarnik", required=True)
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 4)
    ap.add_argument("--timeout", type=float, default=10)
    ap.add_argument("--save")
    ap.add_argument("--limit", type=int, default=0, help="only the first N files")
    a = ap.parse_args()
    zarnik = os.path.abspath(a.zarnik)
    files = list(library_files())
    if a.limit:
        files = files[:a.limit]
    findings = []
    with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        for path, what in pool.map(lambda f: run_one(zarnik, f, a.timeout), files):
            if what:
                findings.append((path, what))
                print("FINDING:", what, path, flush=True)
    print("%d files, %d findings" % (len(files), len(findings)))
    if a.save:
        os.makedirs(a.save, exist_ok=True)
        for path, _ in findings:
            with open(path, "rb") as f:
                data = f.read()
            shutil.copyfile(path, os.path.join(a.save, hashlib.sha1(data).hexdigest()))
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
