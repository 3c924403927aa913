#!/usr/bin/env python3
"""The player in the browser, driven in headless Chromium.

Usage: web-test.py CASE KINETRA PLAYER_DIR CHROMIUM ROOT_FILE_CASES TEXT_SCREEN_REFERENCE
CASE: page | drop

Chromium runs with a temporary profile of its own, driven through its
DevTools protocol (devtools.py beside this file).

page: `kinetra web` makes the page of a small show; the test waits for the
first picture, reads the canvas and compares it pixel for pixel with the
frame `kinetra run --frames` recorded for the same display frame (started at
the page's time of day), then presses a key and finds the closing notice on
the canvas: every dot of the text screen as TEXT_SCREEN_REFERENCE draws the
emulated PC's screen with the player's own renderer, the cursor seen in both
phases of its blink. It prints the page's size, the time from load to the
first picture and the browser's CPU while a slide waits.

drop: the player page, served from a local HTTP server, gets each file of the
table that every program given a show is tried with (ROOT_FILE_CASES writes
them: tests/root_file_cases.h) dropped on it: a file that is plainly no root
file gets the line every program says of it; a root file plays whatever its
player part (an old program, zeros), and the player meets a library without
slides or a truncated picture with its own line ("Runtime error 100"), on
the canvas (its text is the screen's lines).
"""

import base64
import functools
import gzip
import http.server
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from devtools import PATIENCE, Browser, Failure  # noqa: E402

CASE, KINETRA, PLAYER_DIR, CHROMIUM, ROOT_FILE_CASES, TEXT_SCREEN_REFERENCE = sys.argv[1:7]
WORK = tempfile.mkdtemp(prefix="talonix-web-")
FRAME_NANOS = 800 * 449 * 1_000_000_000 // 25_175_000
CLOSING = "TALONIX slide show player (C) 2026 the TALONIX project"


def run(*args, expect=0):
    try:
        result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                timeout=PATIENCE)
    except subprocess.TimeoutExpired:
        raise Failure(f"{' '.join(args)} did not end in {PATIENCE} seconds")
    if result.returncode != expect:
        raise Failure(f"{' '.join(args)} ended with {result.returncode}, expected {expect}:\n"
                      f"{result.stdout}")
    return result.stdout


