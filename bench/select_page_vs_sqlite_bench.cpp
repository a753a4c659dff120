// Pages of SELECT through VRXC_Query against SQLite's LIMIT/OFFSET pages,
// over the same 100,000 records.
//
// Ours: a local link on a volume of one table (K a STRING VERBATIM primary
// key, N an INT32, BODY a STRING), filled through the client; each page is
// the statement "select K, N, BODY from T pageoffset = n pagelength = 20 ;"
// run by VRXC_Query, printed by the engine in its LITERAL form, and the
// callback writes the page into a sink and stops the paging: all that a
// user of the statement language waits for to see one page.
// SQLite: a database file in the same folder holding the same rows with K
// as its primary key, default settings (journal, synchronous FULL: the
// same durability as our committed volume, though these are reads only);
// each page is sqlite3_exec of "SELECT K, N, BODY FROM T LIMIT 20 OFFSET n"
// with a callback that prints the same LITERAL block per row into the sink.
// The folder is TMPDIR's (else /tmp), so both sides use one file system.
// Both sides run in this thread, over the same offsets (every 997th record
// from 0), each side's time the best of kRuns; both must show the same
// keys on every page.
// The last lines printed are
//   select_page_ours_ms <ms>   select_page_sqlite_ms <ms>
//   select_page_vs_sqlite <sqlite time / our time>
#include <sqlite3.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/gimp_corpus.h"
#include "client/hwzm.h"

namespace {

constexpr int kRecords = 100000;
constexpr int kPageLength = 20;
constexpr int kStep = 997;
constexpr int kRuns = 5;

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

std::string key_of(int i) { return "doc/" + std::to_string(i); }
std::string body_of(int i) { return "body text of record " + std::to_string(i) + " with some words"; }

struct Sink {
  std::string text;
  std::vector<std::string> keys;  // the keys of the pages, in order
};

// The keys of a LITERAL page: the value after "K (<n>): " on each line.
void keys_of_page(const char* text, int length, std::vector<std::string>* keys) {
  std::string s(text, (size_t)length);
  for (size_t at = s.find("\nK ("); at != std::string::npos; at = s.find("\nK (", at + 1)) {
    size_t colon = s.find("): ", at);
    size_t end = s.find('\n', colon + 3);
    keys->push_back(s.substr(colon + 3, end - colon - 3));
  }
}

void ours_page(const char*, const char*, const char* output, int length, int* more, void* user) {
  auto* sink = (Sink*)user;
  sink->text.append(output, (size_t)length);
  keys_of_page(output, length, &sink->keys);
  *more = 0;
}

int sqlite_row(void* user, int, char** values, char** names) {
  auto* sink = (Sink*)user;
  char line[96];
  snprintf(line, sizeof line, "---------- %zu of total %d (ROWID %zu) ---------\n", sink->keys.size(), kRecords,
           sink->keys.size());
  sink->text += line;
  for (int i = 0; i < 3; i++) {
    const char* v = values[i] != nullptr ? values[i] : "";
    snprintf(line, sizeof line, "%s (%zu): ", names[i], strlen(v));
    sink->text += line;
    sink->text += v;
    sink->text += "\n";
  }
  sink->keys.push_back(values[0] != nullptr ? values[0] : "");
  return 0;
}

void sqlite_check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK) bench_fail(what, sqlite3_errmsg(db));
}

}  // namespace

