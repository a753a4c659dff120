// The fixture of the web history tests: the record writers' tables, a page
// server on 127.0.0.2 that a fetch may reach as a host elsewhere, the
// history settings, and readers of the versions stored for an address.
#ifndef TESTS_INDEXER_TABLES_IX_HIST_FIXTURE_H
#define TESTS_INDEXER_TABLES_IX_HIST_FIXTURE_H

#include <algorithm>
#include <mutex>

#include "indexer/hwzi.h"
#include "indexer/ix-settings.h"
#include "tests/indexer-tables/ix-tables-fixture.h"
#include "tests/websupport/ws-test-server.h"
#include "websupport/ws-http.h"

inline const int kHistVolume = HWZI_VOLUME_HIST;
inline const int kHistTable = HWZI_TABLE_HIST;
inline const int kHistHtmlTable = HWZI_TABLE_HIST_HTML;

inline std::string htmlAnswer(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

class HistTables : public IndexTables {
 protected:
  void SetUp() override {
    IndexTables::SetUp();
    if (HasFatalFailure()) return;
    WsSetResolver(test_resolver);
    HttpSetFollowedAddressCheck(test_address_check);
    initStaticTables();
    // Pages are read in this process; the kind table comes with the client.
    withFilter(false);
    if (HasFatalFailure()) return;
    settings([](IndexSettings& s) {
      s.historyCacheCountLimit = 10;
      s.textSizeLimitToIndex = 100;
      s.webHistoryDay = 30;
    });
  }
  void TearDown() override {
    WsSetResolver(nullptr);
    HttpSetFollowedAddressCheck(nullptr);
    resetIndexSettings();
    IndexTables::TearDown();
  }
  template <typename F>
  void settings(F change) {
    std::lock_guard<std::recursive_timed_mutex> hold(settingsLock());
    change(indexSettings());
  }
  bool logHas(const std::string& text) { return log().find(text) != std::string::npos; }
  std::string page(const std::string& path) { return server_.base() + path; }
  // Every stored version of an address, newest first.
  std::vector<std::map<std::string, std::string>> versions(const std::string& url) {
    std::vector<std::map<std::string, std::string>> out;
    TS_Manager* t = set_.GetTable(kHistVolume, kHistTable);
    if (t == nullptr) return out;
    std::string escaped;
    escapeQueryLiteral(url.c_str(), escaped);
    std::vector<int> ids;
    int filled = 0, total = 0;
    t->SelectAll(ids, &filled, &total, 0, 0, ("URL = '" + escaped + "'").c_str(), "");
    const char* names[] = {"KEY", "TITLE", "BODY", "SIZE", "TIME", "TYPE", "EXT", "EXT_INT", "CACHE_COUNT",
                           "CAPTURE_NAME", "URL"};
    t->BindField("KEY TITLE BODY SIZE TIME TYPE EXT EXT_INT CACHE_COUNT CAPTURE_NAME URL");
    for (int id : ids) {
      char* v[11] = {};
      int n[11] = {};
      if (t->GetByID(id, v, n) != 0) continue;
      std::map<std::string, std::string> r;
      for (int i = 0; i < 11; i++) r[names[i]] = v[i] != nullptr ? std::string(v[i], n[i]) : "";
      out.push_back(r);
    }
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a["TIME"] > b["TIME"]; });
    return out;
  }
  // The stored HTML of a version; "(none)" when there is no record.
  std::string storedHtml(const std::string& key) {
    auto r = recordsIn(kHistVolume, kHistHtmlTable, key, {"HTML"});
    return r.empty() ? "(none)" : r[0]["HTML"];
  }
  int count(int table) {
    TS_Manager* t = set_.GetTable(kHistVolume, table);
    int n = -1;
    if (t != nullptr) t->GetRecordCount(&n);
    return n;
  }

  TestServer server_{"127.0.0.2"};
};

#endif