def read_indexed_png(path):
    """The RGBA pixels of an 8-bit indexed PNG (no interlace), as bytes."""
    with open(path, "rb") as f:
        data = f.read()
    pos = 8
    width = height = 0
    palette = b""
    compressed = b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour != 3:
                raise Failure(f"{path}: not an 8-bit indexed PNG")
        elif kind == b"PLTE":
            palette = body
        elif kind == b"IDAT":
            compressed += body
    raw = zlib.decompress(compressed)
    rows = []
    previous = bytearray(width)
    for y in range(height):
        line = raw[y * (width + 1):(y + 1) * (width + 1)]
        kind, row = line[0], bytearray(line[1:])
        for x in range(width):
            left = row[x - 1] if x else 0
            up = previous[x]
            corner = previous[x - 1] if x else 0
            if kind == 1:
                row[x] = (row[x] + left) & 255
            elif kind == 2:
                row[x] = (row[x] + up) & 255
            elif kind == 3:
                row[x] = (row[x] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                row[x] = (row[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else
                                    corner)) & 255
        rows.append(bytes(row))
        previous = row
    out = bytearray()
    for row in rows:
        for index in row:
            out += palette[3 * index:3 * index + 3] + b"\xff"
    return bytes(out)


def read_ppm(path):
    """The RGB bytes, width and height of a binary PPM (no comments)."""
    with open(path, "rb") as f:
        data = f.read()
    magic, width, height, depth, pixels = data.split(maxsplit=4)
    if magic != b"P6" or depth != b"255":
        raise Failure(f"{path}: not an 8-bit binary PPM")
    return pixels, int(width), int(height)


def clock_text(hundredths):
    seconds, cents = divmod(hundredths, 100)
    return f"{seconds // 3600:02}:{seconds // 60 % 60:02}:{seconds % 60:02}.{cents:02}"


# The canvas's pixels (base64 RGBA), the frame they show and how they are shown.
SHOT = """(() => {
    const c = document.getElementById('screen');
    const d = c.getContext('2d').getImageData(0, 0, 320, 200).data;
    let s = '';
    for (let i = 0; i < d.length; i += 8192)
      s += String.fromCharCode.apply(null, d.subarray(i, i + 8192));
    const box = c.getBoundingClientRect();
    return {frame: talonix.lastFrame, start: talonix.startHundredths, pixels: btoa(s),
            style: getComputedStyle(c).imageRendering, ratio: box.width / box.height};
})()"""


# The canvas's pixels (base64 RGBA) as it stands, with its size.
CANVAS = """(() => {
    const c = document.getElementById('screen');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let s = '';
    for (let i = 0; i < d.length; i += 8192)
      s += String.fromCharCode.apply(null, d.subarray(i, i + 8192));
    const box = c.getBoundingClientRect();
    return {width: c.width, height: c.height, pixels: btoa(s), ratio: box.width / box.height,
            style: getComputedStyle(c).imageRendering, text: c.textContent};
})()"""


def expect_text_screen(browser, show):
    """Waits until the canvas has shown the text screen that the reference
    draws for `show` with the cursor on and with it off, and nothing else."""
    prefix = os.path.join(WORK, "screen")
    run(TEXT_SCREEN_REFERENCE, show, prefix)
    expected = {phase: read_ppm(f"{prefix}-{phase}.ppm")[0] for phase in ("on", "off")}
    if expected["on"] == expected["off"]:
        raise Failure("the reference screen has no cursor")
    seen = set()
    last = "nothing read"
    deadline = time.monotonic() + PATIENCE
    while len(seen) < 2:
        if time.monotonic() > deadline:
            raise Failure(f"the canvas did not show the text screen with the cursor on and off "
                          f"in {PATIENCE} seconds (seen: {sorted(seen)}); last {last}")
        shot = browser.evaluate(CANVAS)
        rgba = base64.b64decode(shot["pixels"])
        rgb = bytes(b for i, b in enumerate(rgba) if i % 4 != 3)
        last = f"{shot['width']}x{shot['height']}"
        for phase, pixels in expected.items():
            if (shot["width"], shot["height"]) == (720, 400) and rgb == pixels:
                seen.add(phase)
        if (shot["width"], shot["height"]) == (720, 400) and not any(
                rgb == pixels for pixels in expected.values()):
            wrong = sum(1 for i in range(0, len(rgb), 3)
                        if rgb[i:i + 3] != expected["off"][i:i + 3])
            last += f", {wrong} dots differ from the screen without the cursor"
        time.sleep(0.03)
    if shot["style"] != "pixelated" or abs(shot["ratio"] - 4 / 3) > 0.01:
        raise Failure(f"the text screen is shown at {shot['ratio']:.3f}:1 with {shot['style']}")
    return shot["text"]


def case_page():
    show_dir = os.path.join(WORK, "show")
    run(KINETRA, "sample", show_dir)
    page = os.path.join(WORK, "show.html")
    run(KINETRA, "web", os.path.join(show_dir, "TALONIX.EXE"), page)
    with open(page, "rb") as f:
        html = f.read()
    if b"http://" in html.replace(b"http://www.w3.org", b"") or b"<script src" in html:
        raise Failure("the page loads something from outside itself")
    show_size = os.path.getsize(os.path.join(show_dir, "TALONIX.EXE"))

    browser = Browser(CHROMIUM)
    try:
        browser.navigate("file://" + page)
        browser.wait_for("window.talonix && talonix.frames > 0", "the first picture")
        first_ms = browser.evaluate("talonix.firstPictureMs")
        # Canvas and frame number are read in one go, every 0.12 s during
        # the first slide's entry effect (palette and picture change from
        # frame to frame) and until the picture rests: the page draws only a
        # changed picture, so two readings in a row show the same frame.
        shots = [browser.evaluate(SHOT)]
        deadline = time.monotonic() + PATIENCE
        while len(shots) < 12 or shots[-1]["frame"] != shots[-2]["frame"]:
            if time.monotonic() > deadline:
                raise Failure(f"the first slide did not come to rest in {PATIENCE} seconds")
            time.sleep(0.12)
            shots.append(browser.evaluate(SHOT))
        shot = shots[-1]
        if shot["style"] != "pixelated":
            raise Failure(f"the canvas is drawn with image-rendering {shot['style']}")
        if abs(shot["ratio"] - 4 / 3) > 0.01:
            raise Failure(f"the canvas is shown at {shot['ratio']:.3f}:1, not 4:3")
        # CPU while the slide waits.
        cpu_before, wall_before = browser.cpu_seconds()[0], time.monotonic()
        time.sleep(1)
        cpu = (browser.cpu_seconds()[0] - cpu_before) / (time.monotonic() - wall_before)
        still = browser.evaluate("talonix.running && talonix.lastFrame") == shot["frame"]

        frames = os.path.join(WORK, "frames")
        until = (shot["frame"] + 2) * FRAME_NANOS / 1e9
        run(KINETRA, "run", show_dir, "--clock", clock_text(shot["start"]), "--until",
            f"{until:.6f}", "--frames", frames, expect=124)
        recorded = sorted(int(n[6:12]) for n in os.listdir(frames) if n.startswith("frame-"))
        compared = set()
        for one in shots:
            before = [n for n in recorded if n <= one["frame"]]
            if not before:
                raise Failure(f"kinetra recorded no frame up to {one['frame']}")
            if before[-1] in compared:
                continue
            compared.add(before[-1])
            expected = read_indexed_png(os.path.join(frames, f"frame-{before[-1]:06}.png"))
            pixels = base64.b64decode(one["pixels"])
            if pixels != expected:
                wrong = sum(1 for i in range(0, len(pixels), 4)
                            if pixels[i:i + 4] != expected[i:i + 4])
                raise Failure(f"canvas at frame {one['frame']}: {wrong} pixels differ from "
                              f"frame-{before[-1]:06}.png")

        browser.press("Space", " ", 32)
        browser.wait_for("talonix.exitCode !== null", "the end of the show")
        code = browser.evaluate("talonix.exitCode")
        text = expect_text_screen(browser, os.path.join(show_dir, "TALONIX.EXE"))
        if code != 0 or CLOSING not in text:
            raise Failure(f"after the key: exit code {code}, screen {text!r}")
    finally:
        browser.close()
    show_text = base64.b64encode(open(os.path.join(show_dir, "TALONIX.EXE"), "rb").read())
    player_only = html.replace(show_text, b"")
    print(f"page: {len(html)} bytes ({len(gzip.compress(html, 9))} gzip'd) for a show of "
          f"{show_size} bytes; without the show {len(gzip.compress(player_only, 9))} gzip'd")
    print(f"load to first picture: {first_ms:.0f} ms; {len(compared)} distinct frames compared")
    print(f"CPU while a slide waits: {100 * cpu:.1f}% of one core (the renderer)"
          f"{'' if still else ' (the picture changed meanwhile)'}")


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def case_drop():
    files = os.path.join(WORK, "files")
    cases = [json.loads(line) for line in run(ROOT_FILE_CASES, files).splitlines()]
    served = os.path.join(WORK, "served")
    shutil.copytree(PLAYER_DIR, served)
    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", 0), functools.partial(QuietHandler, directory=served))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    browser = Browser(CHROMIUM)
    try:
        url = f"http://127.0.0.1:{server.server_address[1]}/index.html"
        for case in cases:
            name = case["name"]
            browser.navigate(url)
            browser.wait_for("document.getElementById('text').textContent.includes('Drop')",
                             "the player page")
            browser.wait_for("window.Module && Module.calledRun", "the player to load")
            for kind in ("dragEnter", "dragOver", "drop"):
                browser.call("Input.dispatchDragEvent", session=True, type=kind, x=100, y=100,
                             data={"items": [], "files": [os.path.join(files, name)],
                                   "dragOperationsMask": 1})
            # The page's own line in its panel; the player's on the canvas.
            if case["verdict"]:
                expected, where = f"{name}: {case['verdict']}", "text"
            elif case["says"]:
                expected, where = case["says"], "screen"
            else:
                browser.wait_for("talonix.frames > 0", f"the first picture of {name}")
                continue
            browser.wait_for(
                f"document.getElementById('{where}').textContent.includes({json.dumps(expected)})",
                f"{expected!r} after dropping {name}")
            if not case["verdict"] and browser.evaluate("talonix.playMs") is None:
                raise Failure(f"{name} was not played")
    finally:
        browser.close()
        server.shutdown()


try:
    {"page": case_page, "drop": case_drop}[CASE]()
    print(f"PASS ({CASE})")
except Failure as error:
    print(f"FAIL ({CASE}): {error}")
    sys.exit(1)
finally:
    shutil.rmtree(WORK, ignore_errors=True)
