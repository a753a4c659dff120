// The web history passes on a real local link: a Firefox and a Chromium
// history held locked by a second process as running browsers hold them,
// pages with base tags, frames and inline frames served from 127.0.0.2;
// the bulk pass, a visit written into the locked database taken by the
// real-time call, an address excluded later, the history window's edges,
// and a store that cannot be read.
#include <gtest/gtest.h>
#include <time.h>

#include <string>
#include <vector>

#include "indexer/ix-file-indexer.h"
#include "indexer/ix-histstore.h"
#include "indexer/ix-record.h"
#include "indexer/ix-sources.h"
#include "indexer/ix-webhistory.h"
#include "indexer/iz-date.h"
#include "indexer/mail/ml-mime.h"
#include "platform/config/registry-config.h"
#include "platform/registry/reg-store.h"
#include "tests/indexer-tables/ix-hist-fixture.h"
#include "tests/indexer/ix-history-db.h"
#include "websupport/ws-reg.h"

namespace {

// "한국어 제목" in UTF-8.
const std::string kKoreanTitle = "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xEC\xA0\x9C\xEB\xAA\xA9";

class WebHistory : public HistTables {
 protected:
  void SetUp() override {
    HistTables::SetUp();
    if (HasFatalFailure()) return;
    reg_set_root(dir_.c_str());
    reg_set_durable(0);
    setenv("TMPDIR", dir_.c_str(), 1);
    excluded({});
  }
  void TearDown() override {
    unsetenv("TMPDIR");
    reg_set_root(nullptr);
    HistTables::TearDown();
  }
  void stores(const std::string& list) {
    ASSERT_EQ(SetRegValue(kIndexKey, HISTORY_STORES_VALUE, REG_SZ, list.c_str(),
                          static_cast<uint32_t>(list.size() + 1), 0),
              0);
  }
  // The setting's own entries, then the fixed ones.
  void excluded(const std::vector<std::string>& own) {
    settings([&](IndexSettings& s) {
      s.noAddressList = own;
      for (const char* fixed : {"https://", "http://127.0.0.1", "http://localhost"}) s.noAddressList.push_back(fixed);
    });
  }
  // The record of a version put straight into both tables.
  void storeVersion(const std::string& url, int64_t t, const char* type) {
    std::string time = timeText(t);
    for (int table : {kHistTable, kHistHtmlTable}) {
      TS_Manager* m = set_.GetTable(kHistVolume, table);
      ASSERT_NE(m, nullptr);
      RecordValues v;
      v.add(url + "\\" + time);
      if (table == kHistTable) {
        v.add(time);
        v.add(type);
        v.add(url);
      } else {
        v.add("<p>stored</p>");
      }
      ASSERT_EQ(m->BindField(table == kHistTable ? "KEY TIME TYPE URL" : "KEY HTML"), 0);
      std::vector<char*> p = v.pointers();
      std::vector<int> n = v.lengths();
      ASSERT_EQ(m->Insert(p.data(), n.data()), 0) << m->GetErrorText();
    }
  }
};

int64_t todayAt(int days, int hour, int minute, int second) {
  int y = 0, m = 0, d = 0, wd = 0;
  getToday(&y, &m, &d, &wd);
  return static_cast<int64_t>(makeLocalTime(y, m, d + days, hour, minute, second));
}

}  // namespace

