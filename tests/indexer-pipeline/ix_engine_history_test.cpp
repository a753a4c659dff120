// The web history through the indexing threads against the real engine: a
// Firefox database held locked by a second process in a profile folder of
// the setting, the history bulk pass storing its visit, then a visit the
// browser commits into its WAL taken by the real-time thread (the
// detector sees the profile folder change) as a new version, on a clock a
// hundred times fast.
#include <gtest/gtest.h>
#include <time.h>

#include <string>
#include <vector>

#include "indexer/hwzi.h"
#include "indexer/ix-file-indexer.h"
#include "indexer/ix-histstore.h"
#include "indexer/ix-settings.h"
#include "indexer/ix-webhistory.h"
#include "tests/indexer-pipeline/ix-engine-fixture.h"
#include "tests/indexer/ix-history-db.h"
#include "tests/websupport/ws-test-server.h"
#include "websupport/ws-http.h"

namespace {

using ixtest::eventually;
using ixtest::makeDirs;

class EngineHistory : public ixtest::EngineTree {
 public:
  void SetUp() override {
    ixtest::EngineTree::SetUp();
    if (HasFatalFailure()) return;
    WsSetResolver(test_resolver);
    HttpSetFollowedAddressCheck(test_address_check);
    IndexSources sources = getIndexSources();
    bindHistoryIndexer(sources);
    setIndexSources(sources);
  }
  void TearDown() override {
    ixtest::EngineTree::TearDown();
    WsSetResolver(nullptr);
    HttpSetFollowedAddressCheck(nullptr);
  }
  // The TIME and TYPE of every version of the address, newest first.
  std::vector<std::pair<std::string, std::string>> versions(const std::string& url) {
    std::vector<std::pair<std::string, std::string>> out;
    TS_Manager* t = set_.GetTable(HWZI_VOLUME_HIST, HWZI_TABLE_HIST);
    if (t == nullptr) return out;
    std::vector<int> ids;
    int filled = 0, total = 0;
    t->SelectAll(ids, &filled, &total, 0, 0, ("URL = '" + url + "'").c_str(), "");
    t->BindField("TIME TYPE");
    for (int id : ids) {
      char* v[2] = {};
      int n[2] = {};
      if (t->GetByID(id, v, n) == 0) out.emplace_back(std::string(v[0], n[0]), std::string(v[1], n[1]));
    }
    std::sort(out.rbegin(), out.rend());
    return out;
  }
  TestServer server_{"127.0.0.2"};
};

}  // namespace

TEST_F(EngineHistory, ANewVisitGoesInWithTheNextBatch) {
  int64_t now = static_cast<int64_t>(time(nullptr));
  std::string url = server_.base() + "/page.html";
  server_.on("/page.html", {"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 31\r\n\r\n"
                            "<html><body>words</body></html>"});
  std::string profile = root_ + "/home/me/profile";
  makeDirs(profile);
  BrowserProcess firefox(profile + "/places.sqlite", false, {{url, "page", now - 7200}},
                         {server_.base() + "/pending.html", "", now - 100});
  ASSERT_TRUE(firefox.ready());
  setNumber("I3", 1);
  setNumber("I23", 1);
  setText(HISTORY_STORES_VALUE, profile + "/places.sqlite");
  char err[2048] = "";
  ASSERT_EQ(readEnvFromIni(err, "sys.rc"), 0) << err;
  ASSERT_EQ(initializeIndexing(err), 0) << err;
  startIndexing();
  resumeFullScan();
  ASSERT_TRUE(eventually([&] { return versions(url).size() == 1; })) << log();
  ASSERT_TRUE(eventually([] { return !isBulkIndexingActive(); }));
  ASSERT_TRUE(firefox.add({url, "page", now - 60}));
  // Stored as 200, then marked the newest by the version keeping.
  ASSERT_TRUE(eventually([&] {
    auto v = versions(url);
    return v.size() == 2 && v[0].second == "2";
  })) << log();
  auto v = versions(url);
  EXPECT_EQ(v[0].first, timeText(now - 60));
  EXPECT_EQ(v[0].second, "2");
  EXPECT_NE(log().find("T: " + url + " - " + timeText(now - 60)), std::string::npos) << log();
}
