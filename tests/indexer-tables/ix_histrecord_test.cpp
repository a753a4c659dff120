// The web history records on a real local link with pages served from
// 127.0.0.2: a page with frames and inline frames, a page with its own base
// tag, a visit stored twice, version keeping at and past the old 128-row
// window, a page that cannot be fetched, and the document types of
// addresses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "indexer/ix-file-indexer.h"
#include "indexer/ix-histrecord.h"
#include "indexer/ix-record.h"
#include "indexer/ix-sources.h"
#include "tests/indexer-tables/ix-hist-fixture.h"

namespace {

const int64_t kVisit = 1700000000;  // 2023-11-15 07:13:20 in Seoul

class HistRecords : public HistTables {};

// Looks for a request whose first line starts with GET, the path and a blank. The blank after the
// path keeps /a from matching /ab, and the comparison is case-sensitive, which the check on
// /Site/Left.html relies on.
bool requested(TestServer& server, const std::string& path) {
  for (const std::string& r : server.requests()) {
    if (r.rfind("GET " + path + " ", 0) == 0) return true;
  }
  return false;
}

}  // namespace

TEST_F(HistRecords, PagesAndTheirFrames) {
  // The frames differ in the case of the tag, in quoting and in relative or absolute address.
  // Left.html comes twice, one frame sits inside a comment and an inline frame stands beside the
  // set, so this one page serves the request checks below.
  server_.on("/Site/Index.html",
             {htmlAnswer("<html><head><title>Frame set</title></head><frameset>"
                         "<FRAME SRC=\"Left.html\"><frame src='/Site/Right.html'><frame src=\"Left.html\">"
                         "<!-- <frame src=\"/hidden.html\"> --></frameset>"
                         "<iframe src=\"/inline.html\"></iframe></html>")});
  server_.on("/Site/Left.html", {htmlAnswer("<html><body>left words</body></html>")});
  server_.on("/Site/Right.html", {htmlAnswer("<html><body>right words</body></html>")});
  server_.on("/inline.html", {htmlAnswer("<html><body>inline words</body></html>")});
  std::string url = page("/Site/Index.html");
  ASSERT_EQ(indexHistoryEntry(set_, url, "history title", kVisit, kIndexModeBulk), 0) << log();
  EXPECT_TRUE(requested(server_, "/Site/Left.html")) << "frame addresses keep their case";
  EXPECT_TRUE(requested(server_, "/Site/Right.html"));
  EXPECT_FALSE(requested(server_, "/inline.html")) << "inline frames only when there is no frame";
  EXPECT_FALSE(requested(server_, "/hidden.html"));
  // The three are the page itself, Left.html and Right.html.
  EXPECT_EQ(server_.requests().size(), 3u) << "a repeated frame is fetched once";
  // A version's key is the address, a backslash and the visit's time. Visits at different times
  // thus get records of their own, while the same visit gives the same key again.
  std::string key = url + "\\" + timeText(kVisit);
  std::string html = storedHtml(key);
  // The inserted base is the page's folder, not the page, and goes before the first byte of the
  // HTML, so relative links in the stored copy still resolve.
  std::string base = "<base href=\"" + page("/Site/") + "\">";
  EXPECT_EQ(html.rfind(base + "<html><head><title>Frame set", 0), 0u) << html;
  auto v = versions(url);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0]["KEY"], key);
  EXPECT_EQ(v[0]["TIME"], "20231115071320");
  EXPECT_EQ(v[0]["TITLE"], "Frame set");
  EXPECT_NE(v[0]["BODY"].find("left words"), std::string::npos) << v[0]["BODY"];
  EXPECT_NE(v[0]["BODY"].find("right words"), std::string::npos);
  EXPECT_NE(v[0]["BODY"].find(url.substr(7)), std::string::npos) << "the address's words end the body";
  // SIZE counts the stored HTML, the inserted base tag included, plus the raw bytes of each
  // different frame; Left.html counts once although the page names it twice.
  size_t frames = std::string("<html><body>left words</body></html>").size() +
                  std::string("<html><body>right words</body></html>").size();
  EXPECT_EQ(v[0]["SIZE"], std::to_string(html.size() + frames));
  EXPECT_EQ(v[0]["TYPE"], "2");
  EXPECT_EQ(v[0]["CACHE_COUNT"], "1");
  EXPECT_EQ(v[0]["EXT"], "HTM");
  // The number equals the letters of HTM read as bytes with the first one lowest: 72 + 84 * 256 +
  // 77 * 65536 = 5067848.
  EXPECT_EQ(v[0]["EXT_INT"], "5067848");
  EXPECT_EQ(v[0]["CAPTURE_NAME"], "N");
  // The same visit again is passed.
  ASSERT_EQ(indexHistoryEntry(set_, url, "history title", kVisit, kIndexModeRealTime), 0);
  EXPECT_EQ(versions(url).size(), 1u);
  EXPECT_TRUE(logHas("T: " + url + " - 20231115071320\n"));
  EXPECT_TRUE(logHas(" \tPass\n"));

  // A page with its own base: none inserted, inline frames resolved
  // against that base.
  server_.on("/a/page.html", {htmlAnswer("<html><head><base href=\"" + page("/Other/") +
                                         "\"><title>t</title></head><body><iframe src=\"In.html\"></iframe>"
                                         "text</body></html>")});
  // In.html gets here only through the base tag. Resolved against the page's own folder it would
  // be /a/In.html, which has no answer, and the body check below would fail.
  server_.on("/Other/In.html", {htmlAnswer("<html><body>inline text</body></html>")});
  url = page("/a/page.html");
  ASSERT_EQ(indexHistoryEntry(set_, url, "", kVisit, kIndexModeBulk), 0) << log();
  html = storedHtml(url + "\\" + timeText(kVisit));
  EXPECT_EQ(html.rfind("<html><head><base href=", 0), 0u) << "no base inserted: " << html;
  v = versions(url);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_NE(v[0]["BODY"].find("inline text"), std::string::npos) << v[0]["BODY"];

  // A page that cannot be fetched is still stored: empty HTML, the title
  // rule, the address's words.
  struct Case {
    // The three cases cover the title rule without a page to read: an HTM address takes the
    // history's title, a PDF address takes its file name even though the history has a title, and
    // with no history title the whole address serves.
    std::string url;
    std::string title;     // of the history
    std::string expected;  // TITLE stored
    std::string type;
  } cases[] = {
      {page("/gone/page"), "history's title", "history's title", "HTM"},
      {page("/gone/report.pdf"), "history's title", "report.pdf", "PDF"},
      {page("/gone/untitled"), "", page("/gone/untitled"), "HTM"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(indexHistoryEntry(set_, c.url, c.title, kVisit, kIndexModeBulk), 0) << log();
    auto v = versions(c.url);
    ASSERT_EQ(v.size(), 1u) << c.url;
    EXPECT_EQ(v[0]["TITLE"], c.expected);
    EXPECT_EQ(v[0]["EXT"], c.type);
    EXPECT_NE(v[0]["BODY"].find(c.url.substr(7, 64)), std::string::npos);
    // An empty string means the HTML record exists with nothing in it; a missing record would read
    // as "(none)".
    EXPECT_EQ(storedHtml(c.url + "\\" + timeText(kVisit)), "");
  }
  EXPECT_NE(log().find("\t\tError: cannot connect\n\t\t\tHTTP 404 (127.0.0.2)"), std::string::npos) << log();
}

