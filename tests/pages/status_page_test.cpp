// The status page over the fake index: counts with separators, the newest
// times, the mail time taken from mail or attachments, the item that left
// the index between query and read, and a failing source.
#include <string.h>

#include "tests/pages/page-fixture.h"
#include "webserver/pages/status-page.h"

namespace {

using namespace pagetest;

// The fake with a total of our choosing for one table, and a volume whose
// searches fail.
class CountingIndex : public FakeIndexClient {
 public:
  // The table of volume 0 whose total is replaced by bigTotal; -1 matches no table. A test can
  // thus show 1,234,567 items without adding them.
  int bigTable = -1;
  int32_t bigTotal = 0;
  // Searches of this volume fail; -1 lets every volume answer.
  int failVolume = -1;
  std::string rebuilt;  // the engine's INDEX_REBUILT
  std::string progress;  // its FULL_SCAN_PROGRESS_FILE
  bool statusFails = false;
  // A name other than the two known ones succeeds with an empty value. On failure the value is
  // left untouched and only the error text is written.
  int getStatus(char* errbuf, IndexHandle, const std::string& name, std::string* value) override {
    if (statusFails) {
      snprintf(errbuf, INDEX_ERRBUF_SIZE, "undefined name");
      return 1;
    }
    *value = name == "INDEX_REBUILT" ? rebuilt : name == "FULL_SCAN_PROGRESS_FILE" ? progress : "";
    return 0;
  }
  int submitQuery2(char* errbuf, IndexHandle handle, const IndexQuery2& q,
                   IndexHits* hits) override {
    // The refusal returns before the base class is called, so a refused search does not show in
    // callCount("submitQuery2").
    if (q.volume == failVolume) {
      snprintf(errbuf, INDEX_ERRBUF_SIZE, "mail volume refused");
      return 1;
    }
    int r = FakeIndexClient::submitQuery2(errbuf, handle, q, hits);
    // Only the total changes. The hits stay those of the added records, so the newest time still
    // comes from a real one.
    if (r == 0 && q.volume == 0 && q.table == bigTable) hits->total = bigTotal;
    return r;
  }
};

// The template dumps the names in this order and the empty-index test builds its text from the
// same list. Attachments have a count but no time of their own, since the mail time covers them.
const std::vector<std::string> kNames = {
    "doc_item_num",   "mail_item_num",   "att_item_num",    "web_item_num",    "image_item_num",
    "music_item_num", "video_item_num",  "msg_item_num",    "etc_item_num",    "total_item_num",
    "doc_index_time", "mail_index_time", "web_index_time",  "image_index_time",
    "music_index_time", "video_index_time", "msg_index_time", "etc_index_time"};

class Status : public PageWorld {
 protected:
  CountingIndex counting;
  void SetUp() override {
    PageWorld::SetUp();
    services.index = &counting;
    // The "status:" prefix lets run() tell this page from the error page.
    writeFile("html/tqv_status.html", "status:" + dump(kNames, false));
    // The error page also dumps two document values, to show what was already put when a later
    // source failed.
    writeDumpTemplates({}, {"error_message", "doc_item_num", "doc_index_time"}, {});
  }
  std::string run() {
    FakeConnection c;
    c.params["cgi_mode"] = "6";
    EXPECT_EQ(handleRunRequest(c, services), 200);
    // The error page answers 200 as well, so the body's prefix decides whether the no-cache mark
    // is checked.
    if (c.body.rfind("status:", 0) == 0) {
      EXPECT_TRUE(c.noCache);
    }
    return c.body;
  }
  void add(int volume, int table, int32_t id, const std::string& time,
           std::map<std::string, std::string> more = {}) {
    more["REC_TIME"] = time;
    counting.addRecord({volume, table, id, more});
  }
};

TEST_F(Status, AnEmptyIndexShowsZerosAndNoTimes) {
  std::string page = run();
  std::string want = "status:";
  // Counts show "0" and times stay empty: "doc_item_num=0;" but "doc_index_time=;".
  for (const std::string& n : kNames) want += n + "=" + (n.find("_num") != std::string::npos ? "0" : "") + ";";
  EXPECT_EQ(page, want);
}

TEST_F(Status, CountsAndNewestTimesOfEachSource) {
  counting.bigTable = 0;
  // This total replaces the two documents added below and is not added to them. With one image,
  // video, web, message and other item each, the sum is 1,234,567 + 5 = 1,234,572.
  counting.bigTotal = 1234567;
  add(0, 0, 1, "20070627143500");
  add(0, 0, 2, "20080101093000");  // the newest document
  add(0, 2, 3, "20060101000000", {{"FILE_TYPE", "1"}});
  add(0, 2, 4, "20060202000000", {{"FILE_TYPE", "3"}});
  add(2, 4, 5, "20090909090900", {{"TYPE", "2"}});
  add(2, 4, 6, "20090909090900", {{"TYPE", "1"}});  // not a visit: not counted
  add(0, 5, 7, "20050505050500");
  add(0, 1, 8, "20040404040400", {{"FILE_TYPE", "4"}});
  std::string page = run();
  EXPECT_NE(page.find("doc_item_num=1,234,567;"), std::string::npos) << page;
  EXPECT_NE(page.find("doc_index_time=2008-01-01 " + cp("오전") + " 09:30;"), std::string::npos)
      << page;
  for (const char* part : {"image_item_num=1;", "music_item_num=0;", "video_item_num=1;",
                           "web_item_num=1;", "msg_item_num=1;", "etc_item_num=1;",
                           "music_index_time=;", "mail_index_time=;", "total_item_num=1,234,572;"})
    EXPECT_NE(page.find(part), std::string::npos) << part << "\n" << page;
  // Midnight keeps its hour as 00:00 with the morning word; it does not become 12:00.
  EXPECT_NE(page.find("video_index_time=2006-02-02 " + cp("오전") + " 00:00;"), std::string::npos);
}

TEST_F(Status, MailTimeIsTheNewerOfMailAndAttachments) {
  struct Case {
    const char* mail;  // "" for no mail
    const char* att;
    const char* shown;
  } cases[] = {
      {"20080101130000", "", "2008-01-01 @PM 01:00"},
      {"", "20080202140000", "2008-02-02 @PM 02:00"},
      {"20080101130000", "20080202140000", "2008-02-02 @PM 02:00"},
      {"20090101130000", "20080202140000", "2009-01-01 @PM 01:00"},
      {"20080101130000", "20080101130000", "2008-01-01 @PM 01:00"},
  };
  for (const Case& k : cases) {
    // A new index for each case keeps the earlier records out of the counts. It lives for one
    // round only, so run() has to be called inside the loop.
    CountingIndex fresh;
    services.index = &fresh;
    // Mail and attachments share volume 1 and table 3; TYPE "0" or "1" tells them apart.
    if (*k.mail) fresh.addRecord({1, 3, 1, {{"TYPE", "0"}, {"REC_TIME", k.mail}}});
    if (*k.att) fresh.addRecord({1, 3, 2, {{"TYPE", "1"}, {"REC_TIME", k.att}}});
    std::string shown = k.shown;
    // The afternoon word must be in the page's own encoding, so cp() puts it in for the mark. Hour
    // 13 is shown as 01:00.
    shown.replace(shown.find("@PM"), 3, cp("오후"));
    std::string page = run();
    EXPECT_NE(page.find("mail_index_time=" + shown + ";"), std::string::npos)
        << k.mail << " / " << k.att << "\n" << page;
    EXPECT_NE(page.find(std::string("mail_item_num=") + (*k.mail ? "1" : "0")), std::string::npos);
    EXPECT_NE(page.find(std::string("att_item_num=") + (*k.att ? "1" : "0")), std::string::npos);
  }
}

TEST_F(Status, AnItemThatLeftTheIndexGivesNoTimeRatherThanYearZero) {
  add(0, 0, 1, "20070627143500");
  // The page tells a vanished item from other failures by this error text: the same call failing
  // with "engine busy" below ends in the error page. The query still finds the record, so the
  // count stays 1.
  counting.failCall("getByID", "null record (C8195)");
  std::string page = run();
  EXPECT_NE(page.find("doc_item_num=1;"), std::string::npos) << page;
  EXPECT_NE(page.find("doc_index_time=;"), std::string::npos) << page;
  EXPECT_EQ(page.find("0000"), std::string::npos) << page;
  // Asked once more before giving up on the time.
  EXPECT_EQ(counting.callCount("getByID"), 2);
  // Any other read failure is the error page with the engine's text.
  counting.failCall("getByID", "engine busy");
  writeDumpTemplates({}, {"error_message"}, {});
  page = run();
  EXPECT_NE(page.find("error:error_message=engine busy;"), std::string::npos) << page;
}

TEST_F(Status, AFailingMailQueryShowsTheCountsAlreadyPut) {
  add(0, 0, 1, "20070627143500");
  // Volume 1 holds the mail, which is asked after the documents, so their count and time are
  // already put when it fails.
  counting.failVolume = 1;
  std::string page = run();
  EXPECT_NE(page.find("error:error_message=mail volume refused;doc_item_num=1;doc_index_time=2007-06-27 " +
                      cp("오후") + " 02:35;"),
            std::string::npos)
      << page;
  // Stopped at the mail: the attachments, web and the rest were not asked.
  EXPECT_EQ(counting.callCount("submitQuery2"), 1);
}

TEST_F(Status, MissingTemplateIsTheErrorPage) {
  std::filesystem::remove(root + "/html/tqv_status.html");
  // No engine call failed here, so the message is empty.
  EXPECT_EQ(run().rfind("error:error_message=;", 0), 0u);
}

// The result is 0 when the first time is newer, 1 when the second is, and -1 when neither is. An
// unusable first time gives 1111 and an unusable second -111; with both empty the first decides.
// "2008" against "20080101" gives -1, so a short time is not unusable for its length alone.
TEST(StatusTimes, CompareIndexTimes) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  } cases[] = {
      {"abc", "20080101000000", 1111}, {"20080101000000", "", -111}, {"", "", 1111},
      {"20090101000000", "20080101000000", 0}, {"20080101000000", "20090101000000", 1},
      {"20080101000000", "20080101000000", -1}, {"2008", "20080101", -1},
  };
  for (const Case& k : cases) EXPECT_EQ(compareIndexTimes(k.a, k.b), k.want) << k.a << " " << k.b;
}

}  // namespace

