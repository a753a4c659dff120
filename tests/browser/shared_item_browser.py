"""The shared search server's pages for one item in a real browser, against
the fake shared server program on 127.0.0.2: the duplicate search with
markup in the server's names, summaries and keys, and the remote document
preview.

    shared_item_browser.py HOST_PROGRAM HTML_DIR ARTIFACT_DIR

The environment names the fake server program (TQV_FAKE_SHARED_SERVER) and
its fixture folder (TQV_SHARED_FIXTURES).
"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import check, run_test  # noqa: E402

SS = "SOFTWARE\\TQV\\Config\\SS"
TICKET = "ticket-of-kim"


class FakeShared:
    """The fake shared server program; it ends when its input closes."""

    def __init__(self, log, answers):
        self.proc = subprocess.Popen([os.environ["TQV_FAKE_SHARED_SERVER"], os.environ["TQV_SHARED_FIXTURES"],
                                      "normal", log] + answers,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.port = int(self.proc.stdout.readline().decode().strip())

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(20)


def page_html(b):
    return b.script("return document.documentElement.outerHTML;")


def untouched(b, what):
    check(b.title() != "PWNED" and "PWNED" not in b.title(), what + ": title unchanged (%r)" % b.title())
    check(b.find("#pwned") is None, what + ": no element pwned")
    check(b.script("return document.querySelectorAll('[onerror]').length;") == 0, what + ": no onerror handler")
    check(b.alert_text() is None, what + ": no alert")


def shared_items(b, host, artifacts):
    scratch = tempfile.mkdtemp(prefix="tqv-fake-shared-")
    log = os.path.join(scratch, "requests.log")
    fake = FakeShared(log, ["dup=dup-inject.xml"])
    try:
        host.set(SS, "F1", "127.0.0.2")
        host.dword(SS, "F2", fake.port)
        host.set(SS, "T0", TICKET)

        b.get(host.origin + "/run.run*?cgi_mode=10&cgi_target=2&preview_id=42&open_item=1")
        check(b.wait("#dup-result") is not None, "the shared duplicate page renders")
        untouched(b, "shared duplicates")
        titles = b.texts("#dup-result td.title")
        check(len(titles) == 1 and titles[0].startswith("k<img src=x onerror="),
              "the one duplicate (the chosen item left out) shows the server's markup as text, cut: %r" % titles)
        check(b.texts("#dup-result td.title b") == ["k"], "the server's bold mark stays bold")
        summaries = b.texts("#dup-result td.summary")
        check(summaries and "<img src=x" in summaries[0], "the summary's markup is text: %r" % summaries)
        check(TICKET not in page_html(b), "the page holds no ticket")
        b.screenshot(os.path.join(artifacts, "shared-duplicates.png"))

        b.get(host.origin + "/run.run*?cgi_mode=4&cgi_target=2&preview_type=1&preview_id=77&highlight_query=a")
        body = b.wait("#pv-body")
        check(body is not None, "the remote document preview renders")
        untouched(b, "remote preview")
        text = b.first_text("#pv-body") or ""
        check(text.startswith("line one") and "\nline two" in text,
              "the preview shows the answer with its line breaks: %r" % text)
        check(TICKET not in page_html(b), "the preview holds no ticket")
    finally:
        fake.stop()
    try:
        with open(log) as f:
            lines = f.read().splitlines()
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    check(len(lines) == 2 and "cgi_mode=10" in lines[0] and "cgi_mode=4" in lines[1],
          "the fake was asked once for each page: %r" % [l[:60] for l in lines])


if __name__ == "__main__":
    sys.exit(run_test(sys.argv, __doc__, [shared_items], prefix="tqv-browser-shared-"))
