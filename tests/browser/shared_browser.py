"""The shared server's half of the results page in a real browser, against
the fake shared server (tests/fake-shared-server) on 127.0.0.2: a document
search shows the server's rows with their bold words, sizes and facets,
sends one request carrying the whole key, and leaves the key out of the
page; hostile answer texts are shown as text.

Arguments: HOST_PROGRAM HTML_DIR ARTIFACT_DIR; the fake server program and
its fixtures come from TQV_FAKE_SHARED_SERVER and TQV_SHARED_FIXTURES."""

import os
import subprocess
import sys
import tempfile
import urllib.parse

from harness import check, run_test

SS = "SOFTWARE\\TQV\\Config\\SS"
PWNED = "PWNED"
T0 = "tick et&1"


class FakeServer:
    """The fake shared server program; its request lines once stopped."""

    def __init__(self, *answers):
        fd, self.log = tempfile.mkstemp(prefix="tqv-shared-log-")
        os.close(fd)
        self.proc = subprocess.Popen([os.environ["TQV_FAKE_SHARED_SERVER"], os.environ["TQV_SHARED_FIXTURES"],
                                      "normal", self.log] + list(answers),
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.port = int(self.proc.stdout.readline())

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(20)
        with open(self.log, encoding="latin-1") as f:
            lines = [l.rstrip("\n") for l in f]
        os.unlink(self.log)
        return lines


def point_at(host, server):
    host.set(SS, "F1", "127.0.0.2")
    host.dword(SS, "F2", server.port)
    host.set(SS, "T0", T0)
    host.set(SS, "T1", "one")
    host.set(SS, "U1", "user")


def shared_url(host, category, query):
    fields = {"cgi_mode": 0, "cgi_target": 2, "ui_category": category, "ui_query": query}
    return host.origin + "/run.run*?" + urllib.parse.urlencode(fields)


def documents(b, host, artifacts):
    server = FakeServer()
    try:
        point_at(host, server)
        b.get(shared_url(host, 1, "report"))
        b.wait("#tqv-result-jvn-doc")
        bold = b.texts("#tqv-result-jvn-doc td.title b")
        check(bold == ["report"] * 3, "the matched word in bold in each name: %r" % bold)
        sizes = b.texts("#tqv-result-jvn-doc td.size")
        check("2.5GB" in sizes, "a 2,684,354,560-byte item shows 2.5GB: %r" % sizes)
        ext = b.texts("#tqv-ext li a")
        check("hwp(1,234)" in ext and "doc(2)" in ext, "extension facet: %r" % ext)
        years = b.texts("#tqv-years li a")
        check(years == ["2008(3)"], "year facet: %r" % years)
        html = b.script("return document.documentElement.outerHTML;")
        check("tick" not in html, "the ticket is not in the page")
        b.screenshot(os.path.join(artifacts, "shared-documents.png"))
    finally:
        lines = server.stop()
    check(len(lines) == 1, "one request to the shared server (%d)" % len(lines))
    if lines:
        query = urllib.parse.urlsplit(lines[0].split(" ")[1]).query
        fields = urllib.parse.parse_qs(query, encoding="latin-1")
        check(fields.get("search_category") == ["1"] and fields.get("ui_query") == ["report"],
              "the search's parameters: %r" % {k: fields[k] for k in ("search_category", "ui_query") if k in fields})
        skey = fields.get("skey", [""])[0]
        check(skey.startswith(T0) and skey.endswith("oneuser") and len(skey) == len(T0) + 12 + 7,
              "skey is the ticket, the machine identity, T1 and U1: %r" % skey)


def injections(b, host, artifacts):
    for category in (1, 2, 4):
        server = FakeServer("search-%d=inject-%d.xml" % (category, category))
        try:
            point_at(host, server)
            b.get(shared_url(host, category, "report"))
            b.wait("#tqv-shared")
            title, pwned = b.script("return [document.title, !!document.getElementById('pwned')];")
            check(PWNED not in title, "category %d: title %r" % (category, title))
            check(not pwned, "category %d: no element pwned" % category)
            body = b.first_text("body") or ""
            check("<img src=x onerror=" in body, "category %d shows the payload as text" % category)
        finally:
            server.stop()
    b.screenshot(os.path.join(artifacts, "shared-injections.png"))


if __name__ == "__main__":
    sys.exit(run_test(sys.argv, __doc__, [documents, injections], mode="search",
                      prefix="tqv-browser-shared-"))
