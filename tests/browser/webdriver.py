"""A small WebDriver client on the standard library, for Debian's
chromium-driver: one headless Chromium with a private profile."""

import base64
import json
import shutil
import os
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

ELEMENT = "element-6066-11e4-a52e-4f735466cecf"


def find_driver(chromium="/usr/bin/chromium"):
    """chromedriver's path when it and the browser are installed, else None."""
    driver = shutil.which("chromedriver")
    return driver if driver and os.path.exists(chromium) else None


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class WebDriverError(Exception):
    pass


class Browser:
    def __init__(self, driver="chromedriver", chromium="/usr/bin/chromium"):
        self.port = free_port()
        self.profile = tempfile.mkdtemp(prefix="tqv-chromium-")
        self.proc = subprocess.Popen([driver, "--port=%d" % self.port],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.base = "http://127.0.0.1:%d" % self.port
        deadline = time.time() + 20
        while True:
            try:
                self._call("GET", "/status")
                break
            except (OSError, WebDriverError):
                if time.time() > deadline:
                    raise
                time.sleep(0.1)
        caps = {"capabilities": {"alwaysMatch": {
            "browserName": "chrome",
            "goog:loggingPrefs": {"browser": "ALL"},
            "goog:chromeOptions": {
                "binary": chromium,
                # No sockets opened ahead of a request: a server that
                # answers a silent connection after a few seconds (ours
                # does) would hand such a socket's answer to a later
                # request once the machine is slow.
                "prefs": {"net": {"network_prediction_options": 2}},
                "args": self.arguments()}}}}
        self.session = self._call("POST", "/session", caps)["sessionId"]

    def arguments(self):
        args = ["--headless=new", "--disable-gpu", "--disable-dev-shm-usage", "--no-first-run",
                "--user-data-dir=" + self.profile, "--window-size=1024,768", "--lang=ko-KR"]
        # Chromium's sandbox refuses to start as root (as CI runs); anyone
        # else keeps it.
        if os.geteuid() == 0:
            args.append("--no-sandbox")
        return args

    def _call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=60) as r:
                answer = json.loads(r.read().decode() or "{}")
        except urllib.error.HTTPError as e:
            raise WebDriverError(e.read().decode(errors="replace"))
        return answer.get("value", answer)

    def _s(self, method, path, body=None):
        return self._call(method, "/session/%s%s" % (self.session, path), body)

    def get(self, url):
        self._s("POST", "/url", {"url": url})

    def title(self):
        return self._s("GET", "/title")

    def url(self):
        return self._s("GET", "/url")

    def find(self, css):
        """The first element matching the selector, or None."""
        found = self._s("POST", "/elements", {"using": "css selector", "value": css})
        return found[0][ELEMENT] if found else None

    def wait(self, css, timeout=30):
        """The first element matching the selector once one is there (after a
        navigation a click started), or None after the time-out."""
        deadline = time.time() + timeout
        while True:
            e = self.find(css)
            if e is not None or time.time() > deadline:
                return e
            time.sleep(0.05)

    def wait_url(self, prefix, timeout=30):
        """Waits until the address starts with prefix (a navigation that a
        page's own script started); True when it does."""
        deadline = time.time() + timeout
        while not (self.url() or "").startswith(prefix):
            if time.time() > deadline:
                return False
            time.sleep(0.05)
        return True

    def find_all(self, css):
        return [e[ELEMENT] for e in
                self._s("POST", "/elements", {"using": "css selector", "value": css})]

    def text(self, element):
        if element is None:
            return None
        return self._s("GET", "/element/%s/text" % element)

    def prop(self, element, name):
        if element is None:
            return None
        return self._s("GET", "/element/%s/property/%s" % (element, name))

    def attr(self, element, name):
        if element is None:
            return None
        return self._s("GET", "/element/%s/attribute/%s" % (element, name))

    def click(self, element):
        """Clicks the element once it is in the middle of the window, as a
        person brings into view what they click: the driver's own scroll
        only makes it visible, which can leave it under the page's header
        kept at the top (or its save bar kept at the foot)."""
        if element is None:
            raise WebDriverError("no element to click")
        self._s("POST", "/execute/sync", {
            "script": "arguments[0].scrollIntoView({block: 'center', inline: 'nearest'});",
            "args": [{ELEMENT: element}]})
        self._s("POST", "/element/%s/click" % element, {})

    def hover(self, *elements):
        """Moves the mouse over each element in turn (their mouseover
        handlers and titles run as a person's pointer would make them), in
        one command; each is scrolled into view first."""
        if not elements or None in elements:
            raise WebDriverError("no element to hover")
        moves = []
        for e in elements:
            moves.append({"type": "pointerMove", "duration": 0, "x": 0, "y": 0, "origin": {ELEMENT: e}})
        # A move is refused for an element outside the window: the window is
        # made tall enough for the page while the pointer moves.
        height = self.script("return document.documentElement.scrollHeight;")
        rect = self._s("GET", "/window/rect")
        self._s("POST", "/window/rect", {"width": rect["width"], "height": max(rect["height"], height + 200)})
        try:
            self.script("window.scrollTo(0, 0);")
            self._s("POST", "/actions", {"actions": [{
                "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
                "actions": moves}]})
        finally:
            self._s("POST", "/window/rect", {"width": rect["width"], "height": rect["height"]})

    def type(self, element, text):
        if element is None:
            raise WebDriverError("no element to type into")
        self._s("POST", "/element/%s/value" % element, {"text": text})

    def script(self, source, *args):
        return self._s("POST", "/execute/sync", {"script": source, "args": list(args)})

    def texts(self, css):
        """The visible texts of every element matching the selector, in one
        call (each command costs the browser more than a page of script)."""
        return self.script("return Array.prototype.map.call(document.querySelectorAll("
                           "arguments[0]), function (e) { return e.innerText.trim(); });", css)

    def first_text(self, css):
        """The visible text of the first element matching, or None."""
        return self.script("var e = document.querySelector(arguments[0]);"
                           "return e ? e.innerText.trim() : null;", css)

    def alert_text(self):
        """The text of an open alert dialog, or None."""
        try:
            return self._s("GET", "/alert/text")
        except WebDriverError:
            return None

    def policy_violations(self):
        """The console's reports of the content policy refusing something
        since the last look at the console."""
        return [e for e in self.console_errors() if "Content Security Policy" in e]

    def console_errors(self):
        try:
            logs = self._s("POST", "/se/log", {"type": "browser"})
        except WebDriverError:
            return []
        return [l["message"] for l in logs if l.get("level") == "SEVERE"]

    def enter_frame(self, element):
        """Commands act inside the frame element until leave_frame."""
        self._s("POST", "/frame", {"id": {ELEMENT: element}})

    def leave_frame(self):
        self._s("POST", "/frame/parent", {})

    def window_handles(self):
        return self._s("GET", "/window/handles")

    def current_window(self):
        return self._s("GET", "/window")

    def close_window(self, handle, back):
        """Closes another window (one a link opened) and goes back to `back`."""
        self._s("POST", "/window", {"handle": handle})
        self._s("DELETE", "/window")
        self._s("POST", "/window", {"handle": back})

    def cdp(self, command, params=None):
        """One DevTools command of chromium (window metrics, media features)."""
        return self._s("POST", "/goog/cdp/execute", {"cmd": command, "params": params or {}})

    def keys(self, key, times):
        """Presses one key `times` times, as a person at the keyboard does."""
        presses = []
        for _ in range(times):
            presses += [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]
        self._s("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": presses}]})
        self._s("DELETE", "/actions")

    def screenshot(self, path):
        png = base64.b64decode(self._s("GET", "/screenshot"))
        with open(path, "wb") as f:
            f.write(png)

    def quit(self):
        try:
            self._s("DELETE", "")
        except Exception:
            pass
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        shutil.rmtree(self.profile, ignore_errors=True)
