#!/usr/bin/env python3
"""Runs a root file written by kinetra on DOSBox, the way a person would on a
DOS PC, and checks what it shows, prints and returns.

    dos-test.py CASE KINETRA DOS_FIXTURE SCRDUMP_EXE

CASE: show | alone | template | truncated

Each case gets its own folder, mounted as C:, its own DOSBox configuration
(fixed cycles, no sound) and its own X server (Xvfb -displayfd). A batch file
runs the program, records its exit code through an IF ERRORLEVEL chain, and
runs SCRDUMP.EXE, which copies the text screen and the cursor to SCREEN.BIN.
Screenshots are DOSBox's own (Ctrl+F5): indexed PNGs with the DAC palette.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

CASE, KINETRA, FIXTURE, SCRDUMP = sys.argv[1:5]
WORK = tempfile.mkdtemp(prefix="talonix-dos-")
DRIVE = os.path.join(WORK, "c")
CAPTURES = os.path.join(WORK, "captures")
os.makedirs(DRIVE)
os.makedirs(CAPTURES)
processes = []


def fail(message):
    print(f"FAIL ({CASE}): {message}")
    log = os.path.join(WORK, "dosbox.log")
    if os.path.exists(log):
        print("--- dosbox.log (end)")
        with open(log, errors="replace") as f:
            print("".join(f.readlines()[-15:]))
    sys.exit(1)


def run(*command, cwd=None, expect=0):
    done = subprocess.run(command, cwd=cwd, capture_output=True, text=True)
    if expect is not None and done.returncode != expect:
        fail(f"{' '.join(command)} exited with {done.returncode}:\n{done.stdout}{done.stderr}")
    return done


def start_x():
    """An X server on a display of its own, named by Xvfb through a pipe."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
        pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    processes.append(xvfb)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        display = f.readline().strip()
    if not display:
        fail("Xvfb did not start")
    return ":" + display


def batch(program):
    """Runs PROGRAM, writes its exit code to EXIT.TXT, dumps the screen."""
    lines = ["@ECHO OFF", program]
    lines += [f"IF ERRORLEVEL {n} GOTO E{n}" for n in range(255, 0, -1)]
    lines.append("GOTO E0")
    for n in range(255, -1, -1):
        lines += [f":E{n}", f"ECHO {n}>EXIT.TXT", "GOTO DUMP"]
    lines += [":DUMP", "SCRDUMP"]
    with open(os.path.join(DRIVE, "RUN.BAT"), "w", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")
    shutil.copy(SCRDUMP, os.path.join(DRIVE, "SCRDUMP.EXE"))


class DosBox:
    def __init__(self, program):
        batch(program)
        conf = os.path.join(WORK, "dosbox.conf")
        with open(conf, "w") as f:
            f.write(f"""[sdl]
fullscreen=false
output=surface
[dosbox]
machine=svga_s3
memsize=16
captures={CAPTURES}
[render]
frameskip=0
aspect=false
scaler=none
[cpu]
core=normal
cputype=auto
cycles=fixed 30000
[mixer]
nosound=true
[sblaster]
sbtype=none
[gus]
gus=false
[speaker]
pcspeaker=false
tandy=off
[midi]
mpu401=none
[dos]
ems=false
umb=false
[autoexec]
mount c "{DRIVE}"
c:
CALL RUN.BAT
exit
""")
        self.env = dict(os.environ, DISPLAY=start_x(), SDL_AUDIODRIVER="dummy", HOME=WORK)
        log = open(os.path.join(WORK, "dosbox.log"), "w")
        self.process = subprocess.Popen(
            ["dosbox", "-conf", conf, "-noconsole"], env=self.env, stdout=log,
            stderr=subprocess.STDOUT, cwd=WORK)
        processes.append(self.process)
        self.window = None

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True)

    def focus(self):
        deadline = time.monotonic() + 20
        while self.window is None:
            if self.process.poll() is not None:
                fail("DOSBox ended before its window appeared")
            if time.monotonic() > deadline:
                fail("no DOSBox window")
            found = self.xdotool("search", "--name", "DOSBox").stdout.split()
            if found:
                self.window = found[0]
            else:
                time.sleep(0.1)
        self.xdotool("windowfocus", "--sync", self.window)

    def key(self, name):
        self.focus()
        self.xdotool("key", "--delay", "100", name)

    def screenshot(self):
        """DOSBox's capture key; returns the new file, or None."""
        before = set(os.listdir(CAPTURES))
        self.key("ctrl+F5")
        deadline = time.monotonic() + 3
        while time.monotonic() < deadline:
            new = [f for f in os.listdir(CAPTURES) if f not in before and f.endswith(".png")]
            if new:
                time.sleep(0.2)  # let DOSBox finish writing it
                return os.path.join(CAPTURES, new[0])
            time.sleep(0.05)
        return None

    def wait(self, seconds=30):
        try:
            self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            fail(f"DOSBox still running after {seconds} seconds")
        exit_file = os.path.join(DRIVE, "EXIT.TXT")
        if not os.path.exists(exit_file):
            fail("the batch file recorded no exit code")
        with open(exit_file) as f:
            code = int(f.read().strip())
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


