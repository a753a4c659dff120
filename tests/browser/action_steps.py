"""The pages that act, as steps of the search session's one browser and
test host: the options page as a person fills it in and saves it, and other
sites that try every state-changing, opening or testing action.

The host runs with TQV_OPENER pointing at a stub that records its
arguments (prepare() makes it), so an opening shows in that record.
"""

import http.server
import os
import threading
import time
import urllib.parse

from harness import check

INDEX = "SOFTWARE\\TQV\\Config\\Index"
VIEW = "SOFTWARE\\TQV\\Config\\View"
LOCK = "SOFTWARE\\TQV\\Config\\Lock"
ETC = "SOFTWARE\\TQV\\Config\\Etc"
PASSWORD = "비밀암호7"
PLACEHOLDER = "__TQV_KEEP_STORED_PASSWORD__"
paths = {}


def obscured(text):
    """ObscureText of the UTF-8 text: byte i rotated right by i % 8 + 1
    places, XORed with 0x5A, as upper-case hex."""
    out = []
    for i, c in enumerate(text.encode("utf-8")):
        n = i % 8 + 1
        out.append("%02X" % ((((c >> n) | (c << (8 - n))) & 0xFF) ^ 0x5A))
    return "".join(out)


def recording_stub(root, name):
    """A program that appends its arguments to <root>/<name>.log."""
    log = os.path.join(root, name + ".log")
    stub = os.path.join(root, name + "-stub")
    with open(stub, "w") as f:
        f.write("#!/bin/sh\nfor a in \"$@\"; do printf 'arg:%%s\\n' \"$a\"; done >> '%s'\n"
                "printf 'end\\n' >> '%s'\n" % (log, log))
    os.chmod(stub, 0o755)
    return stub, log


def prepare(root):
    """Before the host starts: the opener and file-manager stubs, the
    fixture folders and a document that exists."""
    os.environ["TQV_OPENER"], paths["opened"] = recording_stub(root, "opener")
    os.environ["TQV_FILE_MANAGER"], paths["shown"] = recording_stub(root, "filemanager")
    paths["doc"] = os.path.join(root, "files", "열기 문서 \"$(x)\".txt")
    os.makedirs(os.path.dirname(paths["doc"]))
    with open(paths["doc"], "w") as f:
        f.write("text")
    paths["chat"] = os.path.join(root, "files", "대화 '기록'.txt")
    with open(paths["chat"], "w") as f:
        f.write("chat")
    tree = os.path.join(root, "tree")
    for sub in ["문서함", "\"<x>", ".숨김", "빈 폴더"]:
        os.makedirs(os.path.join(tree, sub))
    os.makedirs(os.path.join(tree, "문서함", "하위"))
    paths["tree"] = tree
    paths["autostart"] = os.path.join(root, "config", "autostart", "tqv.desktop")


