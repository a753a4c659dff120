"""The product as a person meets it, end to end: the build installed into a
scratch root, set up and started on free ports over a folder of real
documents (make_fixture_folder), the folder indexed by a full scan asked
for at once, then in headless Chromium the start page, a search for each
document's noun (its category in the overview, then its row on the
category's results page: title, folder, the noun highlighted in its
snippet; its preview), "open" handing the indexed path to the recording
opener stub, and the status page; then a file added, one changed and one
deleted, each seen within 5 seconds; then the stop through stopall.

    product_e2e.py CMAKE BUILD_DIR FIXTURE_MAKER ARTIFACT_DIR

Invariants:
- One product start. Nothing of the user's own installation is touched:
  the root, HOME, the runtime folder and both ports are this run's own.
- On every way out no program of the scratch installation is left (found
  by the executable they run, so only this run's programs are signalled)
  and the scratch folder is removed; the screenshots stay in ARTIFACT_DIR.
- The product's programs write their sanitizer reports into the scratch
  folder; any report fails the test.
- Exit status 0 when every check passed, 1 when one failed, 2 for bad
  arguments, 77 (skipped) without chromium or its driver.
"""

import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

# The browser tests' helpers are imported from their folder, which keeps
# no compiled copies of this run.
sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "browser"))
import webdriver  # noqa: E402
import action_steps  # noqa: E402
from harness import check, failures  # noqa: E402

TAB = {"doc": 1, "mail": 2, "image": 4, "music": 5, "etc": 8}
# The text of the fixture e-mail's attachment (make-fixture-folder.cpp).
ATTACHMENT_TEXT = "첨부한 안건은 참외 농사 계획입니다.\n"
# The media program's answer under the pages' labels: the camera of the
# picture's EXIF block, the song's ID3 tag and running time.
MEDIA_SHOWS = {"image": ["제조사 : Canon\n", "모델명 : EOS 5D\n", "날짜 : 2026-12-15 오전 10:30\n", "가로 : 64px\n",
                         "세로 : 48px"],
               "music": ["오디오 포맷 : MP3, 곡명 : 아리랑, 가수 : 김소리", ", 재생시간 : 1초"]}
ADDED = ("새 소식.txt", "밭에서 고구마를 캤다.\n", "고구마")
CHANGED = ("옛날 이야기.txt", "여름에는 수박이 제일이다.\n", "수박", "호랑이")
DELETED = ("새 홈페이지.html", "다람쥐")
UA = "Mozilla/5.0 (X11; Linux x86_64) tqv-e2e"
SCAN = {"asked": 0.0}  # when the first scan was asked for