TEST_F(WebHistory, PassesOverLockedBrowsers) {
  int64_t now = static_cast<int64_t>(time(nullptr));
  server_.on("/fs/index.html", {htmlAnswer("<html><head><title>Frames</title></head><frameset>"
                                           "<frame src=\"top.html\"><frame src=\"bottom.html\"></frameset>"
                                           "<iframe src=\"/never.html\"></iframe></html>")});
  server_.on("/fs/top.html", {htmlAnswer("<html><body>top frame words</body></html>")});
  server_.on("/fs/bottom.html", {htmlAnswer("<html><body>bottom frame words</body></html>")});
  server_.on("/own/page.html", {htmlAnswer("<html><head><base href=\"" + page("/lib/") +
                                           "\"><title>Own base</title></head><body>"
                                           "<iframe src=\"inline.html\"></iframe>own words</body></html>")});
  server_.on("/lib/inline.html", {htmlAnswer("<html><body>inline frame words</body></html>")});
  server_.on("/plain.html", {htmlAnswer("<html><body>no title here</body></html>")});
  server_.on("/excluded/x.html", {htmlAnswer("<html><body>excluded</body></html>")});
  std::string frames = page("/fs/index.html"), own = page("/own/page.html"), plain = page("/plain.html");
  std::string firefoxPath = dir_ + "/places.sqlite", chromiumPath = dir_ + "/History";
  BrowserProcess firefox(firefoxPath, false,
                         {{frames, "frames", now - 7200},
                          {plain, kKoreanTitle, now - 3600},
                          {"https://secure.example/", "secure", now - 3000},
                          {page("/excluded/x.html"), "excluded", now - 2000},
                          {page("/old.html"), "old", now - 40 * 86400}},
                         {page("/pending.html"), "pending", now - 100});
  BrowserProcess chromium(chromiumPath, true, {{own, "own", now - 10800}}, {page("/pending2.html"), "", now - 100});
  ASSERT_TRUE(firefox.ready());
  ASSERT_TRUE(chromium.ready());
  stores(firefoxPath + ";" + chromiumPath);
  excluded({page("/excluded")});

  ASSERT_EQ(indexWebHistoryBulk(), 0) << log();
  EXPECT_TRUE(logHas("** GetHistory(B):Got 5 URLs")) << log();
  auto v = versions(frames);
  ASSERT_EQ(v.size(), 1u) << log();
  EXPECT_EQ(v[0]["TITLE"], "Frames");
  EXPECT_NE(v[0]["BODY"].find("top frame words"), std::string::npos);
  EXPECT_NE(v[0]["BODY"].find("bottom frame words"), std::string::npos);
  EXPECT_EQ(storedHtml(v[0]["KEY"]).rfind("<base href=\"" + page("/fs/") + "\"><html>", 0), 0u);
  v = versions(own);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0]["TIME"], timeText(now - 10800));
  EXPECT_NE(v[0]["BODY"].find("inline frame words"), std::string::npos);
  EXPECT_EQ(storedHtml(v[0]["KEY"]).rfind("<html><head><base href=", 0), 0u);
  v = versions(plain);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0]["TITLE"], utf8ToCp949(kKoreanTitle)) << "the history's title, in code page 949";
  EXPECT_TRUE(versions("https://secure.example/").empty());
  EXPECT_TRUE(versions(page("/excluded/x.html")).empty());
  EXPECT_TRUE(versions(page("/pending.html")).empty()) << "an open transaction is not read";
  EXPECT_TRUE(versions(page("/old.html")).empty());

  // A visit committed while the browser holds its database: the real-time
  // call of the next batch stores it as the newest version.
  EXPECT_EQ(getLatestHistoryTime(set_), now - 3600);
  ASSERT_TRUE(firefox.add({frames, "frames", now - 60}));
  IndexSources sources;
  bindHistoryIndexer(sources);
  ASSERT_TRUE(sources.historyConditional);
  EXPECT_EQ(sources.historyConditional(set_, kIndexModeRealTime), 0) << log();
  // From the newest version on: that one again (passed), the new visit,
  // and the two that are not taken.
  EXPECT_TRUE(logHas("** GetHistory(T):Got 4 URLs")) << log();
  v = versions(frames);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0]["TIME"], timeText(now - 60));
  EXPECT_EQ(v[0]["TYPE"], "2");
  EXPECT_EQ(v[0]["CACHE_COUNT"], "2");
  EXPECT_EQ(v[1]["TYPE"], "3");
  char err[2048] = "";
  std::vector<std::string> folders;
  ASSERT_EQ(sources.historyFolders(err, folders), 0);
  EXPECT_EQ(folders, std::vector<std::string>{dir_});

  // An address added to the exclusions later goes from both tables.
  std::vector<std::string> keys = {versions(frames)[0]["KEY"], versions(frames)[1]["KEY"]};
  excluded({page("/excluded"), page("/fs")});
  ASSERT_EQ(deleteFormerHistory(set_), 0) << log();
  EXPECT_TRUE(versions(frames).empty());
  for (const std::string& k : keys) EXPECT_EQ(storedHtml(k), "(none)") << k;
  EXPECT_EQ(versions(own).size(), 1u);
  EXPECT_EQ(versions(plain).size(), 1u);

  // A store that cannot be read: the pass says so and still deletes.
  stores(dir_ + "/missing.sqlite");
  settings([](IndexSettings& s) { s.webHistoryDay = 0; });
  ASSERT_EQ(indexWebHistoryBulk(), 0);
  EXPECT_TRUE(logHas("** Error: cannot get web history(B) - ")) << log();
  EXPECT_TRUE(logHas("\tError: cannot read web history store " + dir_ + "/missing.sqlite"));
  EXPECT_TRUE(versions(own).empty()) << "the deletion ran";
}

// webHistoryDay 1: today's visits only, everything before today deleted;
// 0: the window starts tomorrow, nothing is read and every record timed
// before tomorrow is deleted.
TEST_F(WebHistory, WindowEdges) {
  std::string url = page("/edge.html");
  std::string storePath = dir_ + "/places.sqlite";
  int64_t lastNight = todayAt(0, 0, 0, 0) - 1, midnight = todayAt(0, 0, 0, 0);
  makeHistory(storePath, false, {{url, "edge", lastNight}, {page("/today.html"), "today", midnight}});
  stores(storePath);
  settings([](IndexSettings& s) { s.webHistoryDay = 1; });
  EXPECT_EQ(historyWindowStart(), midnight);
  EXPECT_EQ(getLatestHistoryTime(set_), midnight) << "no version yet: the whole window";
  std::vector<HistoryEntry> read;
  ASSERT_TRUE(readUrlHistory(read, historyWindowStart(), todayAt(1, 0, 0, 0)));
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].url, page("/today.html"));
  storeVersion(url, lastNight, "2");
  storeVersion(url, midnight, "3");
  ASSERT_EQ(deleteFormerHistory(set_), 0) << log();
  auto v = versions(url);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0]["TIME"], timeText(midnight));
  EXPECT_EQ(storedHtml(url + "\\" + timeText(lastNight)), "(none)");
  EXPECT_EQ(storedHtml(url + "\\" + timeText(midnight)), "<p>stored</p>");

  settings([](IndexSettings& s) { s.webHistoryDay = 0; });
  EXPECT_EQ(historyWindowStart(), todayAt(1, 0, 0, 0));
  EXPECT_EQ(indexWebHistoryConditional(set_, 0, kIndexModeBulk), 0);
  EXPECT_TRUE(logHas("** GetHistory(B):Got 0 URLs")) << log();
  ASSERT_EQ(deleteFormerHistory(set_), 0);
  EXPECT_TRUE(versions(url).empty());
  EXPECT_EQ(count(kHistHtmlTable), 0);
}
