#!/usr/bin/env python3
"""Runs a root file written by kinetra on DOSBox, the way a person would on a
DOS PC, and checks what it shows, prints and returns.

    dos-test.py CASE KINETRA DOS_FIXTURE SCRDUMP_EXE

CASE: show | effects | alone | template | truncated | memory | break | upgrade

Each case gets its own folder, mounted as C:, its own DOSBox configuration
(fixed cycles, no sound) and its own X server (Xvfb -displayfd). A batch file
runs the program, records its exit code through an IF ERRORLEVEL chain, and
runs SCRDUMP.EXE, which copies the text screen and the cursor to SCREEN.BIN.
Screenshots are DOSBox's own (Ctrl+F5): indexed PNGs with the DAC palette,
taken once the window on the X server shows the picture expected, and
compared exactly with the emulated PC's frame. Every wait is for a condition,
with a time-out that only a fault reaches (dosbox.PATIENCE).
"""

import os
import shutil
import subprocess
import sys
import tempfile

from dosbox import PATIENCE, DosBox, DosBoxDied, DosBoxError, write_batch

CASE, KINETRA, FIXTURE, SCRDUMP = sys.argv[1:5]
WORK = tempfile.mkdtemp(prefix="talonix-dos-")
DRIVE = os.path.join(WORK, "c")
os.makedirs(DRIVE)
boxes = []


def fail(message):
    print(f"FAIL ({CASE}): {message}")
    for box in boxes:
        print("--- dosbox.log (end)\n" + box.tail_of_log())
    sys.exit(1)


def run(*command, cwd=None, expect=0):
    try:
        done = subprocess.run(command, cwd=cwd, capture_output=True, text=True, timeout=PATIENCE)
    except subprocess.TimeoutExpired:
        fail(f"{' '.join(command)} did not end in {PATIENCE} seconds")
    if expect is not None and done.returncode != expect:
        fail(f"{' '.join(command)} exited with {done.returncode}:\n{done.stdout}{done.stderr}")
    return done


def dosbox(program, before=()):
    """DOSBox running the commands in BEFORE, PROGRAM, then SCRDUMP.EXE."""
    write_batch(DRIVE, program, ["SCRDUMP"], before)
    shutil.copy(SCRDUMP, os.path.join(DRIVE, "SCRDUMP.EXE"))
    box = DosBox(WORK)
    boxes.append(box)
    return box


def with_screenshots(program, body):
    """Runs BODY(box) on a DOSBox running PROGRAM and returns what it
    returns. DOSBox 0.74 aborts when a capture reaches it during a mode
    switch; the tests capture only a picture already on the display, but
    should DOSBox still die of a capture, the run is started again."""
    for attempt in range(1, 4):
        box = dosbox(program)
        try:
            return body(box)
        except DosBoxDied:
            if attempt == 3 or not box.died_of_capture():
                raise
            print(f"DOSBox aborted on a capture (run {attempt}), starting it again:\n"
                  + box.tail_of_log())
            box.stop()
            boxes.remove(box)


def window_pixels(frame):
    """What DOSBox's window shows for the emulated PC's FRAME (RGB bytes)."""
    path = frame + ".rgb"
    run(FIXTURE, "pixels", frame, path)
    with open(path, "rb") as f:
        return f.read()


def finish(box):
    """Waits for the run to end: its exit code, text screen and cursor."""
    code = box.wait()
    with open(os.path.join(DRIVE, "SCREEN.BIN"), "rb") as f:
        dump = f.read()
    if len(dump) != 4002:
        fail(f"SCREEN.BIN holds {len(dump)} bytes")
    lines = [bytes(dump[r * 160 + 2 * c] for c in range(80)).decode("cp437").rstrip()
             for r in range(25)]
    return code, lines, (dump[4000], dump[4001])


def emulated_screen(folder, name, *options):
    """The final text screen of the same run on the emulated PC."""
    screen = os.path.join(WORK, "emulated-screen.txt")
    run(KINETRA, "run", folder, "--name", name, "--screen", screen, *options, expect=None)
    with open(screen, encoding="utf-8") as f:
        return f.read().split("\n")[:25]


