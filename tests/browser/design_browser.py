"""The pages as a person sees them, at a phone's, a laptop's and a desktop's
width: nothing runs out of the window, no two texts lie on each other, each
result block is whole, every control is reached by Tab with a visible ring
and has a name, and every text keeps a contrast of 4.5:1 (light, and the
system's dark preference); at the narrowest and the widest window the
pages are made for (360 and 1920) nothing runs out of it either. A
screenshot of each page and width is kept in ARTIFACT_DIR for people to
look at.

    design_browser.py HOST_PROGRAM HTML_DIR ARTIFACT_DIR
"""

import os
import struct
import sys
import urllib.parse
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import search_browser  # noqa: E402
import shared_browser  # noqa: E402
from harness import check, run_test  # noqa: E402

WIDTHS = [390, 1024, 1440]
# The narrowest and the widest window the pages are made for: nothing may
# run out of them either.
EDGES = [360, 1920]
HEIGHT = 900
DARK_WIDTH = 1024
MIN_CONTRAST = 4.5

# The cells each result block of a category must show, by the table of
# its results: what a person reads to pick the item.
BLOCKS = {
    "doc": ["title", "folder", "summary", "date", "size"],
    "etc": ["title", "folder", "summary", "date", "size"],
    "msg": ["title", "folder", "summary", "date", "size"],
    "web": ["title", "url", "summary", "date", "size"],
    "image": ["title", "folder", "desc", "date", "size"],
    "music": ["title", "folder", "desc", "date", "size"],
    "video": ["title", "folder", "desc", "date", "size"],
    "mail": ["title", "sender", "date", "size"],
    # The shared server's rows: what its answers always carry (the fake
    # server's media rows have no description, its attachments no date).
    "jvn-doc": ["title", "folder", "summary", "date", "size"],
    "jvn-etc": ["title", "folder", "summary", "date", "size"],
    "jvn-image": ["title", "folder", "date", "size"],
    "jvn-music": ["title", "folder", "date", "size"],
    "jvn-video": ["title", "folder", "date", "size"],
    "jvn-mail": ["title", "size"],
}
WORD = "견본"
LONG_FOLDER = "/home/kim/" + "아주긴폴더이름" * 12
DOCS = 12  # more than one page, for the paging links
DIGEST = "00112233445566778899aabbccddeeff"  # the second document's, and its copies'

CATEGORIES = [(1, "doc"), (2, "mail"), (3, "web"), (4, "image"), (5, "music"), (6, "video"),
              (7, "msg"), (8, "etc"), (0, "all")]
# The shared server's pages: (target, category, name); target 0 is the
# combined page of both sides.
SHARED = [(2, 1, "doc"), (2, 2, "mail"), (2, 4, "image"), (2, 5, "music"), (2, 6, "video"), (2, 8, "etc"),
          (2, 0, "all"), (0, 0, "combined")]

