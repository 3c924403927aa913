#!/usr/bin/env python3
"""The DOS player's size, and how long each effect takes on DOS against the
emulated PC, on DOSBox at a slow and a fast processor speed.

    bench/dos/dos-effects.py [BUILD_DIR]     (default build/release)

EFFTIME.EXE brings a picture on with effects 1..11 and times each with the
BIOS tick count and the timer's counter. On the emulated PC an effect lasts
as long as its delay-loop iterations at 1,000,000 a second (the fade: its 43
palette loads, two retraces each at 70.086 Hz).
"""

import os
import shutil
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
SPEEDS = [("slow (DOSBox cycles 4000, about a 386DX at 25 to 33 MHz)", "fixed 4000"),
          ("fast (DOSBox cycles 100000)", "fixed 100000")]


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
    build = sys.argv[1] if len(sys.argv) > 1 else "build/release"
    player = os.path.join(build, "platform", "dos", "TALONIX.EXE")
    program = os.path.join(build, "bench", "EFFTIME.EXE")
    for path in (player, program):
        if not os.path.exists(path):
            raise SystemExit(f"no {path}: build the release configuration first")
    print(f"DOS player image: {os.path.getsize(player)} bytes (limit 16000, goal 12000)")
    for label, cycles in SPEEDS:
        measured = measure(program, cycles)
        print(f"\neffects on DOS, {label}:")
        print(f"  {'effect':26} {'emulated s':>10} {'DOS s':>8} {'DOS/emulated':>13}")
        worst = 0
        for effect, seconds in sorted(EMULATED.items()):
            dos = measured[effect]
            ratio = dos / seconds
            worst = max(worst, abs(ratio - 1))
            print(f"  {NAMES[effect]:26} {seconds:10.3f} {dos:8.3f} {ratio:13.3f}")
        print(f"  largest difference: {worst * 100:.1f} % (goal: within 10 %)")


if __name__ == "__main__":
    main()
