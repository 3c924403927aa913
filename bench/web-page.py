#!/usr/bin/env python3
"""The player in the browser: size of its page, time to the first picture and
processor time while a slide waits, in headless Chromium.

Usage: bench/web-page.py KINETRA SHOW.EXE [CHROMIUM]
  e.g. bench/web-page.py build/release/kinetra/kinetra build/release/demo/show/DEMO.exe

`kinetra web` makes the page of SHOW.EXE. Printed: the page's size, whole and
gzip'd, with and without the show; the time from the start of loading to the
first picture on the canvas (the first load of a fresh browser, and the
median of five loads after it); and the processor time of Chromium's
renderer (where the player runs) and of all its processes while the first
slide waits, against the same browser on an empty page.
"""

import base64
import gzip
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
from devtools import Browser  # noqa: E402

KINETRA, SHOW = sys.argv[1:3]
CHROMIUM = sys.argv[3] if len(sys.argv) > 3 else "chromium"


def idle_load(browser, url, settle):
    browser.navigate(url)
    settle()
    renderer0, all0 = browser.cpu_seconds()
    start = time.monotonic()
    time.sleep(3)
    renderer1, all1 = browser.cpu_seconds()
    seconds = time.monotonic() - start
    return 100 * (renderer1 - renderer0) / seconds, 100 * (all1 - all0) / seconds


work = tempfile.mkdtemp(prefix="talonix-web-bench-")
page = os.path.join(work, "show.html")
subprocess.run([KINETRA, "web", SHOW, page], check=True, stdout=subprocess.DEVNULL)
with open(page, "rb") as f:
    html = f.read()
with open(SHOW, "rb") as f:
    show = f.read()
player_only = html.replace(base64.b64encode(show), b"")
print(f"page: {len(html)} bytes, {len(gzip.compress(html, 9))} gzip'd; without the show "
      f"({len(show)} bytes): {len(player_only)} bytes, {len(gzip.compress(player_only, 9))} gzip'd")

browser = Browser(CHROMIUM)
try:
    first = []
    for _ in range(6):
        browser.navigate("file://" + page)
        browser.wait_for("window.talonix && talonix.frames > 0", "the first picture")
        first.append(browser.evaluate("talonix.firstPictureMs"))
    print(f"load to first picture: {first[0]:.0f} ms in a fresh browser, "
          f"{statistics.median(first[1:]):.0f} ms median of five loads after it")

    def slide_waits():
        browser.wait_for("window.talonix && talonix.frames > 0", "the first picture")
        time.sleep(1.2)  # the first slide's entry effect ends

    renderer, everything = idle_load(browser, "file://" + page, slide_waits)
    empty_renderer, empty_everything = idle_load(browser, "about:blank", lambda: time.sleep(1))
    print(f"while a slide waits: renderer {renderer:.1f}% of one core, all of Chromium "
          f"{everything:.1f}% (an empty page: {empty_renderer:.1f}%, {empty_everything:.1f}%)")
finally:
    browser.close()
    subprocess.run(["rm", "-rf", work], check=False)
