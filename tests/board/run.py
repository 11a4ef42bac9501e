"""Runs board scenarios: every function named test_* in the given files.

A test that takes a parameter named `board` gets a fresh virtual-time board, powered on
and at the REPL prompt; one without parameters sets up its own boards (tovrin_board.Board).
`board.exec(line)` types a line at the REPL and returns its output.

    python3 tests/board/run.py [--tovrin build/tovrin] tests/board/scenarios/pins.py [-k NAME]
"""
import argparse
import importlib.util
import inspect
import os
import sys
import tempfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "sim"))
import tovrin_board  # noqa: E402


def ready_board():
    b = tovrin_board.Board(virtual=True)
    b.power_on()
    b.repl(timeout_ms=60000)
    return b


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tovrin", default=None)
    ap.add_argument("-k", dest="only", default=None, help="run only tests whose name contains this")
    ap.add_argument("files", nargs="+")
    args = ap.parse_args()
    if args.tovrin:
        os.environ["TOVRIN"] = os.path.abspath(args.tovrin)
    failed = 0
    ran = 0
    files = [os.path.abspath(f) for f in args.files]
    os.chdir(tempfile.mkdtemp(prefix="tovrin-board-"))   # flash images land here
    for path in files:
        name = os.path.splitext(os.path.basename(path))[0]
        module_spec = importlib.util.spec_from_file_location("scenario_" + name, path)
        mod = importlib.util.module_from_spec(module_spec)
        module_spec.loader.exec_module(mod)
        for fname, fn in sorted(vars(mod).items()):
            if not fname.startswith("test_") or not callable(fn):
                continue
            if args.only and args.only not in fname:
                continue
            ran += 1
            t0 = time.time()
            board = None
            try:
                if "board" in inspect.signature(fn).parameters:
                    board = ready_board()
                    fn(board)
                else:
                    fn()
                print("ok   %s.%s (%.2f s)" % (name, fname, time.time() - t0))
            except Exception:
                failed += 1
                print("FAIL %s.%s" % (name, fname))
                traceback.print_exc()
                if board is not None:
                    try:
                        print("console:", repr(board.read()))
                    except Exception:
                        pass
            finally:
                if board is not None:
                    board.close()
    print("%d of %d board tests passed" % (ran - failed, ran))
    return 1 if failed or ran == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
