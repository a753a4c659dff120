"""The XML search and the external views in a real browser: XML answers
whose texts try to run script, a second origin (127.0.0.3) that links,
frames and fetches /run.xrun* (nothing is searched or forwarded), the lock
and the shared server's forward as programs meet them, an open link of the
answer followed by hand, and the /run.client* and /run.server* views as a
person uses them, over hostile texts, against the fake shared server on
127.0.0.2.

    external_browser.py HOST_PROGRAM HTML_DIR ARTIFACT_DIR

The fake server program and its fixtures come from TQV_FAKE_SHARED_SERVER
and TQV_SHARED_FIXTURES."""

import os
import sys
import time
import urllib.parse
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import action_steps  # noqa: E402
from harness import check, other_site, run_test  # noqa: E402
from shared_browser import FakeServer, untouched  # noqa: E402

SS = "SOFTWARE\\TQV\\Config\\SS"
VIEW = "SOFTWARE\\TQV\\Config\\View"
LOCK = "SOFTWARE\\TQV\\Config\\Lock"
PWNED = "PWNED"
SCRIPT = "<script>document.title='PWNED'</script>"
ONERROR = "<img src=x onerror=\"document.title='PWNED'\">"
PERCENT = "%27);document.title='PWNED';//"
SENDER = "x\" onmouseover=\"document.title='PWNED'"
T0 = "tick et&1"


def point_at(host, server):
    host.set(SS, "F1", "127.0.0.2")
    host.dword(SS, "F2", server.port)
    host.set(SS, "T0", T0)


def utf8(text):
    return text.encode("utf-8")


def prepare(root):
    action_steps.prepare(root)
    path = os.path.join(root, "files", "보고서 report.txt")
    with open(path, "w") as f:
        f.write("report")
    action_steps.paths["report"] = path


def load(host):
    """The fixture index: documents with a Korean title, a 3 GiB size and
    hostile names; pictures and music to fill pages; a mail with a hostile
    sender and an attachment name with an apostrophe."""
    report = action_steps.paths["report"]
    host.record(0, 0, 1, {"KEY": utf8(report), "TITLE": "보고서 report", "SIZE": "3221225472", "EXT": "TXT",
                          "EXT_INT": "TXT", "TIME": "20070627143500"})
    host.record(0, 0, 2, {"KEY": utf8("/d/" + PERCENT + ".doc"), "TITLE": PERCENT + " report", "EXT": "DOC"})
    host.record(0, 0, 3, {"KEY": utf8("/d/a." + ONERROR), "TITLE": "report a." + ONERROR, "EXT": SCRIPT})
    for i in range(10, 17):
        host.record(0, 0, i, {"KEY": utf8("/d/r%d.doc" % i), "TITLE": "report %d" % i})
    for i in range(20, 28):
        host.record(0, 2, i, {"KEY": utf8("/p/p%d.jpg" % i), "TITLE": "report %d" % i, "FILE_TYPE": "1",
                              "EXT": "JPG", "RESOL_WIDTH": "640", "RESOL_HEIGHT": "480"})
    for i in range(30, 36):
        host.record(0, 2, i, {"KEY": utf8("/s/s%d.mp3" % i), "TITLE": "report %d" % i, "FILE_TYPE": "2",
                              "EXT": "MP3"})
    host.record(1, 3, 40, {"KEY": utf8("/m/box.mbox\\40"), "TITLE": "report mail", "TYPE": "0", "M_TYPE": "O",
                           "SENDER": SENDER + "###a@example.com", "M_ATTACH_NAME_LIST": "it's " + PERCENT + ".doc|"})


def xrun(host, **fields):
    return host.origin + "/run.xrun*?" + urllib.parse.urlencode(fields, encoding="cp949")