# In the page: the faults of the layout, as lists of short texts.
MEASURE = r"""
var MIN = arguments[0], want = arguments[1], W = document.documentElement.clientWidth, faults = {overflow: [], overlap: [], contrast: [], blocks: []};
function shown(e) {
  var s = getComputedStyle(e);
  return s.visibility !== 'hidden' && s.display !== 'none' && e.getClientRects().length > 0;
}
function label(e) {
  return (e.id ? '#' + e.id : e.tagName.toLowerCase() + (e.className ? '.' + String(e.className).split(' ')[0] : ''))
         + ' ' + JSON.stringify((e.innerText || e.value || '').trim().slice(0, 24));
}
if (document.documentElement.scrollWidth > W) faults.overflow.push('page ' + document.documentElement.scrollWidth + ' > ' + W);
// Every line of text, by its text node.
var walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT), lines = [], n;
while ((n = walker.nextNode())) {
  var p = n.parentElement;
  if (!n.nodeValue.trim() || !p || p.closest('select, option, script, noscript, datalist') || !shown(p)) continue;
  var r = document.createRange(); r.selectNodeContents(n);
  Array.prototype.forEach.call(r.getClientRects(), function (q) {
    if (q.width < 1 || q.height < 1) return;
    lines.push({e: p, l: q.left, r: q.right, t: q.top, b: q.bottom});
    if (q.right > W + 0.5 || q.left < -0.5) faults.overflow.push(label(p) + ' at ' + Math.round(q.left) + '..' + Math.round(q.right));
  });
}
for (var i = 0; i < lines.length; i++) for (var j = i + 1; j < lines.length; j++) {
  var a = lines[i], c = lines[j];
  if (a.e === c.e) continue;
  var w = Math.min(a.r, c.r) - Math.max(a.l, c.l), h = Math.min(a.b, c.b) - Math.max(a.t, c.t);
  if (w > 2 && h > 2) faults.overlap.push(label(a.e) + ' / ' + label(c.e));
}
// Contrast: the text's colour over the colours behind it.
function rgba(s) { var m = s.match(/[\d.]+/g).map(Number); return [m[0], m[1], m[2], m.length > 3 ? m[3] : 1]; }
function over(top, under) {
  var a = top[3];
  return [top[0] * a + under[0] * (1 - a), top[1] * a + under[1] * (1 - a), top[2] * a + under[2] * (1 - a), 1];
}
function behind(e) {
  var layers = [];
  for (var x = e; x; x = x.parentElement) {
    var bg = rgba(getComputedStyle(x).backgroundColor);
    if (bg[3] > 0) { layers.push(bg); if (bg[3] >= 1) break; }
  }
  var c = [255, 255, 255, 1];
  for (var k = layers.length - 1; k >= 0; k--) c = over(layers[k], c);
  return c;
}
function lum(c) {
  return c.slice(0, 3).map(function (v) { v /= 255; return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); })
    .reduce(function (s, v, i) { return s + v * [0.2126, 0.7152, 0.0722][i]; }, 0);
}
var seen = new Set();
lines.forEach(function (q) {
  if (seen.has(q.e) || q.e.closest(':disabled')) return;
  seen.add(q.e);
  var bg = behind(q.e), fg = over(rgba(getComputedStyle(q.e).color), bg);
  var l1 = lum(fg), l2 = lum(bg), ratio = (Math.max(l1, l2) + 0.05) / (Math.min(l1, l2) + 0.05);
  if (ratio < MIN) faults.contrast.push(label(q.e) + ' ' + ratio.toFixed(2));
});
// Result blocks: every cell the category shows, with its text, inside
// the block, and the block inside the window.
var ROWS = 'table.results tr.row, ul.overview > li.row';
document.querySelectorAll(ROWS).forEach(function (row, k) {
  var box = row.getBoundingClientRect();
  if (box.left < -0.5 || box.right > W + 0.5) faults.blocks.push('block ' + k + ' outside the window');
  (want[row.closest('table, ul').id.replace(/^tqv-(result|overview)-/, '')] || []).forEach(function (cell) {
    var td = row.querySelector(':scope > .' + cell);
    if (!td || !td.innerText.trim() || !shown(td)) { faults.blocks.push('block ' + k + ' without its ' + cell); return; }
    var r = td.getBoundingClientRect();
    if (r.left < box.left - 0.5 || r.right > box.right + 0.5 || r.top < box.top - 0.5 || r.bottom > box.bottom + 0.5)
      faults.blocks.push('block ' + k + ': its ' + cell + ' outside it');
  });
});
faults.rows = document.querySelectorAll(ROWS).length;
return faults;
"""