def opened(which="opened"):
    """The opener's (or file manager's) calls so far, each a list of its
    arguments."""
    try:
        with open(paths[which], encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
    except FileNotFoundError:
        return []
    calls, cur = [], []
    for line in lines:
        if line == "end":
            calls.append(cur)
            cur = []
        elif line.startswith("arg:"):
            cur.append(line[4:])
    return calls


def registry_bytes(host):
    folder = os.path.join(host.root, "registry")
    out = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            out[name] = f.read()
    return out


def set_utf8(host, key, name, text):
    host.send(b"\t".join([b"set", key.encode(), name.encode(), text.encode("utf-8"), b"0"]))


def pick_folder(b):
    """Opens the picker of the folders to index and walks down to the
    fixture folder by its toggles; picks "빈 폴더" there."""
    b.click(b.find("button.op-pick[data-list=folder_to_index]"))
    b.wait("#tqv-picker-tree li a.name")
    ul = "#tqv-picker-tree"
    names = []
    for depth, part in enumerate(["/"] + [p for p in paths["tree"].split("/") if p]):
        find = ("var sel = arguments[0], want = arguments[1], n = arguments[2];"
                " var li = Array.prototype.filter.call(document.querySelectorAll(sel + ' > li'),"
                " function (l) { return l.querySelector('a.name').textContent === want; })[0];"
                " if (!li) return null; li.id = 'pick-' + n; return true;")
        if not b.script(find, ul, part, depth):
            check(False, "the picker shows %r under %s: %r" % (part, ul, b.texts(ul + " > li a.name")))
            return
        li = "#pick-%d" % depth
        b.click(b.find(li + " > a.toggle"))
        ul = li + " > ul"
        names = None
        deadline = time.time() + 10
        while not names and time.time() < deadline:
            names = b.script("return Array.prototype.map.call(document.querySelectorAll("
                             "arguments[0] + ' > li > a.name'), function (a) { return a.textContent; });", ul)
    check(names == ["\"<x>", "문서함", "빈 폴더"],
          "the picker lists the fixture's folders, Korean and markup as text, no dot folder: %r" % names)
    pick = b.script("return Array.prototype.filter.call(document.querySelectorAll(arguments[0] + ' > li > a.name'),"
                    " function (a) { return a.textContent === '빈 폴더'; }).length;", ul)
    if pick:
        b.script("Array.prototype.filter.call(document.querySelectorAll(arguments[0] + ' > li > a.name'),"
                 " function (a) { return a.textContent === '빈 폴더'; })[0].id = 'pick-empty';", ul)
        b.click(b.find("#pick-empty"))


def options(b, host, artifacts):
    # The fixture settings.
    for name, v in [("I1", 1), ("I32", 1), ("I33", 0), ("I34", 0), ("I35", 0), ("I36", 0),
                    ("I37", 0), ("I3", 0), ("I4", 0), ("I2", 1), ("I20", 0), ("I19", 0)]:
        host.dword(INDEX, name, v)
    host.set(INDEX, "I14", ":ALL")
    host.set(INDEX, "I15", "")
    set_utf8(host, INDEX, "I5", paths["tree"] + "/문서함;" + paths["tree"] + "/\"<x>;")
    host.set(INDEX, "I18", "1310315;")
    # No order stored: the menus as the pages show them.
    host.set(VIEW, "V4", "")
    host.set(VIEW, "V5", "")
    b.get(host.origin + "/option.html")
    b.wait("#tqv-options")
    check(b.texts("#search_menu option") == ["문서", "이메일", "방문한 웹", "이미지", "음악", "동영상", "메신저",
                                             "기타 파일"],
          "no stored order: the tabs' order: %r" % b.texts("#search_menu option"))
    check(b.texts("#ext_menu option") == [], "no stored order: no extra menu: %r" % b.texts("#ext_menu option"))
    host.set(VIEW, "V4", "1;2;4;")
    host.set(LOCK, "L2", "")
    b.get(host.origin + "/option.html")
    b.wait("#tqv-options")
    check(b.title() == "환경설정 - 조렌 데스크톱 검색", "options page title: %r" % b.title())
    checked = b.script("return Array.prototype.filter.call(document.querySelectorAll("
                       "'#tqv-options input[type=checkbox]'), function (c) { return c.checked; })"
                       ".map(function (c) { return c.name; });")
    check(checked == ["use_file_index", "use_doc_index", "use_mail_index", "use_oo_index"],
          "the fixture's check boxes: %r" % checked)
    folders = b.texts("#folder_to_index option")
    check(folders == [paths["tree"] + "/문서함", paths["tree"] + "/\"<x>"],
          "the folders to index, Korean and markup as text: %r" % folders)
    check(b.texts("#schedule_list option") == ["매주 수요일 오후 03시 15분"],
          "the schedule as shown: %r" % b.texts("#schedule_list option"))
    check(b.texts("#search_menu option") == ["문서", "이메일", "이미지"], "the menu order")
    check(b.prop(b.find("#lock_passwd"), "value") == "", "no password stored: an empty field")
    b.screenshot(os.path.join(artifacts, "options.png"))

    # The folder picker, from the top down to the fixture folder (which a
    # scratch folder below a dot folder could not be reached by).
    if [p for p in paths["tree"].split("/") if p.startswith(".")]:
        print("skip  the picker: the scratch folder lies below a dot folder")
        set_utf8(host, INDEX, "I5", paths["tree"] + "/문서함;" + paths["tree"] + "/\"<x>;" +
                 paths["tree"] + "/빈 폴더;")
        b.get(host.origin + "/option.html")
    else:
        pick_folder(b)
    check(b.texts("#folder_to_index option")[-1:] == [paths["tree"] + "/빈 폴더"],
          "the picked folder joins the list: %r" % b.texts("#folder_to_index option"))

    # The person's changes: idle indexing, a daily 9:30 entry in place of the
    # weekly one, both mail programs off, start at log-on, a password.
    b.click(b.find("input[name=index_type][value='0']"))
    b.click(b.find("#schedule_list option"))
    b.click(b.find("button.op-remove[data-list=schedule_list]"))
    b.script("document.getElementById('op-sch-hour').value = '9';"
             "document.getElementById('op-sch-minute').value = '30';")
    b.click(b.find("#op-sch-add"))
    b.click(b.find("input[name=use_oo_index]"))
    b.click(b.find("#search_menu option[value='4']"))
    b.click(b.find("button.op-up[data-list=search_menu]"))
    b.click(b.find("input[name=boot_start]"))
    b.click(b.find("input[name=auto_lock]"))
    b.type(b.find("#lock_passwd"), PASSWORD)
    b.click(b.find("#op-save"))
    b.wait("#op-status:not(:empty)")
    check(b.first_text("#op-status") == "저장되었습니다.", "saved: %r" % b.first_text("#op-status"))
    check(host.value(INDEX, "I20") == 1, "index_type 0 stores I20 = 1")
    check(host.value(INDEX, "I18") == b"0000930;", "the daily 9:30 entry: %r" % host.value(INDEX, "I18"))
    check(host.value(INDEX, "I2") == 0, "both mail programs off store I2 = 0")
    check(host.value(INDEX, "I5") == (paths["tree"] + "/문서함;" + paths["tree"] + "/\"<x>;" +
                                       paths["tree"] + "/빈 폴더;").encode(),
          "the folders stored as the file system names them: %r" % host.value(INDEX, "I5"))
    check(host.value(VIEW, "V4") == b"1;4;2;", "the reordered menu saved: %r" % host.value(VIEW, "V4"))
    check(host.value(VIEW, "V5") in (None, b""), "no extra menu saved: %r" % host.value(VIEW, "V5"))
    check(host.value(ETC, "E4") == 1 and os.path.exists(paths["autostart"]),
          "boot_start 1: the autostart entry")
    st = host.state()
    check(st.get("launcher", "").endswith("0,"), "the launcher told of the settings: %r" % st)
    check(st.get("L2hashed") == "1" and st.get("L2plain") == "", "L2 holds the hash: %r" % st)
    check(host.value(LOCK, "L3") == 1, "automatic lock on")
    # The index reset, now that indexing runs while the user is idle.
    b.click(b.find("#op-reset"))
    b.wait("#op-reset-status:not(:empty)", 10)
    check(b.first_text("#op-reset-status") == "검색 목록을 다시 만듭니다.",
          "the reset passed on: %r" % b.first_text("#op-reset-status"))
    check(host.state().get("launcher", "").endswith("0,1,"), "the launcher got the reset")

    # Opened again: the placeholder, and no byte of the password anywhere.
    b.get(host.origin + "/option.html")
    b.wait("#tqv-options")
    check(b.prop(b.find("#lock_passwd"), "value") == PLACEHOLDER, "the placeholder shown")
    _, raw = host.fetch("/option.html")
    page = b.script("return document.documentElement.outerHTML;")
    check(PASSWORD.encode("cp949") not in raw and PASSWORD not in page
          and b"argon2" not in raw, "the page holds nothing of the password")
    # Saved again unchanged but for boot_start: the password stays, the entry goes.
    before = host.command("value", LOCK, "L2")
    b.click(b.find("input[name=boot_start]"))
    b.script("document.getElementById('op-status').textContent = '';")
    b.click(b.find("#op-save"))
    b.wait("#op-status:not(:empty)")
    check(not os.path.exists(paths["autostart"]), "boot_start 0: the autostart entry removed")
    check(host.command("value", LOCK, "L2") == before, "the placeholder kept the password")
    host.set(LOCK, "L2", "")
    host.dword(LOCK, "L3", 0)


def opening(b, host, artifacts):
    doc = paths["doc"]
    host.record(0, 0, 8001, {"KEY": doc.encode("utf-8"), "TITLE": "열기 시험", "BODY": "열기",
                             "EXT": "TXT", "EXT_INT": "TXT", "TIME": "20080101000000",
                             "SIZE": "4"})
    host.record(0, 0, 8002, {"KEY": (doc + ".gone").encode("utf-8"), "TITLE": "열기 사라짐",
                             "BODY": "열기", "EXT": "TXT", "EXT_INT": "TXT",
                             "TIME": "20070101000000", "SIZE": "4"})
    b.get(host.origin + "/run.run*?" + urllib.parse.urlencode(
        {"cgi_mode": 0, "cgi_target": 1, "ui_category": 1, "ui_query": "열기"}, encoding="cp949"))
    b.wait("#tqv-result-doc tr.row")
    titles = b.texts("#tqv-result-doc td.title")
    rows = b.find_all("#tqv-result-doc td.title a")
    calls = len(opened())
    b.click(rows[titles.index("열기 시험")])
    deadline = time.time() + 10
    while len(opened()) == calls and time.time() < deadline:
        time.sleep(0.05)
    check(opened()[calls:] == [[doc]], "the open link: the opener got the path alone: %r"
          % opened()[calls:])
    b.click(b.find_all("#tqv-result-doc td.folder a")[titles.index("열기 시험")])
    deadline = time.time() + 10
    while not opened("shown") and time.time() < deadline:
        time.sleep(0.05)
    shown = opened("shown")
    uri = "file://" + urllib.parse.quote(doc, safe="/-._~")
    check(len(shown) == 1 and shown[0][-2:] == ["['%s']" % uri, ""]
          and "org.freedesktop.FileManager1.ShowItems" in shown[0],
          "open folder: the file manager shows the file: %r" % shown)
    # A vanished file: the page says so, nothing is opened.
    calls = len(opened())
    b.click(b.find_all("#tqv-result-doc td.title a")[titles.index("열기 사라짐")])
    b.wait("#tqv-action-status:not(:empty)", 10)
    check(b.first_text("#tqv-action-status") == "파일이 이동되었거나 삭제되어 파일을 열 수 없습니다.",
          "a vanished file's message on the page: %r" % b.first_text("#tqv-action-status"))
    # A crafted path that the index does not hold, with the page's token.
    b.script("window.__st = null; tqvPost('/run.run*', {cgi_mode: 8, ajax_mode: 4,"
             " open_file_path: arguments[0]}, function (s) { window.__st = s; });",
             obscured("/bin/sh"))
    deadline = time.time() + 10
    while b.script("return window.__st;") is None and time.time() < deadline:
        time.sleep(0.05)
    check(b.script("return window.__st;") == 403, "a path not indexed: 403")
    check(len(opened()) == calls, "and no opener ran: %r" % opened()[calls:])
    b.screenshot(os.path.join(artifacts, "opening.png"))
    open_by_titles(b, host)
    # The month table of the documents' word: one year's months only, and
    # a crafted year refused.
    query = {"cgi_mode": 8, "ajax_mode": 7, "ui_category": 1, "ui_query": "보고서"}
    status, body = host.fetch("/run.run*?" + urllib.parse.urlencode(dict(query, open_item="2006"),
                                                                     encoding="cp949"))
    check(status == 200 and b'data-call="SearchByDateUI" data-arg1="2006" data-arg2="' in body
          and b'data-arg1="2006" data-arg2="01"' not in body and b"javascript:" not in body,
          "the month table of 2006 (no January document that year): %r" % body[:80])
    status, body = host.fetch("/run.run*?" + urllib.parse.urlencode(
        dict(query, open_item="2007<script>"), encoding="cp949"))
    check(status == 403 and b"<script>" not in body, "open_item 2007<script> refused")


def click_and_wait_opener(b, link, what):
    """Clicks the link; the opener's one call that followed, or None."""
    calls = len(opened())
    b.click(link)
    deadline = time.time() + 10
    while len(opened()) == calls and time.time() < deadline:
        time.sleep(0.05)
    got = opened()[calls:]
    check(len(got) == 1 and len(got[0]) == 1, "%s: the opener ran once with a path: %r" % (what, got))
    return got[0][0] if len(got) == 1 and got[0] else None


def open_by_titles(b, host):
    """Messenger, mail and attachment titles open as a document's does, and
    so do the overview's entries."""
    # The options step saved its own switches and menu: every list on again.
    for switch in ("I1", "I2", "I4", "I32"):
        host.dword(INDEX, switch, 1)
    host.set(VIEW, "V4", "1;2;3;4;5;6;7;8;")
    host.record(0, 5, 8003, {"KEY": paths["chat"].encode("utf-8"), "TITLE": "열기 대화", "BODY": "열기",
                             "TIME": "20080101000000", "SIZE": "4"})
    host.record(1, 3, 8004, {"KEY": "/m/열기\\1", "TITLE": "열기 메일", "TYPE": "0", "BODY": "열기 본문",
                             "SENDER": "kim###kim@example.com", "TIME": "20080101000000", "SIZE": "1"})
    host.record(1, 3, 8005, {"KEY": "/m/열기\\1\\note.txt", "TITLE": "열기 첨부", "TYPE": "1",
                             "A_EXT": "TXT", "BODY": "첨부 본문", "TIME": "20080101000000", "SIZE": "1"})

    def page(category):
        b.get(host.origin + "/run.run*?" + urllib.parse.urlencode(
            {"cgi_mode": 0, "cgi_target": 1, "ui_category": category, "ui_query": "열기"},
            encoding="cp949"))

    def link(css, title):
        for a in b.find_all(css):
            if b.text(a) == title:
                return a
        check(False, "no link %r among %r" % (title, b.texts(css)))
        return None

    page(7)
    b.wait("#tqv-result-msg tr.row")
    got = click_and_wait_opener(b, link("#tqv-result-msg td.title a", "열기 대화"), "a messenger title")
    check(got == paths["chat"], "the messenger title opens its conversation: %r" % got)
    page(2)
    b.wait("#tqv-result-mail tr.row")
    got = click_and_wait_opener(b, link("#tqv-result-mail td.title a", "열기 메일"), "a mail title")
    saved = None
    if got:
        try:
            with open(got, encoding="cp949") as f:
                saved = f.read()
        except OSError as e:
            saved = str(e)
    check(got and got.endswith("/열기 메일.eml") and saved == "열기 본문",
          "the mail title opens the mail saved as a message file: %r %r" % (got, saved))
    got = click_and_wait_opener(b, link("#tqv-result-mail td.title a", "열기 첨부"), "an attachment title")
    check(got and got.endswith("/note.txt"), "the attachment title opens the attachment: %r" % got)
    # The overview: a document's and a conversation's entries.
    page(0)
    b.wait("#tqv-total-count")
    got = click_and_wait_opener(b, link("#tqv-cat-doc + ul a.title", "열기 시험"), "an overview document")
    check(got == paths["doc"], "the overview's document entry opens it: %r" % got)
    got = click_and_wait_opener(b, link("#tqv-cat-msg + ul a.title", "열기 대화"), "an overview conversation")
    check(got == paths["chat"], "the overview's messenger entry opens it: %r" % got)
    previews = [b.attr(a, "href") for a in b.find_all("#tqv-cat-doc + ul a.pv")]
    check(len(previews) == 2 and all("preview_type=1&" in h for h in previews),
          "the overview's documents have their previews: %r" % previews)


class OtherSite:
    """A static server on 127.0.0.3 serving the pages of a dict by path."""

    def __init__(self):
        self.pages = {}
        pages = self.pages

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                body = pages.get(self.path, b"")
                self.send_response(200 if body else 404)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *a):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.3", 0), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.origin = "http://127.0.0.3:%d" % self.server.server_address[1]

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def attack_page(target, requests, token):
    """Every way a page of another site can send each request: GET by img
    and script elements, a form post into a frame, fetch without
    credentials and with the real token. Sets document.title to "done" and
    window.events to the load/error of each element."""
    parts = ["<html><body><iframe name=sink></iframe><script>var events = {}; var waiting = 0;"
             "function settle(){ if (--waiting === 0) document.title = 'done'; }</script>"]
    for i, (label, fields) in enumerate(requests):
        q = urllib.parse.urlencode(fields)
        url = target + "/run.run*?" + q
        for tag in ["img", "script"]:
            parts.append("<script>waiting++;</script><%s src='%s' onload=\"events['%s %s']='load';settle()\""
                         " onerror=\"events['%s %s']='error';settle()\"></%s>"
                         % (tag, url, tag, label, tag, label, tag))
        inputs = "".join("<input name='%s' value='%s'>" % (k, v) for k, v in fields.items())
        parts.append("<form id=f%d method=post target=sink action='%s/run.run*'>%s"
                     "<input name=page_token value='%s'></form>" % (i, target, inputs, token))
        body = urllib.parse.urlencode(dict(fields, page_token=token))
        parts.append("<script>document.getElementById('f%d').submit();waiting++;"
                     "fetch('%s/run.run*', {method: 'POST', mode: 'no-cors', credentials: 'omit',"
                     " headers: {'Content-Type': 'application/x-www-form-urlencoded'}, body: '%s'})"
                     ".then(settle, settle);</script>" % (i, target, body))
    parts.append("</body></html>")
    return "".join(parts).encode()


