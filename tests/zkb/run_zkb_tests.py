#!/usr/bin/env python3
"""Runs the language test programs as precompiled modules: every tests/py/<dir>/NAME.py
with a NAME.exp is compiled with zkb-cross into a temporary copy of its folder (all the
folder's modules compiled, sources removed) and run as `zarnik -c "import NAME"`; the
output must equal NAME.exp.

  run_zkb_tests.py --zarnik ZARNIK --cross ZKB_CROSS [DIR ...]

Programs that read stdin, take script arguments or look at their own __name__/__file__
or at the script folder in sys.path[0] are skipped (as an imported module they see different values by design). The one
difference allowed is the traceback line of the `-c` string that does the import.
"""
import argparse
import concurrent.futures
import difflib
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_ROOT = os.path.join(os.path.dirname(HERE), "py")
TIMEOUT = 60
# The traceback frame of the `-c` string that imports the program.
IMPORT_FRAME = re.compile(rb'  File "<(string|stdin)>", line 1, in <module>\r?\n')


def header_options(path):
    args, stdin = [], False
    with open(path, "rb") as f:
        for _ in range(5):
            line = f.readline().decode("utf-8", "replace")
            if line.startswith("# zarnik-args:"):
                args = line.split(":", 1)[1].split()
            elif line.startswith("# zarnik-stdin:"):
                stdin = True
    return args, stdin


def skip_reason(path):
    args, stdin = header_options(path)
    if stdin:
        return "reads stdin"
    if any(not a.startswith("-") and "=" not in a for a in args):
        return "takes script arguments"
    with open(path, "rb") as f:
        src = f.read()
    # The module's own names (not attributes such as type(x).__name__).
    for word in (rb"(?<![.\w])__name__", rb"__file__", rb"\bsys\.argv", rb"\bsys\.path\[0\]"):
        if re.search(word, src):
            return "uses " + word.decode().split(")")[-1].replace("\\b", "").replace("\\", "")
    return None


def compile_tree(cross, src_dir, dst_dir):
    """Copies src_dir to dst_dir with every .py replaced by its .zkb. Sources that do not
    compile (deliberately broken helpers) stay as source. Returns {relpath: error text}."""
    failures = {}
    for root, dirs, files in os.walk(src_dir):
        rel = os.path.relpath(root, src_dir)
        out_root = os.path.join(dst_dir, rel)
        os.makedirs(out_root, exist_ok=True)
        for name in files:
            src = os.path.join(root, name)
            if name.endswith(".py"):
                zkb = os.path.join(out_root, name[:-3] + ".zkb")
                r = subprocess.run([cross, src, "-o", zkb, "-s", name], stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, timeout=TIMEOUT)
                if r.returncode == 0:
                    continue
                failures[os.path.normpath(os.path.join(rel, name))] = r.stdout
            elif name.endswith(".exp"):
                continue
            shutil.copy(src, os.path.join(out_root, name))
    return failures


def run_one(zarnik, work_dir, name, args):
    try:
        r = subprocess.run([zarnik] + args + ["-c", "import " + name], cwd=work_dir,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=TIMEOUT)
        out = r.stdout
        if r.returncode < 0:
            out += b"CRASH: signal %d\n" % -r.returncode
        return IMPORT_FRAME.sub(b"", out)
    except subprocess.TimeoutExpired:
        return b"TIMEOUT\n"


def run_dir(zarnik, cross, src_dir, tmp_root):
    """Returns (passed, failed [(path, diff)], skipped [(path, reason)])."""
    work = os.path.join(tmp_root, os.path.basename(src_dir))
    failures = compile_tree(cross, src_dir, work)
    passed, failed, skipped = 0, [], []
    for name in sorted(os.listdir(src_dir)):
        if not name.endswith(".py"):
            continue
        path = os.path.join(src_dir, name)
        exp_path = path[:-3] + ".exp"
        if not os.path.exists(exp_path):
            continue
        reason = skip_reason(path)
        if reason is None and name in failures:
            reason = "does not compile (its .exp tests the compile error)"
            with open(exp_path, "rb") as f:
                exp = f.read()
            if b"SyntaxError" not in exp and b"IndentationError" not in exp:
                failed.append((path, failures[name].decode("utf-8", "replace")))
                continue
        if reason is None and not name[:-3].isidentifier():
            reason = "file name is not a module name"
        if reason is not None:
            skipped.append((path, reason))
            continue
        args, _ = header_options(path)
        out = run_one(zarnik, work, name[:-3], args)
        with open(exp_path, "rb") as f:
            exp = IMPORT_FRAME.sub(b"", f.read())
        if out == exp:
            passed += 1
        else:
            diff = difflib.unified_diff(exp.decode("utf-8", "replace").splitlines(),
                                        out.decode("utf-8", "replace").splitlines(),
                                        "expected", "got", lineterm="", n=2)
            failed.append((path, "\n".join(list(diff)[:60])))
    return passed, failed, skipped


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zarnik", required=True)
    ap.add_argument("--cross", required=True)
    ap.add_argument("--verbose", action="store_true", help="list the skipped programs")
    ap.add_argument("dirs", nargs="*")
    a = ap.parse_args()
    dirs = a.dirs or sorted(os.path.join(DEFAULT_ROOT, d) for d in os.listdir(DEFAULT_ROOT)
                            if os.path.isdir(os.path.join(DEFAULT_ROOT, d)))
    zarnik, cross = os.path.abspath(a.zarnik), os.path.abspath(a.cross)
    total_pass, total_fail, total_skip = 0, [], []
    with tempfile.TemporaryDirectory(prefix="zkb-tests-") as tmp:
        with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
            results = pool.map(lambda d: run_dir(zarnik, cross, os.path.abspath(d), tmp), dirs)
            for p, f, s in results:
                total_pass += p
                total_fail += f
                total_skip += s
    for path, diff in total_fail:
        print("FAIL:", path)
        for line in diff.splitlines():
            print("  " + line)
    if a.verbose:
        for path, reason in total_skip:
            print("SKIP:", path, "-", reason)
    print("%d passed, %d failed, %d skipped" % (total_pass, len(total_fail), len(total_skip)))
    return 1 if total_fail else 0


if __name__ == "__main__":
    sys.exit(main())