def expect_screen(lines, expected):
    if lines != expected:
        fail("the text screen differs from the emulated PC's:\n" +
             "\n".join(f"{a!r:45} {b!r}" for a, b in zip(lines, expected) if a != b))


def expect_line_above_cursor(lines, cursor, *texts):
    column, row = cursor
    if column != 0:
        fail(f"the cursor stands in column {column}, not at the start of a line")
    above = lines[row - len(texts):row]
    if above != list(texts):
        fail(f"the lines above the cursor are {above!r}, expected {list(texts)!r}")


def build_show(folder, kind="show"):
    pictures = os.path.join(WORK, "pictures")
    run(FIXTURE, kind, pictures)
    run(KINETRA, "build", os.path.join(pictures, "show.toml"), "-o", folder, "--root-only")
    return os.path.join(folder, "SHOW.exe")


def case_show():
    """The first slide exactly as on the emulated PC; a key ends the show."""
    build_show(DRIVE)
    expected = last_frame(2)
    pixels = window_pixels(expected)

    def body(box):
        box.wait_for_picture(pixels, "the first slide")
        shot = box.screenshot()
        compare = run(FIXTURE, "compare", shot, expected, expect=None)
        if compare.returncode != 0:
            fail("the screenshot of the first slide differs from the emulated PC's frame: "
                 + compare.stdout + compare.stderr)
        box.key("space")
        return finish(box)

    code, lines, cursor = with_screenshots("SHOW", body)
    if code != 0:
        fail(f"exit code {code}, expected 0")
    expect_screen(lines, emulated_screen(DRIVE, "SHOW", "--key", "1=Space"))
    if cursor != (0, 5):
        fail(f"the cursor stands at {cursor}, expected (0, 5) under the closing notice")


def last_frame(until, name="SHOW"):
    """The emulated PC's picture at UNTIL seconds of NAME.EXE: the last frame
    written."""
    frames = os.path.join(WORK, f"frames-{name}-{until}")
    run(KINETRA, "run", DRIVE, "--name", name, "--until", str(until), "--frames", frames,
        expect=124)
    return os.path.join(frames, sorted(os.listdir(frames))[-1])


def case_effects():
    """Three slides joined by a direct change with the random columns, a
    sweep out and the fade in with a new palette: each slide, once its
    effect is over, shows on DOSBox as on the emulated PC, in show order.
    The show goes round: a slide that moved on before its screenshot is
    awaited again in the next round."""
    build_show(DRIVE, "effects")
    # Slide 1 rests from 0.03 s to 4.01 s, slide 2 from 5.02 s to 10.04 s,
    # slide 3 from 12.73 s to 17.91 s; then round again from 18.95 s.
    expected = [last_frame(3.9), last_frame(9.9), last_frame(17.8)]
    pixels = [window_pixels(frame) for frame in expected]

    def body(box):
        for slide, (frame, rgb) in enumerate(zip(expected, pixels), 1):
            for attempt in range(1, 6):
                if attempt == 5:
                    fail(f"slide {slide} moved on before each of four screenshots")
                box.wait_for_picture(rgb, f"slide {slide}")
                shot = box.screenshot()
                compare = run(FIXTURE, "compare", shot, frame, expect=None)
                os.remove(shot)
                if compare.returncode == 0:
                    break
                if box.showing(rgb):
                    fail(f"DOSBox shows slide {slide} otherwise than the emulated PC: "
                         + compare.stdout + compare.stderr)
                print(f"slide {slide} moved on before its screenshot: awaited in the next round")
        box.key("space")
        return finish(box)

    code, _, _ = with_screenshots("SHOW", body)
    if code != 0:
        fail(f"exit code {code}, expected 0")


