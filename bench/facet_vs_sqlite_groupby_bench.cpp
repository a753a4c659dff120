// The extension and date facets of the results page against SQLite's
// GROUP BY, over the same 100,000 rows.
//
// Page side: the product's chain. 100,000 records are stored in the DOC
// table of a real local engine (made with HWZI_CreateVolume, as set-up
// does); the engine's socket server runs in this process, and a search
// page bound to TQV-S's client (hwzs over the socket) fills both facets
// (fillExtensionFacet, then fillDateFacet) for a word all the records hold:
// the two facets ask the same query, so one grouped count matches the word
// through the index once and counts the extension code and the month of
// every match inside the engine, so that only the groups cross the socket.
// All that the page does for its facets, its indexing handle, the match of
// the word and the transfers included.
// SQLite side: an in-memory database holding the same rows, with an index
// on the extension and one on the year (its best ordinary form for these
// queries), runs two prepared statements, "GROUP BY ext" and "GROUP BY
// year", and steps through their rows. It is given the matches as its whole
// table, so it does no matching.
// The engine's volumes lie under TMPDIR, by default the build folder's disk
// (bench/scratch_root.h), as a user's do; SQLite keeps its database in
// memory, its most favourable form. Each side's time is the best of kRuns. Both must give the same counts per extension and per year.
// The last lines printed are
//   facet_page_ms <ms>      facet_sqlite_ms <ms>
//   facet_vs_sqlite_groupby <sqlite time / page time>   (goal at least 1.0)
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/engine_root.h"
#include "bench/gimp_corpus.h"
#include "bench/scratch_root.h"
#include "indexer/hs-bind.h"
#include "indexer/hs-server.h"
#include "indexer/hs-wire.h"
#include "indexer/hwzi.h"
#include "indexer/hz-pipeline.h"
#include "indexer/iz-log.h"
#include "indexer/ix-file-indexer.h"
#include "indexer/ts-manager.h"
#include "platform/registry/reg-store.h"
#include "server/tqvs-hwzs.h"
#include "src-ts/hwzl.h"
#include "webserver/pages/search-page.h"

