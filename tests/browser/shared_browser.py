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

import webdriver
from harness import check, run_test

SS = "SOFTWARE\\TQV\\Config\\SS"
PWNED = "PWNED"
T0 = "tick et&1"


class FakeServer:
    """The fake shared server program (in the mode given: normal, closed,
    stall, big or html); its request lines once stopped."""

    def __init__(self, *answers, mode="normal"):
        fd, self.log = tempfile.mkstemp(prefix="tqv-shared-log-")
        os.close(fd)
        self.proc = subprocess.Popen([os.environ["TQV_FAKE_SHARED_SERVER"], os.environ["TQV_SHARED_FIXTURES"],
                                      mode, self.log] + list(answers),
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
        check("hwp (1,234)" in ext and "doc (2)" in ext, "extension facet: %r" % ext)
        years = b.texts("#tqv-years li a")
        check(years == ["2008 (3)"], "year facet: %r" % years)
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


# What the hostile answers (inject-N.xml) put into every text of their rows.
PAYLOADS = ["%27);document.title='PWNED';//", "%22);document.title='PWNED';//",
            "');document.title='PWNED';//", "\");document.title='PWNED';//",
            "</script><script>document.title='PWNED'</script>",
            "<img src=x onerror=document.title='PWNED'>", "javascript:document.title='PWNED'"]


def untouched(b, what):
    """Nothing of a payload ran: the title, no element pwned, no handler or
    javascript: address in the page (an open dialog fails the script)."""
    try:
        title, pwned, scripted = b.script(
            "return [document.title, !!document.getElementById('pwned'),"
            " Array.prototype.filter.call(document.querySelectorAll('*'), function (e) {"
            "  return Array.prototype.some.call(e.attributes, function (a) {"
            "   return /^on/i.test(a.name) ||"
            "    (/^(href|src|action|formaction)$/i.test(a.name) && /^\\s*javascript:/i.test(a.value)); });"
            " }).length];")
    except webdriver.WebDriverError:
        check(False, "%s: a dialog opened (%r)" % (what, b.alert_text()))
        return
    check(PWNED not in title and not pwned and scripted == 0,
          "%s: title %r, no element pwned, no handler or javascript: address (%d)" % (what, title, scripted))


def walk(b, url, what):
    """Every result of the page at url hovered and its openers clicked, and
    previews opened, as a person would; nothing of a payload may run. The
    page's text once loaded."""
    b.get(url)
    b.wait("#tqv-shared")
    untouched(b, what)
    shown = b.first_text("body") or ""
    hovered = b.find_all("#tqv-shared a, #tqv-shared [title], #tqv-local a, #tqv-local [title]")
    if hovered:
        b.hover(*hovered)
    untouched(b, what + ", hovered")
    openers = b.find_all("[data-call]")
    check(openers, "%s: the rows can be opened (%d)" % (what, len(openers)))
    for el in openers:
        b.click(el)
    untouched(b, what + ", opened")
    # The preview page shows the server's answer for the item, never a text
    # of the row: the first and the last row's previews stand for all.
    previews = len(b.find_all("a.pv"))
    for i in sorted({0, previews - 1}) if previews else []:
        if i:
            b.get(url)
        b.click(b.find_all("a.pv")[i])
        b.wait("body")
        untouched(b, "%s, preview %d" % (what, i))
    violations = b.policy_violations()
    check(not violations, "%s: no content policy violation: %r" % (what, violations[:2]))
    return shown


def injections(b, host, artifacts):
    """Every category's page and the overviews (shared only, and beside the
    local results) over answers whose every text holds a payload."""
    b.policy_violations()
    for target, category in [(2, 1), (2, 2), (2, 4), (2, 5), (2, 6), (2, 8), (2, 0), (0, 0)]:
        server = FakeServer("search-%d=inject-%d.xml" % (category, category))
        what = "target %d category %d" % (target, category)
        try:
            point_at(host, server)
            url = host.origin + "/run.run*?" + urllib.parse.urlencode(
                {"cgi_mode": 0, "cgi_target": target, "ui_category": category, "ui_query": "report"})
            shown = walk(b, url, what)
            if category in (1, 2, 8):
                # The summaries show each payload whole.
                for p in PAYLOADS:
                    check(p in shown, "%s shows %r as text" % (what, p))
            else:
                check("<img src=x onerror=" in shown, "%s shows the payload as text" % what)
        finally:
            server.stop()
        b.screenshot(os.path.join(artifacts, "shared-injections-%d-%d.png" % (target, category)))


if __name__ == "__main__":
    sys.exit(run_test(sys.argv, __doc__, [documents, injections], mode="search",
                      prefix="tqv-browser-shared-"))