# In the page: the controls a person can reach, and a record of what the
# Tab key focuses (with whether a ring is drawn).
FOCUSABLE = r"""
var sel = 'a[href], button, input:not([type=hidden]), select, textarea, [tabindex]:not([tabindex="-1"])';
function shown(e) {
  var s = getComputedStyle(e);
  return s.visibility !== 'hidden' && s.display !== 'none' && e.getClientRects().length > 0 && !e.disabled;
}
function name(e) {
  var t = e.getAttribute('aria-label');
  if (t && t.trim()) return t.trim();
  var by = e.getAttribute('aria-labelledby');
  if (by) { t = by.split(/\s+/).map(function (i) { var x = document.getElementById(i); return x ? x.innerText : ''; }).join(' '); if (t.trim()) return t.trim(); }
  if (e.labels && e.labels.length) { t = Array.prototype.map.call(e.labels, function (l) { return l.innerText; }).join(' '); if (t.trim()) return t.trim(); }
  if (e.tagName === 'INPUT' && /^(submit|button|reset)$/.test(e.type) && e.value.trim()) return e.value.trim();
  if (e.tagName !== 'INPUT' && e.tagName !== 'SELECT' && e.tagName !== 'TEXTAREA') {
    t = e.innerText || '';
    e.querySelectorAll('img[alt]').forEach(function (i) { t += i.alt; });
    if (t.trim()) return t.trim();
  }
  return (e.getAttribute('title') || e.getAttribute('placeholder') || '').trim();
}
window.tqvFocused = [];
document.addEventListener('focusin', function (ev) {
  var e = ev.target, s = getComputedStyle(e);
  var ring = (s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) > 0) || s.boxShadow !== 'none';
  window.tqvFocused.push([Array.prototype.indexOf.call(document.querySelectorAll(sel), e), ring]);
}, true);
document.activeElement && document.activeElement.blur();
window.scrollTo(0, 0);
return Array.prototype.map.call(document.querySelectorAll(sel), function (e, i) {
  return [i, shown(e), name(e), e.type === 'radio' ? 'radio ' + e.name : '#' + i, (e.id ? '#' + e.id : e.tagName.toLowerCase()) + ' ' + JSON.stringify((e.innerText || e.value || '').trim().slice(0, 20))];
});
"""


def png(width, height, top, bottom):
    """A picture in PNG, a gradient from the top colour to the bottom one
    with a light frame, as the thumbnail route reads any picture file."""
    rows = []
    for y in range(height):
        c = bytes(int(top[k] + (bottom[k] - top[k]) * y / max(height - 1, 1)) for k in range(3))
        edge = b"\xff\xff\xff"
        line = b"".join(edge if x < 4 or x >= width - 4 or y < 4 or y >= height - 4 else c for x in range(width))
        rows.append(b"\0" + line)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(b"".join(rows))) + chunk(b"IEND", b""))