namespace {

constexpr int kRows = 100000;
constexpr int kRuns = 5;
// The records are stored as a full scan stores them, this many to a synced
// transaction (the scan's batch), not one transaction each: on a disk
// 100,000 syncs would take minutes before anything is measured.
constexpr int kRecordsPerBatch = 256;
const char* const kExtensions[] = {"DOC", "XLS", "PPT", "HWP", "PDF", "TXT",
                                   "HTM", "ZIP", "JPG", "MP3", "CPP", "H"};
constexpr int kExtensionCount = sizeof kExtensions / sizeof kExtensions[0];

std::string extensionOf(int i) { return kExtensions[(i * 7 + i / 13) % kExtensionCount]; }
std::string timeOf(int i) {
  char t[16];
  snprintf(t, sizeof t, "%04d%02d%02d120000", 1995 + (i * 31 + i / 7) % 30, 1 + i % 12, 1 + i % 28);
  return t;
}

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

using Counts = std::map<std::string, long long>;

// The number in a count text ("1,234"), or after the last "(" of an entry
// text ("mp3 (7,693)").
long long digits(const std::string& text) {
  long long n = 0;
  size_t open = text.rfind('(');
  for (char c : text.substr(open == std::string::npos ? 0 : open))
    if (c >= '0' && c <= '9') n = n * 10 + (c - '0');
  return n;
}

// The counts the page's arrays hold, by upper-case extension and by year.
void pageCounts(const QCgi& store, Counts* ext, Counts* year) {
  auto cell = [&](const char* name, int row, int col) {
    auto it = store.arrays().find(name);
    const std::string* c = it == store.arrays().end() ? nullptr : it->second.cell(row, col);
    return c ? *c : std::string();
  };
  auto upper = [](std::string s) {
    for (char& c : s)
      if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    return s;
  };
  std::vector<std::string> names, values;
  store.listVariables(names, values);
  auto count = [&](const char* name) {
    for (size_t i = 0; i < names.size(); i++)
      if (names[i] == name) return atoi(values[i].c_str());
    return 0;
  };
  int n = count("special_ext_cnt");
  for (int i = 0; i < n; i++)
    if (digits(cell("special_ext", i, 2)) > 0)
      (*ext)[upper(cell("special_ext", i, 0))] = digits(cell("special_ext", i, 2));
  n = count("etc_ext_cnt");
  for (int i = 0; i < n; i++) (*ext)[upper(cell("etc_ext", i, 0))] = digits(cell("etc_ext", i, 1));
  n = count("date_item_cnt");
  for (int i = 0; i < n; i++) (*year)[cell("date_item", i, 0)] = digits(cell("date_item", i, 1));
}

// One run of both facets on a fresh store; the time it took.
double pageRun(IndexClient& index, Counts* ext, Counts* year) {
  QCgi store;
  RequestRecord record;
  record.search_query = "report";
  record.ui_query = "report";
  record.search_category = 1;
  SearchPage page;
  PageServices services;
  services.index = &index;
  page.bindServices(services);
  char errbuf[PAGE_ERRBUF_SIZE] = "";
  double start = now();
  if (page.Init(errbuf, &store, &record, 0) != 0 ||
      page.fillExtensionFacet(errbuf, {"DOC", "XLS", "PPT", "HWP", "PDF"}, 0, 0, "", nullptr) != 0 ||
      page.fillDateFacet(errbuf, 0, 0, "", nullptr) != 0) {
    fprintf(stderr, "facet: %s\n", errbuf);
    exit(1);
  }
  double took = now() - start;
  page.Exit(errbuf);
  ext->clear();
  year->clear();
  pageCounts(store, ext, year);
  return took;
}

void must(int rc, sqlite3* db, const char* what) {
  if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return;
  fprintf(stderr, "sqlite %s: %s\n", what, sqlite3_errmsg(db));
  exit(1);
}

double sqliteRun(sqlite3_stmt* byExt, sqlite3_stmt* byYear, Counts* ext, Counts* year) {
  ext->clear();
  year->clear();
  double start = now();
  for (auto [stmt, out] : {std::pair{byExt, ext}, std::pair{byYear, year}}) {
    sqlite3_reset(stmt);
    while (sqlite3_step(stmt) == SQLITE_ROW)
      (*out)[(const char*)sqlite3_column_text(stmt, 0)] = sqlite3_column_int64(stmt, 1);
  }
  return now() - start;
}


}  // namespace

