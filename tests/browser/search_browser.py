"""The search results page in a real browser, over the fake index: what a
person reads in each category, paging and facets by clicking, links that
try to run script, and bad requests.

    search_browser.py HOST_PROGRAM HTML_DIR ARTIFACT_DIR

One browser and one test host serve every check.
"""

import datetime
import os
import struct
import sys
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webdriver  # noqa: E402
import action_steps  # noqa: E402
from harness import check, run_test  # noqa: E402

VIEW = "SOFTWARE\\TQV\\Config\\View"
INDEX = "SOFTWARE\\TQV\\Config\\Index"
WORD = "보고서"        # the documents' word
COMMON = "자료"        # a word every fixture item holds, for the overview
FOLDER = "/home/kim/문서/보고서"
ETC_FOLDER = "/home/kim/압축☃"  # the snowman has no CP949 form
DOCS = 1234
PWNED = "PWNED"

# Payloads: each marks success by the title or an element "pwned".
TITLE_PAYLOAD = "'\"><b id=pwned>T</b>"
PATH_FOLDER = "/home/kim/<i id=pwned>F'\""
BODY_PAYLOAD = "<img src=x onerror=\"document.title='PWNED'\">"
SENDER_NAME = "x\" onmouseover=\"document.title='PWNED'"
RECEIVER_NAME = "<b id=pwned>R</b>"
ATTACH_NAME = "x');document.title=('PWNED.doc"
ID3_TITLE = "<img src=x onerror=document.title='PWNED'>"
HISTORY_URL = "javascript:document.title='PWNED'"
EXIF_MAKER = "<b id=pwned>Canon</b>"
CHAT_PAYLOAD = "<b onmouseover=\"document.title='PWNED'\">x</b>"
# Texts that end a script string where one is built around them, plain or
# as the percent escapes a javascript: address decodes: in keys, file names
# and the mail type, all of which travel with the open actions.
LINK_PAYLOADS = ["%27);document.title='PWNED';//", "%22);document.title='PWNED';//",
                 "');document.title='PWNED';//", "\");document.title='PWNED';//",
                 "</script><script>document.title='PWNED'</script>",
                 "<img src=x onerror=document.title='PWNED'>", "javascript:document.title='PWNED'"]
FRAME_SCRIPT = "<script>parent.document.title='PWNED';document.title='PWNED'</script>"
CAPTURED = "http://example.com/captured"
PREVIEW_ERROR = "파일이 이동되었거나 삭제되어 미리보기를 할 수 없습니다."
SONG_BYTES = b"ID3 a song of the test"
media = {}  # the real song file of the media route, made in the scratch root


def utf8(text):
    return text.encode("utf-8")


def doc_fields(n):
    """The n-th document (from 1): 3 DOC, 2 TXT, the rest HWP and PDF;
    years 2005 to 2008; the first one dated 2007-06-27 14:35."""
    ext = "DOC" if n <= 3 else "TXT" if n <= 5 else "HWP" if n % 2 else "PDF"
    time = "20070627143500" if n == 1 else "%d%02d15093000" % (2005 + n % 4, 1 + n % 12)
    return {"KEY": utf8("%s/r%d.%s" % (FOLDER, n, ext.lower())),
            "TITLE": "2007년 %s %d" % (WORD, n), "BODY": "%s 본문 %d" % (COMMON, n),
            "TIME": time, "SIZE": str(1024 * n), "EXT": ext, "EXT_INT": ext,
            "REC_TIME": "20070627143500" if n == 1 else ""}


