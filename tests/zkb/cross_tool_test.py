#!/usr/bin/env python3
"""The zkb-cross command: output naming, syntax errors with file and line, unwritable
outputs, bad usage, and the importer's choice of source over precompiled module."""
import argparse
import os
import subprocess
import sys
import tempfile


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zarnik", required=True)
    ap.add_argument("--cross", required=True)
    a = ap.parse_args()
    failures = []

    def expect(what, ok, detail=""):
        if not ok:
            failures.append("%s %s" % (what, detail))

    with tempfile.TemporaryDirectory(prefix="zkb-cross-") as tmp:
        def path(name):
            return os.path.join(tmp, name)

        def write(name, text):
            with open(path(name), "w") as f:
                f.write(text)

        def cross(*args):
            return subprocess.run([a.cross] + list(args), cwd=tmp, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, timeout=60)

        def zarnik(code):
            return subprocess.run([a.zarnik, "-c", code], cwd=tmp, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, timeout=60)

        write("good.py", "print('from', 'source' if __file__.endswith('.py') else 'zkb')\n")
        r = cross("good.py")
        expect("default output", r.returncode == 0 and os.path.exists(path("good.zkb")), r.stdout)
        with open(path("good.zkb"), "rb") as f:
            head = f.read(4)
        expect("header", head == b"T\x06\x00\x1f", head)
        # The source form wins while it exists; the .zkb is used without it.
        expect("source first", zarnik("import good").stdout == b"from source\n")
        os.remove(path("good.py"))
        expect("zkb used", zarnik("import good").stdout == b"from zkb\n")

        cases = [
            # (source, args, expected exit status, texts that must appear in the output)
            ("x = 1\ny = (\n", ["bad.py"], 1, [b'File "bad.py", line', b"SyntaxError"]),
            ("def f():\nreturn 1\n", ["bad.py", "-s", "shown.py"], 1, [b'File "shown.py", line 2', b"Error"]),
            ("x = 1\n", ["bad.py", "-o", "no/such/dir/out.zkb"], 1, [b"cannot write no/such/dir/out.zkb"]),
            ("x = 1\n", ["missing.py"], 1, [b"cannot compile missing.py", b"OSError"]),
            ("x = 1\n", [], 2, [b"usage"]),
            ("x = 1\n", ["bad.py", "-q"], 2, [b"unknown or incomplete option -q"]),
            ("x = 1\n", ["bad.py", "-o"], 2, [b"unknown or incomplete option -o"]),
        ]
        for src, args, status, texts in cases:
            write("bad.py", src)
            r = cross(*args)
            expect("exit status of %r" % args, r.returncode == status, r.stdout)
            for t in texts:
                expect("output of %r" % args, t in r.stdout, r.stdout)
        expect("no output left behind", not os.path.exists(path("bad.zkb")))

        # A damaged image gives a clean ValueError at import, not a crash.
        with open(path("good.zkb"), "rb") as f:
            img = f.read()
        with open(path("cut.zkb"), "wb") as f:
            f.write(img[:len(img) // 2])
        r = zarnik("import cut")
        expect("truncated import", r.returncode == 1 and b"ValueError: incompatible .zkb file" in r.stdout, r.stdout)

    for f in failures:
        print("FAIL:", f)
    print("%s" % ("ok" if not failures else "%d failures" % len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