int main() {
  std::string dir = bench_temp_folder("select-page");
  std::string conf = gimp_kernel_folder(dir);
  char err[VRXC_ERROR_BUFFER_SIZE] = "", msg[VRXC_ERROR_BUFFER_SIZE] = "";
  T_VRXC_LINK* link = nullptr;
  if (VRXC_Initialize(err, "TQV", conf.c_str(), &link) != 0) bench_fail("ours, start", err);
  char volume[64] = "";
  if (VRXC_Query(err, link, "", volume,
                 "create volume by force DOCS ;use volume DOCS ;"
                 "create table T(K\tstring verbatim primary,N\tint32 null,BODY\tstring null) ;",
                 nullptr, nullptr) != 0)
    bench_fail("ours, schema", err);
  std::vector<std::string> texts;
  texts.reserve((size_t)kRecords * 3);
  for (int i = 0; i < kRecords; i++) {
    texts.push_back(key_of(i));
    texts.push_back(std::to_string(i));
    texts.push_back(body_of(i));
  }
  {
    T_VRXC_SESSION* s = nullptr;
    T_VRXC_VOLUME* v = nullptr;
    T_VRXC_TABLE* t = nullptr;
    if (VRXC_Connect(err, link, &s) != 0 || VRXC_BindMessage(s, msg) != 1 || VRXC_OpenVolume(s, "DOCS", 3, &v) != 0 ||
        VRXC_OpenTable(v, "T", &t) != 0)
      bench_fail("ours, open", msg[0] ? msg : err);
    std::vector<char*> values;
    std::vector<int> lengths;
    for (std::string& x : texts) {
      values.push_back(x.data());
      lengths.push_back((int)x.size());
    }
    if (VRXC_BulkInsert(t, values.data(), lengths.data(), kRecords, 0, 0) != 0) bench_fail("ours, insert", msg);
    if (VRXC_CloseTable(t) != 0 || VRXC_CloseVolume(v) != 0 || VRXC_Disconnect(s) != 0) bench_fail("ours, close", msg);
  }
  sqlite3* db = nullptr;
  sqlite_check(sqlite3_open((dir + "/pages.db").c_str(), &db), db, "sqlite, open");
  sqlite_check(sqlite3_exec(db, "CREATE TABLE T(K TEXT PRIMARY KEY, N INTEGER, BODY TEXT)", nullptr, nullptr, nullptr),
               db, "sqlite, schema");
  sqlite_check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "sqlite, begin");
  sqlite3_stmt* insert = nullptr;
  sqlite_check(sqlite3_prepare_v2(db, "INSERT INTO T VALUES (?, ?, ?)", -1, &insert, nullptr), db, "sqlite, prepare");
  for (int i = 0; i < kRecords; i++) {
    sqlite3_bind_text(insert, 1, texts[(size_t)i * 3].c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int(insert, 2, i);
    sqlite3_bind_text(insert, 3, texts[(size_t)i * 3 + 2].c_str(), -1, SQLITE_STATIC);
    if (sqlite3_step(insert) != SQLITE_DONE) bench_fail("sqlite, insert", sqlite3_errmsg(db));
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite_check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "sqlite, commit");

  std::vector<int> offsets;
  for (int o = 0; o + kPageLength <= kRecords; o += kStep) offsets.push_back(o);
  double ours_best = 1e30, sqlite_best = 1e30;
  Sink ours, theirs;
  for (int run = 0; run < kRuns; run++) {
    ours = Sink();
    double t0 = now();
    for (int o : offsets) {
      std::string text = "select K, N, BODY from T pageoffset = " + std::to_string(o) + " pagelength = 20 ;";
      char current[64] = "DOCS";
      if (VRXC_Query(err, link, "", current, text.c_str(), ours_page, &ours) != 0) bench_fail("ours, select", err);
    }
    ours_best = std::min(ours_best, now() - t0);
    theirs = Sink();
    t0 = now();
    for (int o : offsets) {
      std::string text = "SELECT K, N, BODY FROM T LIMIT 20 OFFSET " + std::to_string(o);
      sqlite_check(sqlite3_exec(db, text.c_str(), sqlite_row, &theirs, nullptr), db, "sqlite, select");
    }
    sqlite_best = std::min(sqlite_best, now() - t0);
  }
  // Both keep the rows in the order they were stored (SQLite's rowid table
  // without ORDER BY), so every page shows the same keys.
  std::vector<std::string> expect;
  for (int o : offsets)
    for (int i = o; i < o + kPageLength; i++) expect.push_back(key_of(i));
  if (ours.keys != expect || theirs.keys != expect) {
    fprintf(stderr, "the pages differ (%zu and %zu keys, %zu expected)\n", ours.keys.size(), theirs.keys.size(),
            expect.size());
    return 1;
  }
  sqlite3_close(db);
  VRXC_Finalize(err, link);
  printf("%zu pages of %d records at offsets 0, %d, ... of %d records, best of %d runs; %zu and %zu bytes printed\n",
         offsets.size(), kPageLength, kStep, kRecords, kRuns, ours.text.size(), theirs.text.size());
  printf("select_page_ours_ms %.2f\n", ours_best * 1000);
  printf("select_page_sqlite_ms %.2f\n", sqlite_best * 1000);
  printf("select_page_vs_sqlite %.2f\n", sqlite_best / ours_best);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