// The 11th version with a limit of 10: the oldest goes from both tables.
// The address holds bytes the query language would read as its own.
TEST_F(HistRecords, VersionKeeping) {
  std::string path = "/it's/a*b?.html";
  server_.on(path, {htmlAnswer("<html><body>versioned</body></html>")});
  std::string url = page(path);
  // Visits one minute apart, from kVisit to kVisit + 600 seconds, each with a key of its own. The
  // eleventh pushes out the one at kVisit.
  for (int i = 0; i < 11; i++) {
    ASSERT_EQ(indexHistoryEntry(set_, url, "v", kVisit + 60 * i, kIndexModeBulk), 0) << log();
  }
  auto v = versions(url);
  ASSERT_EQ(v.size(), 10u);
  // Versions come newest first, so the last visit leads and back() is the oldest one left.
  EXPECT_EQ(v[0]["TIME"], timeText(kVisit + 600));
  EXPECT_EQ(v[0]["TYPE"], "2");
  EXPECT_EQ(v[0]["CACHE_COUNT"], "10");
  // Only the newest version has type 2 and carries the count; storing a newer one turns the former
  // newest into type 3 with a blank count.
  for (size_t i = 1; i < v.size(); i++) {
    EXPECT_EQ(v[i]["TYPE"], "3") << i;
    EXPECT_EQ(v[i]["CACHE_COUNT"], "") << i;
  }
  EXPECT_EQ(v.back()["TIME"], timeText(kVisit + 60));
  EXPECT_EQ(storedHtml(url + "\\" + timeText(kVisit)), "(none)");
  EXPECT_NE(storedHtml(url + "\\" + timeText(kVisit + 60)), "(none)");
  EXPECT_EQ(count(kHistHtmlTable), 10);

  // With a limit above 128 the version past the limit is still seen: the
  // count is right and the oldest goes (the 128-row window never saw it),
  // though its page was never stored.
  settings([](IndexSettings& s) { s.historyCacheCountLimit = 129; });
  url = page("/many.html");
  server_.on("/many.html", {htmlAnswer("<html><body>many</body></html>")});
  TS_Manager* t = set_.GetTable(kHistVolume, kHistTable);
  ASSERT_NE(t, nullptr);
  // The values added in the loop must follow this order of fields, as they are passed to Insert by
  // position.
  ASSERT_EQ(t->BindField("KEY TIME TYPE URL"), 0);
  // Fills the limit exactly, with 129 versions at minutes 0 to 128, written to this table alone
  // and so without HTML records. All are type 3; the call after the loop has to mark the newest.
  for (int i = 0; i < 129; i++) {
    RecordValues v;
    std::string time = timeText(kVisit + 60 * i);
    v.add(url + "\\" + time);
    v.add(time);
    v.add("3");
    v.add(url);
    std::vector<char*> p = v.pointers();
    std::vector<int> n = v.lengths();
    ASSERT_EQ(t->Insert(p.data(), n.data()), 0) << t->GetErrorText();
  }
  // Minute 200 is later than every version put in above, so this is the newest and the 130th. One
  // must go, and minute 1 becomes the oldest.
  ASSERT_EQ(indexHistoryEntry(set_, url, "", kVisit + 60 * 200, kIndexModeBulk), 0) << log();
  v = versions(url);
  ASSERT_EQ(v.size(), 129u) << log();
  EXPECT_EQ(v[0]["CACHE_COUNT"], "129");
  EXPECT_EQ(v.back()["TIME"], timeText(kVisit + 60));
}