def load_fixtures(host):
    for name in ["I1", "I2", "I3", "I4", "I32", "I33", "I34", "I35", "I36"]:
        host.dword(INDEX, name, 1)
    host.set(INDEX, "I14", ":ALL")
    host.set(INDEX, "I15", ":ALL")
    host.set(VIEW, "V4", "1;2;3;4;5;6;7;8;")
    for n in range(1, DOCS + 1):
        host.record(0, 0, n, doc_fields(n))
    # Other files, pictures, music, video, messenger, web and mail.
    host.record(0, 1, 1, {"KEY": utf8(ETC_FOLDER + "/묶음.zip"), "TITLE": "묶음 " + COMMON,
                          "EXT": "ZIP", "EXT_INT": "ZIP", "TIME": "20080101120000", "SIZE": "10"})
    host.record(0, 2, 1, {"KEY": utf8("/home/kim/사진/바다.jpg"), "TITLE": "바다 사진 " + COMMON,
                          "FILE_TYPE": "1", "EXT": "JPG", "EXT_INT": "JPG",
                          "TIME": "20080301120000", "SIZE": "2048",
                          "BODY": "x|#||#|Canon|#||#|EOS 5D"})
    host.record(0, 2, 2, {"KEY": utf8("/home/kim/음악/노래.mp3"), "TITLE": "노래 " + COMMON,
                          "FILE_TYPE": "2", "EXT": "MP3", "EXT_INT": "MP3",
                          "TIME": "20080401120000", "SIZE": "4096",
                          "BODY": "x|#||#|MP3|#||#|봄노래|#||#|가수"})
    host.record(0, 2, 3, {"KEY": utf8("/home/kim/영상/여행.avi"), "TITLE": "여행 영상 " + COMMON,
                          "FILE_TYPE": "3", "EXT": "AVI", "EXT_INT": "AVI",
                          "TIME": "20080501120000", "SIZE": "3221225472"})
    host.record(0, 5, 1, {"KEY": utf8("/home/kim/대화/log1"), "TITLE": "대화 " + COMMON,
                          "TIME": "20080601120000", "SIZE": "5"})
    host.record(2, 4, 1, {"KEY": "h1", "TITLE": "방문 " + COMMON, "TYPE": "2",
                          "URL": HISTORY_URL, "TIME": "20080701120000", "SIZE": "1"})
    host.record(2, 4, 2, {"KEY": "h2", "TITLE": "방문 안내 " + COMMON, "TYPE": "2",
                          "URL": host.origin + "/run.run*?cgi_mode=9", "TIME": "20080702120000",
                          "SIZE": "1"})
    host.record(1, 3, 1, {"KEY": "/m/box\\1", "TITLE": "회의 " + COMMON, "TYPE": "0",
                          "SENDER": "김철수###kim@example.com", "RECEIVER": "이영희###lee@example.com",
                          "M_ATTACH_NAME_LIST": "안건.doc", "TIME": "20080801120000", "SIZE": "100"})
    host.record(1, 3, 2, {"KEY": "/m/box\\2", "TITLE": "", "BODY": "회의 " + COMMON, "TYPE": "0",
                          "SENDER": "박민수###park@example.com", "TIME": "20080802120000",
                          "SIZE": "50"})
    host.record(1, 3, 3, {"KEY": "/m/box\\1\\안건.doc", "TITLE": "회의 안건 " + COMMON, "TYPE": "1",
                          "A_EXT": "DOC", "TIME": "20080801120000", "SIZE": "20"})
    # Injection fixtures, found by their own word.
    host.record(0, 0, 5001, {"KEY": utf8(PATH_FOLDER + "/x.doc"), "TITLE": "침입 " + TITLE_PAYLOAD,
                             "BODY": "침입 " + BODY_PAYLOAD, "EXT": "DOC", "EXT_INT": "DOC",
                             "TIME": "20080101000000", "SIZE": "1"})
    host.record(1, 3, 5002, {"KEY": "/m/box\\9", "TITLE": "침입 메일", "TYPE": "0",
                             "SENDER": SENDER_NAME + "###x@ex.com",
                             "RECEIVER": RECEIVER_NAME + "###r@ex.com", "M_ATTACH_NAME_LIST": ATTACH_NAME,
                             "TIME": "20080101000000", "SIZE": "1"})
    host.record(0, 2, 5003, {"KEY": utf8("/home/kim/음악/침입.mp3"), "TITLE": "침입 노래",
                             "FILE_TYPE": "2", "EXT": "MP3", "EXT_INT": "MP3",
                             "BODY": "x|#||#|MP3|#||#|" + ID3_TITLE, "TIME": "20080101000000",
                             "SIZE": "1"})
    host.record(0, 2, 5005, {"KEY": utf8("/home/kim/사진/침입.jpg"), "TITLE": "침입 사진",
                             "FILE_TYPE": "1", "EXT": "JPG", "EXT_INT": "JPG",
                             "BODY": "x|#||#|" + EXIF_MAKER, "TIME": "20080101000000",
                             "SIZE": "1"})
    for i, p in enumerate(LINK_PAYLOADS):
        host.record(0, 0, 5100 + i, {"KEY": utf8("/home/kim/침입%d/%s.doc" % (i, p)), "TITLE": "침입 " + p,
                                     "BODY": "침입 " + p, "EXT": "DOC", "EXT_INT": "DOC",
                                     "TIME": "20080101000000", "SIZE": "1"})
        host.record(0, 5, 5200 + i, {"KEY": utf8("/home/kim/대화/" + p), "TITLE": "침입 " + p,
                                     "BODY": p, "TIME": "20080101000000", "SIZE": "1"})
        host.record(1, 3, 5300 + i, {"KEY": "/m/box\\" + p, "TITLE": "침입 " + p, "TYPE": "0",
                                     "M_TYPE": p, "SENDER": "x###x@ex.com",
                                     "TIME": "20080101000000", "SIZE": "1"})
    # The items of the preview pages, found by their own words.
    host.record(0, 0, 6001, {"KEY": utf8("/home/kim/미리/본문.txt"), "TITLE": "미리보기 문서",
                             "BODY": "미리보기 첫 줄\n둘째 줄", "EXT": "TXT", "EXT_INT": "TXT",
                             "TIME": "20080101000000", "SIZE": "1"})
    host.record(0, 5, 6002, {"KEY": "/chat/2", "TITLE": "채팅", "BODY": CHAT_PAYLOAD + "\n안녕",
                             "START_TIME": "20070627143500", "TIME": "20070627150000",
                             "CHATTER": "<i>kim</i>"})
    host.record(0, 2, 6201, {"KEY": utf8(media["song"]), "TITLE": "노래 파일", "FILE_TYPE": "2",
                             "EXT": "MP3", "EXT_INT": "MP3", "TIME": "20080101000000",
                             "SIZE": str(len(SONG_BYTES))})
    # Three copies of one file, the chosen one in the middle.
    for rid, title, time, size in [(6101, "사본 가", "20060101120000", "3221225472"),
                                   (6102, "중복 선택", "20070101120000", "10"),
                                   (6103, "사본 나", "20080101120000", "2048")]:
        host.record(0, 0, rid, {"KEY": utf8("/home/kim/사본/%d.doc" % rid), "TITLE": title,
                                "TIME": time, "SIZE": size, "EXT": "DOC", "EXT_INT": "DOC",
                                "MD5": "00112233445566778899aabbccddeeff"})
    # A page captured 70 times, one day apart, the newest on 2007-05-28;
    # only the newest is a visit of the web list.
    newest = datetime.datetime(2007, 5, 28, 10, 35, 0)
    for i in range(70):
        fields = {"KEY": "c%d" % i, "URL": CAPTURED,
                  "TIME": (newest - datetime.timedelta(days=i)).strftime("%Y%m%d%H%M%S"),
                  "HTML": "<p id=inner>캡처 %d</p>%s" % (i, FRAME_SCRIPT)}
        if i == 0:
            fields.update({"TITLE": "캡처 방문", "TYPE": "2", "SIZE": "1"})
        host.record(2, 4, 7000 + i, fields)
    host.record(2, 4, 5004, {"KEY": "h9", "TITLE": "침입 방문", "TYPE": "2", "URL": HISTORY_URL,
                             "TIME": "20080101000000", "SIZE": "1"})