def load_fixtures(host):
    """Items of every category with every field a block shows, found by
    WORD: one with a long title and a folder name without a break."""
    for name in ["I1", "I2", "I3", "I4", "I32", "I33", "I34", "I35", "I36"]:
        host.dword(search_browser.INDEX, name, 1)
    host.set(search_browser.INDEX, "I14", ":ALL")
    host.set(search_browser.INDEX, "I15", ":ALL")
    host.set(search_browser.VIEW, "V4", "1;2;3;4;5;6;7;8;")
    utf8 = search_browser.utf8
    for n in range(1, DOCS + 1):
        title = ("%s 문서 %d" % (WORD, n)) + (" 분기별 사업 계획과 예산 집행 현황에 관한 보고" * 3 if n == 1 else "")
        folder = LONG_FOLDER if n == 1 else "/home/kim/문서"
        fields = {"KEY": utf8("%s/d%d.hwp" % (folder, n)), "TITLE": title,
                  "BODY": "%s 본문의 첫 문장, %s 가 두 번 나오는 줄 %d" % (WORD, WORD, n),
                  "EXT": "HWP", "EXT_INT": "HWP", "TIME": "2008%02d01093000" % n, "SIZE": str(4096 * n)}
        if n == 2:
            fields["MD5"] = DIGEST
        host.record(0, 0, 8000 + n, fields)
    host.record(0, 1, 8101, {"KEY": utf8("/home/kim/묶음/%s.zip" % WORD), "TITLE": WORD + " 묶음",
                             "BODY": WORD + " 묶음 안의 목록", "EXT": "ZIP", "EXT_INT": "ZIP",
                             "TIME": "20080101120000", "SIZE": "10240"})
    # Two pictures on disk, a wide one and a tall one, and one whose file
    # is gone: its card keeps the thumbnail's place.
    pictures = os.path.join(host.root, "사진")
    os.makedirs(pictures, exist_ok=True)
    with open(os.path.join(pictures, "바다.png"), "wb") as f:
        f.write(png(320, 200, (40, 110, 190), (230, 240, 250)))
    with open(os.path.join(pictures, "산.png"), "wb") as f:
        f.write(png(150, 240, (40, 120, 60), (250, 245, 220)))
    for rid, kind, key, ext, body, size in [
            (8201, "1", os.path.join(pictures, "바다.png"), "PNG", "x|#||#|Canon|#||#|EOS 5D", (320, 200)),
            (8202, "1", os.path.join(pictures, "산.png"), "PNG", "x|#||#|Nikon|#||#|D750", (150, 240)),
            (8205, "1", "/home/kim/사진/없는.jpg", "JPG", "x|#||#|Sony", (640, 480)),
            (8203, "2", "/home/kim/음악/노래.mp3", "MP3", "x|#||#|MP3|#||#|봄노래|#||#|가수", None),
            (8204, "3", "/home/kim/영상/여행.avi", "AVI", "x|#||#|AVI", None)]:
        fields = {"KEY": utf8(key), "TITLE": "%s %s" % (WORD, os.path.basename(key)),
                  "FILE_TYPE": kind, "EXT": ext, "EXT_INT": ext, "TIME": "20080301120000",
                  "SIZE": "2048000", "BODY": body}
        if size:
            fields.update({"RESOL_WIDTH": str(size[0]), "RESOL_HEIGHT": str(size[1])})
        host.record(0, 2, rid, fields)
    # Two more copies of the second document, for the duplicates page.
    for rid, folder in [(8601, "/home/kim/사본"), (8602, "/home/kim/백업/" + "오래된" * 10)]:
        host.record(0, 0, rid, {"KEY": utf8("%s/d2.hwp" % folder), "TITLE": "%s 문서 2" % WORD, "EXT": "HWP",
                                "EXT_INT": "HWP", "TIME": "20070101120000", "SIZE": "8192", "MD5": DIGEST})
    host.record(0, 5, 8301, {"KEY": utf8("/home/kim/대화/log1"), "TITLE": WORD + " 대화",
                             "BODY": WORD + " 이야기를 나눈 대화", "TIME": "20080601120000", "SIZE": "500"})
    for rid in (8401, 8402):
        host.record(2, 4, rid, {"KEY": "w%d" % rid, "TITLE": "%s 방문 %d" % (WORD, rid), "TYPE": "2",
                                "URL": "https://example.com/%s/%d" % ("a" * 80, rid),
                                "BODY": WORD + " 페이지의 본문", "TIME": "20080701120000", "SIZE": "1000"})
    # Earlier captures of the first visited page, for the web cache page.
    for n in range(1, 4):
        host.record(2, 4, 8410 + n, {"KEY": "c%d" % n, "URL": "https://example.com/%s/8401" % ("a" * 80),
                                     "TIME": "200806%02d120000" % n, "HTML": "<p>%s 캡처 %d</p>" % (WORD, n)})
    for rid, sender in [(8501, "김철수###kim@example.com"), (8502, "박민수###park@example.com")]:
        host.record(1, 3, rid, {"KEY": "/m/box\\%d" % rid, "TITLE": "%s 회의 %d" % (WORD, rid), "TYPE": "0",
                                "BODY": WORD + " 회의 안건", "SENDER": sender,
                                "RECEIVER": "이영희###lee@example.com", "TIME": "20080801120000", "SIZE": "1000"})


RING_AGAIN = r"""
var e = document.querySelectorAll('a[href], button, input:not([type=hidden]), select, textarea, [tabindex]:not([tabindex="-1"])')[arguments[0]];
e.focus();
var s = getComputedStyle(e);
return (s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) > 0) || s.boxShadow !== 'none';
"""