namespace {

using namespace pagetest;

TEST_F(Status, ProductTemplateShowsEachSourceAndTheTotal) {
  installTemplates();
  counting.bigTable = 0;
  counting.bigTotal = 1234567;
  add(0, 0, 1, "20070627143500");
  std::string page = run();
  EXPECT_NE(page.find("<meta charset=\"euc-kr\">"), std::string::npos);
  EXPECT_NE(page.find("<td class=\"num\">1,234,567</td><td class=\"time\">2007-06-27 " + cp("오후") +
                      " 02:35</td>"),
            std::string::npos)
      << page;
  // No other source has records, so the total equals the documents' count.
  EXPECT_NE(page.find("<tr id=\"st-total\"><td>" + cp("합계") + "</td><td class=\"num\">1,234,567<"),
            std::string::npos);
}

// An index volume the engine found not whole and made anew: the page says
// when, which, and where its old files are, under the counts; an engine
// that cannot say shows the counts alone.
TEST_F(Status, ARebuiltIndexVolumeIsShownWithWhereItsOldFilesAre) {
  installTemplates();
  // The engine's answer has three parts split by tabs: the time, the volume and the path of the
  // old files.
  counting.rebuilt = "2026-12-18 14:44:58\tfile\t/home/u/volumef.damaged-20261218-144452";
  std::string page = run();
  size_t notice = page.find("<div id=\"tqv-notice\" class=\"notice\">");
  ASSERT_NE(notice, std::string::npos) << page;
  // The notice is cut out up to its closing tag, so that a match elsewhere on the page cannot pass
  // for one inside it.
  std::string line = page.substr(notice, page.find("</div>", notice) - notice);
  EXPECT_NE(line.find("2026-12-18 14:44:58"), std::string::npos) << line;
  EXPECT_NE(line.find(cp("볼륨을 새로 만들고")), std::string::npos) << line;
  EXPECT_NE(line.find("/home/u/volumef.damaged-20261218-144452"), std::string::npos) << line;
  EXPECT_NE(page.find("<tr id=\"st-total\">"), std::string::npos);

  // The rebuilt text is still set, so the empty notice comes from the failing call alone.
  counting.statusFails = true;
  page = run();
  EXPECT_NE(page.find("<div id=\"tqv-notice\" class=\"notice\"></div>"), std::string::npos) << page;
  EXPECT_NE(page.find("<tr id=\"st-total\">"), std::string::npos);
}

}  // namespace