int main() {
  bench_scratch_root();
  const std::string root = bench_temp_folder("facet-bench");
  const std::string bin = bench_interface_installation(root);
  static HzPipeline engineOnly = hzEngineOnlyPipeline();
  hzSetPipeline(&engineOnly);
  setProgramFolder(bin);
  useLog = false;
  reg_set_root(root.c_str());
  char err[HWZI_ERRBUF_SIZE] = "";
  if (HWZI_CreateVolume(err) != 0) bench_fail("create volume", err);
  if (HWZI_Initialize(err, "") != 0) bench_fail("initialize", err);
  TS_TableSet set(true);
  TS_Manager* doc = set.GetTable(HWZI_VOLUME_FILE, HWZI_TABLE_DOC);
  if (doc == nullptr) bench_fail("DOC", set.GetErrorText());
  if (doc->BindField("KEY TITLE BODY EXT EXT_INT TIME") != 0) bench_fail("bind", doc->GetErrorText());
  sqlite3* db = nullptr;
  must(sqlite3_open(":memory:", &db), db, "open");
  must(sqlite3_exec(db, "CREATE TABLE items(id INTEGER PRIMARY KEY, title TEXT, ext TEXT, "
                        "time TEXT, year TEXT)", nullptr, nullptr, nullptr), db, "create");
  sqlite3_stmt* insert = nullptr;
  must(sqlite3_prepare_v2(db, "INSERT INTO items VALUES(?, ?, ?, ?, ?)", -1, &insert, nullptr), db,
       "prepare");
  must(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
  for (int i = 1; i <= kRows; i++) {
    if ((i - 1) % kRecordsPerBatch == 0 && set.BeginBatch(HWZI_VOLUME_FILE) != 0)
      bench_fail("batch", set.GetErrorText());
    const std::string title = "report " + std::to_string(i), ext = extensionOf(i), time = timeOf(i);
    std::string key = "/d/" + std::to_string(i), body = "report", code = std::to_string(extensionInt(ext)),
                extText = ext, timeText = time, titleText = title;
    char* values[] = {key.data(), titleText.data(), body.data(), extText.data(), code.data(), timeText.data()};
    int lengths[] = {(int)key.size(),     (int)titleText.size(), (int)body.size(),
                     (int)extText.size(), (int)code.size(),      (int)timeText.size()};
    if (doc->Insert(values, lengths) != 0) bench_fail("insert", doc->GetErrorText());
    if ((i % kRecordsPerBatch == 0 || i == kRows) && set.EndBatch(HWZI_VOLUME_FILE) != 0)
      bench_fail("batch", set.GetErrorText());
    sqlite3_reset(insert);
    sqlite3_bind_int(insert, 1, i);
    sqlite3_bind_text(insert, 2, title.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, ext.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 4, time.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 5, time.substr(0, 4).c_str(), -1, SQLITE_TRANSIENT);
    must(sqlite3_step(insert), db, "insert");
  }
  must(sqlite3_exec(db, "COMMIT; CREATE INDEX items_ext ON items(ext); "
                        "CREATE INDEX items_year ON items(year); ANALYZE;",
                    nullptr, nullptr, nullptr), db, "index");
  sqlite3_finalize(insert);
  sqlite3_stmt *byExt = nullptr, *byYear = nullptr;
  must(sqlite3_prepare_v2(db, "SELECT ext, COUNT(*) FROM items GROUP BY ext", -1, &byExt, nullptr),
       db, "prepare ext");
  must(sqlite3_prepare_v2(db, "SELECT year, COUNT(*) FROM items GROUP BY year ORDER BY year DESC",
                          -1, &byYear, nullptr), db, "prepare year");

  set.CloseAll();
  hsBindInterface();
  if (DM_StartDaemon(err, 0) != 0) bench_fail("socket server", err);
  // TQV-S's client finds the server by the port setting, as in the product.
  uint32_t port = (uint32_t)hsServerStats().port;
  if (reg_set_value(nullptr, REG_HKLM, HS_INDEX_KEY, HS_PORT_VALUE, REG_DWORD, &port, sizeof port) != 0)
    bench_fail("port setting", "cannot be written");
  HwzsIndex& index = hwzsIndex();
  char indexErr[INDEX_ERRBUF_SIZE] = "";
  if (index.initialize(indexErr, "") != 0) bench_fail("hwzs", indexErr);

  Counts pageExt, pageYear, sqlExt, sqlYear;
  double pageBest = 1e9, sqlBest = 1e9;
  for (int run = 0; run < kRuns; run++) {
    double p = pageRun(index, &pageExt, &pageYear);
    double s = sqliteRun(byExt, byYear, &sqlExt, &sqlYear);
    if (p < pageBest) pageBest = p;
    if (s < sqlBest) sqlBest = s;
  }
  sqlite3_finalize(byExt);
  sqlite3_finalize(byYear);
  sqlite3_close(db);
  index.finalize(indexErr);
  DM_KillDaemon();
  HWZI_Finalize(err);
  ts_sys_finalize();
  reg_set_root(nullptr);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  if (pageExt != sqlExt || pageYear != sqlYear) {
    fprintf(stderr, "the two sides count differently (%zu/%zu extensions, %zu/%zu years)\n",
            pageExt.size(), sqlExt.size(), pageYear.size(), sqlYear.size());
    for (const Counts* c : {&pageExt, &sqlExt, &pageYear, &sqlYear}) {
      for (const auto& [k, v] : *c) fprintf(stderr, " %s=%lld", k.c_str(), v);
      fprintf(stderr, "\n");
    }
    return 1;
  }
  printf("facets over %d matches: %zu extensions, %zu years, best of %d runs\n", kRows,
         pageExt.size(), pageYear.size(), kRuns);
  printf("facet_page_ms %.2f\n", pageBest * 1000);
  printf("facet_sqlite_ms %.2f\n", sqlBest * 1000);
  printf("facet_vs_sqlite_groupby %.2f\n", pageBest > 0 ? sqlBest / pageBest : 0.0);
  return 0;
}
