#!/usr/bin/env python3
"""Size report of an ARM firmware image: flash used, static RAM (initialised and zeroed
data, the RAM vector table) and the ten biggest symbols.

    arm_size.py IMAGE.elf [--flash-budget BYTES] [--ram-budget BYTES]

With budgets, exits 1 when the image exceeds one of them."""
import argparse
import subprocess
import sys

FLASH_SECTIONS = (".text", ".ARM.exidx", ".init_array", ".data")
RAM_SECTIONS = (".data", ".bss", ".ram_vectors")


def sections(elf):
    out = subprocess.run(["arm-none-eabi-size", "-A", elf], check=True, capture_output=True, text=True).stdout
    sizes = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 2 and parts[0].startswith(".") and parts[1].isdigit():
            sizes[parts[0]] = int(parts[1])
    return sizes


def biggest(elf, n=10):
    out = subprocess.run(["arm-none-eabi-nm", "-S", "--size-sort", "-r", "-C", elf],
                         check=True, capture_output=True, text=True).stdout
    rows = []
    for line in out.splitlines():
        parts = line.split(None, 3)
        if len(parts) == 4:
            rows.append((int(parts[1], 16), parts[2], parts[3]))
    return rows[:n]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("elf")
    ap.add_argument("--flash-budget", type=int)
    ap.add_argument("--ram-budget", type=int)
    a = ap.parse_args()
    s = sections(a.elf)
    flash = sum(s.get(k, 0) for k in FLASH_SECTIONS)
    ram = sum(s.get(k, 0) for k in RAM_SECTIONS)
    print("%s: flash %d bytes (%.1f KiB), static RAM %d bytes (%.1f KiB: data %d, bss %d, vectors %d)"
          % (a.elf.rsplit("/", 1)[-1], flash, flash / 1024, ram, ram / 1024,
             s.get(".data", 0), s.get(".bss", 0), s.get(".ram_vectors", 0)))
    print("biggest symbols:")
    for size, kind, name in biggest(a.elf):
        print("  %7d %s %s" % (size, kind, name))
    bad = []
    if a.flash_budget is not None and flash > a.flash_budget:
        bad.append("flash %d > %d" % (flash, a.flash_budget))
    if a.ram_budget is not None and ram > a.ram_budget:
        bad.append("static RAM %d > %d" % (ram, a.ram_budget))
    if bad:
        print("over budget: " + ", ".join(bad))
        return 1
    if a.flash_budget is not None or a.ram_budget is not None:
        print("within budget (flash %s, static RAM %s)" % (a.flash_budget, a.ram_budget))
    return 0


if __name__ == "__main__":
    sys.exit(main())