// The scan in words and the bar's two numbers, from the engine's counts;
// an answer not in its form, or none, says nothing rather than a made-up
// state.
TEST_F(Status, TheScanInWordsAndItsBar) {
  // This replaces the template written by SetUp, so that the page shows the five scan values only.
  writeFile("html/tqv_status.html",
            "status:" + dump({"scan_state", "scan_running", "scan_stopped", "scan_found", "scan_indexed"}, false));
  struct Case {
    // The second number is the files found and the third those indexed; the fifth is 1 in the rows
    // shown as running. "0 1500 250 3 1" thus gives 250 of 1500. The words group digits as 1,500,
    // while the bar's numbers stay plain.
    const char* progress;
    bool fails;
    const char* state;  // UTF-8
    const char* running;
    const char* stopped;
    // The bar's length is at least 1, even when nothing was found or the answer cannot be read.
    const char* found;
    // Held to the found number for the bar: with 10 found and 12 indexed the words say 12 but the
    // bar gets 10.
    const char* indexed;
  } cases[] = {
      {"0 1500 250 3 1", false, "검색 목록을 만드는 중입니다: 찾은 파일 1,500개 중 250개 색인", "1", "0", "1500", "250"},
      {"2 40 40 0 0", false, "검색 목록이 만들어져 있습니다.", "0", "0", "40", "40"},
      {"0 0 0 0 0", false, "아직 검색 목록을 만들지 않았습니다.", "0", "0", "1", "0"},
      // Files indexed that the pass had not counted yet: a full bar.
      {"1 10 12 0 1", false, "검색 목록을 만드는 중입니다: 찾은 파일 10개 중 12개 색인", "1", "0", "10", "10"},
      // The pass's forces and its state after the counts.
      {"0 1500 250 3 1 37 -", false, "검색 목록을 만드는 중입니다: 찾은 파일 1,500개 중 250개 색인", "1", "0", "1500",
       "250"},
      {"0 900 300 2 0 12 FULL_SCAN_STOPPED", false, "디스크가 가득 차서 검색 목록 만들기를 멈췄습니다: 찾은 파일 900개 중 300개 색인",
       "0", "1", "900", "300"},
      {"", false, "", "0", "0", "1", "0"},
      {"1 2 x", false, "", "0", "0", "1", "0"},
      {"1 -5 3 0 1", false, "", "0", "0", "1", "0"},
      {"1 2 3 0 1", true, "", "0", "0", "1", "0"},
  };
  for (const Case& k : cases) {
    counting.progress = k.progress;
    // The row that fails has a well-formed progress text, so its empty state can only come from
    // the failing call.
    counting.statusFails = k.fails;
    // The table's Korean is UTF-8 and the page's is not, so the expected state goes through cp().
    std::string want = "status:scan_state=" + cp(k.state) + ";scan_running=" + k.running +
                       ";scan_stopped=" + k.stopped + ";scan_found=" + k.found + ";scan_indexed=" + k.indexed + ";";
    EXPECT_EQ(run(), want) << k.progress;
  }
}