def xml_in_the_browser(b, host, artifacts):
    load(host)
    for fields in [{"search_category": 0, "search_query": "a.", "extension": SCRIPT},
                   {"search_category": 1, "search_query": "report", "ignore_query": ONERROR},
                   {"search_category": 2, "mail_option": 1, "search_query": "report"}]:
        b.get(xrun(host, **fields))
        check(PWNED not in b.title(), "XML answer %r: title %r" % (fields, b.title()))
        shown = b.script("return document.documentElement.textContent;") or ""
        check("ACCESS_ADMITTED" in shown, "the browser read the answer as XML: %r" % shown[:80])
    b.screenshot(os.path.join(artifacts, "xml-answer.png"))
    host.command("searched")


def xrun_site(target):
    """A page on 127.0.0.3 that links, frames and fetches /run.xrun* with
    cgi_target 0 and 2; its title is "done" once every request came back."""
    urls = [target + "/run.xrun*?search_category=1&search_query=report&cgi_target=%d" % t for t in (0, 2)]
    return other_site(("<html><head><title>other</title></head><body>"
                       "<a id=l0 href='%s'>0</a> <a id=l2 href='%s'>2</a>"
                       "<iframe src='%s' onload='seen()'></iframe><iframe src='%s' onload='seen()'></iframe>"
                       "<script>var n = 0; function seen() { if (++n == 4) document.title = 'done'; }"
                       "fetch('%s', {mode: 'no-cors'}).finally(seen);"
                       "fetch('%s', {mode: 'no-cors', credentials: 'include'}).finally(seen);</script>"
                       "</body></html>" % (urls[0], urls[1], urls[0], urls[1], urls[0], urls[1])).encode())


def cross_site(b, host, artifacts):
    shared = FakeServer()
    site = xrun_site(host.origin)
    try:
        point_at(host, shared)
        host.command("searched")
        b.get("http://127.0.0.3:%d/" % site.server_address[1])
        deadline = time.time() + 30
        while b.title() != "done" and time.time() < deadline:
            time.sleep(0.05)
        check(b.title() == "done", "the other site's frames and fetches came back")
        for link in ("#l0", "#l2"):
            b.get("http://127.0.0.3:%d/" % site.server_address[1])
            b.click(b.find(link))
            b.wait_url(host.origin)
            b.wait("body")
        check(host.command("searched") == "", "another site's requests searched nothing")
        # The same address typed by a person is answered.
        b.get(xrun(host, search_category=1, search_query="report", cgi_target=0))
        b.wait("body")
        check(host.command("searched").startswith("0,"), "a typed address is searched")
    finally:
        site.shutdown()
        lines = shared.stop()
    check(lines == [], "the shared server got nothing from another site: %r" % lines)


def programs(b, host, artifacts):
    """What a program meets: the lock, the forward (its key encoded, a page
    of HTML sent as XML, a closed port), a client that is no browser."""
    host.lock("secret")
    status, body = host.fetch("/run.xrun*?search_category=0&search_query=report")
    answer = ET.fromstring(body)
    check(status == 403 and answer.findtext("ResponseInfo/ReturnCode") == "1"
          and answer.findtext("ResponseInfo/ReturnMessage") == "ACCESS_DENIED"
          and answer.find("DocResult") is None, "locked: 403, ACCESS_DENIED and no results")
    host.set(LOCK, "L1", "abcdefgOFhijklmn", 1)
    shared = FakeServer()
    try:
        point_at(host, shared)
        status, body = host.fetch("/run.xrun*?cgi_target=2&search_category=0&ui_query=report")
        check(status == 200 and ET.fromstring(body).findtext("DocResult/DocItem/FileName") == "annual <b>report</b>.hwp",
              "the shared server's answer forwarded as XML (%d)" % status)
    finally:
        lines = shared.stop()
    skey = urllib.parse.parse_qs(urllib.parse.urlsplit(lines[0].split(" ")[1]).query).get("skey", [""])[0] if lines else ""
    check(len(lines) == 1 and skey.startswith(T0) and " " not in lines[0].split(" ")[1],
          "one forward with the key encoded: %r" % lines)
    for mode, want in [("html", 200), ("closed", 503)]:
        shared = FakeServer(mode=mode)
        try:
            point_at(host, shared)
            status, body = host.fetch("/run.xrun*?cgi_target=2")
        finally:
            shared.stop()
        check(status == want, "a shared server in mode %s: %d" % (mode, status))
    status, _ = host.fetch("/run.xrun*?search_category=1", headers={"User-Agent": "curl/8"})
    check(status == 403, "a client that is no browser: 403")


