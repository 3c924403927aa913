#!/usr/bin/env python3
"""The DOS player's size, and how long each effect takes on DOS against the
emulated PC, on DOSBox at a few processor speeds.

    bench/dos/dos-effects.py [BUILD_DIR] [--runs N] [--cycles N ...]

BUILD_DIR defaults to build/release; the speeds default to DOSBox's fixed
3000 cycles (a slow 386), 4000 and 100000. With --runs N each speed is run N
times and each effect's median printed, with the spread of its runs (DOSBox
runs its fixed cycles in each emulated millisecond: the figures should not
move with the host's load, and a spread would show that they did).

EFFTIME.EXE brings a picture on with effects 1..11 and times each with the
BIOS tick count and the timer's counter. On the emulated PC an effect lasts
as long as its delay-loop iterations at 1,000,000 a second (the fade: its 43
palette loads, two retraces each at 70.086 Hz).
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "dos"))
from dosbox import DosBox, write_batch  # noqa: E402

# Seconds on the emulated PC: steps x iterations per step / 1,000,000.
EMULATED = {
    1: 43 * 2 / 70.086,          # fade: 43 loads, each waits for two retraces
    2: 320 * 5000 / 1e6,         # wipe right to left
    3: 320 * 5000 / 1e6,         # wipe left to right
    4: 64000 * 25 / 1e6,         # sweep up
    5: 64000 * 25 / 1e6,         # sweep down
    6: 100 * 8000 / 1e6,         # box in
    7: 320 * 3200 / 1e6,         # random columns
    8: 200 * 5000 / 1e6,         # random rows
    9: 200 * 5000 / 1e6,         # random rows and columns
    10: 13 * 4924 * 12 / 1e6,    # interleave 13
    11: 23 * 2783 * 12 / 1e6,    # interleave 23
}
NAMES = ["cut", "fade", "wipe-right-to-left", "wipe-left-to-right", "sweep-up", "sweep-down",
         "box-in", "random-columns", "random-rows", "random-rows-and-columns", "interleave-13",
         "interleave-23"]
LABELS = {3000: "a slow 386", 4000: "about a 386DX at 25 to 33 MHz", 100000: "fast"}


def measure(program, cycles):
    work = tempfile.mkdtemp(prefix="talonix-dos-bench-")
    try:
        drive = os.path.join(work, "c")
        os.makedirs(drive)
        shutil.copy(program, os.path.join(drive, "EFFTIME.EXE"))
        write_batch(drive, "EFFTIME")
        box = DosBox(work, cycles)
        try:
            code = box.wait(300)
        finally:
            box.stop()
        if code != 0:
            raise SystemExit(f"EFFTIME.EXE ended with {code}")
        with open(os.path.join(drive, "TIMING.TXT")) as f:
            return {int(e): int(us) / 1e6 for e, us in (line.split() for line in f if line.strip())}
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", nargs="?", default="build/release")
    parser.add_argument("--runs", type=int, default=1, help="runs at each speed (median printed)")
    parser.add_argument("--cycles", type=int, nargs="+", default=[3000, 4000, 100000],
                        help="DOSBox's fixed cycles for each speed")
    args = parser.parse_args()
    player = os.path.join(args.build, "platform", "dos", "TALONIX.EXE")
    program = os.path.join(args.build, "bench", "EFFTIME.EXE")
    for path in (player, program):
        if not os.path.exists(path):
            raise SystemExit(f"no {path}: build the release configuration first")
    print(f"DOS player image: {os.path.getsize(player)} bytes (limit 16000, goal 12000)")
    for cycles in args.cycles:
        runs = [measure(program, f"fixed {cycles}") for _ in range(args.runs)]
        label = f"DOSBox cycles {cycles}" + (f", {LABELS[cycles]}" if cycles in LABELS else "")
        print(f"\neffects on DOS, {label}, {args.runs} run(s), load {os.getloadavg()[0]:.1f}:")
        print(f"  {'effect':26} {'emulated s':>10} {'DOS s':>8} {'DOS/emulated':>13} {'spread':>7}")
        worst = 0
        for effect, seconds in sorted(EMULATED.items()):
            times = [run[effect] for run in runs]
            dos = statistics.median(times)
            ratio = dos / seconds
            worst = max(worst, abs(ratio - 1))
            spread = (max(times) - min(times)) / seconds
            print(f"  {NAMES[effect]:26} {seconds:10.3f} {dos:8.3f} {ratio:13.3f} {spread * 100:6.1f}%")
        print(f"  largest difference: {worst * 100:.1f} % (goal: within 10 %)")


if __name__ == "__main__":
    main()