def build_show(folder):
    pictures = os.path.join(WORK, "pictures")
    run(FIXTURE, "show", pictures)
    run(KINETRA, "build", os.path.join(pictures, "show.toml"), "-o", folder, "--root-only")
    return os.path.join(folder, "SHOW.exe")


def case_show():
    """The first slide exactly as on the emulated PC; a key ends the show."""
    build_show(DRIVE)
    frames = os.path.join(WORK, "frames")
    run(KINETRA, "run", DRIVE, "--name", "SHOW", "--until", "2", "--frames", frames, expect=124)
    expected = os.path.join(frames, sorted(os.listdir(frames))[-1])
    box = DosBox("SHOW")
    deadline = time.monotonic() + 30
    while True:
        shot = box.screenshot()
        if shot:
            compare = run(FIXTURE, "compare", shot, expected, expect=None)
            if compare.returncode == 0:
                break
        if time.monotonic() > deadline:
            fail("DOSBox never showed the first slide: " +
                 (compare.stdout + compare.stderr if shot else "no screenshot"))
        time.sleep(0.3)
    box.key("space")
    code, lines, cursor = box.wait()
    if code != 0:
        fail(f"exit code {code}, expected 0")
    expect_screen(lines, emulated_screen(DRIVE, "SHOW", "--key", "1=Space"))
    if cursor != (0, 5):
        fail(f"the cursor stands at {cursor}, expected (0, 5) under the closing notice")


def case_alone():
    """The player part without its library, under another name."""
    with open(build_show(WORK), "rb") as f:
        player = f.read()[:16000]
    with open(os.path.join(DRIVE, "ALONE.EXE"), "wb") as f:
        f.write(player)
    code, lines, _ = DosBox("ALONE").wait()
    if code != 0:
        fail(f"exit code {code}, expected 0")
    expect_screen(lines, emulated_screen(DRIVE, "SHOW"))


def case_template():
    run(KINETRA, "template", "-o", os.path.join(DRIVE, "ZZZ.EXE"))
    code, lines, cursor = DosBox("ZZZ").wait()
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
    code, lines, cursor = DosBox("SHOW").wait()
    if code != 100:
        fail(f"exit code {code}, expected 100")
    expect_line_above_cursor(lines, cursor, "TALONIX slide show player - by the TALONIX project",
                             "Runtime error 100 at 2000:0158.")


try:
    {"show": case_show, "alone": case_alone, "template": case_template,
     "truncated": case_truncated}[CASE]()
    print(f"PASS ({CASE})")
finally:
    for p in reversed(processes):
        if p.poll() is None:
            p.kill()
            p.wait()
    shutil.rmtree(WORK, ignore_errors=True)
