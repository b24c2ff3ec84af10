"""Headless Chromium driven over the DevTools protocol through a pipe (--remote-debugging-pipe:
the browser reads commands on its fd 3 and writes answers and events on its fd 4, each message a
JSON text ended by a NUL byte). Standard library only."""

import json
import os
import select
import shutil
import subprocess
import tempfile
import time


class BrowserError(Exception):
    pass


def find_chromium():
    for name in (os.environ.get("HQ_CHROMIUM"), "chromium", "chromium-browser"):
        if name and shutil.which(name):
            return shutil.which(name)
    raise BrowserError("no chromium found (scripts/deps installs Debian's chromium)")


class Browser:
    def __init__(self, lang="en-US", extra_args=()):
        self.profile = tempfile.mkdtemp(prefix="hq-chromium-")
        to_browser_r, self._to_browser = os.pipe()
        self._from_browser, from_browser_w = os.pipe()

        def give_pipes():
            # The browser finds its pipe at fds 3 and 4; move both ends out of the way first.
            a, b = os.dup(to_browser_r), os.dup(from_browser_w)
            os.dup2(a, 3)
            os.dup2(b, 4)
            os.set_inheritable(3, True)
            os.set_inheritable(4, True)

        args = [find_chromium(), "--headless", "--no-sandbox", "--disable-gpu", "--remote-debugging-pipe",
                "--user-data-dir=" + self.profile, "--no-first-run", "--no-default-browser-check",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--lang=" + lang, "--accept-lang=" + lang, *extra_args, "about:blank"]
        # The descriptors above 2 are closed after give_pipes runs, all but 3 and 4.
        self.process = subprocess.Popen(args, preexec_fn=give_pipes, pass_fds=(3, 4), stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        env={**os.environ, "LANGUAGE": lang.replace("-", "_"),
                                             "LANG": lang.replace("-", "_") + ".UTF-8"})
        os.close(to_browser_r)
        os.close(from_browser_w)
        self._buffer = b""
        self._next_id = 1
        self.events = []

    def close(self):
        try:
            self.call("Browser.close", timeout=10)
        except Exception:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        for fd in (self._to_browser, self._from_browser):
            try:
                os.close(fd)
            except OSError:
                pass
        shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _read_message(self, deadline):
        while b"\0" not in self._buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise BrowserError("the browser did not answer in time")
            ready, _, _ = select.select([self._from_browser], [], [], left)
            if ready:
                chunk = os.read(self._from_browser, 1 << 20)
                if not chunk:
                    raise BrowserError("the browser closed its pipe")
                self._buffer += chunk
        message, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, params=None, session=None, timeout=60):
        message_id = self._next_id
        self._next_id += 1
        message = {"id": message_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self._to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            answer = self._read_message(deadline)
            if answer.get("id") == message_id:
                if "error" in answer:
                    raise BrowserError(f"{method}: {answer['error']}")
                return answer.get("result", {})
            self._on_event(answer)

    def _on_event(self, event):
        self.events.append(event)
        # Targets the page starts (its worker) are attached paused; their network is watched too.
        if event.get("method") == "Target.attachedToTarget":
            session = event["params"]["sessionId"]
            self._send_quietly("Network.enable", {}, session)
            self._send_quietly("Runtime.runIfWaitingForDebugger", {}, session)

    def _send_quietly(self, method, params, session):
        message = {"id": self._next_id, "method": method, "params": params, "sessionId": session}
        self._next_id += 1
        os.write(self._to_browser, json.dumps(message).encode() + b"\0")

    def wait_event(self, method, predicate=lambda p: True, timeout=60, since=0):
        deadline = time.monotonic() + timeout
        seen = since
        while True:
            for event in self.events[seen:]:
                if event.get("method") == method and predicate(event.get("params", {})):
                    return event["params"]
            seen = len(self.events)
            self._on_event(self._read_message(deadline))

    def pump(self, seconds):
        """Takes the events that come within the next seconds."""
        deadline = time.monotonic() + seconds
        try:
            while True:
                self._on_event(self._read_message(deadline))
        except BrowserError as e:
            if "in time" not in str(e):
                raise


class Page:
    """One tab, its network watched (and its workers')."""

    def __init__(self, browser, downloads):
        self.browser = browser
        target = browser.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = browser.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        for method in ("Page.enable", "Runtime.enable", "Network.enable", "Log.enable"):
            self.call(method)
        self.call("Target.setAutoAttach", {"autoAttach": True, "waitForDebuggerOnStart": True, "flatten": True})
        browser.call("Browser.setDownloadBehavior",
                     {"behavior": "allowAndName", "downloadPath": downloads, "eventsEnabled": True})
        self.downloads = downloads

    def call(self, method, params=None, timeout=60):
        return self.browser.call(method, params, self.session, timeout)

    def open(self, url):
        mark = len(self.browser.events)
        self.call("Page.navigate", {"url": url})
        self.browser.wait_event("Page.loadEventFired", since=mark)

    def eval(self, expression, timeout=60):
        result = self.call("Runtime.evaluate", {"expression": expression, "awaitPromise": True,
                                                "returnByValue": True}, timeout)
        if "exceptionDetails" in result:
            raise BrowserError(f"{expression[:80]}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def wait_for(self, expression, timeout=60):
        deadline = time.monotonic() + timeout
        while not self.eval(expression):
            if time.monotonic() > deadline:
                raise BrowserError(f"waited in vain for {expression}")
            self.browser.pump(0.05)

    def set_files(self, selector, paths):
        root = self.call("DOM.getDocument")["root"]["nodeId"]
        node = self.call("DOM.querySelector", {"nodeId": root, "selector": selector})["nodeId"]
        self.call("DOM.setFileInputFiles", {"nodeId": node, "files": [str(p) for p in paths]})

    def download(self, selector_js):
        """Clicks the link the expression gives; answers (the name it suggested, its bytes)."""
        mark = len(self.browser.events)
        self.eval(f"({selector_js}).click()")
        begun = self.browser.wait_event("Browser.downloadWillBegin", since=mark)
        guid = begun["guid"]
        done = self.browser.wait_event("Browser.downloadProgress",
                                       lambda p: p["guid"] == guid and p["state"] in ("completed", "canceled"),
                                       since=mark)
        if done["state"] != "completed":
            raise BrowserError(f"the download of {begun['suggestedFilename']} was cancelled")
        with open(os.path.join(self.downloads, guid), "rb") as f:
            return begun["suggestedFilename"], f.read()

    def requests(self):
        """Every request the page and its workers made (URLs), in order."""
        return [e["params"]["request"]["url"] for e in self.browser.events
                if e.get("method") == "Network.requestWillBeSent"]
