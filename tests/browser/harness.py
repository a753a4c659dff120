"""What the browser tests share: the test host program driven over its
standard input, and the list of failed checks."""

import http.server
import os
import shutil
import subprocess
import tempfile
import threading
import urllib.error
import urllib.request

import webdriver

LOCK = "SOFTWARE\\TQV\\Config\\Lock"
failures = []


def check(cond, what):
    print(("ok    " if cond else "FAIL  ") + what, flush=True)
    if not cond:
        failures.append(what)


def cp949(text):
    return text.encode("cp949")


def other_site(page):
    """A second origin: a static server on 127.0.0.3 that answers every GET
    with the page (bytes); shut it down when done."""

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.end_headers()
            self.wfile.write(page)

        def log_message(self, *a):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.3", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class Host:
    """page_test_host on a scratch root; `mode` "search" serves the
    product's search results page over the fake index."""

    def __init__(self, program, root, mode=None):
        self.root = root
        self.proc = subprocess.Popen([program, root] + ([mode] if mode else []),
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        line = self.proc.stdout.readline().decode()
        if not line.startswith("PORT "):
            raise RuntimeError("test host did not start: %r" % line)
        self.port = int(line.split()[1])
        self.origin = "http://127.0.0.1:%d" % self.port

    def fetch(self, path, data=None, headers=None):
        """(status, body bytes) of a plain request, without a browser."""
        h = {"User-Agent": "Mozilla/5.0 (harness)"}
        h.update(headers or {})
        req = urllib.request.Request(self.origin + path, data=data, headers=h)
        try:
            with urllib.request.urlopen(req, timeout=30) as r:
                return r.status, r.read()
        except urllib.error.HTTPError as e:
            return e.code, e.read()

    def send(self, line):
        """One command line of bytes; the answer line as text."""
        self.proc.stdin.write(line + b"\n")
        self.proc.stdin.flush()
        return self.proc.stdout.readline().decode("cp949").rstrip("\n")

    def command(self, *fields):
        return self.send("\t".join(str(f) for f in fields).encode("cp949"))

    def set(self, key, name, value, scramble=0):
        self.command("set", key, name, value, scramble)

    def dword(self, key, name, value):
        self.command("dword", key, name, value)

    def record(self, volume, table, rid, fields):
        """A fixture record; each field value is bytes, or text made CP949."""
        parts = [b"record", b"%d" % volume, b"%d" % table, b"%d" % rid]
        for name, value in fields.items():
            if isinstance(value, str):
                value = value.encode("cp949")
            parts.append(name.encode() + b"=" + value.hex().encode())
        return self.send(b"\t".join(parts))

    def value(self, key, name):
        """A registry value: an int, bytes, or None when missing."""
        kind, _, v = self.command("value", key, name).partition(":")
        if kind == "dword":
            return int(v)
        return bytes.fromhex(v) if kind == "text" else None

    def state(self):
        return dict(f.split("=", 1) for f in self.command("state").split(" ") if "=" in f)

    def lock(self, password):
        self.set(LOCK, "L1", "abcdefgONhijklmn", 1)
        self.command("password", password)

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(20)


def run_test(argv, doc, steps, mode=None, prepare=None, prefix="tqv-browser-"):
    """The body of a browser test program: HOST_PROGRAM HTML_DIR ARTIFACT_DIR
    in argv; a scratch root with a copy of the built html (prepare(root)
    may add files), one test host and one browser for every step(b, host,
    artifacts). The exit status: 0, 1 when a check failed, 2 for bad
    arguments, 77 (skipped) without chromium or its driver."""
    if len(argv) != 4:
        print(doc)
        return 2
    program, html, artifacts = argv[1:]
    driver = webdriver.find_driver()
    if not driver:
        print("chromium or chromium-driver missing: skipped")
        return 77
    os.makedirs(artifacts, exist_ok=True)
    root = tempfile.mkdtemp(prefix=prefix)
    shutil.copytree(html, os.path.join(root, "html"))
    if prepare:
        prepare(root)
    host = Host(program, root, mode)
    b = webdriver.Browser(driver)
    try:
        for step in steps:
            step(b, host, artifacts)
    except webdriver.WebDriverError as e:
        check(False, "the page did not offer what the test needed: %s" % str(e)[:300])
        b.screenshot(os.path.join(artifacts, "failure.png"))
    finally:
        b.quit()
        host.stop()
        shutil.rmtree(root, ignore_errors=True)
    print("%d failed" % len(failures))
    return 1 if failures else 0