def pages(host, shared):
    """(name, address) of every page the design covers; the shared
    server's pages when a fake shared server answers."""
    found = [("start", host.origin + "/")]
    for category, word in CATEGORIES:
        found.append(("results-" + word, search_browser.search_url(host, category, WORD)))
    found += [("preview", search_browser.preview_url(host, preview_type=1, preview_id=8001,
                                                     highlight_query=WORD)),
              ("status", host.origin + "/status.html"),
              ("error", host.origin + "/run.run*?cgi_mode=11&cgi_target=1&ui_query=" + WORD),
              ("detail", search_browser.preview_url(host, cgi_mode=1, open_item="/home/kim/문서/d2.hwp",
                                                    ui_query=WORD)),
              ("duplicates", host.origin + "/run.run*?cgi_mode=10&cgi_target=1&preview_id=8002&open_item=1"),
              ("web-cache", search_browser.preview_url(host, cgi_mode=5, web_cache_id=8401, ui_category=3,
                                                       ui_query=WORD, highlight_query=WORD)),
              ("help", host.origin + "/help/index.html"),
              ("options", host.origin + "/option.html"),
              ("external", host.origin + "/run.client*?" + urllib.parse.urlencode({"search_query": WORD,
                                                                                    "ui_category": 2}))]
    if shared:
        for target, category, word in SHARED:
            found.append(("shared-" + word, host.origin + "/run.run*?" + urllib.parse.urlencode(
                {"cgi_mode": 0, "cgi_target": target, "ui_category": category, "ui_query": "report"})))
        found.append(("shared-duplicates", host.origin + "/run.run*?cgi_mode=10&cgi_target=2&preview_id=42&open_item=1"))
        found.append(("external-shared", host.origin + "/run.server*?" + urllib.parse.urlencode(
            {"ui_query": "report", "cgi_mode": 3, "search_category": 4})))
    return found


def size(b, width, dark):
    b.cdp("Emulation.setDeviceMetricsOverride",
          {"width": width, "height": HEIGHT, "deviceScaleFactor": 1, "mobile": False})
    b.cdp("Emulation.setEmulatedMedia",
          {"features": [{"name": "prefers-color-scheme", "value": "dark" if dark else "light"}]})


def few(items):
    return items[:4] + (["... %d in all" % len(items)] if len(items) > 4 else [])


def keyboard(b, what):
    """Every shown control reached by Tab, with a ring and a name."""
    controls = b.script(FOCUSABLE)
    shown = [c for c in controls if c[1]]
    nameless = [c[4] for c in shown if not c[2]]
    check(not nameless, "%s: every control has a name: %r" % (what, few(nameless)))
    # Twice round the page: a control the page focuses by itself (the lock's
    # password field) may be focused before or after the script above blurs
    # it, depending on the machine's load, and Tab starts after a blurred
    # element, so one round from there could stop short of the controls
    # before it.
    b.keys("\ue004", 2 * len(shown) + 2)
    focused = b.script("return window.tqvFocused;")
    # A group of radio buttons is one stop of the Tab key (the arrows move
    # inside it).
    reached = {controls[f[0]][3] for f in focused if f[0] >= 0}
    missed = sorted({c[4] for c in shown if c[3] not in reached})
    check(not missed, "%s: Tab reaches every control (%d): %r" % (what, len(shown), few(missed)))
    # A ring missed at the moment of focus is looked at once more, the
    # element focused again while the keyboard is still the last input.
    again = sorted({f[0] for f in focused if f[0] >= 0 and not f[1]})
    ringless = [controls[i][4] for i in again if not b.script(RING_AGAIN, i)]
    check(not ringless, "%s: a focus ring on each: %r" % (what, few(ringless)))


def edges(b, name, url):
    """The page at the narrowest and the widest window: nothing outside
    it, no text on another."""
    for width in EDGES:
        size(b, width, False)
        b.get(url)
        f = b.script(MEASURE, MIN_CONTRAST, BLOCKS)
        check(not f["overflow"] and not f["overlap"], "%s at %d: nothing outside the window, no text on another: %r"
              % (name, width, few(f["overflow"] + f["overlap"])))