def open_link(b, host, artifacts):
    """An open address of the answer, followed by hand: a page of ours that
    names the item and asks for the post; the post opens it."""
    status, body = host.fetch("/run.xrun*?search_category=1&search_query=%BA%B8%B0%ED%BC%AD")
    answer = ET.fromstring(body)
    url = answer.findtext("DocResult/DocItem/FileOpenURL") or ""
    check(url.startswith(host.origin + "/run.run*?cgi_mode=8&ajax_mode=5&"), "the open address: %r" % url)
    calls = len(action_steps.opened())
    b.get(url)
    item = b.wait("#tqv-action-item")
    check(b.text(item) == action_steps.paths["report"], "the page names the item: %r" % b.text(item))
    check(len(action_steps.opened()) == calls, "the GET itself opened nothing")
    untouched(b, "the open page")
    b.click(b.find("#tqv-action-open"))
    deadline = time.time() + 20
    while len(action_steps.opened()) == calls and time.time() < deadline:
        time.sleep(0.05)
    check(action_steps.opened()[calls:] == [[action_steps.paths["report"]]],
          "the post opened the file: %r" % action_steps.opened()[calls:])
    b.screenshot(os.path.join(artifacts, "open-page.png"))
    # A key the index does not hold gets no page.
    status, _ = host.fetch("/run.run*?cgi_mode=8&ajax_mode=5&open_file_path=" +
                           action_steps.obscured("/etc/passwd") + "&open_file_type=")
    check(status == 403, "an address of a file the index does not hold: 403")


def client_view(b, host, artifacts):
    url = host.origin + "/run.client*?" + urllib.parse.urlencode({"search_query": "report", "ui_category": 2})
    b.get(url)
    b.wait("#tqv-ext-doc")
    titles = b.texts("#tqv-ext-doc td.title")
    check("보고서 report" in titles, "the Korean title: %r" % titles[:3])
    check("3.0GB" in b.texts("#tqv-ext-doc td.size"), "3 GiB shows as 3.0GB")
    folders = b.texts("#tqv-ext-doc td.folder")
    check(any(f.endswith("/files") for f in folders), "the folder is shown: %r" % folders[:2])
    for cat, rows in [("doc", 10), ("image", 8), ("music", 6), ("mail", 1)]:
        got = len(b.find_all("#tqv-ext-%s tr.row" % cat))
        check(got == rows, "%s: %d rows (%d)" % (cat, rows, got))
    check(b.first_text("#tqv-ext-mail-counts") == "전체 1 / 메일 1 / 첨부 0", "the mail counts of the mail category")
    b.screenshot(os.path.join(artifacts, "client-view.png"))
    untouched(b, "the client view")
    hovered = b.find_all("#tqv-ext-doc a, #tqv-ext-mail a, #tqv-ext-mail [title], #tqv-ext-doc [title]")
    b.hover(*hovered)
    untouched(b, "the client view, hovered")
    shown = b.first_text("body") or ""
    for text in [PERCENT + " report", "report a.<img src=x onerror=", SENDER, "it's " + PERCENT + ".doc"]:
        check(text in shown, "shown as text: %r" % text)
    # The title opens the file through the opener.
    calls = len(action_steps.opened())
    b.click(b.find_all("#tqv-ext-doc td.title a")[titles.index("보고서 report")])
    deadline = time.time() + 20
    while len(action_steps.opened()) == calls and time.time() < deadline:
        time.sleep(0.05)
    check(action_steps.opened()[calls:] == [[action_steps.paths["report"]]],
          "the local link reached the opener: %r" % action_steps.opened()[calls:])
    # Every opener of the page clicked: nothing of a payload runs.
    for el in b.find_all("#tqv-ext-doc [data-call], #tqv-ext-mail [data-call]"):
        b.click(el)
    untouched(b, "the client view, opened")
    # The menu order: each category once, in its order.
    for order, tables in [("4;1;", "0/2,0/0,"), ("1;1;", "0/0,")]:
        host.set(VIEW, "V4", order)
        host.command("tables")
        b.get(url)
        b.wait("body")
        check(host.command("tables") == tables, "V4 %s searches %s" % (order, tables))
    check(len(b.find_all("#tqv-ext-doc tr.row")) == 10, "a code twice shows its rows once")
    host.set(VIEW, "V4", "1;4;5;")
    b.get(url + "&open_item=000")
    b.wait("#tqv-ext-doc")
    got = [len(b.find_all("#tqv-ext-%s tr.row" % c)) for c in ("doc", "image", "music")]
    check(got == [5, 6, 5], "open_item 000 shows 5, 6 and 5 rows: %r" % got)
    # A list that fails shows the error page with its message.
    host.command("failvolume", 0, "the index is gone")
    b.get(url)
    check(b.first_text("#tqv-message") == "the index is gone", "the error page: %r" % b.first_text("#tqv-message"))
    host.command("failvolume", 0, "")
    host.set(VIEW, "V4", "1;2;3;4;5;6;7;8;")