def search_url(host, category, query, **more):
    fields = {"cgi_mode": 0, "cgi_target": 1, "ui_category": category, "ui_query": query}
    fields.update(more)
    return host.origin + "/run.run*?" + urllib.parse.urlencode(fields, encoding="cp949")


def texts(b, css):
    return b.texts(css)


def text(b, css):
    return b.first_text(css)


def shows(b, css, want, what):
    got = text(b, css)
    check(got == want, "%s: %r" % (what, got))


def clean(b, what):
    """Nothing of a payload ran: the title, no element pwned, no dialog (an
    open one refuses the script). The page's address."""
    try:
        title, pwned, url = b.script("return [document.title, !!document.getElementById('pwned'),"
                                     " location.href];")
    except webdriver.WebDriverError:
        check(False, what + ": a dialog opened (%r)" % b.alert_text())
        return None
    check(PWNED not in title, what + ": title %r" % title)
    check(not pwned, what + ": no element pwned")
    return url


def documents(b, host, artifacts):
    # The person types the word into the box of the documents tab.
    b.get(search_url(host, 1, ""))
    b.type(b.find("#ui_query"), WORD)
    b.click(b.find("#tqv-go"))
    b.wait("#tqv-result-doc")
    rows = b.find_all("#tqv-result-doc tr.row")
    check(len(rows) == 10, "10 document rows (%d)" % len(rows))
    bold = texts(b, "#tqv-result-doc td.title b")
    check(len(bold) == 10 and set(bold) == {WORD}, "the word in bold in each title: %r" % bold[:3])
    shows(b, "#tqv-count-doc", "1,234", "total 1,234")
    shows(b, "#tqv-result-doc tr.row td.date", "2007-06-27 오후 2:35", "date of the first row")
    shows(b, "#tqv-result-doc tr.row td.folder", FOLDER, "Korean folder names")
    shows(b, "#tqv-range", "1 - 10", "range 1 - 10")
    ext = texts(b, "#tqv-ext li a")
    check("doc (3)" in ext and "txt (2)" in ext, "extension facet: %r" % ext)
    years = [t.split(" (")[0] for t in texts(b, "#tqv-years li a")]
    check(years == ["2008", "2007", "2006", "2005"], "years newest first: %r" % years)
    b.screenshot(os.path.join(artifacts, "documents.png"))
    # Page 2 by the paging link.
    b.click(b.find("#tqv-next"))
    b.wait("#tqv-prev")
    shows(b, "#tqv-range", "11 - 20", "page 2 shows 11 - 20")
    check(len(b.find_all("#tqv-result-doc tr.row")) == 10, "10 rows on page 2")
    # A facet by clicking: the extension, then a year and its months.
    b.click(b.find_all("#tqv-ext li a")[texts(b, "#tqv-ext li a").index("doc (3)")])
    b.wait("#tqv-result-doc")
    check(len(b.find_all("#tqv-result-doc tr.row")) == 3, "the doc facet shows 3 rows")
    b.get(search_url(host, 1, WORD))
    years = texts(b, "#tqv-years li a")
    b.click(b.find_all("#tqv-years li a")[[y[:6] for y in years].index("2007 (")])
    b.wait("#tqv-months li a")
    check(all(t.endswith(")") for t in texts(b, "#tqv-months li a"))
          and len(b.find_all("#tqv-months li a")) > 0, "months of 2007 shown")
    check(urllib.parse.parse_qs(urllib.parse.urlparse(b.url()).query).get("open_item") == ["2007"],
          "the year link asks for open_item 2007")