def measure(b, artifacts, name, url, width, dark):
    """One page at one width: the faults of its layout and of its keyboard
    use, and its screenshot."""
    what = "%s at %d%s" % (name, width, " dark" if dark else "")
    size(b, width, dark)
    b.get(url)
    f = b.script(MEASURE, MIN_CONTRAST, BLOCKS)
    b.screenshot(os.path.join(artifacts, "%s-%d%s.png" % (name, width, "-dark" if dark else "")))
    check(not f["contrast"], "%s: contrast of every text: %r" % (what, few(f["contrast"])))
    if dark:
        return
    check(not f["overflow"], "%s: nothing outside the window: %r" % (what, few(f["overflow"])))
    check(not f["overlap"], "%s: no text on another: %r" % (what, few(f["overlap"])))
    if name.startswith("results-") or name.startswith("shared-") and name != "shared-duplicates":
        check(f["rows"] > 0 and not f["blocks"], "%s: %d whole result blocks: %r"
              % (what, f["rows"], few(f["blocks"])))
    keyboard(b, what)
    if name == "status":
        bar = b.script("var p = document.getElementById('st-scan-bar'); return p ? "
                       "[p.max, p.value, p.getBoundingClientRect().width] : null;")
        check(bar is not None and bar[:2] == [1500, 600] and bar[2] > width / 2,
              "%s: the scan's bar, 600 of 1500: %r" % (what, bar))
        shows = b.first_text("#st-scan-state") or ""
        check("1,500" in shows and "600" in shows, "%s: the scan in words: %r" % (what, shows))
    if name in ("results-image", "results-all"):
        thumbnails(b, what)


# In the page: each thumbnail as [its address, loaded, natural width and
# height, shown height, whether it stands for a missing picture].
THUMBNAILS = r"""
return Array.prototype.map.call(document.querySelectorAll('img.thumb'), function (i) {
  return [i.getAttribute('src'), i.complete && i.naturalWidth > 0, i.naturalWidth, i.naturalHeight,
          Math.round(i.getBoundingClientRect().height), i.classList.contains('missing')];
});
"""


def thumbnails(b, what):
    """Every picture's card shows its thumbnail from the product's own
    route, made from the file and fitted into the route's box; the card
    whose file is gone shows the product's drawing of a missing picture in
    the thumbnail's place."""
    got = b.script(THUMBNAILS)
    found = [g for g in got if not g[5]]
    check(len(got) == 3 and all(g[0].startswith("/run.img*?rowid=820") and g[1] for g in found)
          and all(0 < g[2] <= 160 and 0 < g[3] <= 120 for g in found)
          and sorted(g[2] > g[3] for g in found) == [False, True],
          "%s: the two pictures on disk as thumbnails of the route's box, the wide and the tall one: %r"
          % (what, got))
    gone = [g for g in got if g[5]]
    check(len(gone) == 1 and gone[0][0] == "/img/no_thumb.svg" and gone[0][1],
          "%s: the picture whose file is gone shows the stand-in: %r" % (what, gone))
    check(all(g[4] >= 100 for g in got), "%s: every card keeps the thumbnail's place: %r" % (what, got))


def tab_counts(b, host):
    """The tabs carry the counts the page has: on the all-categories page
    every tab its category's (the first one the total), on a category's
    page its own tab."""
    size(b, 1024, False)
    b.get(search_browser.search_url(host, 0, WORD))
    tabs = b.texts("#tqv-tabs a")
    counts = [("문서", DOCS + 2), ("이메일", 2), ("방문한 웹", 2), ("이미지", 3), ("음악", 1), ("동영상", 1),
              ("메신저", 1), ("기타 파일", 1)]
    want = ["전체검색 %d" % sum(n for _, n in counts)] + ["%s %d" % c for c in counts]
    check(tabs == want, "the all-categories page: every tab with its count: %r" % tabs)
    heads = [h.split(" ")[-1] for h in b.texts("h3.category")]
    check(heads == [w.split(" ")[-1] + "건" for w in want[1:]], "and the sections say the same: %r" % heads)
    b.get(search_browser.search_url(host, 4, WORD))
    tabs = b.texts("#tqv-tabs a")
    check(tabs == ["전체검색", "문서", "이메일", "방문한 웹", "이미지 3", "음악", "동영상", "메신저", "기타 파일"],
          "a category's page: its own tab with its count: %r" % tabs)