TEST(HistDocType, TypesOfAddresses) {
  initStaticTables();
  // The type is the ending in capitals, with page endings such as asp, php and html all giving
  // HTM. HTM also stands for no ending, one that is too long and an address with a query, so
  // x.pdf?a=1 is not a PDF. A dot counts only after the last slash or backslash, and a bare dot at
  // the end gives an empty type.
  struct Case {
    const char* url;
    const char* type;
  } cases[] = {
      {"http://h/report.pdf", "PDF"},    {"http://h/a/b.Txt", "TXT"},       {"http://h/page.asp", "HTM"},
      {"http://h/page.html", "HTM"},     {"http://h/page.HTML", "HTM"},     {"http://h/x.pdf?a=1", "HTM"},
      {"http://h/a.", ""},               {"http://h/a.longer", "HTM"},      {"http://host", "HTM"},
      {"http://h/dir.d/page", "HTM"},    {"http://h/a\\b.doc", "DOC"},      {"http://h/a.b\\c", "HTM"},
      {"HTTP://h/x.ZIP", "ZIP"},         {"h/x.gif", "GIF"},                {"http://h/p.php", "HTM"},
  };
  for (const Case& c : cases) {
    // A fresh string for each address, so that no case can pass on the result of the one before.
    std::string type;
    getUrlDocType(c.url, type);
    EXPECT_EQ(type, c.type) << c.url;
  }
}

TEST(HistFrames, AddressesOfAPage) {
  struct Case {
    const char* html;
    std::vector<std::string> frames;
  } cases[] = {
      {"<frame src=b.html><FRAME src=\"/A.html\"><iframe src=c.html>", {"http://h/A.html", "http://h/d/b.html"}},
      {"<iframe src=c.html><iframe src='c.html'>", {"http://h/d/c.html"}},
      {"<script><frame src=x.html></script><!--<frame src=y.html>-->", {}},
      {"<frame src=\"\"><frame>", {}},
      {"<frame src=../up.html><frame src=//other/x.html>", {"http://h/up.html", "http://other/x.html"}},
      {"<frame src=", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(findFrameAddresses(c.html, "http://h/d/"), c.frames) << c.html;
  // The tag and attribute are found in any case, but the address comes back with its capitals,
  // since paths can depend on them.
  EXPECT_EQ(findBaseHref("<BASE HREF=\"http://H/Mixed/\">"), "http://H/Mixed/");
  EXPECT_EQ(findBaseHref("<p>no base</p>"), "");
}
