"""What the browser tests share: the test host program driven over its
standard input, and the list of failed checks."""

import subprocess
import urllib.error
import urllib.request

LOCK = "SOFTWARE\\TQV\\Config\\Lock"
failures = []


def check(cond, what):
    print(("ok    " if cond else "FAIL  ") + what, flush=True)
    if not cond:
        failures.append(what)


def cp949(text):
    return text.encode("cp949")


class Host:
    """page_test_host on a scratch root; `mode` "search" serves the
    product's search results page over the fake index."""

    def __init__(self, program, root, mode=None):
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

    def state(self):
        return dict(f.split("=", 1) for f in self.command("state").split(" ") if "=" in f)

    def lock(self, password):
        self.set(LOCK, "L1", "abcdefgONhijklmn", 1)
        self.set(LOCK, "L2", password, 1)

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(20)
