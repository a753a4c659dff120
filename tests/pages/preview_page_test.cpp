// The preview page over the fake index: each loader's cells in the
// product's templates, the stored web page kept in a sandboxed frame, the
// chat body escaped, the media address on the request's own origin, the
// web cache page's captures and tabs, and the requests that must end on
// the preview error page.
#include "tests/pages/page-fixture.h"
#include "webserver/pages/media-key.h"
#include "websupport/ws-scramble.h"

namespace {

using namespace pagetest;

// The registry key whose V4 value sets the order of the tabs, as in "3;1;".
const char kView[] = "SOFTWARE\\TQV\\Config\\View";

// Sends whole requests through handleRunRequest with the product's templates in place. The
// connection lives only inside run, so the status and reply headers of the latest answer are
// copied into members for the checks that follow.
class Preview : public PageWorld {
 protected:
  int status = 0;
  std::map<std::string, std::string> replyHeaders;
  void SetUp() override {
    // The base must run first, since it makes the root folder that installTemplates fills.
    PageWorld::SetUp();
    installTemplates();
  }
  std::string run(std::map<std::string, std::string> params,
                  std::map<std::string, std::string> headers = {}) {
    FakeConnection c;
    c.params = std::move(params);
    // Mode 4 is the preview and target 1 is where these tests expect their items. The defaults
    // apply only when the test leaves the name out, so an odd or empty value it passes reaches the
    // handler unchanged.
    if (!c.params.count("cgi_mode")) c.params["cgi_mode"] = "4";
    if (!c.params.count("cgi_target")) c.params["cgi_target"] = "1";
    c.headers = std::move(headers);
    status = handleRunRequest(c, services);
    replyHeaders = c.replyHeaders;
    // Checked after every request, so a path that ends on the error page without closing its index
    // handle fails here too.
    EXPECT_EQ(index.openHandles(), 0);
    return c.body;
  }
  std::string preview(int type, int id, const std::string& words = "") {
    // highlight_query is always sent, as an empty text when the test gives no words.
    return run({{"preview_type", std::to_string(type)}, {"preview_id", std::to_string(id)},
                {"highlight_query", words}});
  }
  static bool has(const std::string& page, const std::string& part) {
    return page.find(part) != std::string::npos;
  }
  bool isErrorPage(const std::string& page) {
    // The error page is also sent with status 200, so only its class and message tell it from a
    // real preview. The status is that of the latest run, so the page given here must come from
    // that same run; in isErrorPage(preview(3, 6)) the argument is evaluated first, which ensures
    // it.
    return status == 200 && has(page, "class=\"tqv-item-error\"") &&
           has(page, ">" + cp("파일이 이동되었거나 삭제되어 미리보기를 할 수 없습니다.") + "<");
  }
};

std::string hex(const std::string& t) {
  // ObscureText hands back a buffer the caller must free, so its text is copied out before the
  // free.
  char* h = ObscureText(t.c_str());
  std::string s = h;
  free(h);
  return s;
}

TEST_F(Preview, DocumentShowsItsBodyWithMatchedWordsAndLineBreaks) {
  // The third number of a record is the id that preview_id asks for. The two before it say where
  // the item is filed: in this test type 1 reads a record under 0, 0, type 2 one under 1, 3 and
  // type 8 one under 0, 1.
  index.addRecord({0, 0, 7, {{"KEY", "/home/kim/\xEB\xB3\xB4\xEA\xB3\xA0.txt"},  // UTF-8 "보고"
                             {"BODY", "first report line\nsecond <line> & more"}}});
  std::string page = preview(1, 7, "report");
  // The body is escaped, the matched word is set in bold, and the line break becomes a <br>
  // followed by the newline.
  EXPECT_TRUE(has(page, "<div id=\"pv-body\" class=\"item-body\">first <b>report</b> line<br>\n"
                        "second &lt;line&gt; &amp; more</div>"))
      << page;
  EXPECT_TRUE(has(page, ">/home/kim/" + cp("보고") + ".txt<")) << page;
  // Its name heads the page, above the whole path.
  EXPECT_TRUE(has(page, "id=\"pv-title\">" + cp("보고") + ".txt</h1>")) << page;
  EXPECT_EQ(replyHeaders["Content-Type"], "text/html; charset=euc-kr");
  // The mail and other-file previews show their bodies the same way.
  index.addRecord({1, 3, 8, {{"KEY", "/m/box\\1"}, {"BODY", "mail <i>report</i>"}}});
  EXPECT_TRUE(has(preview(2, 8, "report"), ">mail &lt;i&gt;<b>report</b>&lt;/i&gt;<"));
  // This record has a TITLE, which heads the page in place of a name taken from the path. Both the
  // title and the names inside the archive come from indexed files, so both must arrive escaped.
  index.addRecord({0, 1, 9, {{"KEY", "/a.zip"}, {"TITLE", "<b id=pwned>"},
                             {"ZIP_NAME_LIST", "x<y>.txt"}, {"BODY", "zipped"}}});
  page = preview(8, 9);
  EXPECT_TRUE(has(page, "id=\"pv-title\">&lt;b id=pwned&gt;<")) << page;
  EXPECT_TRUE(has(page, "x&lt;y&gt;.txt"));
}

TEST_F(Preview, ChatMarkupIsShownAsText) {
  index.addRecord({0, 5, 3, {{"KEY", "/chat/1"}, {"TITLE", "t"},
                             {"BODY", "<b onmouseover=\"document.title='PWNED'\">x</b>\r\nnext"},
                             {"START_TIME", "20070627143500"}, {"TIME", "20070627150000"},
                             {"CHATTER", "<i>kim</i>"}}});
  std::string page = preview(7, 3, "next");
  EXPECT_FALSE(has(page, "<b onmouseover")) << page;
  // Quotes are escaped along with the angle brackets, and the "\r\n" of the chat becomes one <br>
  // and a newline. The only live tag around the text is the bold that the search word "next"
  // earns.
  EXPECT_TRUE(has(page, "&lt;b onmouseover=&quot;document.title=&#39;PWNED&#39;&quot;&gt;x&lt;/b&gt;<br>\n"
                        "<b>next</b>"))
      << page;
  EXPECT_TRUE(has(page, ">&lt;i&gt;kim&lt;/i&gt;<"));
  // The time shown is START_TIME, not TIME: 14:35 is written as 2:35 after the word for afternoon.
  EXPECT_TRUE(has(page, ">2007-06-27 " + cp("오후") + " 2:35<")) << page;
}

TEST_F(Preview, StoredWebPageStaysInASandboxedFrame) {
  // The stored page holds a script, an event handler and both kinds of quote, so it would reach
  // the outer page if it were pasted in raw or if a quote ended the srcdoc attribute early.
  const std::string html = "<html><title>t</title><script>parent.document.title='PWNED'</script>"
                           "<p onclick=\"x\">page's text</p></html>";
  index.addRecord({2, 4, 4, {{"KEY", "h4"}, {"URL", "http://example.com/"},
                             {"TIME", "20070528103500"}, {"HTML", html}}});
  std::string page = preview(3, 4);
  EXPECT_FALSE(has(page, "<script>parent")) << page;
  // An empty sandbox attribute grants the frame no permissions, so scripts in the stored page do
  // not run. The HTML is escaped once for the attribute, and the browser turns it back when it
  // loads the frame.
  EXPECT_TRUE(has(page, "<iframe id=\"pv-frame\" class=\"item-frame\" sandbox=\"\" "
                        "referrerpolicy=\"no-referrer\" srcdoc=\"&lt;html&gt;&lt;title&gt;t"
                        "&lt;/title&gt;&lt;script&gt;parent.document.title=&#39;PWNED&#39;"
                        "&lt;/script&gt;&lt;p onclick=&quot;x&quot;&gt;page&#39;s text"))
      << page;
  // A visit's time is shown on a plain clock, without the word for morning or afternoon that the
  // chat preview puts before it.
  EXPECT_TRUE(has(page, ">2007-05-28 10:35<"));
  // A visit without its own HTML takes the stored page by its key.
  index.addRecord({2, 4, 5, {{"KEY", "h5"}, {"URL", "http://example.com/b"}}});
  // The stored copy is joined by KEY and not by id: visit 5 and copy 1 share only "h5".
  index.addRecord({2, 6, 1, {{"KEY", "h5"}, {"HTML", "<p>stored copy</p>"}}});
  EXPECT_TRUE(has(preview(3, 5), "srcdoc=\"&lt;p&gt;stored copy&lt;/p&gt;\""));
  // Neither: the error page.
  index.addRecord({2, 4, 6, {{"KEY", "h6"}, {"URL", "http://example.com/c"}}});
  EXPECT_TRUE(isErrorPage(preview(3, 6)));
}

TEST_F(Preview, MediaPlayFromTheOriginTheRequestCameIn) {
  const std::string key = "/home/kim/\xEC\x9D\x8C\xEC\x95\x85/a b.mp3";  // UTF-8 "음악"
  index.addRecord({0, 2, 2, {{"KEY", key}, {"TITLE", "a b.mp3"}}});
  index.addRecord({0, 2, 3, {{"KEY", "/v.avi"}, {"TITLE", "v.avi"}}});
  // This is the address after its host and port, so each check can put the expected origin in
  // front. The closing quote pins the end of the attribute, which means nothing may follow the
  // key.
  const std::string src = "/run.mul*?open_item=" + hex(key) + "\"";
  EXPECT_TRUE(has(preview(5, 2), "src=\"http://127.0.0.1:8642" + src));
  // localhost counts as a name of this server, so the player stays on the origin the browser is
  // already using.
  EXPECT_TRUE(has(run({{"preview_type", "5"}, {"preview_id", "2"}}, {{"host", "localhost:8642"}}),
                  "src=\"http://localhost:8642" + src));
  // A Host that is not this server's own name is not echoed.
  EXPECT_TRUE(has(run({{"preview_type", "5"}, {"preview_id", "2"}}, {{"host", "evil.example:80"}}),
                  "src=\"http://127.0.0.1:8642" + src));
  EXPECT_TRUE(has(preview(6, 3), "<video id=\"pv-media\" controls preload=\"none\" width=\"640\" "
                                 "src=\"http://127.0.0.1:8642/run.mul*?open_item=" +
                                     hex("/v.avi") + "\""));
}

// What the media route may serve: the keys of indexed music and video.
TEST_F(Preview, OnlyIndexedMusicAndVideoAreMediaKeys) {
  index.addRecord({0, 2, 1, {{"KEY", "/m/a.mp3"}, {"FILE_TYPE", "2"}}});
  index.addRecord({0, 2, 2, {{"KEY", "/m/v.avi"}, {"FILE_TYPE", "3"}}});
  index.addRecord({0, 2, 3, {{"KEY", "/m/p.jpg"}, {"FILE_TYPE", "1"}}});
  // Carries the FILE_TYPE of the music record but is filed under 0, 0 instead of 0, 2, so it must
  // be refused: the FILE_TYPE alone does not make a key playable.
  index.addRecord({0, 0, 4, {{"KEY", "/m/d.txt"}, {"FILE_TYPE", "2"}}});
  struct Case {
    const char* path;
    int want;
  } cases[] = {{"/m/a.mp3", 1}, {"/m/v.avi", 1}, {"/m/p.jpg", 0}, {"/m/d.txt", 0},
               {"/m/other.mp3", 0}, {"/etc/passwd", 0}, {"", 0}};
  for (const Case& k : cases) EXPECT_EQ(isIndexedMediaKey(index, k.path), k.want) << k.path;
  // A null path is answered with 0, like a path that is not indexed.
  EXPECT_EQ(isIndexedMediaKey(index, nullptr), 0);
  EXPECT_EQ(index.openHandles(), 0);
  index.failCall("getByKey", "engine gone");
  // The same key gave 1 above, so the 0 comes from the failing index: when the lookup cannot be
  // made, the media is refused.
  EXPECT_EQ(isIndexedMediaKey(index, "/m/a.mp3"), 0);
}

TEST_F(Preview, BadRequestsEndOnThePreviewErrorPage) {
  // Document 1 and picture 1 both exist, so the cases that ask for them must fail because of their
  // type or target and not because the item is missing.
  index.addRecord({0, 0, 1, {{"KEY", "/a.txt"}, {"BODY", "a"}}});
  index.addRecord({0, 2, 1, {{"KEY", "/p.jpg"}, {"TITLE", "p.jpg"}}});
  struct Case {
    std::map<std::string, std::string> params;
    const char* what;
  } cases[] = {
      {{{"preview_type", "4"}, {"preview_id", "1"}}, "pictures have no preview"},
      {{{"preview_type", "99"}, {"preview_id", "1"}}, "no such type"},
      {{{"preview_type", "-5"}, {"preview_id", "1"}}, "negative type"},
      {{{"preview_type", "1"}, {"preview_id", "2"}}, "a vanished item"},
      {{{"preview_type", "1"}, {"preview_id", "1"}, {"cgi_target", "0"}}, "both targets"},
      {{{"preview_type", "1"}, {"preview_id", "1"}, {"cgi_target", "2"}}, "the shared server"},
      {{{"preview_type", "1"}, {"preview_id", "1"}, {"cgi_target", "x"}}, "a target of no digits"},
      {{{"cgi_mode", "5"}, {"web_cache_id", "9"}}, "a capture that is not there"},
  };
  for (const Case& k : cases) {
    // run fills in mode 4 and target 1 only where a case leaves them out, which is how the last
    // case reaches the web cache page with mode 5.
    std::string page = run(k.params);
    EXPECT_TRUE(isErrorPage(page)) << k.what << "\n" << page;
  }
  // A picture's preview reads nothing of the index.
  const int reads = index.callCount("getByID");
  run({{"preview_type", "4"}, {"preview_id", "1"}});
  EXPECT_EQ(index.callCount("getByID"), reads);
  // A preview whose template is missing.
  std::filesystem::remove(root + "/html/tqv_preview_doc.html");
  // Document 1 is still in the index, so the missing template is the only reason left for the
  // error page.
  EXPECT_TRUE(isErrorPage(preview(1, 1)));
}

TEST_F(Preview, RequestTextsStayText) {
  // A document and a capture share id 1, so both the preview and the web cache mode have an item
  // to work on.
  index.addRecord({0, 0, 1, {{"KEY", "/a.txt"}, {"BODY", "a"}}});
  index.addRecord({2, 4, 1, {{"KEY", "h"}, {"URL", "http://x/"}, {"TITLE", "t"}}});
  // The leading quotes and ">" would close a single- or double-quoted attribute and its tag, so
  // the text shows up as live markup if a template writes it without escaping.
  const std::string p = "\"'><b id=pwned>x</b><script>document.title='PWNED'</script>";
  for (const char* field : {"highlight_query", "open_item", "ui_query", "search_folder",
                            "web_url", "mail_sender", "extension", "preview_id", "cgi_target"}) {
    for (const char* mode : {"4", "5"}) {
      std::string page = run({{"cgi_mode", mode}, {"preview_type", "1"}, {"preview_id", "1"},
                              {"web_cache_id", "1"}, {field, p}});
      EXPECT_FALSE(has(page, "<b id=pwned>")) << field << " " << mode << "\n" << page;
      EXPECT_FALSE(has(page, "<script>document")) << field << " " << mode;
    }
  }
}

class WebCache : public Preview {
 protected:
  // Ids count up from first while the years start at 1950 for each call. With first 1 and n 70, id
  // 1 is from 1950, id 7 from 1956 and id 70 from 2019, so a higher id is a newer capture.
  void addCaptures(const std::string& url, int first, int n) {
    for (int i = 0; i < n; i++) {
      // One capture a year from 1950 on, each on 28 May at 10:35.
      std::string t = std::to_string(1950 + i) + "0528103500";
      index.addRecord({2, 4, first + i, {{"URL", url}, {"KEY", "k" + std::to_string(first + i)},
                                         {"TITLE", "<i>Title</i>"}, {"TIME", t}}});
    }
  }
  std::string cache(int id, std::map<std::string, std::string> more = {}) {
    // The mode and id are set last and replace whatever the caller put in the map under those
    // names.
    more["cgi_mode"] = "5";
    more["web_cache_id"] = std::to_string(id);
    return run(more);
  }
};

TEST_F(WebCache, ListsTheNewest64CapturesOfTheAddress) {
  // Six more than the 64 that are listed, so ids 70 down to 7 appear and ids 1 to 6 drop out.
  addCaptures("http://example.com/", 1, 70);
  addCaptures("http://other.example/", 100, 2);
  // Capture 3 is itself one of the six that drop out, which shows that the list is built from the
  // address of the asked capture and need not contain that capture.
  std::string page = cache(3, {{"highlight_query", "q"}});
  // Unlike the preview, this page leaves the charset out of the header, so the meta tag checked
  // next has to name it.
  EXPECT_EQ(replyHeaders["Content-Type"], "text/html;");
  EXPECT_TRUE(has(page, "<meta charset=\"euc-kr\">"));
  EXPECT_TRUE(has(page, "<span id=\"wc-count\">64</span>")) << page;
  // Newest first: 2019 down to 1956; the six oldest and the other address
  // are not listed.
  EXPECT_TRUE(has(page, "preview_id=70&amp;web_cache_id=70&amp;highlight_query=q\">2019" +
                            cp("년 ") + "05" + cp("월 ") + "28" + cp("일 ") + "10" + cp("시 ") +
                            "35" + cp("분 ") + "00" + cp("초 ") + "</a>"))
      << page;
  // The "&amp;" after the number keeps 7 from matching 70, and 6 from matching 60 to 69 in the
  // next check.
  EXPECT_TRUE(has(page, "preview_id=7&amp;"));
  EXPECT_FALSE(has(page, "preview_id=6&amp;"));
  EXPECT_FALSE(has(page, "preview_id=100&amp;"));
  EXPECT_TRUE(has(page, "id=\"wc-title\">&lt;i&gt;Title&lt;/i&gt;<"));
  EXPECT_TRUE(has(page, "<a href=\"http://example.com/\" rel=\"noreferrer noopener\""));
  // One capture of its own address lists itself.
  page = cache(100);
  // Ids 100 and 101 share this address; the 70 captures of the first address are not counted.
  EXPECT_TRUE(has(page, "<span id=\"wc-count\">2</span>"));
}

TEST_F(WebCache, OnlyWebAddressesBecomeLinks) {
  index.addRecord({2, 4, 1, {{"URL", "javascript:document.title='PWNED'"}, {"TIME", "20070528103500"}}});
  index.addRecord({2, 4, 2, {{"URL", "HTTPS://example.com/"}, {"TIME", "20070528103500"}}});
  std::string page = cache(1);
  EXPECT_FALSE(has(page, "href=\"javascript")) << page;
  // An address with another scheme is still shown, but only as escaped text.
  EXPECT_TRUE(has(page, "id=\"wc-url\">javascript:document.title=&#39;PWNED&#39;</p>")) << page;
  // The scheme is matched without regard to case, and the link keeps the spelling that was stored.
  EXPECT_TRUE(has(cache(2), "<a href=\"HTTPS://example.com/\""));
}

TEST_F(WebCache, TabsFollowTheMenuAndNameTheFirstTabIntegratedSearch) {
  // Replaces the product's web cache template with one that prints the raw variables, so the
  // checks see the tab rows themselves. In a row, item 0 is the label, item 1 the id and item 2
  // the selected mark.
  writeFile("html/tqv_cache_web.html",
            "cache:" + dump({"web_cache_cnt", "ui_query", "tagging_id", "cgi_target",
                             "open_item", "host_info"}, true) +
                "first=<%= encodeHtml(@ct_item[0][0]) %>;");
  index.addRecord({2, 4, 1, {{"URL", "http://a/"}, {"TIME", "20070528103500"}}});
  // The case without V4 must stay first, because a value set by a later case remains in the
  // registry. It shows the default menu, tabs 0 to 8. In the second case category 3 is not in the
  // menu, so no tab gets the star; the third keeps the order "3;1;" behind tab 0.
  struct Case {
    const char* v4;
    const char* category;
    const char* tabs;
  } cases[] = {
      {nullptr, "0", "0*,1,2,3,4,5,6,7,8,"},
      {"1;2;4;5;6;8;", "3", "0,1,2,4,5,6,8,"},
      {"3;1;", "3", "0,3*,1,"},
      // Ids outside 1 to 8 are skipped and no more than nine rows are made,
      // so the template never loops into rows that do not exist.
      {"9;0;12;-1;x;1;2;3;4;5;6;7;8;1;", "8", "0,1,2,3,4,5,6,7,8*,"},
  };
  for (const Case& k : cases) {
    if (k.v4) setText(kView, "V4", k.v4);
    std::string page = cache(1, {{"ui_category", k.category}, {"ui_query", "w"}, {"open_item", "o"}});
    // One capture has this address, so the count is 1. tagging_id was not sent and shows its
    // default of -1.
    EXPECT_TRUE(has(page, "cache:web_cache_cnt=1;ui_query=w;tagging_id=-1;cgi_target=1;open_item=o;"
                          "host_info=;tabs=" + std::string(k.tabs) + ";first=" + cp("통합검색") + ";"))
        << (k.v4 ? k.v4 : "none") << "\n" << page;
  }
}

TEST_F(WebCache, ACaptureQueryThatFailsIsTheErrorPage) {
  // The asked capture exists, so the error page must come from the failing query for the list and
  // not from a missing item.
  index.addRecord({2, 4, 1, {{"URL", "http://a/"}, {"TIME", "20070528103500"}}});
  index.failCall("submitQuery2", "engine gone");
  EXPECT_TRUE(isErrorPage(cache(1)));
}

}  // namespace