def categories(b, host, artifacts):
    b.get(search_url(host, 6, "여행"))
    shows(b, "#tqv-result-video td.size", "3.0GB", "video size 3.0GB")
    shows(b, "#tqv-result-video td.folder", "/home/kim/영상", "video folder")
    b.get(search_url(host, 2, "회의", sort_field="KEY", sort_order=1))
    senders = texts(b, "#tqv-result-mail td.sender a")
    check("김철수" in senders and "박민수" in senders, "sender links: %r" % senders)
    hrefs = b.script("return Array.prototype.map.call(document.querySelectorAll("
                     "'#tqv-result-mail td.sender a'), function (a) { return a.href; });")
    check("mailto:kim@example.com" in hrefs, "sender address: %r" % hrefs)
    titles = texts(b, "#tqv-result-mail td.title")
    check("(제목없음)" in titles, "a mail without subject: %r" % titles)
    check("안건.doc" in texts(b, "#tqv-result-mail td.attach a"), "attachment link")
    # Each row shows its icon as a picture that loaded, mails and the
    # attachment alike, never the icon's name as text.
    icons = b.script("return Array.prototype.map.call(document.querySelectorAll("
                     "'#tqv-result-mail tr.row'), function (r) { var i = r.querySelector("
                     "'td.icon img'); return [i ? i.complete && i.naturalWidth > 0 : false, "
                     "i ? i.getAttribute('src') : '', r.textContent]; });")
    check(len(icons) == 3 and all(i[0] for i in icons), "mail row icons loaded: %r" % icons)
    check(not any(".ico" in i[2] or "icon_mail" in i[2] for i in icons),
          "no icon name as text: %r" % [i[2] for i in icons])
    b.screenshot(os.path.join(artifacts, "mail.png"))
    # The overview: each category of the menu, and the sum of their totals.
    b.get(search_url(host, 0, COMMON))
    want = {"doc": DOCS, "mail": 3, "web": 2, "image": 1, "music": 1, "video": 1, "msg": 1,
            "etc": 1}
    for word, n in want.items():
        h = text(b, "#tqv-cat-" + word)
        check(("%s건" % format(n, ",")) in (h or ""), "overview %s: %r" % (word, h))
    total = format(sum(want.values()), ",")
    shows(b, "#tqv-total-count", "전체 %s건" % total, "overview total")
    shows(b, "#tqv-cat-etc + ul .folder", ETC_FOLDER, "a character without a CP949 form")
    b.screenshot(os.path.join(artifacts, "overview.png"))


