"""DOSBox on a virtual X server, as the DOS tests and the DOS benchmark use
it: a folder mounted as C:, a generated configuration (fixed cycles, no
sound), a batch file that runs one program and records its exit code through
an IF ERRORLEVEL chain, DOSBox's own screenshots (Ctrl+F5: indexed PNGs with
the DAC palette) and keys typed with xdotool. Each DOSBox gets its own X
server on a display that Xvfb picks (-displayfd).

Nothing here waits for a time: every wait is for a condition (the display
number, the window, the picture in the window, a screenshot file written to
its end, DOSBox's end), polled until it holds or until a time-out that only a
fault reaches, however busy the machine. A screenshot is asked for only once
the window shows the picture expected: DOSBox 0.74 aborts ("libpng error:
Invalid IHDR data") when the capture key reaches it during a mode switch."""

import ctypes
import ctypes.util
import os
import select
import subprocess
import time

# Seconds that no step of a run takes, however loaded the machine, unless
# something is wrong: starting the X server or DOSBox, a window, a picture,
# a screenshot, the end of a run. DOSBox's fixed cycles are its PC's speed
# only while it gets the processor time they need: beside 16 busy processes
# on 8 cores a second of its PC took 2 to 2.6 real ones, more with other
# tests beside it, so a slide that comes round after 19 seconds of the show
# may take minutes.
PATIENCE = 300


class DosBoxError(Exception):
    pass


class DosBoxDied(DosBoxError):
    """DOSBox ended while the test still needed it."""


class WindowReader:
    """Reads a window's pixels straight from the X server (Xlib through
    ctypes): what the window shows now, without a screenshot."""

    class _Image(ctypes.Structure):
        _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int),
                    ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
                    ("data", ctypes.POINTER(ctypes.c_ubyte)), ("byte_order", ctypes.c_int),
                    ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                    ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                    ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                    ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong),
                    ("blue_mask", ctypes.c_ulong)]

    _ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)

    def __init__(self, display):
        x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XGetImage.restype = ctypes.POINTER(self._Image)
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 7
        x.XDestroyImage.argtypes = [ctypes.POINTER(self._Image)]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x.XSetErrorHandler.argtypes = [self._ERROR_HANDLER]
        x.XSetErrorHandler.restype = ctypes.c_void_p
        # A window that changes size or goes away between two requests gets
        # an X error, which Xlib's own handler answers by ending the process:
        # here it is only "not this time".
        self._ignore = self._ERROR_HANDLER(lambda display, event: 0)
        x.XSetErrorHandler(self._ignore)
        self.x = x
        self.display = x.XOpenDisplay(display.encode())
        if not self.display:
            raise DosBoxError(f"cannot open the X display {display}")

    def rgb(self, window):
        """The window's pixels as (width, height, RGB bytes), or None while
        the window cannot be read."""
        root, border, depth = ctypes.c_ulong(), ctypes.c_uint(), ctypes.c_uint()
        x, y, width, height = ctypes.c_int(), ctypes.c_int(), ctypes.c_uint(), ctypes.c_uint()
        if not self.x.XGetGeometry(self.display, window, ctypes.byref(root), ctypes.byref(x),
                                   ctypes.byref(y), ctypes.byref(width), ctypes.byref(height),
                                   ctypes.byref(border), ctypes.byref(depth)):
            return None
        w, h = width.value, height.value
        all_planes, z_pixmap = ~0 & ((1 << 8 * ctypes.sizeof(ctypes.c_ulong)) - 1), 2
        image = self.x.XGetImage(self.display, window, 0, 0, w, h, all_planes, z_pixmap)
        if not image:
            return None
        try:
            i = image.contents
            if i.bits_per_pixel != 32 or i.byte_order != 0 or i.width != w or i.height != h:
                raise DosBoxError(f"the X server gives {i.bits_per_pixel}-bit pixels "
                                  f"(byte order {i.byte_order}), not 32-bit little-endian ones")
            line = i.bytes_per_line
            raw = ctypes.string_at(i.data, line * h)
        finally:
            self.x.XDestroyImage(image)
        # Rows of 32-bit pixels, blue, green, red and a spare byte.
        rows = raw if line == 4 * w else b"".join(
            raw[r * line:r * line + 4 * w] for r in range(h))
        out = bytearray(3 * w * h)
        out[0::3], out[1::3], out[2::3] = rows[2::4], rows[1::4], rows[0::4]
        return w, h, bytes(out)

    def close(self):
        if self.display:
            self.x.XCloseDisplay(self.display)
            self.display = None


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
        # Xvfb writes the number once it takes clients; a server that fails
        # closes the pipe.
        if not select.select([f], [], [], PATIENCE)[0]:
            raise DosBoxError(f"Xvfb named no display in {PATIENCE} seconds")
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


