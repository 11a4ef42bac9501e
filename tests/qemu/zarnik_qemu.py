#!/usr/bin/env python3
"""Runs the interpreter image on QEMU's Cortex-M4F machine as if it were zarnik:
    zarnik_qemu.py IMAGE.elf [-X opt ...] FILE.py [arg ...]
The console is this program's stdin and stdout; files are reached relative to the
current folder through semihosting. The exit status is the program's."""
import os
import subprocess
import sys


def main():
    if len(sys.argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    image, args = sys.argv[1], sys.argv[2:]
    # QEMU's option syntax doubles commas inside a value.
    # No serial or monitor: the console's ":tt" reads and writes this process's own
    # stdin and stdout.
    semi = "enable=on,target=native,arg=zarnik"
    for a in args:
        if " " in a:
            sys.stderr.write("zarnik_qemu: arguments cannot contain spaces: %r\n" % a)
            return 2
        semi += ",arg=" + a.replace(",", ",,")
    cmd = ["qemu-system-arm", "-M", "mps2-an386", "-display", "none", "-monitor", "none",
           "-serial", "none", "-semihosting-config", semi, "-kernel", image]
    os.execvp(cmd[0], cmd)


if __name__ == "__main__":
    sys.exit(main())