def follow_links(b, url, what):
    """Clicks every link of the page at url that leads somewhere from an
    item's data: not the tabs (the same on every page), not a facet entry
    that counts nothing, not a link that opens a file or a mail, not a
    duplicate search. Loads the
    page again before a click when the last one left it; nothing of a
    payload may run."""
    b.get(url)
    here = clean(b, what)
    main = b.current_window()
    links = b.script("return Array.prototype.map.call(document.links, function (a) {"
                     " return [a.getAttribute('href') || '', a.innerText.trim(),"
                     " a.hasAttribute('data-call')]; });")
    hovered = b.find_all("tr.row a, tr.row [title], ul.overview a")
    if hovered:
        b.hover(*hovered)
    here = clean(b, what + ", hovered")
    for i, (href, label, opens) in enumerate(links):
        # The duplicate search of an item without a digest is only the error
        # page; the duplicates step shows that page with its own fixtures.
        # The tabs (links to "#" that call nothing) are the same everywhere.
        if (href == "#" and not opens) or label.endswith("(0)") or "cgi_mode=10&" in href:
            continue
        if here != url:
            b.get(url)
        found = b.find_all("a[href]")
        if i >= len(found):
            break
        b.click(found[i])
        for handle in b.window_handles():
            if handle != main:
                b.close_window(handle, main)
        here = clean(b, "%s, link %r" % (what, href[:60]))
    if here != url:
        b.get(url)