def design(b, host, artifacts):
    load_fixtures(host)
    # A scan under way: the status page draws its bar.
    host.command("engine", "FULL_SCAN_PROGRESS_FILE", "0 1500 600 0 1")
    # The shared server's pages need the fake shared server (CTest names it).
    server = shared_browser.FakeServer() if "TQV_FAKE_SHARED_SERVER" in os.environ else None
    try:
        if server:
            shared_browser.point_at(host, server)
        for name, url in pages(host, server is not None):
            for width in WIDTHS:
                for dark in ([False, True] if width == DARK_WIDTH else [False]):
                    measure(b, artifacts, name, url, width, dark)
            edges(b, name, url)
        tab_counts(b, host)
    finally:
        if server:
            server.stop()
    # The privacy lock's prompt, in place of a search.
    host.lock("secret")
    try:
        for width in WIDTHS:
            for dark in ([False, True] if width == DARK_WIDTH else [False]):
                measure(b, artifacts, "lock", search_browser.search_url(host, 1, WORD), width, dark)
        edges(b, "lock", search_browser.search_url(host, 1, WORD))
        check(b.find("#tqv-lock input[type=password]") is not None, "the lock prompt asks for the password")
    finally:
        host.set(harness.LOCK, "L1", "abcdefgOFhijklmn", 1)


def list_keys(b, host, artifacts):
    """The options page's lists by keyboard alone: Enter in a list's field
    adds the value to that list and saves nothing; a value already there
    is refused with a message; Delete removes the chosen item and chooses
    the next, so a second Delete removes that one; the save bar stays in
    view at the foot of the window while the page is scrolled."""
    size(b, 1024, False)
    host.set(search_browser.INDEX, "I7", "exe;tmp;log;")
    b.get(host.origin + "/option.html")
    b.wait("#tqv-options")
    launcher = host.state().get("launcher", "")
    field = b.find("input.op-new[data-list=ext_to_skip]")
    b.click(field)
    b.type(field, "bak\ue007")
    check(b.texts("#ext_to_skip option") == ["exe", "tmp", "log", "bak"],
          "Enter adds the extension: %r" % b.texts("#ext_to_skip option"))
    check(host.state().get("launcher", "") == launcher, "and saves nothing")
    b.type(field, "tmp\ue007")
    check(b.texts("#ext_to_skip option") == ["exe", "tmp", "log", "bak"] and "tmp" in (b.first_text("#op-status") or ""),
          "a value already listed is refused with a message: %r" % b.first_text("#op-status"))
    b.click(b.find("#ext_to_skip option"))
    b.keys("\ue017", 2)
    check(b.texts("#ext_to_skip option") == ["log", "bak"],
          "Delete twice removes the chosen item and the next: %r" % b.texts("#ext_to_skip option"))
    b.script("window.scrollTo(0, document.body.scrollHeight / 3);")
    bar = b.script("var r = document.getElementById('op-save').getBoundingClientRect();"
                   "return [r.top, r.bottom, window.innerHeight, window.scrollY];")
    check(bar[3] > 0 and 0 <= bar[0] and bar[1] <= bar[2], "the save button in view while scrolled: %r" % bar)
    b.screenshot(os.path.join(artifacts, "options-scrolled-1024.png"))
    b.click(b.find("#op-save"))
    b.wait("#op-status:not(:empty)")
    check(host.value(search_browser.INDEX, "I7") == b"log;bak;", "the list saved as edited: %r"
          % host.value(search_browser.INDEX, "I7"))


if __name__ == "__main__":
    sys.exit(run_test(sys.argv, __doc__, [design, list_keys], mode="search", prepare=search_browser.prepare,
                      prefix="tqv-browser-design-"))