def server_view(b, host, artifacts):
    shared = FakeServer("search-0=ext-inject.xml")
    try:
        point_at(host, shared)
        b.get(host.origin + "/run.server*?" + urllib.parse.urlencode({"ui_query": "report", "cgi_mode": 3,
                                                                        "search_category": 4}))
        b.wait("#tqv-ext-jvn-doc")
        for cat in ("doc", "mail", "image", "music", "video", "etc"):
            check(len(b.find_all("#tqv-ext-jvn-%s tr.row" % cat)) >= 1, "the shared %s list" % cat)
        untouched(b, "the server view")
        b.hover(*b.find_all("td a, [title]"))
        untouched(b, "the server view, hovered")
        shown = b.first_text("body") or ""
        check(shown.count(ONERROR) >= 6, "the payload shown as text in every list (%d)" % shown.count(ONERROR))
        check(PERCENT in shown, "a shared key holding %r shown as text" % PERCENT)
        check(not b.find_all("[data-call]"), "no shared key is handed to an opener")
        b.screenshot(os.path.join(artifacts, "server-view.png"))
    finally:
        lines = shared.stop()
    fields = urllib.parse.parse_qs(urllib.parse.urlsplit(lines[0].split(" ")[1]).query) if lines else {}
    check(len(lines) == 1 and fields.get("search_category") == ["0"] and fields.get("cgi_mode") == ["0"]
          and fields.get("skey", [""])[0].startswith(T0) and " " not in lines[0].split(" ")[1],
          "one request for all categories with the key encoded: %r" % lines)
    for mode, answer, what in [("normal", "search-0=ext-one-type.xml", "one type row, no music"),
                               ("big", "", "an answer of 600 KB")]:
        shared = FakeServer(*([answer] if answer else []), mode=mode)
        try:
            point_at(host, shared)
            b.get(host.origin + "/run.server*?ui_query=report")
            b.wait("body")
            music = len(b.find_all("#tqv-ext-jvn-music tr.row"))
            if mode == "big":
                check(b.find("#tqv-no-shared") is not None and not b.find_all("tr.row"),
                      "%s: the no-answer state, no rows" % what)
            else:
                check(music == 0 and b.first_text("#tqv-ext-cat-jvn-music .count") == "0건"
                      and len(b.find_all("#tqv-ext-jvn-doc tr.row")) == 3, "%s: the zero state" % what)
            untouched(b, what)
        finally:
            shared.stop()


if __name__ == "__main__":
    sys.exit(run_test(sys.argv, __doc__, [xml_in_the_browser, cross_site, programs, open_link, client_view,
                                          server_view], prepare=prepare, prefix="tqv-browser-external-"))