def injections(b, host, artifacts):
    b.policy_violations()
    shown = [
        (1, [TITLE_PAYLOAD, PATH_FOLDER, BODY_PAYLOAD]),
        (2, [SENDER_NAME, RECEIVER_NAME, ATTACH_NAME]),
        (5, [ID3_TITLE]),
        (4, [EXIF_MAKER]),
        (3, [HISTORY_URL]),
        (7, LINK_PAYLOADS),
        (0, []),
    ]
    for category, payloads in shown:
        url = search_url(host, category, "침입", sort_field="KEY", sort_order=1)
        follow_links(b, url, "category %d" % category)
        body = text(b, "body") or ""
        for p in payloads:
            check(p in body, "category %d shows %r as text" % (category, p))
        hrefs = b.script("return Array.prototype.map.call(document.links, function (a) {"
                         " return a.getAttribute('href') || ''; });")
        check(not [h for h in hrefs if h.lower().startswith("javascript:")],
              "category %d: no link to a javascript: address" % category)
        violations = b.policy_violations()
        check(not violations, "category %d: no content policy violation: %r" % (category, violations[:2]))
    b.screenshot(os.path.join(artifacts, "injections.png"))
    errors = b.console_errors()
    check(not [e for e in errors if PWNED in e], "no payload in the console: %r" % errors[:3])


def bad_input(b, host, artifacts):
    for fields, message in [({"cgi_target": 3}, "invalid target."),
                            ({"ui_category": 99}, "invalid category.")]:
        params = {"cgi_mode": 0, "cgi_target": 1, "ui_category": 1, "ui_query": WORD}
        params.update(fields)
        b.get(host.origin + "/run.run*?" + urllib.parse.urlencode(params, encoding="cp949"))
        m = text(b, "#tqv-message")
        check(m == message, "%r shows %r: %r" % (fields, message, m))
    b.get(search_url(host, 1, WORD, cur_page_num=2147483647))
    check(texts(b, "#tqv-result-doc, #tqv-result-doc tr.row") == [""],
          "page 2147483647 is an empty page")
    check(text(b, "#tqv-count-doc") == "1,234", "and still counts the matches")
    host.command("searched")
    host.set(VIEW, "V4", "9;0;x;1;1;")
    b.get(search_url(host, 0, WORD))
    check(len(b.find_all("#tqv-cat-doc")) == 1, "menu 9;0;x;1;1; shows the documents once")
    check(host.command("searched") == "0,", "and searches them once")
    host.set(VIEW, "V4", "1;2;3;4;5;6;7;8;")
    host.dword(INDEX, "I33", 0)
    b.get(search_url(host, 4, COMMON))
    check(texts(b, "#tqv-result-image, #tqv-result-image tr.row") == [""],
          "pictures switched off: an empty list")
    check(host.command("searched") == "", "pictures switched off: no search")
    host.dword(INDEX, "I33", 1)
    host.set(VIEW, "V4", "1;2;3;")
    host.command("failvolume", 1, "mail index refused")
    b.get(search_url(host, 0, COMMON))
    m = text(b, "#tqv-message")
    check(m == "mail index refused", "the failed mail search: %r" % m)
    check(host.command("searched") == "0,1,", "the web list after it did not run")
    host.command("failvolume", 1, "")
    host.set(VIEW, "V4", "1;2;3;4;5;6;7;8;")


def preview_url(host, **fields):
    params = {"cgi_mode": 4, "cgi_target": 1}
    params.update(fields)
    return host.origin + "/run.run*?" + urllib.parse.urlencode(params, encoding="cp949")