def png_complete(path):
    """True once the PNG file at PATH ends with its IEND chunk."""
    try:
        with open(path, "rb") as f:
            f.seek(0, os.SEEK_END)
            if f.tell() < 12:
                return False
            f.seek(-12, os.SEEK_END)
            return f.read() == b"\0\0\0\0IEND\xaeB`\x82"
    except OSError:
        return False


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
        self.reader = None

    def xdotool(self, *args):
        try:
            return subprocess.run(["xdotool", *args], env=self.env, capture_output=True,
                                  text=True, timeout=PATIENCE)
        except subprocess.TimeoutExpired:
            raise DosBoxError(f"xdotool {' '.join(args)} did not end in {PATIENCE} seconds")

    def died(self, doing):
        """The error for a DOSBox that ended while the test was DOING."""
        return DosBoxDied(f"DOSBox ended with {self.process.returncode} while {doing}")

    def died_of_capture(self):
        """True if DOSBox ended because a capture came at a bad moment."""
        if self.process.poll() is None or not os.path.exists(self.log):
            return False
        with open(self.log, errors="replace") as f:
            return "libpng error" in f.read()

    def find_window(self):
        deadline = time.monotonic() + PATIENCE
        while self.window is None:
            if self.process.poll() is not None:
                raise self.died("its window was awaited")
            if time.monotonic() > deadline:
                raise DosBoxError(f"no DOSBox window in {PATIENCE} seconds")
            found = self.xdotool("search", "--name", "DOSBox").stdout.split()
            if found:
                self.window = found[0]
            else:
                time.sleep(0.1)
        return self.window

    def focus(self):
        """Gives the window the keyboard, asking until it has it."""
        window = self.find_window()
        deadline = time.monotonic() + PATIENCE
        while self.xdotool("getwindowfocus", "-f").stdout.strip() != window:
            if self.process.poll() is not None:
                raise self.died("it was given the keyboard")
            if time.monotonic() > deadline:
                raise DosBoxError(f"the DOSBox window did not get the keyboard in {PATIENCE} "
                                  "seconds")
            self.xdotool("windowfocus", window)
            time.sleep(0.02)

    def key(self, name):
        self.focus()
        self.xdotool("key", "--delay", "100", name)

    def showing(self, rgb):
        """True if the window shows the 320 x 200 RGB bytes RGB now."""
        shown = self.reader.rgb(int(self.window))
        return bool(shown) and shown[:2] == (320, 200) and shown[2] == rgb

    def wait_for_picture(self, rgb, what):
        """Waits until the window shows the 320 x 200 RGB bytes RGB (what
        `dos_fixture pixels` writes), reading the window from the X server."""
        window = int(self.find_window())
        if self.reader is None:
            self.reader = WindowReader(self.env["DISPLAY"])
        deadline = time.monotonic() + PATIENCE
        shown = None
        while True:
            shown = self.reader.rgb(window) or shown
            if shown and shown[:2] == (320, 200) and shown[2] == rgb:
                return
            if self.process.poll() is not None:
                raise self.died(f"{what} was awaited")
            if time.monotonic() > deadline:
                if not shown:
                    last = "a window that could not be read"
                elif shown[:2] != (320, 200):
                    last = f"a window of {shown[0]} x {shown[1]}"
                else:
                    wrong = sum(1 for i in range(0, len(rgb), 3)
                                if shown[2][i:i + 3] != rgb[i:i + 3])
                    last = f"{wrong} of 64000 pixels other than expected"
                raise DosBoxError(f"the window did not show {what} in {PATIENCE} seconds "
                                  f"(last seen: {last})")
            time.sleep(0.02)

    def screenshot(self):
        """DOSBox's capture key; returns the new file, written to its end.
        A capture that does not come is asked for again."""
        before = set(os.listdir(self.captures))
        deadline = time.monotonic() + PATIENCE
        while True:
            self.key("ctrl+F5")
            # DOSBox takes the picture at the end of the next frame it draws.
            again = time.monotonic() + 10
            while time.monotonic() < again:
                for name in sorted(set(os.listdir(self.captures)) - before):
                    path = os.path.join(self.captures, name)
                    if name.endswith(".png") and png_complete(path):
                        return path
                if self.process.poll() is not None:
                    raise self.died("a screenshot was awaited")
                if time.monotonic() > deadline:
                    raise DosBoxError(f"no screenshot in {PATIENCE} seconds")
                time.sleep(0.02)

    def wait(self, seconds=PATIENCE):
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
        if self.reader:
            self.reader.close()
            self.reader = None
        for p in reversed(self.processes):
            if p.poll() is None:
                p.kill()
                p.wait()