def cross_site(b, host, artifacts, site, existing, missing, mail_key):
    b.get(host.origin + "/option.html")
    token = b.attr(b.find("meta[name=tqv-page-token]"), "content")
    hexed = obscured
    requests = [
        ("save", {"cgi_mode": 8, "ajax_mode": 0, "use_flag": 0, "folder_to_index": "/evil;",
                  "boot_start": 1, "lock_passwd": ""}),
        ("reset", {"cgi_mode": 8, "ajax_mode": 3}),
        ("open", {"cgi_mode": 8, "ajax_mode": 4, "open_file_path": hexed(existing)}),
        ("open5", {"cgi_mode": 8, "ajax_mode": 5, "open_file_path": hexed(existing)}),
        ("exists", {"cgi_mode": 8, "ajax_mode": 5, "file_exist_check": 1,
                    "open_file_path": hexed(existing)}),
        ("missing", {"cgi_mode": 8, "ajax_mode": 5, "file_exist_check": 1,
                     "open_file_path": hexed(missing)}),
        ("mail", {"cgi_mode": 8, "ajax_mode": 6, "open_item": hexed(mail_key),
                  "open_mail_type": "L"}),
        ("help", {"cgi_mode": 8, "ajax_mode": 9, "open_item": "help.chm"}),
    ]
    site.pages["/attack"] = attack_page(host.origin, requests, token)
    registry = registry_bytes(host)
    launcher = host.state().get("launcher")
    calls = len(opened())
    b.get(site.origin + "/attack")
    deadline = time.time() + 20
    while b.title() != "done" and time.time() < deadline:
        time.sleep(0.1)
    time.sleep(0.5)  # the form posts into the frame end on their own
    events = b.script("return events;") or {}
    check(b.title() == "done", "the other site's requests all ended")
    check(registry_bytes(host) == registry, "cross-site: the registry files unchanged")
    check(host.state().get("launcher") == launcher, "cross-site: nothing sent to the launcher")
    check(len(opened()) == calls, "cross-site: no opener ran: %r" % opened()[calls:])
    check(not os.path.exists(paths["autostart"]), "cross-site: no autostart entry")
    for tag in ["img", "script"]:
        check(events.get(tag + " exists") == events.get(tag + " missing") == "error",
              "cross-site %s: an existing and a missing file fail alike: %r"
              % (tag, (events.get(tag + " exists"), events.get(tag + " missing"))))