def previews(b, host, artifacts):
    # From a result row to its preview: the body with the word in bold and
    # its line break.
    b.get(search_url(host, 1, "미리보기"))
    b.click(b.find("#tqv-result-doc a.pv"))
    b.wait("#pv-body")
    check(texts(b, "#pv-body b") == ["미리보기"], "document preview: the word in bold")
    check(text(b, "#pv-body") == "미리보기 첫 줄\n둘째 줄", "document preview: its line break: %r"
          % text(b, "#pv-body"))
    check(text(b, "#pv-key") == "/home/kim/미리/본문.txt", "document preview: its path")
    b.screenshot(os.path.join(artifacts, "preview-doc.png"))
    # A chat message's markup is text.
    b.get(preview_url(host, preview_type=7, preview_id=6002))
    clean(b, "chat preview")
    check(text(b, "#pv-body") == CHAT_PAYLOAD + "\n안녕", "chat preview: markup shown as text: %r"
          % text(b, "#pv-body"))
    check(text(b, "#pv-chatter") == "<i>kim</i>", "chat preview: the chatter as text")
    # Music plays from this server's own port.
    b.get(preview_url(host, preview_type=5, preview_id=2))
    src = b.attr(b.find("#pv-media"), "src") or ""
    check(src.startswith(host.origin + "/run.mul*?open_item="),
          "music preview: the media address on the test host's port: %r" % src[:60])
    # The media route hands out the song, and nothing the index does not
    # hold as music or video (here a picture's path); fetched as the page's
    # player asks, and without the header a browser always sends.
    as_player = {"Sec-Fetch-Site": "same-origin"}
    b.get(preview_url(host, preview_type=5, preview_id=6201))
    src = b.attr(b.find("#pv-media"), "src") or ""
    route = src[len(host.origin):] if src.startswith(host.origin) else None
    got = host.fetch(route, headers=as_player) if route else (0, b"")
    check(got == (200, SONG_BYTES), "the song plays from the media route: %r" % (got[0],))
    got = host.fetch(route) if route else (0, b"")
    check(got[0] == 403, "the media route without Sec-Fetch-Site: %r" % (got[0],))
    b.get(preview_url(host, preview_type=5, preview_id=1))
    src = b.attr(b.find("#pv-media"), "src") or ""
    got = host.fetch(src[len(host.origin):], headers=as_player) if src.startswith(host.origin) else (0, b"")
    check(got[0] == 404, "a picture's path is not served as media: %r" % (got[0],))
    # The visited page's captures, from its result row; then one capture.
    b.get(search_url(host, 3, "캡처"))
    b.click(b.find("#tqv-result-web a.wc"))
    b.wait("#wc-captures")
    shows(b, "#wc-count", "64", "web cache: the 64 newest of 70 captures")
    shots = texts(b, "#wc-captures a")
    check(len(shots) == 64 and shots[0] == "2007년 05월 28일 10시 35분 00초"
          and shots[63] == "2007년 03월 26일 10시 35분 00초", "web cache: newest first: %r"
          % (shots[:1] + shots[-1:],))
    check(texts(b, "#tqv-tabs a")[0] == "통합검색", "web cache: the first tab")
    shows(b, "#wc-url a", CAPTURED, "web cache: the address linked")
    b.screenshot(os.path.join(artifacts, "web-cache.png"))
    b.click(b.find_all("#wc-captures a")[1])
    b.wait("#pv-frame")
    url = clean(b, "stored web page")
    check(b.title() == "미리보기 - 조렌 데스크톱 검색", "stored web page: the title unchanged: %r" % b.title())
    b.enter_frame(b.find("#pv-frame"))
    inner = text(b, "#inner")
    b.leave_frame()
    check(inner == "캡처 1", "stored web page: the frame shows the page: %r" % inner)
    check("preview_id=7001" in (url or ""), "stored web page: the capture clicked")
    b.screenshot(os.path.join(artifacts, "preview-web.png"))
    # The detail page and hostile request fields on the item pages.
    payload = "\"'><b id=pwned>x</b><img src=x onerror=\"document.title='PWNED'\">"
    pages = [(preview_url(host, preview_type=1, preview_id=6001, highlight_query=payload,
                          open_item=payload), "#pv-body"),
             (preview_url(host, cgi_mode=5, web_cache_id=7000, ui_query=payload,
                          highlight_query=payload), "#wc-captures"),
             (preview_url(host, cgi_mode=1, open_item=payload, ui_query=payload), "#dt-item")]
    for url, css in pages:
        b.get(url)
        check(b.find(css) is not None, "hostile fields: %s shown" % css)
        clean(b, "hostile fields on %s" % css)
    shows(b, "#dt-item", payload, "detail page: open_item as text")
    b.click(b.find("#wc-captures a") or b.find("#dt-back"))
    clean(b, "detail page: the way back")
    # Requests that end on the preview error page.
    for fields, what in [({"preview_type": 4, "preview_id": 1}, "a picture"),
                         ({"preview_type": 1, "preview_id": 999999}, "a vanished item"),
                         ({"preview_type": 1, "preview_id": 6001, "cgi_target": 2}, "shared")]:
        b.get(preview_url(host, **fields))
        shows(b, "#tqv-message", PREVIEW_ERROR, "preview of %s: the error page" % what)


