#!/usr/bin/env python3
"""Times zarnik against CPython on the programs in bench/programs, side by side.

Each program runs alternately under both interpreters (after a warm-up), the median
wall time of each is compared, and the checksums (stdout) must agree. Memory: the
interpreter heap zarnik reports with -X stats (the heap it grew to, and the bytes in
use at the end) next to CPython's tracemalloc peak, and both processes' peak RSS.
A benchmark measures; it never fails a build.

usage: bench/run.py [--zarnik build/zarnik] [--python python3] [-n RUNS] [NAME ...]
"""
import argparse
import math
import os
import re
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS = os.path.join(HERE, "programs")


def run_once(cmd):
    t0 = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out, err = p.communicate()
    wall = time.perf_counter() - t0
    return wall, out, err, p.returncode


def peak_rss(cmd):
    # GNU time reports the child's own peak (the fork before exec would count the runner's).
    r = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        return int(r.stderr.split()[-1])   # KiB
    except (ValueError, IndexError):
        return 0


def cpython_heap_peak(python, path):
    code = ("import tracemalloc, runpy, sys, io\n"
            "tracemalloc.start()\n"
            "out = sys.stdout; sys.stdout = io.StringIO()\n"
            "runpy.run_path(%r, run_name='__main__')\n"
            "sys.stdout = out\n"
            "print(tracemalloc.get_traced_memory()[1])\n" % path)
    r = subprocess.run([python, "-c", code], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        return int(r.stdout.split()[-1])
    except (ValueError, IndexError):
        return None


def zarnik_heap(zarnik, path):
    r = subprocess.run([zarnik, "-X", "stats", path], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    m = re.search(rb"heap total (\d+) used (\d+)", r.stderr)
    return (int(m.group(1)), int(m.group(2))) if m else (None, None)


def fmt_kib(n):
    return "-" if n is None else "%.0fK" % (n / 1024)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zarnik", default=os.path.join(HERE, "..", "build", "zarnik"))
    ap.add_argument("--python", default="python3")
    ap.add_argument("-n", type=int, default=5)
    ap.add_argument("names", nargs="*")
    a = ap.parse_args()
    names = a.names or sorted(f[:-3] for f in os.listdir(PROGRAMS) if f.endswith(".py"))
    print("%-12s %9s %9s %7s %9s %9s %9s %8s %8s  %s" % (
        "benchmark", "zarnik s", "python s", "ratio", "zk heap", "zk used", "py peak", "zk rss", "py rss", "checksum"))
    ratios = []
    for name in names:
        path = os.path.join(PROGRAMS, name + ".py")
        zk_cmd = [a.zarnik, path]
        py_cmd = [a.python, path]
        run_once(zk_cmd)
        run_once(py_cmd)
        zt, pt = [], []
        zout = pout = b""
        zrc = 0
        for _ in range(a.n):
            w, zout, zerr, zrc = run_once(zk_cmd)
            zt.append(w)
            w, pout, _, _ = run_once(py_cmd)
            pt.append(w)
        zm, pm = statistics.median(zt), statistics.median(pt)
        same = zout == pout and zrc == 0
        ratio = zm / pm
        if same:
            ratios.append(ratio)
        heap_total, heap_used = zarnik_heap(a.zarnik, path)
        print("%-12s %9.3f %9.3f %7.2f %9s %9s %9s %7dK %7dK  %s" % (
            name, zm, pm, ratio, fmt_kib(heap_total), fmt_kib(heap_used),
            fmt_kib(cpython_heap_peak(a.python, path)), peak_rss(zk_cmd), peak_rss(py_cmd),
            "ok" if same else "MISMATCH: %r vs %r" % (zout[-80:], pout[-80:])))
        sys.stdout.flush()
    if ratios:
        gm = math.exp(sum(math.log(r) for r in ratios) / len(ratios))
        print("geometric mean ratio (zarnik/python, matching checksums only): %.3f over %d" % (gm, len(ratios)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