class Product:
    """The scratch installation and the programs it runs."""

    def __init__(self, cmake, build, scratch):
        self.build = build
        self.scratch = scratch
        self.root = os.path.join(scratch, "root")
        self.bin = os.path.join(self.root, "bin")
        self.home = os.path.join(scratch, "user", "home")
        self.docs = os.path.join(self.home, "문서 모음")
        self.asan = os.path.join(scratch, "asan")
        for d in [self.home, self.root, os.path.join(scratch, "run"), self.asan]:
            os.makedirs(d, mode=0o700, exist_ok=True)
        os.chmod(os.path.join(scratch, "run"), 0o700)
        self.env = dict(os.environ)
        # Set-up skips every folder beside the home as another user's: the
        # home is alone in its parent.
        self.env.update({"HOME": self.home, "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
                         "XDG_RUNTIME_DIR": os.path.join(scratch, "run"), "TQV_ROOT": self.root})
        self.env.pop("DISPLAY", None)
        self.env.pop("WAYLAND_DISPLAY", None)
        # Sanitizer reports of the product's programs land in files here.
        for name in ["ASAN_OPTIONS", "UBSAN_OPTIONS"]:
            base = self.env.get(name, "")
            self.env[name] = (base + ":" if base else "") + "log_path=" + os.path.join(self.asan, "report")
        self.cmake = cmake
        self.launcher = None

    def run(self, *args, check_rc=True, timeout=120):
        r = subprocess.run(list(args), env=self.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           timeout=timeout)
        if check_rc and r.returncode != 0:
            raise RuntimeError("%s failed (%d): %s" % (args[0], r.returncode, r.stdout.decode(errors="replace")))
        return r.stdout.decode(errors="replace")

    def reg(self, key, name, kind, value):
        self.run(os.path.join(self.bin, "tqv-reg"), "set", key, name, kind, str(value))

    def install(self, web_port, daemon_port):
        # cmake --install lists what it installed in the build folder: the
        # test's list is not left there, and one an install by hand left
        # there is put back.
        manifest = os.path.join(self.build, "install_manifest.txt")
        kept = None
        if os.path.exists(manifest):
            with open(manifest, "rb") as f:
                kept = f.read()
        try:
            self.run(self.cmake, "--install", self.build, "--prefix", self.root, timeout=240)
        finally:
            if kept is None:
                if os.path.exists(manifest):
                    os.unlink(manifest)
            else:
                with open(manifest, "wb") as f:
                    f.write(kept)
        self.reg("SOFTWARE\\TQV", "app_path", "sz", self.bin)
        self.reg("SOFTWARE\\TQV", "install_user", "sz", os.environ.get("USER") or
                 subprocess.run(["id", "-un"], stdout=subprocess.PIPE).stdout.decode().strip())
        self.reg("SOFTWARE\\TQV", "version", "sz", "1.0.0")
        self.reg("SOFTWARE\\TQV", "pline", "sz", "TQV")
        with open(os.path.join(self.root, "ins", "TQV.data.rc.in"), encoding="utf-8") as f:
            rc = f.read()
        rc = rc.replace("@ROOT@", self.root)
        lines = []
        for line in rc.splitlines():
            for name, value in [("WEBSERVER_PORT", web_port), ("DAEMON_PORT", daemon_port),
                                ("IDLE_TIME", 2000000000)]:
                if "-%s-DWORD-" % name in line:
                    line = line[:line.index("-%s-DWORD-" % name)] + "-%s-DWORD-%d" % (name, value)
            lines.append(line)
        old = os.umask(0o077)
        try:
            with open(os.path.join(self.root, "ins", "TQV.data.rc"), "w", encoding="utf-8") as f:
                f.write("\n".join(lines) + "\n")
        finally:
            os.umask(old)
        # Set-up waits for the icons that the icon step makes beside it.
        subprocess.Popen([os.path.join(self.bin, "iconprep")], cwd=self.bin, env=self.env,
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                         start_new_session=True)
        self.run(os.path.join(self.bin, "setupwait"), timeout=240)
        self.reg("SOFTWARE\\TQV\\Config\\Index", "I5", "sz", self.docs + "/;")

    def start(self):
        log = open(os.path.join(self.scratch, "tqv.log"), "wb")
        self.launcher = subprocess.Popen([os.path.join(self.bin, "TQV")], cwd=self.bin, env=self.env,
                                         stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                         start_new_session=True)
        log.close()

    def ctl(self, *args):
        r = subprocess.run([os.path.join(self.bin, "tqvctl")] + list(args), env=self.env,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        return r.returncode, r.stdout.decode(errors="replace")

    def pids(self):
        out = []
        for p in glob.glob("/proc/[0-9]*"):
            try:
                exe = os.readlink(p + "/exe")
            except OSError:
                continue
            if exe.startswith(self.bin + "/"):
                out.append(int(p[6:]))
        return out

    def kill_left(self):
        """Kills what is left; the launcher, this test's child, is waited
        for (its children were its own to wait for)."""
        left = self.pids()
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        if self.launcher is not None:
            try:
                self.launcher.wait(10)
            except subprocess.TimeoutExpired:
                pass
        return left


def wait_for(seconds, cond, step=0.1):
    deadline = time.time() + seconds
    while True:
        v = cond()
        if v or time.time() > deadline:
            return v
        time.sleep(step)


def free_port(taken=()):
    while True:
        p = webdriver.free_port()
        if p not in taken:
            return p


class Site:
    def __init__(self, port):
        self.origin = "http://127.0.0.1:%d" % port

    def url(self, **fields):
        return self.origin + "/run.run*?" + urllib.parse.urlencode(fields, encoding="cp949")

    def search_url(self, category, query):
        return self.url(cgi_mode=0, cgi_target=1, ui_category=category, ui_query=query)

    def fetch(self, url):
        req = urllib.request.Request(url, headers={"User-Agent": UA})
        try:
            with urllib.request.urlopen(req, timeout=30) as r:
                return r.status, r.read()
        except urllib.error.HTTPError as e:
            return e.code, e.read()
        except OSError:
            return 0, b""

    def finds(self, category, noun, name):
        """Whether the results page of the category lists the file name."""
        status, body = self.fetch(self.search_url(category, noun))
        title = os.path.splitext(name)[0]
        return status == 200 and title.encode("cp949") in body


def read_manifest(maker, docs):
    out = subprocess.run([maker, docs], stdout=subprocess.PIPE, check=True).stdout.decode("utf-8")
    items = []
    for line in out.splitlines():
        name, category, noun, preview, title, part = line.split("\t")
        items.append({"name": name, "category": category, "noun": noun, "preview": preview,
                      "title": title or os.path.splitext(name)[0], "part": part})
    return items


def scan_state(product):
    """The counts of `tqvctl scan` as a dict, or None without an answer."""
    rc, out = product.ctl("scan")
    m = re.match(r"full scan: (\w+), (\d+) pass(?:es)? done, (\d+) files found, (\d+) indexed, (\d+) failed",
                 out)
    if rc != 0 or not m:
        return None
    return {"state": m.group(1), "passes": int(m.group(2)), "found": int(m.group(3)),
            "indexed": int(m.group(4)), "failed": int(m.group(5)), "line": out.strip()}


def start_page(b, site, artifacts, items):
    b.get(site.origin + "/")
    check(b.title() == "조렌 데스크톱 검색", "the start page: its title %r" % b.title())
    tabs = b.texts("#tqv-tabs a")
    check(tabs == ["전체검색", "문서", "이메일", "방문한 웹", "이미지", "음악", "동영상", "메신저", "기타 파일"],
          "the start page: the category tabs %r" % tabs)
    b.screenshot(os.path.join(artifacts, "start.png"))
    # The person types the first document's noun and presses the button.
    first = items[0]
    b.type(b.find("#ui_query"), first["noun"])
    b.click(b.find("#tqv-go"))
    b.wait("#tqv-total-count")
    listed = b.texts("#tqv-cat-doc + ul li")
    check(any(os.path.splitext(first["name"])[0] in t for t in listed),
          "from the start page, %s finds %s: %r" % (first["noun"], first["name"], listed))


def shown_folder(shown, folder):
    """Whether a folder column shows the folder: whole, or its head and
    tail around "..." where the page cut it to fit."""
    if shown == folder:
        return True
    head, dots, tail = shown.partition("...")
    return bool(dots) and folder.startswith(head) and folder.endswith(tail) and len(head + tail) < len(folder)


def search_each(b, site, artifacts, items, docs):
    for it in items:
        try:
            search_one(b, site, artifacts, it, docs, it is items[0])
        except webdriver.WebDriverError as e:
            check(False, "%s (%s): the page did not offer what the test needed: %s"
                  % (it["noun"], it["name"], str(e)[:200]))
            b.screenshot(os.path.join(artifacts, "failure-%s.png" % it["noun"]))


def search_one(b, site, artifacts, it, docs, first):
    name, cat, noun, title = it["name"], it["category"], it["noun"], it["title"]
    what = "%s (%s)" % (noun, name + ("\\" + it["part"] if it["part"] else ""))
    # The overview lists the item under its own category.
    b.get(site.search_url(0, noun))
    b.wait("#tqv-total-count")
    listed = b.texts("#tqv-cat-%s + ul li" % cat)
    check(any(title in t for t in listed), "%s: the overview lists it under %s: %r"
          % (what, cat, b.texts("h3.category")))
    # Its category's tab, as a person chooses it, and the search again.
    b.click(b.find("#tqv-tabs a[data-category='%d']" % TAB[cat]))
    b.click(b.find("#tqv-go"))
    b.wait("#tqv-result-%s" % cat)
    on = b.script("return Array.prototype.map.call(document.querySelectorAll("
                  "'#tqv-tabs li.selected'), function (l) { return l.getAttribute('data-category'); });")
    rows = b.find_all("#tqv-result-%s tr.row" % cat)
    titles = b.texts("#tqv-result-%s tr.row td.title" % cat)
    check(len(rows) == 1 and title in (titles or [""])[0],
          "%s: one row on the %s page, its title: %r" % (what, cat, titles))
    check(b.find("#pwned") is None and "PWNED" not in b.title(), "%s: the name is only text" % what)
    check(on == [str(TAB[cat])], "%s: the %s tab is the chosen one: %r" % (what, cat, on))
    # The row's icon is a picture that loaded, never its name as text.
    icons = b.script("return Array.prototype.map.call(document.querySelectorAll("
                     "'#tqv-result-%s tr.row td.icon'), function (c) { var i = c.querySelector('img');"
                     " return [i ? i.complete && i.naturalWidth > 0 : false, i ? i.src : '',"
                     " c.textContent]; });" % cat)
    check(all(i[0] and ".ico" not in i[2] for i in icons), "%s: the row's icon shows: %r" % (what, icons))
    if cat != "mail":
        folders = b.texts("#tqv-result-%s tr.row td.folder" % cat)
        check(len(folders) == 1 and shown_folder(folders[0], docs), "%s: its folder %r" % (what, folders))
    if cat in ("doc", "etc"):
        bold = b.texts("#tqv-result-%s tr.row td.summary b" % cat)
        check(noun in bold, "%s: the noun highlighted in the snippet: %r"
              % (what, b.texts("#tqv-result-%s tr.row td.summary" % cat)))
    if cat in MEDIA_SHOWS:
        desc = b.first_text("#tqv-result-%s tr.row td.desc" % cat) or ""
        check(all(w in desc for w in MEDIA_SHOWS[cat]), "%s: the row shows %r: %r" % (what, MEDIA_SHOWS[cat], desc))
        b.screenshot(os.path.join(artifacts, "results-%s.png" % cat))
    if cat == "doc" and first:
        b.screenshot(os.path.join(artifacts, "results-doc.png"))
    if it["preview"]:
        b.click(b.find("#tqv-result-%s tr.row a.pv" % cat))
        b.wait("#pv-body")
        body = b.first_text("#pv-body") or ""
        check(it["preview"] in body and noun in b.texts("#pv-body b"),
              "%s: the preview shows its text with the noun in bold: %r" % (what, body[:80]))
        key = os.path.join(docs, name) + ("\\" + it["part"] if it["part"] else "")
        shown = b.first_text("#pv-key")
        check(shown == key, "%s: the preview names it: %r" % (what, shown))


def opening(b, site, artifacts, items, docs):
    it = items[0]
    b.get(site.search_url(TAB[it["category"]], it["noun"]))
    b.wait("#tqv-result-doc tr.row")
    calls = len(action_steps.opened())
    b.click(b.find("#tqv-result-doc tr.row td.title a"))
    wait_for(10, lambda: len(action_steps.opened()) > calls)
    got = action_steps.opened()[calls:]
    check(got == [[os.path.join(docs, it["name"])]], "open: the opener got the indexed path alone: %r" % got)
    # An attachment of a mail file, opened from its row: written out of its
    # message into the private folder, and that file handed to the opener.
    att = next(i for i in items if i["category"] == "mail" and i["part"])
    b.get(site.search_url(TAB["mail"], att["noun"]))
    b.wait("#tqv-result-mail tr.row")
    calls = len(action_steps.opened())
    b.click(b.find("#tqv-result-mail tr.row td.title a"))
    wait_for(10, lambda: len(action_steps.opened()) > calls)
    got = action_steps.opened()[calls:]
    path = got[0][0] if len(got) == 1 and len(got[0]) == 1 else ""
    check(os.path.basename(path) == att["part"] and os.path.dirname(path).endswith("/tqv/mopen"),
          "open: the attachment written out for the opener: %r" % got)
    if path:
        with open(path, "rb") as f:
            data = f.read()
        check(data == ATTACHMENT_TEXT.encode("utf-8") and os.stat(path).st_mode & 0o777 == 0o600,
              "open: the attachment's bytes, a private file: %r" % data[:80])


def status_page(b, site, artifacts, items):
    b.get(site.origin + "/status.html")
    b.wait("#tqv-status")
    want = {"doc": 0, "etc": 0, "image": 0, "music": 0}
    for cat, name in {(it["category"], it["name"]) for it in items}:
        if cat in want:
            want[cat] += 1
    for cat, n in want.items():
        got = b.first_text("#st-%s .num" % cat)
        check(got == str(n), "status: %d %s items counted: %r" % (n, cat, got))
    check(b.first_text("#st-mail .num") == "1" and b.first_text("#st-att .num") == "1",
          "status: the mail and its attachment counted: %r"
          % [b.first_text("#st-mail .num"), b.first_text("#st-att .num")])
    total = sum(want.values()) + 2  # the mail and its attachment
    check(b.first_text("#st-total .num") == str(total), "status: %d items in all: %r"
          % (total, b.first_text("#st-total .num")))
    # The engine's own scan counts, through the socket client: the pass
    # has ended, so the page says so and draws no bar.
    state = b.first_text("#st-scan-state")
    check(state == "검색 목록이 만들어져 있습니다." and b.find("#st-scan-bar") is None,
          "status: the finished scan in words: %r" % state)
    # The newest record's time is this scan's: the day it was asked for (or
    # the next, past midnight).
    days = {time.strftime("%Y-%m-%d", time.localtime(t)) for t in (SCAN["asked"], time.time())}
    for cat in ["doc", "etc", "image", "music", "mail"]:
        shown = b.first_text("#st-%s .time" % cat) or ""
        check(shown[:10] in days, "status: the newest %s item written by this scan: %r" % (cat, shown))
    b.screenshot(os.path.join(artifacts, "status.png"))


def changes(b, site, artifacts, docs):
    name, text, noun = ADDED
    with open(os.path.join(docs, name), "w", encoding="utf-8") as f:
        f.write(text)
    cname, ctext, cnoun, cold = CHANGED
    with open(os.path.join(docs, cname), "w", encoding="utf-8") as f:
        f.write(ctext)
    dname, dnoun = DELETED
    os.remove(os.path.join(docs, dname))
    t0 = time.time()
    added = wait_for(5, lambda: site.finds(1, noun, name), 0.1)
    changed = wait_for(5 - (time.time() - t0), lambda: site.finds(1, cnoun, cname), 0.1)
    gone = wait_for(5 - (time.time() - t0), lambda: not site.finds(1, dnoun, dname), 0.1)
    took = time.time() - t0
    check(added, "a file added is found by its word %s within 5 s" % noun)
    check(changed, "a file changed is found by its new word %s within 5 s" % cnoun)
    check(gone, "a file deleted is no longer found by %s within 5 s" % dnoun)
    check(not site.finds(1, cold, cname), "the changed file is no longer found by its old word %s" % cold)
    print("      the three changes seen after %.1f s" % took)
    b.get(site.search_url(1, noun))
    b.wait("#tqv-result-doc")
    check(any(os.path.splitext(name)[0] in t for t in b.texts("#tqv-result-doc td.title")),
          "the added file on the results page")


def main(argv):
    if len(argv) != 5:
        print(__doc__)
        return 2
    cmake, build, maker, artifacts = argv[1:]
    driver = webdriver.find_driver()
    if not driver:
        print("chromium or chromium-driver missing: skipped")
        return 77
    os.makedirs(artifacts, exist_ok=True)
    scratch = tempfile.mkdtemp(prefix="tqv-e2e-")
    product = Product(cmake, build, scratch)
    b = None
    try:
        web_port = free_port()
        daemon_port = free_port({web_port})
        t0 = time.time()
        product.install(web_port, daemon_port)
        print("      installed and set up in %.1f s" % (time.time() - t0))
        items = read_manifest(maker, product.docs)
        opener, log = action_steps.recording_stub(scratch, "opener")
        action_steps.paths["opened"] = log
        product.env["TQV_OPENER"] = opener
        product.start()
        site = Site(web_port)
        three = lambda: product.ctl("status")[1].count(" running (pid") == 3
        check(wait_for(60, three), "TQV, TQV-I and TQV-S run")
        enabled = lambda: "full-scan indexing enabled" in product.ctl("status")[1]
        check(wait_for(60, enabled), "the launcher answers for a live indexer host")
        check(product.ctl("index-always")[0] == 0 and product.ctl("index")[0] == 0,
              "the first scan asked for at once")
        t1 = SCAN["asked"] = time.time()

        def done():
            s = scan_state(product)
            return s if s and s.get("passes", 0) >= 1 else None
        state = wait_for(120, done, 0.2)
        check(state is not None, "the first full scan ended: %r" % (scan_state(product),))
        print("      the first scan ended %.1f s after it was asked for" % (time.time() - t1))
        files = len(os.listdir(product.docs))
        if state:
            check(state.get("found") == files and state.get("failed") == 0,
                  "tqvctl scan: all %d files found, none failed: %s" % (files, state["line"]))
        b = webdriver.Browser(driver)
        for step in [start_page, search_each, opening, status_page, changes]:
            b.policy_violations()
            try:
                if step in (search_each, opening):
                    step(b, site, artifacts, items, product.docs)
                elif step is changes:
                    step(b, site, artifacts, product.docs)
                else:
                    step(b, site, artifacts, items)
            except webdriver.WebDriverError as e:
                check(False, "%s: the page did not offer what the test needed: %s" % (step.__name__, str(e)[:300]))
                b.screenshot(os.path.join(artifacts, "failure-%s.png" % step.__name__))
            # The pages hold no script or style the content policy refuses.
            violations = b.policy_violations()
            check(not violations, "%s: no content policy violation in the console: %r"
                  % (step.__name__, violations[:2]))
        # The server writes to the launcher's log (or its page log): a search
        # declares each of its arrays once, so no search left a line of a
        # second declaration.
        twice = []
        for name in glob.glob(os.path.join(scratch, "**", "*.log"), recursive=True):
            with open(name, "rb") as f:
                twice += [l for l in f.read().decode("utf-8", "replace").splitlines() if "QCgi::declareArray" in l]
        check(not twice, "the launcher's log after the searches: no array declared twice: %r" % twice[:2])
        b.quit()
        b = None
        # The stop an upgrade or a removal runs: the quit to the launcher,
        # then its waits; it ends with 0 only when nothing of the product runs.
        r = subprocess.run([os.path.join(product.bin, "stopall")], env=product.env, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=300)
        check(r.returncode == 0, "stopall ended the product: %s" % r.stdout.decode(errors="replace")[-300:])
        check(wait_for(60, lambda: not product.pids(), 0.2), "no program of the product is left after stopall")
    except (RuntimeError, subprocess.SubprocessError, OSError) as e:
        check(False, "the product could not be run: %s" % e)
    finally:
        if b is not None:
            b.quit()
        left = product.kill_left()
        if left:
            print("      killed programs left running: %r" % left)
        reports = sorted(glob.glob(os.path.join(product.asan, "report*")))
        for r in reports:
            with open(r, errors="replace") as f:
                print("== %s\n%s" % (r, f.read()[-4000:]))
        check(not reports, "no sanitizer report from the product's programs")
        if failures:
            for f in sorted(glob.glob(os.path.join(product.root, "**", "*.log"), recursive=True)):
                if os.path.getsize(f) > 0:
                    with open(f, "rb") as fh:
                        tail = fh.read()[-3000:].decode("utf-8", "replace")
                    print("== %s\n%s" % (f, tail))
        shutil.rmtree(scratch, ignore_errors=True)
    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