def duplicates(b, host, artifacts):
    b.get(search_url(host, 1, "선택"))
    b.click(b.find("#tqv-result-doc a.dup"))
    b.wait("#dup-result")
    check(texts(b, "#dup-result td.title") == ["사본 나", "사본 가"],
          "duplicates: the two others newest first: %r" % texts(b, "#dup-result td.title"))
    check(texts(b, "#dup-result td.size") == ["2.0KB", "3.0GB"], "duplicates: their sizes")
    shows(b, "#dup-title", "중복 선택", "duplicates: the chosen file")
    shows(b, "#dup-category", "문서", "duplicates: the category")
    b.screenshot(os.path.join(artifacts, "duplicates.png"))
    b.get(host.origin + "/run.run*?cgi_mode=10&cgi_target=0&preview_id=6102&open_item=1")
    shows(b, "#tqv-message", "파일이 이동되었거나 삭제되어 중복파일 검색을 할 수 없습니다.",
          "duplicates of both targets: the error page")


def status(b, host, artifacts):
    # The launcher's status link.
    b.get(host.origin + "/status.html")
    shows(b, "#st-doc .num", "1,246", "status: the documents counted")
    shows(b, "#st-doc .time", "2007-06-27 오후 02:35", "status: the newest document's time")
    shows(b, "#st-mail .num", "10", "status: the mails counted")
    shows(b, "#st-att .num", "1", "status: the attachments counted")
    shows(b, "#st-total .num", "1,276", "status: the total")
    b.screenshot(os.path.join(artifacts, "status.png"))


def make_song(root):
    media["song"] = os.path.join(root, "음악파일", "노래.mp3")
    os.makedirs(os.path.dirname(media["song"]))
    with open(media["song"], "wb") as f:
        f.write(SONG_BYTES)


def fixtures(b, host, artifacts):
    load_fixtures(host)


def make_icon(root):
    """The file icon of an extension outside the icon list (the host has
    none), in the one-image 32-bit icon form that set-up writes: a grey
    square."""
    pixels = b"\x80\x80\x80\xff" * 256
    bitmap = struct.pack("<IiiHHIIiiII", 40, 16, 32, 1, 32, 0, len(pixels) + 64, 0, 0, 0, 0)
    image = bitmap + pixels + b"\0" * 64  # the mask: every pixel shown
    head = struct.pack("<HHHBBBBHHII", 0, 1, 1, 16, 16, 0, 0, 1, 32, len(image), 22)
    os.makedirs(os.path.join(root, "icon"))
    with open(os.path.join(root, "icon", "ico.ico.ico"), "wb") as f:
        f.write(head + image)


def prepare(root):
    make_song(root)
    make_icon(root)
    action_steps.prepare(root)


def acting(b, host, artifacts):
    """The pages that act: options, then other sites' attempts."""
    action_steps.options(b, host, artifacts)
    action_steps.opening(b, host, artifacts)
    site = action_steps.OtherSite()
    try:
        action_steps.cross_site(b, host, artifacts, site, media["song"],
                                media["song"] + ".gone", media["song"])
    finally:
        site.close()


if __name__ == "__main__":
    sys.exit(run_test(sys.argv, __doc__, [fixtures, documents, categories, injections, bad_input,
                                          previews, duplicates, status, acting],
                      mode="search", prepare=prepare, prefix="tqv-browser-search-"))
