"""Headless Chromium with a temporary profile of its own, driven through its
DevTools protocol over a pipe (--remote-debugging-pipe: JSON messages ended
by a zero byte on file descriptors 3 and 4), so that nothing but Python and
Chromium is needed. Used by tests/web/web-test.py and bench/web-page.py.

Every wait is for a condition (an answer on the pipe, an expression that
holds in the page) with a time-out that only a fault reaches, however busy
the machine.
"""

import json
import os
import select
import subprocess
import tempfile
import time

# Seconds that no answer or awaited state of the page takes unless something
# is wrong.
PATIENCE = 120


class Failure(Exception):
    pass


class Browser:
    """Headless Chromium and one page in it."""

    def __init__(self, chromium):
        self.profile = tempfile.mkdtemp(prefix="talonix-chromium-")
        commands_read, self.commands = os.pipe()
        self.replies, replies_write = os.pipe()

        def pipes():
            os.dup2(commands_read, 3)
            os.dup2(replies_write, 4)

        args = [chromium, "--headless=new", "--remote-debugging-pipe",
                "--user-data-dir=" + self.profile, "--no-first-run", "--no-default-browser-check",
                "--disable-gpu", "--disable-extensions", "--disable-crash-reporter",
                "--disable-breakpad", "--window-size=960,720",
                "--disable-background-timer-throttling", "--disable-renderer-backgrounding"]
        if os.geteuid() == 0:
            args.append("--no-sandbox")
        self.process = subprocess.Popen(args + ["about:blank"], preexec_fn=pipes, pass_fds=(3, 4),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(commands_read)
        os.close(replies_write)
        self.buffer = b""
        self.next_id = 0
        self.events = []
        target = self.call("Target.createTarget", url="about:blank")["targetId"]
        self.session = self.call("Target.attachToTarget", targetId=target,
                                 flatten=True)["sessionId"]
        self.call("Page.enable", session=True)

    def message(self):
        while b"\0" not in self.buffer:
            if not select.select([self.replies], [], [], PATIENCE)[0]:
                raise Failure(f"Chromium did not answer in {PATIENCE} seconds")
            chunk = os.read(self.replies, 1 << 20)
            if not chunk:
                raise Failure("Chromium closed its DevTools pipe")
            self.buffer += chunk
        text, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(text)

    def call(self, method, session=False, **params):
        self.next_id += 1
        request = {"id": self.next_id, "method": method, "params": params}
        if session:
            request["sessionId"] = self.session
        os.write(self.commands, json.dumps(request).encode() + b"\0")
        while True:
            reply = self.message()
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise Failure(f"{method}: {reply['error']}")
                return reply["result"]
            self.events.append(reply)

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", session=True, expression=expression,
                           returnByValue=True, awaitPromise=True)
        if "exceptionDetails" in result:
            raise Failure(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def wait_for(self, expression, what, seconds=PATIENCE):
        end = time.monotonic() + seconds
        # Until a navigation commits, the old document answers: an error
        # there counts as not yet.
        guarded = f"(() => {{ try {{ return ({expression}); }} catch (e) {{ return false; }} }})()"
        while time.monotonic() < end:
            value = self.evaluate(guarded)
            if value:
                return value
            time.sleep(0.02)
        panel = self.evaluate("document.getElementById('text').textContent")
        raise Failure(f"timed out waiting for {what}; the panel says: {panel!r}")

    def navigate(self, url):
        self.call("Page.navigate", session=True, url=url)

    def press(self, code, key, keycode):
        """A key pressed and released: its place (`code`), its meaning and
        its Windows key code; a printable key also types its text."""
        for kind in ("keyDown", "keyUp"):
            params = {"type": kind, "code": code, "key": key, "windowsVirtualKeyCode": keycode}
            if kind == "keyDown" and len(key) == 1:
                params["text"] = key
            self.call("Input.dispatchKeyEvent", session=True, **params)

    def cpu_seconds(self):
        """Processor time so far of Chromium's renderers (where a page's
        scripts run) and of all its processes, in seconds."""
        parents, times, renderers = {}, {}, set()
        ticks = os.sysconf("SC_CLK_TCK")
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    command = f.read()
            except OSError:
                continue
            parents[int(pid)] = int(fields[1])
            times[int(pid)] = (int(fields[11]) + int(fields[12])) / ticks
            if b"--type=renderer" in command:
                renderers.add(int(pid))

        def started_by_browser(pid):
            while pid > 1:
                if pid == self.process.pid:
                    return True
                pid = parents.get(pid, 0)
            return False

        ours = [pid for pid in times if started_by_browser(pid)]
        return sum(times[p] for p in ours if p in renderers), sum(times[p] for p in ours)

    def close(self):
        try:
            self.call("Browser.close")
        except Failure:
            pass
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        subprocess.run(["rm", "-rf", self.profile], check=False)
