"""The pages in a real browser: the start page, the error page, the lock as a
person uses it, cross-site unlock attempts from a second origin, and request
texts that try to run script.

    pages_browser.py HOST_PROGRAM HTML_DIR ARTIFACT_DIR
"""

import os
import sys
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import check, cp949, other_site, run_test  # noqa: E402

PAYLOADS = [
    "\"><img src=x onerror=\"document.title='PWNED'\">",
    "</script><script>document.title='PWNED';var p=document.createElement('b');"
    "p.id='pwned';document.body.appendChild(p)</script>",
]
def unlock_site(target):
    """A page on 127.0.0.3 that posts an unlock to the target."""
    return other_site(("<html><body><form id=f method=post action='%s/run.run*'>"
                       "<input name=cgi_mode value=0><input name=cgi_target value=1>"
                       "<input name=ui_query value=x><input name=open_item value=secret>"
                       "</form><script>document.getElementById('f').submit()</script>"
                       "</body></html>" % target).encode())


def unchanged(b, title, what):
    check(b.title() == title, what + ": title unchanged (%r)" % b.title())
    check(b.find("#pwned") is None, what + ": no element pwned")
    check(b.alert_text() is None, what + ": no alert")


def test_results_page(root):
    with open(os.path.join(root, "html", "test_results.html"), "wb") as f:
        f.write(cp949('<!DOCTYPE html><html><head><meta charset="euc-kr"><title>결과</title>'
                      '<link rel="icon" href="/img/tqv.svg">'
                      '</head><body><p id="results">검색 결과: <%= encodeHtml(@ui_query) %></p>'
                      '</body></html>'))


def with_other_site(b, host, artifacts):
    site = unlock_site(host.origin)
    try:
        run(b, host, site, artifacts)
    finally:
        site.shutdown()


def run(b, host, site, artifacts):
    title = "조렌 데스크톱 검색"
    # The start page.
    host.set("SOFTWARE\\TQV\\Config\\View", "V4", "5;1;")
    b.get(host.origin + "/")
    tabs = b.find_all("#tqv-tabs li a")
    check([b.text(t) for t in tabs] == ["전체검색", "음악", "문서"],
          "start page tabs in V4 order: %r" % [b.text(t) for t in tabs])
    first = b.find("#tqv-tabs li")
    check(first is not None and "selected" in b.attr(first, "class"), "전체검색 selected")
    check(b.find("input#ui_query") is not None, "search box shown")
    check(b.title() == title, "start page title %r" % b.title())
    b.screenshot(os.path.join(artifacts, "start_page.png"))
    # A tab click and a search go to the run entry with the tab's category.
    b.click(tabs[1])
    b.type(b.find("#ui_query"), "노래")
    b.click(b.find("#tqv-go"))
    check(b.text(b.wait("#results")) == "검색 결과: 노래", "search submitted")
    q = urllib.parse.parse_qs(urllib.parse.urlparse(b.url()).query, encoding="cp949")
    check(q.get("ui_category") == ["5"] and q.get("cgi_mode") == ["0"]
          and q.get("cgi_target") == ["1"], "search form fields %r" % q)

    # The error page.
    for path, message in [("/run.run*?cgi_mode=11", "Invalid cgi mode (11)"),
                          ("/run.run*?ui_query=x", "Invalid cgi mode (-1)")]:
        status, _ = host.fetch(path)
        check(status == 200, path + " status 200")
        b.get(host.origin + path)
        m = b.find("#tqv-message")
        check(m is not None and b.text(m) == message, path + " shows " + message)
    errors = b.console_errors()
    check(not errors, "no console errors: %r" % errors)

    # Request texts that try to run script, on the start page, the error page
    # and the lock prompt (the echo).
    for i, p in enumerate(PAYLOADS):
        enc = urllib.parse.quote(p)
        b.get(host.origin + "/run.run*?cgi_mode=9&open_item=" + enc)
        unchanged(b, title, "start page payload %d" % i)
        check(b.prop(b.find("#tqv-open-item"), "value") == p, "start page keeps payload as text")
        b.get(host.origin + "/run.run*?cgi_mode=11&ui_query=%s&open_item=%s" % (enc, enc))
        unchanged(b, title, "error page payload %d" % i)
        check(b.prop(b.find("#ui_query"), "value") == p, "error page shows payload as text")
        check(b.script("return tqvQuery;") == p, "script string keeps payload")
    host.lock("secret")
    for i, p in enumerate(PAYLOADS):
        enc = urllib.parse.quote(p)
        b.get(host.origin + "/run.run*?cgi_mode=0&cgi_target=1&ui_query=" + enc)
        unchanged(b, title, "lock prompt payload %d" % i)
        hidden = b.find("#tqv-unlock input[name=ui_query]")
        check(hidden is not None and b.prop(hidden, "value") == p, "lock form carries payload")

    # The lock as a person uses it.
    b.get(host.origin + "/run.run*?cgi_mode=0&cgi_target=1&ui_category=0&ui_query=abc")
    check(b.text(b.find("#lock_msg1")) == "잠금설정이 되어 있습니다."
          and b.text(b.find("#lock_msg2")) == "등록하신 비밀번호를 입력하십시오.", "lock prompt")
    b.screenshot(os.path.join(artifacts, "lock_prompt.png"))
    b.type(b.find("#open_item"), "wrong")
    b.click(b.find("#tqv-unlock-go"))
    b.wait("#lock_msg3:not(:empty)")
    check(b.text(b.find("#lock_msg2")) == "잠금설정 비밀번호가 일치하지 않습니다."
          and b.text(b.find("#lock_msg3")) == "확인 후 다시 입력하세요.", "mismatch texts")
    check("secret" not in b.url() and "wrong" not in b.url(), "password not in the address")
    # The password in a query text, and a post from another site.
    b.get(host.origin + "/run.run*?cgi_mode=0&cgi_target=1&ui_query=abc&open_item=secret")
    check(b.find("#lock_msg1") is not None, "password in the query refused as locked")
    b.get("http://127.0.0.3:%d/" % site.server_address[1])
    # The other site's page posts as soon as it loads: its answer must have
    # arrived before the next page is asked for, or it replaces that page.
    check(b.wait_url(host.origin), "the other site's post reached the server")
    st = host.state()
    check(st.get("L1") == "ON" and st.get("launcher") == "", "cross-site unlock refused: %r" % st)
    status, _ = host.fetch("/run.run*", b"cgi_mode=0&open_item=secret",
                           {"Origin": "http://127.0.0.3:80", "Sec-Fetch-Site": "cross-site"})
    check(status == 403, "cross-site post answered 403")
    # The right password.
    b.get(host.origin + "/run.run*?cgi_mode=0&cgi_target=1&ui_category=0&ui_query=abc")
    b.type(b.find("#open_item"), "secret")
    b.click(b.find("#tqv-unlock-go"))
    r = b.wait("#results")
    check(b.text(r) == "검색 결과: abc", "right password shows the results")
    st = host.state()
    check(st.get("L1") == "OF", "L1 reads OF: %r" % st)
    check(st.get("launcher") == "999,", "launcher got 999: %r" % st)
    check(st.get("L2hashed") == "1" and st.get("L2plain") == "", "L2 holds the hash: %r" % st)


if __name__ == "__main__":
    sys.exit(run_test(sys.argv, __doc__, [with_other_site], prepare=test_results_page))
