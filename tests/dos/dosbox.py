"""DOSBox on a virtual X server, as the DOS tests and the DOS benchmark use
it: a folder mounted as C:, a generated configuration (fixed cycles, no
sound), a batch file that runs one program and records its exit code through
an IF ERRORLEVEL chain, DOSBox's own screenshots (Ctrl+F5: indexed PNGs with
the DAC palette) and keys typed with xdotool. Each DOSBox gets its own X
server on a display that Xvfb picks (-displayfd)."""

import os
import shutil
import subprocess
import time


class DosBoxError(Exception):
    pass


def start_x(processes):
    """An X server on a display of its own, named by Xvfb through a pipe.
    -noreset: SDL 1.2 opens the display, closes it and opens it again; a
    server that resets when its last client leaves can refuse the second."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
         "-noreset"],
        pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    processes.append(xvfb)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        display = f.readline().strip()
    if not display:
        raise DosBoxError("Xvfb did not start")
    return ":" + display


def write_batch(drive, program, after=(), before=()):
    """RUN.BAT: runs the commands in BEFORE, then PROGRAM, writes its exit
    code to EXIT.TXT, then runs the commands in AFTER."""
    lines = ["@ECHO OFF", *before, program]
    lines += [f"IF ERRORLEVEL {n} GOTO E{n}" for n in range(255, 0, -1)]
    lines.append("GOTO E0")
    for n in range(255, -1, -1):
        lines += [f":E{n}", f"ECHO {n}>EXIT.TXT", "GOTO DONE"]
    lines += [":DONE", *after]
    with open(os.path.join(drive, "RUN.BAT"), "w", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")


class DosBox:
    """Runs RUN.BAT of WORK/c in DOSBox; screenshots land in WORK/captures."""

    def __init__(self, work, cycles="fixed 30000"):
        self.work = work
        self.drive = os.path.join(work, "c")
        self.captures = os.path.join(work, "captures")
        os.makedirs(self.captures, exist_ok=True)
        self.processes = []
        self.log = os.path.join(work, "dosbox.log")
        conf = os.path.join(work, "dosbox.conf")
        with open(conf, "w") as f:
            f.write(f"""[sdl]
fullscreen=false
output=surface
[dosbox]
machine=svga_s3
memsize=16
captures={self.captures}
[render]
frameskip=0
aspect=false
scaler=none
[cpu]
core=normal
cputype=auto
cycles={cycles}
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
mount c "{self.drive}"
c:
CALL RUN.BAT
exit
""")
        # HOME: DOSBox writes a configuration of its own there.
        self.env = dict(os.environ, DISPLAY=start_x(self.processes), SDL_AUDIODRIVER="dummy",
                        HOME=work)
        with open(self.log, "w") as log:
            self.process = subprocess.Popen(
                ["dosbox", "-conf", conf, "-noconsole"], env=self.env, stdout=log,
                stderr=subprocess.STDOUT, cwd=work)
        self.processes.append(self.process)
        self.window = None

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True)

    def focus(self):
        deadline = time.monotonic() + 20
        while self.window is None:
            if self.process.poll() is not None:
                raise DosBoxError("DOSBox ended before its window appeared")
            if time.monotonic() > deadline:
                raise DosBoxError("no DOSBox window")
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
        before = set(os.listdir(self.captures))
        self.key("ctrl+F5")
        deadline = time.monotonic() + 3
        while time.monotonic() < deadline:
            new = [f for f in os.listdir(self.captures) if f not in before and f.endswith(".png")]
            if new:
                time.sleep(0.2)  # let DOSBox finish writing it
                return os.path.join(self.captures, new[0])
            time.sleep(0.05)
        return None

    def wait(self, seconds):
        """Waits for DOSBox to end; returns the exit code of the program."""
        try:
            self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            raise DosBoxError(f"DOSBox still running after {seconds} seconds")
        exit_file = os.path.join(self.drive, "EXIT.TXT")
        if not os.path.exists(exit_file):
            raise DosBoxError("the batch file recorded no exit code")
        with open(exit_file) as f:
            return int(f.read().strip())

    def tail_of_log(self, lines=15):
        xvfb = self.processes[0]
        state = (f"X server on {self.env['DISPLAY']}: "
                 + ("running" if xvfb.poll() is None else f"ended with {xvfb.returncode}") + "\n")
        if not os.path.exists(self.log):
            return state
        with open(self.log, errors="replace") as f:
            return state + "".join(f.readlines()[-lines:])

    def stop(self):
        for p in reversed(self.processes):
            if p.poll() is None:
                p.kill()
                p.wait()