def case_alone():
    """The player part without its library, under another name."""
    with open(build_show(WORK), "rb") as f:
        player = f.read()[:16000]
    with open(os.path.join(DRIVE, "ALONE.EXE"), "wb") as f:
        f.write(player)
    code, lines, _ = finish(dosbox("ALONE"))
    if code != 0:
        fail(f"exit code {code}, expected 0")
    expect_screen(lines, emulated_screen(DRIVE, "SHOW"))


def case_template():
    run(KINETRA, "template", "-o", os.path.join(DRIVE, "ZZZ.EXE"))
    code, lines, cursor = finish(dosbox("ZZZ"))
    if code != 0:
        fail(f"exit code {code}, expected 0")
    expect_line_above_cursor(lines, cursor,
                             "This is NOT a standalone program.  Please run KINETRA.")


def case_truncated():
    """A picture block cut short: run-time error 100, as on the emulated PC."""
    root = build_show(DRIVE)
    with open(root, "rb") as f:
        data = f.read()
    with open(root, "wb") as f:
        f.write(data[:16000 + 1 + 2 * 835 + 1000])
    run(KINETRA, "run", DRIVE, "--name", "SHOW", expect=100)
    code, lines, cursor = finish(dosbox("SHOW"))
    if code != 100:
        fail(f"exit code {code}, expected 100")
    expect_line_above_cursor(lines, cursor, "TALONIX slide show player - by the TALONIX project",
                             "Runtime error 100 at 2000:0158.")


def case_upgrade():
    """An old show, whose player part DOS cannot run (zeros here, as in every
    show built before the DOS player), given TALONIX for DOS by `kinetra
    upgrade` under a name of its own: the copy runs on DOS and shows its first
    slide as the emulated PC does."""
    with open(build_show(WORK), "rb") as f:
        library = f.read()[16000:]
    old = os.path.join(WORK, "OLD.EXE")
    with open(old, "wb") as f:
        f.write(bytes(16000) + library)
    run(KINETRA, "upgrade", old, os.path.join(DRIVE, "GARDEN.EXE"))
    pixels = window_pixels(last_frame(2, "GARDEN"))

    def body(box):
        box.wait_for_picture(pixels, "the first slide of the upgraded show")
        box.key("space")
        return finish(box)

    code, lines, cursor = with_screenshots("GARDEN", body)
    if code != 0:
        fail(f"exit code {code}, expected 0")
    expect_screen(lines, emulated_screen(DRIVE, "GARDEN", "--key", "1=Space"))


def case_memory():
    """Too little memory for the buffers: run-time error 203 from Allocate.
    DOSBox's LOADFIX takes 500 KB of the conventional memory first."""
    build_show(DRIVE)
    code, lines, cursor = finish(dosbox("SHOW", before=["LOADFIX -500 >NUL"]))
    if code != 203:
        fail(f"exit code {code}, expected 203:\n" + "\n".join(lines))
    expect_line_above_cursor(lines, cursor, "Runtime error 203 at 4000:0010.")


def case_break():
    """Ctrl-Break during the show: "^C" on the text screen, exit code 255.
    BREAKIN.EXE (beside SCRDUMP.EXE) does the BIOS's part three seconds on."""
    build_show(DRIVE)
    shutil.copy(os.path.join(os.path.dirname(SCRDUMP), "BREAKIN.EXE"), DRIVE)
    code, lines, cursor = finish(dosbox("SHOW", before=["BREAKIN"]))
    if code != 255:
        fail(f"exit code {code}, expected 255:\n" + "\n".join(lines))
    # The show's end selected text mode, which cleared the screen.
    expect_line_above_cursor(lines, cursor, "^C")
    if cursor != (0, 1):
        fail(f"the cursor stands at {cursor}, expected (0, 1) under the ^C")


try:
    {"show": case_show, "effects": case_effects, "alone": case_alone, "template": case_template,
     "truncated": case_truncated, "memory": case_memory,
     "break": case_break, "upgrade": case_upgrade}[CASE]()
    print(f"PASS ({CASE})")
except DosBoxError as error:
    fail(str(error))
finally:
    for box in boxes:
        box.stop()
    shutil.rmtree(WORK, ignore_errors=True)
